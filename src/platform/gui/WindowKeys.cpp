#include "platform/gui/WindowKeys.h"

#include <QShortcut>
#include <QWidget>

namespace knackmap::platform {

QList<QKeySequence> closeWindowKeys()
{
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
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
