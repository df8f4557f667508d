/*
 * Checkable and auto-exclusive, so checking a segment unchecks its siblings under the same parent;
 * accessibility reports a radio button.
 */
#include "profile/SegmentButton.h"

#include "platform/gui/AccessibleRole.h"

namespace knackmap::profile {

SegmentButton::SegmentButton(QWidget *parent) : QToolButton(parent)
{
    platform::setAccessibleRole(staticMetaObject, QAccessible::RadioButton);
    setCheckable(true);
    setAutoExclusive(true);
}

} // namespace knackmap::profile
