#pragma once

#include <QUrl>
#include <functional>

// Every link that leaves the application (member websites, e-mail addresses, social links, our own
// pages) goes through here, so that no other scheme ever reaches the desktop's URL handlers.
namespace knackmap::platform {

// True for an absolute http or https URL with a host, or a mailto URL with an address.
bool isOpenableExternalURL(const QUrl &url);

// Opens the URL in the user's browser or mail client. Returns false, without opening anything, for a
// URL that isOpenableExternalURL refuses, or when the desktop could not open it.
bool openExternalURL(const QUrl &url);

// Replaces the desktop handler (tests). An empty function restores it. Only URLs that pass the
// check reach the handler.
using ExternalURLHandler = std::function<bool(const QUrl &)>;
void setExternalURLHandler(ExternalURLHandler handler);

} // namespace knackmap::platform
