#pragma once

#include <QUrl>

// The fixed addresses the About window opens. Each is built once from the configured sites.
namespace knackmap::windows::AboutLinks {

const QUrl &websiteURL();
const QUrl &supportURL();
const QUrl &donationURL();
const QUrl &iPhoneAppURL();
const QUrl &faqURL();
const QUrl &featureRequestURL();
const QUrl &bugReportURL();

} // namespace knackmap::windows::AboutLinks
