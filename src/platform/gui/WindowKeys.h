#pragma once

#include <QKeySequence>
#include <QList>

class QWidget;

namespace knackmap::platform {

// The keys that close a window: Ctrl+W on every desktop, plus the desktop's own Close keys (Ctrl+F4 on
// some). The desktop's list alone depends on its theme and may lack Ctrl+W.
QList<QKeySequence> closeWindowKeys();

// Lets the keys close (hide) the window while it is active: closeWindowKeys(), and Esc when asked.
void addCloseShortcuts(QWidget *window, bool withEscape);

} // namespace knackmap::platform
