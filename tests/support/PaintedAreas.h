/*
 * Gathers into one region every area the widget is asked to repaint, by filtering its paint
 * events; the filter returns false, so the widget still paints.
 */
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace testsupport {

// Collects the areas a widget repaints.
class PaintedAreas : public QObject
{
public:
    explicit PaintedAreas(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace testsupport
