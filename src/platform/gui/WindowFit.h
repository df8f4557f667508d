#pragma once

#include <QSize>

class QWidget;

namespace knackmap::platform {

// The largest size a window can take on its screen's available area, its frame taken off. Before the
// window manager has framed the window a usual frame is assumed, and that stays the floor afterwards.
QSize roomOnScreen(const QWidget *window);

// Keeps a window within roomOnScreen(): its size, minimum and maximum size are capped now, each time it
// is shown or laid out again, and when it moves to another screen. Content that needs more room than the
// screen has is squeezed (scrolling bodies scroll); what fits is left as it is.
void keepWithinScreen(QWidget *window);

} // namespace knackmap::platform
