#pragma once

#include <QKeySequence>
#include <QList>

class QWidget;

namespace knackmap::platform {

// The keys of a standard action: `always` on every desktop, then the desktop's own keys for it. The
// desktop's list alone depends on its theme and may lack the key members expect (Ctrl+W, Ctrl+F).
QList<QKeySequence> standardKeys(QKeySequence::StandardKey action, const QKeySequence &always);

// The keys that close a window: Ctrl+W, plus the desktop's own Close keys (Ctrl+F4 on some).
QList<QKeySequence> closeWindowKeys();

// Lets the keys close (hide) the window while it is active: closeWindowKeys(), and Esc when asked.
void addCloseShortcuts(QWidget *window, bool withEscape);

} // namespace knackmap::platform
