/*
 * Checks links against a short list of schemes and passes those that qualify to a replaceable
 * handler, or to QDesktopServices when no handler is set.
 */
#include "platform/gui/ExternalUrl.h"

#include <QDesktopServices>

namespace knackmap::platform {
namespace {

ExternalURLHandler &handlerSlot()
{
    static ExternalURLHandler handler;
    return handler;
}

} // namespace

bool isOpenableExternalURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    // Schemes are compared lower-cased; "http:page" has no host and is refused, and "mailto: "
    // trims to nothing.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().trimmed().isEmpty();
    return false;
}

bool openExternalURL(const QUrl &url)
{
    if (!isOpenableExternalURL(url))
        return false;
    // The check above runs first, so a handler only ever sees URLs that passed it.
    if (const ExternalURLHandler &handler = handlerSlot())
        return handler(url);
    return QDesktopServices::openUrl(url);
}

void setExternalURLHandler(ExternalURLHandler handler)
{
    handlerSlot() = std::move(handler);
}

} // namespace knackmap::platform
