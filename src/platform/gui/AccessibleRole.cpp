/*
 * Keeps a table from widget class name to a role function and an optional press, filled by
 * setAccessibleRole, which also hands roleFactory to Qt on its first call. When Qt needs an
 * accessible interface it calls roleFactory with the class names of the object's ancestry, and a
 * name found in the table gives a RoleAccessible wrapping the widget. That interface asks the role
 * function on each query, so its answer can follow the widget's state. For buttons it adds the
 * title as name, the checked state and a press action.
 */
#include "platform/gui/AccessibleRole.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace knackmap::platform {
namespace {
// What one registered class answers: its role, asked for each widget, and what a press does; an
// empty press leaves pressing to buttons.
struct RoleEntry
{
    AccessibleRoleOf role;
    std::function<void(QWidget *)> press;
};

// Filled and read on the GUI thread only.
QHash<QString, RoleEntry> &roles()
{
    static QHash<QString, RoleEntry> table;
    return table;
}

class RoleAccessible : public QAccessibleWidget
{
public:
    // Bases are built before members, so the base reads `entry` before it is moved into m_entry.
    RoleAccessible(QWidget *widget, RoleEntry entry)
        : QAccessibleWidget(widget, entry.role(widget)), m_entry(std::move(entry))
    {}

    QAccessible::Role role() const override { return m_entry.role(widget()); }

    // Buttons keep what their own interface says: the title as name, the checked state, a press.
    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // Only an empty name is filled in, so an accessible name set on the widget wins over the
        // button's title.
        if (t == QAccessible::Name && text.isEmpty()) {
            if (const auto *button = qobject_cast<const QAbstractButton *>(widget()))
                text = withoutMnemonic(button->text());
        }
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget())) {
            state.checkable = button->isCheckable();
            state.checked = button->isChecked();
            state.pressed = button->isDown();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // The press comes first in the list and is offered only while the widget is enabled.
        if (canPress() && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && canPress()) {
            if (!widget()->isEnabled())
                return;
            // Without a press function, canPress held only because the widget is a button, so the
            // cast below holds.
            if (m_entry.press)
                m_entry.press(widget());
            else
                static_cast<QAbstractButton *>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    bool canPress() const { return m_entry.press || qobject_cast<const QAbstractButton *>(widget()); }

    // "Save && &Quit" reads "Save & Quit".
    static QString withoutMnemonic(const QString &title)
    {
        QString text;
        text.reserve(title.size());
        for (qsizetype i = 0; i < title.size(); ++i) {
            // A lone & is dropped and a doubled one keeps one &: "&Open" gives "Open", and a
            // trailing & vanishes.
            if (title.at(i) == u'&') {
                if (i + 1 < title.size() && title.at(i + 1) == u'&')
                    ++i;
                else
                    continue;
            }
            text.append(title.at(i));
        }
        return text;
    }

    RoleEntry m_entry;
};

QAccessibleInterface *roleFactory(const QString &className, QObject *object)
{
    // Asked once per class of the object's ancestry, most derived first.
    const auto found = roles().constFind(className);
    // Returning nullptr lets Qt look for an interface elsewhere, as it does for classes not in the
    // table and for non-widgets.
    if (found == roles().constEnd() || !object || !object->isWidgetType())
        return nullptr;
    return new RoleAccessible(static_cast<QWidget *>(object), *found);
}
} // namespace

void setAccessibleRole(const QMetaObject &widgetClass, AccessibleRoleOf role,
                       std::function<void(QWidget *)> press)
{
    // The static is initialised once, so the factory is installed on the first call only.
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Widgets call this as they are made; the class's first call counts.
    const QString name = QString::fromLatin1(widgetClass.className());
    if (!roles().contains(name))
        roles().insert(name, RoleEntry{std::move(role), std::move(press)});
}

void setAccessibleRole(const QMetaObject &widgetClass, QAccessible::Role role)
{
    // A fixed role with no press function, so only buttons get the press action.
    setAccessibleRole(widgetClass, [role](const QWidget *) { return role; });
}

} // namespace knackmap::platform
