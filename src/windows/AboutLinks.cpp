/*
 * Builds each of the About window's addresses once, on its first call, from the configured sites.
 * Maker pages join a path and an optional query to the maker site's base; the website and
 * companion-app addresses use their configured values whole.
 */
#include "windows/AboutLinks.h"

#include "KnackmapConfig.h"

namespace knackmap::windows::AboutLinks {

namespace {

// The base and the path are joined as they stand, with nothing added between them, so each path
// here starts with its own slash.
QUrl makerPage(const char *pathAndQuery)
{
    // The literal's query is already percent-encoded; TolerantMode keeps "%20" as written.
    return QUrl(QString::fromUtf8(knackmap::config::kMakerSiteUrl) + QString::fromUtf8(pathAndQuery));
}

} // namespace

const QUrl &websiteURL()
{
    // A function-local static is initialised once, thread-safely, so the returned reference stays
    // valid for the life of the process.
    static const QUrl url(QString::fromUtf8(knackmap::config::kProductSiteUrl));
    return url;
}

const QUrl &supportURL()
{
    static const QUrl url = makerPage("/support");
    return url;
}

const QUrl &donationURL()
{
    static const QUrl url = makerPage("/store_donate/knackmap");
    return url;
}

const QUrl &iPhoneAppURL()
{
    static const QUrl url(QString::fromUtf8(knackmap::config::kCompanionAppUrl));
    return url;
}

const QUrl &faqURL()
{
    static const QUrl url = makerPage("/support/faq");
    return url;
}

const QUrl &featureRequestURL()
{
    static const QUrl url = makerPage("/support/ticket_create?category=Feature%20Request");
    return url;
}

const QUrl &bugReportURL()
{
    static const QUrl url = makerPage("/support/ticket_create?category=Bug%20Report");
    return url;
}

} // namespace knackmap::windows::AboutLinks
