#pragma once

#include <functional>

#include <QLoggingCategory>

#include "map/MapRules.h"
#include "map/MapSettleState.h"
#include "platform/map/MapView.h"
#include "platform/map/Scheduler.h"

// The map layer's one log category ("map"): debug for timing traces, info for state changes.
Q_DECLARE_LOGGING_CATEGORY(mapLog)

// The map widget of the map screen: reports moving gestures, keeps a short motion guard up after them
// and, while a popover is open, drops requests that would only nudge the map.
class TradeloomMKMapView : public mapview::MapView
{
    Q_OBJECT
public:
    static constexpr double kMotionGuardSettleInterval = 0.12;

    // The view raises and lowers the motion guard in the settle state; its coordinator shares the state.
    explicit TradeloomMKMapView(QWidget *parent = nullptr,
                                MapSettleStatePtr settleState = std::make_shared<MapSettleState>());
    ~TradeloomMKMapView() override;

    const MapSettleStatePtr &settleState() const { return m_settleState; }

    // Called on each moving gesture (scroll wheel, magnify, drag).
    std::function<void()> onUserRegionInteraction;

    bool ignoresMicroCameraChanges() const { return m_ignoresMicroCameraChanges; }
    void setIgnoresMicroCameraChanges(bool ignores) { m_ignoresMicroCameraChanges = ignores; }

    void setRegion(const mapview::CoordinateRegion &region, bool animated) override;
    void setCenter(const mapview::Coordinate &center, bool animated) override;
    void setVisibleMapRect(const mapview::MapRect &rect, bool animated) override;
    void setVisibleMapRect(const mapview::MapRect &rect, const mapview::EdgeInsets &padding,
                           bool animated) override;
    void setCamera(const mapview::MapCamera &camera, bool animated) override;

    // True while a click of the member's is being handled: selections and deselections made now are theirs.
    bool isHandlingClick() const { return m_handlingClick; }
    // Called once a click has been handled, after the selection changes it made.
    std::function<void()> onClickHandled;

    // Whether a request for this centre and span would be dropped now.
    bool isMicroRegionChange(const mapview::Coordinate &center, const mapview::CoordinateSpan &span) const;

protected:
    void layout() override;
    void scrollWheel(QWheelEvent *event) override;
    void magnify(QNativeGestureEvent *event) override;
    void mouseDragged(QMouseEvent *event) override;
    void mouseDown(QMouseEvent *event) override;
    void mouseUp(QMouseEvent *event) override;
    // A focus mark around the map while it has the keyboard from anything but a click.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void startMotionGuard();
    void reportUserRegionInteraction();

    MapRules::MicroFilterState filterState() const;

    MapSettleStatePtr m_settleState;
    bool m_ignoresMicroCameraChanges = false;
    bool m_showsFocusMark = false;
    bool m_handlingClick = false;
    mapview::ScheduledTask m_motionGuardWork;
};
