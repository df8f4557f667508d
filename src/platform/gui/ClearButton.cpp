#include "platform/gui/ClearButton.h"

#include <QAction>
#include <QLineEdit>
#include <QString>
#include <QToolButton>

namespace knackmap::platform {

void enableClearButton(QLineEdit *field, const QString &accessibleName)
{
    field->setClearButtonEnabled(true);
    // The field shows its clear action through a tool button of its own, made as the action is added.
    for (QToolButton *button : field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
        const QAction *action = button->defaultAction();
        if (action && action->objectName() == QLatin1String("_q_qlineeditclearaction"))
            button->setAccessibleName(accessibleName);
    }
}

} // namespace knackmap::platform
