#pragma once

#include <QToolButton>

namespace knackmap::profile {

// One segment of a segmented picker: a checkable tool button that screen readers announce as one
// choice among its group's (a radio button), not as a check box of its own.
class SegmentButton : public QToolButton
{
    Q_OBJECT

public:
    explicit SegmentButton(QWidget *parent = nullptr);
};

} // namespace knackmap::profile
