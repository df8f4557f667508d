#pragma once

#include <QByteArray>

namespace knackmap::platform {

// Whether the desktop shows what lies behind a window's transparent pixels. An X11 desktop does so only
// while a compositing manager runs; without one it paints them black. Other desktops (Wayland) always
// composite. Asks the display server each time, since a compositor can start or stop at any moment.
bool desktopShowsTranslucency();

// The X screen number in a DISPLAY value (":0.1" is screen 1); 0 when it names none.
int x11ScreenNumber(const QByteArray &display);

} // namespace knackmap::platform
