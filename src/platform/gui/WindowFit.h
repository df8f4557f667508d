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

// Opens a top-level window inside its screen's available area: a size (and minimum size) larger than
// roomOnScreen() is capped to it and the frame moved onto the screen, now with a usual frame assumed and
// once more when the window has been shown and its frame is known. What the member does with the window
// afterwards is left alone; a maximised or full-screen window is the window manager's to place.
void openWithinScreen(QWidget *window);

} // namespace knackmap::platform
