#pragma once

#include <functional>

#include <QAccessible>

class QWidget;

namespace knackmap::platform {

// Painted widgets read to assistive technology as what they act as (a picture, a text, a link) rather
// than as a generic element. Widgets of the class and of its subclasses answer with the role; when
// `press` is given they also offer the press action, which calls it. Buttons keep their title as name,
// their checked state and a press that clicks them.
using AccessibleRoleOf = std::function<QAccessible::Role(const QWidget *)>;
void setAccessibleRole(const QMetaObject &widgetClass, QAccessible::Role role);
void setAccessibleRole(const QMetaObject &widgetClass, AccessibleRoleOf role,
                       std::function<void(QWidget *)> press = {});

} // namespace knackmap::platform
