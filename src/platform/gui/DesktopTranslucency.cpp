/*
 * Finds out whether an X11 desktop has a compositing manager by asking the X server who owns the
 * compositing selection for the screen named in DISPLAY. Non-X11 platforms, or a missing
 * connection, answer yes at once.
 */
#include "platform/gui/DesktopTranslucency.h"

#include <cstdlib>
#include <memory>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace knackmap::platform {

namespace {

// xcb replies are allocated with malloc and are released with free.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

} // namespace

int x11ScreenNumber(const QByteArray &display)
{
    // With ":0.1" the colon is at 0 and the dot at 2, and "1" parses to 1; "host:10" has no dot
    // and gives 0. Searching from the last colon skips colons in the host part.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

bool desktopShowsTranslucency()
{
    if (QGuiApplication::platformName() != u"xcb")
        return true;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> for as long as it runs.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber(qgetenv("DISPLAY")));
    // Asks only for an atom that already exists: if no client ever interned the name, nothing can
    // own it, so there is no compositor.
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

} // namespace knackmap::platform
