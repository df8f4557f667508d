/*
 * Builds key lists for standard actions with a fixed key placed first, and attaches one shortcut
 * to a window that closes it on Ctrl+W, the desktop's Close keys and, if asked, Esc.
 */
#include "platform/gui/WindowKeys.h"

#include <QShortcut>
#include <QWidget>

namespace knackmap::platform {

QList<QKeySequence> standardKeys(QKeySequence::StandardKey action, const QKeySequence &always)
{
    QList<QKeySequence> keys{always};
    // A desktop key equal to `always` or to an earlier one is skipped, so Ctrl+W bound by the
    // desktop too appears once.
    for (const QKeySequence &key : QKeySequence::keyBindings(action)) {
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QList<QKeySequence> closeWindowKeys()
{
    return standardKeys(QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W));
}

void addCloseShortcuts(QWidget *window, bool withEscape)
{
    QList<QKeySequence> keys = closeWindowKeys();
    if (withEscape)
        keys.append(QKeySequence(Qt::Key_Escape));
    auto *shortcut = new QShortcut(window);
    shortcut->setObjectName(QStringLiteral("closeWindowShortcut"));
    shortcut->setKeys(keys);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

} // namespace knackmap::platform
