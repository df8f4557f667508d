/*
 * Turns pointer, wheel, pinch and key input into camera moves and selection changes. Drags,
 * trackpad scrolls and arrow keys pan through moveByGesture, while double clicks, wheels and
 * pinches zoom around the pointer. Each path decides when to tell the delegate that the region
 * settled. Hover and clicks hit-test views in reverse paint order. Selection holds at most one
 * annotation and runs through a queue: requestSelection drains it under a depth counter, so a
 * didSelect or didDeselect callback that changes selection is applied after the current op, not
 * inside it.
 */
#include "platform/map/MapView.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include "platform/map/MapTransaction.h"
#include "platform/map/MapViewDelegate.h"
#include "platform/map/MapViewPrivate.h"

namespace mapview {

// Input: pointer, wheel, pinch and keys, hover and selection.

namespace {
// Delay before regionDidChange after a wheel or pinch step. Each new step cancels the pending task
// and starts the wait again.
constexpr double kWheelSettleSeconds = 0.15;
// Distance in pixels the pointer must move from the press before the press becomes a drag.
constexpr double kDragThreshold = 3.0;
} // namespace

void MapViewPrivate::updateHover(std::optional<QPointF> pointer)
{
    hoverPos = pointer;
    MapAnnotationView *v = pointer ? viewAt(*pointer) : nullptr;
    // Paint order is re-sorted only when the view under the pointer changes.
    if (v == hovered.data())
        return;
    hovered = v;
    sortPaintOrder();
}

MapAnnotationView *MapViewPrivate::viewAt(QPointF p) const
{
    // The walk goes from the last-painted view backwards, so the topmost view wins. Hidden,
    // disabled or nearly transparent views (alpha at most 0.01) let the point through.
    for (auto it = paintOrder.rbegin(); it != paintOrder.rend(); ++it) {
        MapAnnotationView *v = *it;
        if (v->isHidden() || v->alpha() <= 0.01 || !v->isEnabled())
            continue;
        // hitTest receives the point in the view's own coordinates.
        if (v->hitTest(p - v->frameOrigin()))
            return v;
    }
    return nullptr;
}

// Selection: one at most; requests made from inside the callbacks run after the current one.
void MapViewPrivate::requestSelection(const MapAnnotationPtr &annotation, bool select)
{
    // A null annotation queues nothing and only drains existing ops, which is how
    // removeAnnotations starts its queued removal op.
    if (annotation)
        selectionQueue.push_back({annotation, select, nullptr});
    // While a pass is running, the op waits in the queue for the outer loop.
    if (selectionDepth > 0)
        return;
    ++selectionDepth;
    while (!selectionQueue.empty()) {
        // The op is moved out and popped before it is applied, so ops pushed by callbacks go
        // behind it.
        SelectionOp op = std::move(selectionQueue.front());
        selectionQueue.pop_front();
        applySelection(op);
    }
    --selectionDepth;
}

void MapViewPrivate::applySelection(const SelectionOp &op)
{
    if (!op.annotation) {
        // The selected annotation left the map.
        if (op.removedView && delegate)
            delegate->didDeselect(q, op.removedView);
        if (op.removedView) {
            // The removed view's annotation is cleared only if the view is found in the reuse
            // queue for its identifier; otherwise the view is left as it is.
            const auto queue = reuseQueues.constFind(op.removedView->reuseIdentifier());
            if (queue != reuseQueues.cend() &&
                std::find(queue->begin(), queue->end(), op.removedView) != queue->end())
                op.removedView->setAnnotation(nullptr);
        }
        return;
    }
    if (!op.select) {
        // Deselecting an annotation that is not the selected one does nothing.
        if (selected != op.annotation)
            return;
        MapAnnotationView *v = displayed.value(selected.get());
        selected.reset();
        if (v) {
            v->setSelected(false, false);
            if (delegate)
                delegate->didDeselect(q, v);
        }
        setNeedsLayout();
        return;
    }
    if (selected == op.annotation)
        return;
    // Only annotations in the model, or clusters now displayed, can be selected; any other request
    // is dropped without a callback.
    const bool onMap =
        model.entryOf(op.annotation.get()) >= 0 || displayedClusters.contains(op.annotation.get());
    if (!onMap)
        return;
    if (selected) {
        MapAnnotationView *old = displayed.value(selected.get());
        selected.reset();
        if (old) {
            old->setSelected(false, false);
            if (delegate)
                delegate->didDeselect(q, old);
        }
        if (selected)
            return; // a callback selected something else meanwhile; it is queued
    }
    selected = op.annotation;
    // A pending layout runs first, outside a transaction, so that an on-screen annotation has a
    // displayed view to mark selected.
    if (layoutNeeded && !MapTransaction::isActive())
        performLayout();
    MapAnnotationView *v = displayed.value(selected.get());
    if (v) {
        v->setSelected(true, false);
        if (delegate)
            delegate->didSelect(q, v);
    }
    setNeedsLayout();
}

QList<MapAnnotationPtr> MapView::selectedAnnotations() const
{
    if (d->selected)
        return {d->selected};
    return {};
}

// The second argument is unnamed and unused; null annotations are ignored.
void MapView::selectAnnotation(const MapAnnotationPtr &annotation, bool)
{
    if (annotation)
        d->requestSelection(annotation, true);
}

void MapView::deselectAnnotation(const MapAnnotationPtr &annotation, bool)
{
    if (annotation)
        d->requestSelection(annotation, false);
}

bool MapView::isZoomEnabled() const
{
    return d->zoomEnabled;
}

void MapView::setZoomEnabled(bool enabled)
{
    d->zoomEnabled = enabled;
}

bool MapView::isScrollEnabled() const
{
    return d->scrollEnabled;
}

void MapView::setScrollEnabled(bool enabled)
{
    d->scrollEnabled = enabled;
}

bool MapView::event(QEvent *event)
{
    // Native gestures go to magnify and are always reported as handled.
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        magnify(gesture);
        return true;
    }
    return QWidget::event(event);
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    // Right and other buttons leave the event unaccepted, so it can reach the parent.
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else if (event->button() == Qt::RightButton)
        rightMouseDown(event);
    else
        otherMouseDown(event);
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A left double click goes to mouseDown, which tells it apart by the event type.
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else
        QWidget::mouseDoubleClickEvent(event);
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    // With the left button held, the move is a drag. With no button it only updates hover. Moves
    // with other buttons are dropped.
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event);
    else if (event->buttons() == Qt::NoButton)
        d->updateHover(event->position());
}

void MapView::leaveEvent(QEvent *event)
{
    d->updateHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp(event);
}

void MapView::wheelEvent(QWheelEvent *event)
{
    scrollWheel(event);
}

void MapView::mouseDown(QMouseEvent *event)
{
    event->accept();
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Zoom in one step around the clicked point.
        if (d->zoomEnabled && !d->viewAt(event->position())) {
            d->zoomAround(event->position(), event->modifiers() & Qt::AltModifier ? -1.0 : 1.0);
            d->scheduleRegionDidChange(false, Seconds(0));
        }
        // Clearing pressed makes mouseUp ignore this release, so it is neither a click nor a drag
        // end.
        d->pressed = false;
        return;
    }
    d->pressed = true;
    d->dragging = false;
    d->pressPos = event->position();
    d->lastDragPos = event->position();
    // Pressing stops a running animation, so the drag starts from where the camera is now.
    d->stopAnimation();
}

void MapView::mouseDragged(QMouseEvent *event)
{
    event->accept();
    if (!d->pressed || !d->scrollEnabled)
        return;
    const QPointF pos = event->position();
    if (!d->dragging) {
        const QPointF moved = pos - d->pressPos;
        // Moves under 3 pixels from the press keep it a click. The first drag step then applies
        // the whole movement since the press, because lastDragPos still holds the press point.
        if (std::hypot(moved.x(), moved.y()) < kDragThreshold)
            return;
        d->dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    const QPointF delta = pos - d->lastDragPos;
    d->lastDragPos = pos;
    MapViewPrivate::Camera c = d->camera;
    // The pixel delta times the scale gives map points; subtracting them makes the map follow the
    // pointer.
    c.center.x -= delta.x() * c.scale;
    c.center.y -= delta.y() * c.scale;
    d->moveByGesture(c);
}

void MapView::mouseUp(QMouseEvent *event)
{
    event->accept();
    if (!d->pressed)
        return;
    d->pressed = false;
    if (d->dragging) {
        d->dragging = false;
        unsetCursor();
        // A drag that never changed the camera, for example one fully clamped, sends no
        // regionDidChange.
        if (d->gestureMoved) {
            d->gestureMoved = false;
            d->scheduleRegionDidChange(false, Seconds(0));
        }
        return;
    }
    // A click: select the view under the pointer, or clear the selection.
    if (d->layoutNeeded)
        d->performLayout();
    if (MapAnnotationView *v = d->viewAt(event->position())) {
        if (v->annotation())
            d->requestSelection(v->annotation(), true);
    } else if (d->selected) {
        // A click on empty map clears the selection.
        d->requestSelection(d->selected, false);
    }
}

void MapView::rightMouseDown(QMouseEvent *event)
{
    event->ignore();
}

void MapView::otherMouseDown(QMouseEvent *event)
{
    event->ignore();
}

void MapView::scrollWheel(QWheelEvent *event)
{
    event->accept();
    // Pixel deltas with a scroll phase and without Control count as a two-finger pan. Anything
    // else, including Control with a scroll, zooms.
    const bool trackpadScroll = !event->pixelDelta().isNull() && event->phase() != Qt::NoScrollPhase &&
                                !(event->modifiers() & Qt::ControlModifier);
    if (trackpadScroll) {
        if (!d->scrollEnabled)
            return;
        MapViewPrivate::Camera c = d->camera;
        c.center.x -= event->pixelDelta().x() * c.scale;
        c.center.y -= event->pixelDelta().y() * c.scale;
        d->moveByGesture(c);
    } else {
        if (!d->zoomEnabled)
            return;
        // A 120-unit notch zooms half a level, so 240 gives a zoomDelta of 1 and halves the scale.
        // Purely horizontal wheel deltas give 0 steps and are dropped.
        const double steps = event->angleDelta().y() / 120.0;
        if (steps == 0)
            return;
        d->zoomAround(event->position(), steps * 0.5);
    }
    // ScrollEnd notifies at once; momentum and all other events wait 0.15 s, each cancelling the
    // previous wait.
    if (event->phase() == Qt::ScrollEnd || event->phase() == Qt::ScrollMomentum) {
        if (event->phase() == Qt::ScrollEnd)
            d->scheduleRegionDidChange(false, Seconds(0));
        else
            d->scheduleRegionDidChange(false, Seconds(kWheelSettleSeconds));
    } else {
        d->scheduleRegionDidChange(false, Seconds(kWheelSettleSeconds));
    }
    // The notification is already scheduled, so the flag is cleared to keep a later gesture end
    // from sending another.
    d->gestureMoved = false;
}

void MapView::magnify(QNativeGestureEvent *event)
{
    event->accept();
    if (event->gestureType() == Qt::ZoomNativeGesture && d->zoomEnabled) {
        // The gesture value is a relative change, turned into levels with log2; a value of 0.1
        // zooms in about 0.14 of a level. A factor of zero or less does not zoom, but the
        // notification is still rescheduled.
        const double factor = 1.0 + event->value();
        if (factor > 0)
            d->zoomAround(event->position(), std::log2(factor));
        d->scheduleRegionDidChange(false, Seconds(kWheelSettleSeconds));
    } else if (event->gestureType() == Qt::EndNativeGesture && d->gestureMoved) {
        // A pinch end reports only if the camera moved during the gesture.
        d->gestureMoved = false;
        d->scheduleRegionDidChange(false, Seconds(0));
    }
}

void MapView::keyPressEvent(QKeyEvent *event)
{
    MapViewPrivate::Camera c = d->camera;
    // Arrow keys pan 80 pixels' worth at the current scale. Plus or equals halves the scale and
    // minus doubles it, and moveByGesture clamps the result.
    const double step = 80 * c.scale;
    switch (event->key()) {
    case Qt::Key_Left:
        c.center.x -= step;
        break;
    case Qt::Key_Right:
        c.center.x += step;
        break;
    case Qt::Key_Up:
        c.center.y -= step;
        break;
    case Qt::Key_Down:
        c.center.y += step;
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        c.scale /= 2;
        break;
    case Qt::Key_Minus:
        c.scale *= 2;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    d->moveByGesture(c);
    // The key handler sends its own notification at once, so the gesture flag is cleared.
    d->gestureMoved = false;
    d->scheduleRegionDidChange(false, Seconds(0));
}

} // namespace mapview
