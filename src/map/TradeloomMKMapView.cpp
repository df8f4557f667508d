/*
 * Wraps the base map widget so that each programmatic region, centre, visible-rect and camera
 * request is first checked by MapRules. The check uses a filter state built from this view's own
 * flag and the two flags of the shared settle state, and a request judged a micro change is
 * dropped. Scroll, magnify and drag gestures raise the motion guard in the settle state, restart
 * its lowering timer and call onUserRegionInteraction. Mouse-up marks a click-handling window and
 * calls onClickHandled once that window closes. Focus events decide whether paint draws a
 * highlight ring.
 */
#include "map/TradeloomMKMapView.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QWheelEvent>

// Only warnings by default. State changes are info messages and timing traces debug messages, both for
// looking into the map's behaviour: QT_LOGGING_RULES="map.info=true" or "map=true" turns them on.
Q_LOGGING_CATEGORY(mapLog, "map", QtWarningMsg)

TradeloomMKMapView::TradeloomMKMapView(QWidget *parent, MapSettleStatePtr settleState)
    : mapview::MapView(parent), m_settleState(std::move(settleState))
{}

// The settle state is dereferenced here without a check, so the view needs a non-null one; the
// header's default argument supplies a fresh one.
MapRules::MicroFilterState TradeloomMKMapView::filterState() const
{
    return {m_ignoresMicroCameraChanges, m_settleState->motionGuardActive,
            m_settleState->protectedSettleActive};
}

void TradeloomMKMapView::paintEvent(QPaintEvent *event)
{
    mapview::MapView::paintEvent(event);
    if (!m_showsFocusMark)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
    painter.setBrush(Qt::NoBrush);
    // The rectangle is inset by half the 3-pixel pen width, so the whole stroke falls inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
}

void TradeloomMKMapView::focusInEvent(QFocusEvent *event)
{
    // Focus gained by keyboard or any other non-mouse, non-popup means shows the ring, focus
    // gained by a click hides it, and popup focus leaves it as it was.
    mapview::MapView::focusInEvent(event);
    // Coming back from a popup (the profile card), the mark is as it was before.
    if (event->reason() != Qt::PopupFocusReason)
        m_showsFocusMark = event->reason() != Qt::MouseFocusReason;
    update();
}

void TradeloomMKMapView::focusOutEvent(QFocusEvent *event)
{
    mapview::MapView::focusOutEvent(event);
    // Losing focus to a popup keeps the ring's state, so it reappears when focus comes back from
    // the popup.
    if (event->reason() != Qt::PopupFocusReason)
        m_showsFocusMark = false;
    update();
}

// The pending guard step still lowers the flag after the view is gone: the coordinator shares it.
TradeloomMKMapView::~TradeloomMKMapView() = default;

bool TradeloomMKMapView::isMicroRegionChange(const mapview::Coordinate &center,
                                             const mapview::CoordinateSpan &span) const
{
    // Each setter below goes through this check against the region shown now.
    return MapRules::isMicroRegionChange(filterState(), region(), {center, span});
}

void TradeloomMKMapView::setRegion(const mapview::CoordinateRegion &newRegion, bool animated)
{
    if (isMicroRegionChange(newRegion.center, newRegion.span))
        return;
    mapview::MapView::setRegion(newRegion, animated);
}

void TradeloomMKMapView::setCenter(const mapview::Coordinate &center, bool animated)
{
    // A centre request keeps the current span, so only the shift of the centre is judged.
    if (isMicroRegionChange(center, region().span))
        return;
    mapview::MapView::setCenter(center, animated);
}

void TradeloomMKMapView::setVisibleMapRect(const mapview::MapRect &rect, bool animated)
{
    // The map rect is turned into a region so that the same micro-change rule applies to it.
    const mapview::CoordinateRegion requested = mapview::regionForMapRect(rect);
    if (isMicroRegionChange(requested.center, requested.span))
        return;
    mapview::MapView::setVisibleMapRect(rect, animated);
}

void TradeloomMKMapView::setVisibleMapRect(const mapview::MapRect &rect, const mapview::EdgeInsets &padding,
                                           bool animated)
{
    // The padding plays no part in the check; only the unpadded rect's region is compared.
    const mapview::CoordinateRegion requested = mapview::regionForMapRect(rect);
    if (isMicroRegionChange(requested.center, requested.span))
        return;
    mapview::MapView::setVisibleMapRect(rect, padding, animated);
}

void TradeloomMKMapView::setCamera(const mapview::MapCamera &newCamera, bool animated)
{
    const mapview::MapCamera current = camera();
    // Cameras are compared by centre and centre distance, with the current region passed as well.
    if (MapRules::isMicroCameraChange(filterState(), region(), current.centerCoordinate,
                                      current.centerCoordinateDistance, newCamera.centerCoordinate,
                                      newCamera.centerCoordinateDistance))
        return;
    mapview::MapView::setCamera(newCamera, animated);
}

void TradeloomMKMapView::layout()
{
    mapview::MapView::layout();
    qCDebug(mapLog, "mapLayout: frame=%fx%f annotations=%ld", double(width()), double(height()),
            long(annotationCount()));
}

void TradeloomMKMapView::startMotionGuard()
{
    m_settleState->motionGuardActive = true;
    // Cancelling the earlier lowering step means a run of gestures keeps the guard up until 0.12 s
    // after the last one.
    m_motionGuardWork.cancel();
    QPointer<TradeloomMKMapView> self(this);
    // No context object: the flag must fall even when the view has gone away.
    m_motionGuardWork = scheduler()->schedule(mapview::Seconds(kMotionGuardSettleInterval),
                                              [self, settleState = m_settleState] {
                                                  settleState->motionGuardActive = false;
                                                  // Only a live view clears its task handle; the flag
                                                  // itself is lowered through the shared settle state
                                                  // either way.
                                                  if (self)
                                                      self->m_motionGuardWork = {};
                                              });
}

void TradeloomMKMapView::reportUserRegionInteraction()
{
    startMotionGuard();
    if (onUserRegionInteraction)
        onUserRegionInteraction();
}

void TradeloomMKMapView::scrollWheel(QWheelEvent *event)
{
    qCDebug(mapLog, "gesture: scrollWheel delta=%f phase=%lu momentum=%lu", double(event->angleDelta().y()),
            static_cast<unsigned long>(event->phase()),
            static_cast<unsigned long>(event->phase() == Qt::ScrollMomentum));
    // The guard is raised before the base class handles the wheel, so any region request made
    // while the base handles it already sees the guard.
    reportUserRegionInteraction();
    mapview::MapView::scrollWheel(event);
}

void TradeloomMKMapView::magnify(QNativeGestureEvent *event)
{
    qCDebug(mapLog, "gesture: magnify magnification=%f", event->value());
    reportUserRegionInteraction();
    mapview::MapView::magnify(event);
}

void TradeloomMKMapView::mouseDragged(QMouseEvent *event)
{
    qCDebug(mapLog, "gesture: mouseDragged");
    reportUserRegionInteraction();
    mapview::MapView::mouseDragged(event);
}

void TradeloomMKMapView::mouseDown(QMouseEvent *event)
{
    qCDebug(mapLog, "gesture: mouseDown clickCount=%ld",
            long(event->type() == QEvent::MouseButtonDblClick ? 2 : 1));
    // A press on its own reports no interaction; only a drag raises the guard.
    mapview::MapView::mouseDown(event);
}

void TradeloomMKMapView::mouseUp(QMouseEvent *event)
{
    qCDebug(mapLog, "gesture: mouseUp clickCount=%ld", long(1));
    {
        // The rollback restores the earlier value when the scope ends, so isHandlingClick is true
        // only while the base class handles the release.
        const QScopedValueRollback handling(m_handlingClick, true);
        mapview::MapView::mouseUp(event);
    }
    // The callback runs after the flag has dropped, once the selection changes made by the click
    // are done.
    if (onClickHandled)
        onClickHandled();
}
