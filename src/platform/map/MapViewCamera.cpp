/*
 * Converts between map points and widget pixels through a camera made of a centre point and a
 * scale in map points per pixel, and moves that camera. Every requested camera passes through
 * clampCamera, which bounds the scale, wraps the centre horizontally and keeps the view inside the
 * world vertically. applyCamera either jumps to the target or starts an eased animation stepped
 * about 60 times a second. Gestures use moveByGesture instead. All of these paths end in
 * showCamera, which refreshes tiles, repaints, requests layout and emits regionChanged. The
 * delegate's regionDidChange goes through one cancellable task, so a burst of moves yields one
 * call. Until the widget has a real size, a fixed 640 by 480 size is used, and a requested region
 * is held and refitted on the first resize.
 */
#include "platform/map/MapView.h"

#include <algorithm>
#include <cmath>

#include "platform/map/MapTransaction.h"
#include "platform/map/MapViewDelegate.h"
#include "platform/map/MapViewPrivate.h"

namespace mapview {

// The camera: projection between the map and the widget, zoom limits, regions and animated moves.

namespace {
// Zoom level is 20 minus log2 of the scale, so zoom 20 is scale 1 and this limit sets the smallest
// scale, exp2(20 - kMaxZoom).
constexpr double kMaxZoom = 20.0;
constexpr double kAnimationSeconds = 0.25;
double wrapX(double x)
{
    // fmod keeps the sign of x, so a negative remainder is moved into [0, kMapWorldSize); for
    // example -10 becomes kMapWorldSize - 10.
    double w = std::fmod(x, kMapWorldSize);
    return w < 0 ? w + kMapWorldSize : w;
}
} // namespace

QSizeF MapViewPrivate::viewSize() const
{
    // Before the first usable resize a fixed 640 by 480 size is used, so scales and projections
    // stay finite.
    if (hasRealSize && q->width() > 0 && q->height() > 0)
        return q->size();
    return QSizeF(640, 480);
}

double MapViewPrivate::minScale() const
{
    return std::exp2(20.0 - kMaxZoom);
}

double MapViewPrivate::maxScale() const
{
    const QSizeF s = viewSize();
    // At the largest scale the whole world fits the longer side of the view, counted as at least
    // 256 pixels; for a 1024 by 768 view the limit is kMapWorldSize / 1024.
    return kMapWorldSize / std::max({s.width(), s.height(), 256.0});
}

MapViewPrivate::Camera MapViewPrivate::clampCamera(Camera c) const
{
    // A non-finite or non-positive scale keeps the current one.
    if (!std::isfinite(c.scale) || c.scale <= 0)
        c.scale = camera.scale;
    c.scale = std::clamp(c.scale, minScale(), maxScale());
    const QSizeF s = viewSize();
    const double halfH = c.scale * s.height() / 2;
    c.center.x = wrapX(std::isfinite(c.center.x) ? c.center.x : kMapWorldSize / 2);
    const double y = std::isfinite(c.center.y) ? c.center.y : kMapWorldSize / 2;
    // The vertical centre stays at least half a view height from the world's top and bottom. When
    // the view is taller than the world, the centre is pinned to the middle.
    c.center.y = halfH * 2 >= kMapWorldSize ? kMapWorldSize / 2 : std::clamp(y, halfH, kMapWorldSize - halfH);
    return c;
}

MapViewPrivate::Camera MapViewPrivate::cameraForRegion(const CoordinateRegion &input) const
{
    const CoordinateRegion r = sanitizedRegion(input);
    const QSizeF s = viewSize();
    Camera c;
    c.center = mapPointForCoordinate(r.center);
    // Longitude maps linearly to x, but latitude does not. So the height is measured from the
    // projected top and bottom edges, taking twice the larger half so the region stays centred.
    const double width = r.span.longitudeDelta / 360.0 * kMapWorldSize;
    const MapPoint top = mapPointForCoordinate({r.center.latitude + r.span.latitudeDelta / 2, 0});
    const MapPoint bottom = mapPointForCoordinate({r.center.latitude - r.span.latitudeDelta / 2, 0});
    const double height = 2 * std::max(c.center.y - top.y, bottom.y - c.center.y);
    // The larger of the two ratios is taken, so the region fits in both directions. A zero span
    // falls back to the smallest scale, the closest zoom.
    c.scale = std::max(width / s.width(), height / s.height());
    if (c.scale <= 0)
        c.scale = minScale();
    return clampCamera(c);
}

MapViewPrivate::Camera MapViewPrivate::cameraForMapRect(const MapRect &rect, const EdgeInsets &padding) const
{
    const QSizeF s = viewSize();
    // The padded area is kept at least 1 pixel in each direction, so the ratios below never divide
    // by zero.
    const double w = std::max(1.0, s.width() - padding.left - padding.right);
    const double h = std::max(1.0, s.height() - padding.top - padding.bottom);
    Camera c;
    const double rw = std::isfinite(rect.size.width) ? std::abs(rect.size.width) : 0;
    const double rh = std::isfinite(rect.size.height) ? std::abs(rect.size.height) : 0;
    c.scale = std::max(rw / w, rh / h);
    if (c.scale <= 0)
        c.scale = minScale();
    // The rect's centre goes to the centre of the padded area.
    const double ox = std::isfinite(rect.origin.x) ? rect.origin.x : 0;
    const double oy = std::isfinite(rect.origin.y) ? rect.origin.y : 0;
    // Insets are in pixels, so the centre shifts by half their difference times the scale. With
    // left 100, right 0 and scale 2, it moves 100 map points left, putting the rect right of the
    // view's centre.
    c.center.x = ox + rw / 2 - (padding.left - padding.right) / 2 * c.scale;
    c.center.y = oy + rh / 2 - (padding.top - padding.bottom) / 2 * c.scale;
    return clampCamera(c);
}

MapRect MapViewPrivate::visibleRect(const Camera &c) const
{
    const QSizeF s = viewSize();
    const double w = s.width() * c.scale;
    const double h = s.height() * c.scale;
    // The rect is not wrapped and may reach past the world's left or right edge.
    return {{c.center.x - w / 2, c.center.y - h / 2}, {w, h}};
}

QPointF MapViewPrivate::toWidget(MapPoint p) const
{
    const QSizeF s = viewSize();
    return {(p.x - camera.center.x) / camera.scale + s.width() / 2,
            (p.y - camera.center.y) / camera.scale + s.height() / 2};
}

MapPoint MapViewPrivate::toMap(QPointF p) const
{
    const QSizeF s = viewSize();
    return {camera.center.x + (p.x() - s.width() / 2) * camera.scale,
            camera.center.y + (p.y() - s.height() / 2) * camera.scale};
}

void MapViewPrivate::applyCamera(const Camera &target, bool animated, bool programmatic)
{
    const Camera c = clampCamera(target);
    // Inside a transaction, or while the widget is hidden, no animation runs and the move is
    // applied at once.
    if (animated && !MapTransaction::isActive() && q->isVisible()) {
        stopAnimation();
        animating = true;
        animFrom = camera;
        animTo = c;
        // Take the short way round the world.
        if (animTo.center.x - animFrom.center.x > kMapWorldSize / 2)
            animFrom.center.x += kMapWorldSize;
        else if (animFrom.center.x - animTo.center.x > kMapWorldSize / 2)
            animFrom.center.x -= kMapWorldSize;
        // animationStep reschedules itself roughly every 1/60 second with the widget as context
        // until the move is done.
        animStart = scheduler->now();
        animTask = scheduler->schedule(
            Seconds(1.0 / 60), [this] { animationStep(); }, q);
        return;
    }
    stopAnimation();
    // Any animation is stopped even when the camera does not change. An unchanged camera emits
    // nothing and schedules no regionDidChange.
    if (c.center == camera.center && c.scale == camera.scale)
        return;
    // scaleJumped records whether this jump changed the scale; gesture moves and animation frames
    // set it to false.
    scaleJumped = c.scale != camera.scale;
    showCamera(c);
    // Only programmatic moves notify the delegate here; animations notify on their last frame.
    if (programmatic)
        scheduleRegionDidChange(false, Seconds(0));
}

void MapViewPrivate::moveByGesture(const Camera &target)
{
    stopAnimation();
    // A gesture drops any region held for the first resize, so it is not refitted later.
    pendingRegion.reset();
    const Camera c = clampCamera(target);
    if (c.center == camera.center && c.scale == camera.scale)
        return;
    // gestureMoved lets the end of a drag or pinch decide whether to send regionDidChange.
    gestureMoved = true;
    scaleJumped = false;
    showCamera(c);
}

void MapViewPrivate::showCamera(const Camera &c)
{
    camera = c;
    updateNeededTiles();
    q->update();
    setNeedsLayout();
    Q_EMIT q->regionChanged();
}

void MapViewPrivate::stopAnimation()
{
    if (!animating)
        return;
    animating = false;
    animTask.cancel();
}

void MapViewPrivate::animationStep()
{
    if (!animating)
        return;
    // t runs from 0 to 1 over 0.25 seconds and is eased with a cubic ease-out; at t = 0.5, e = 1 -
    // 0.125 = 0.875.
    const double t = std::clamp(Seconds(scheduler->now() - animStart).count() / kAnimationSeconds, 0.0, 1.0);
    const double e = 1 - std::pow(1 - t, 3);
    Camera c;
    c.center.x = animFrom.center.x + (animTo.center.x - animFrom.center.x) * e;
    c.center.y = animFrom.center.y + (animTo.center.y - animFrom.center.y) * e;
    // The scale is interpolated in log space, so halfway from scale 1 to 4 (e = 0.5) gives 2, not
    // 2.5, and the zoom looks even.
    c.scale = std::exp(std::log(animFrom.scale) + (std::log(animTo.scale) - std::log(animFrom.scale)) * e);
    scaleJumped = false;
    showCamera(clampCamera(c));
    // The last frame clears animating before notifying the delegate, with animated true.
    if (t >= 1) {
        animating = false;
        scheduleRegionDidChange(true, Seconds(0));
        return;
    }
    animTask = scheduler->schedule(
        Seconds(1.0 / 60), [this] { animationStep(); }, q);
}

void MapViewPrivate::scheduleRegionDidChange(bool animated, Seconds delay)
{
    // Only the latest request survives. The earlier task is cancelled, and the task reads the
    // animated flag from the member when it runs.
    regionTask.cancel();
    regionTaskAnimated = animated;
    regionTask = scheduler->schedule(
        delay,
        [this] {
            if (delegate)
                delegate->regionDidChange(q, regionTaskAnimated);
        },
        q);
}

void MapViewPrivate::zoomAround(QPointF widgetPoint, double zoomDelta)
{
    const MapPoint anchor = toMap(widgetPoint);
    Camera c = camera;
    // A positive zoomDelta divides the scale and zooms in; a delta of 1 halves it.
    c.scale = std::clamp(camera.scale / std::exp2(zoomDelta), minScale(), maxScale());
    const QSizeF s = viewSize();
    // The centre is solved so that the map point under widgetPoint stays under it after the scale
    // change.
    c.center.x = anchor.x - (widgetPoint.x() - s.width() / 2) * c.scale;
    c.center.y = anchor.y - (widgetPoint.y() - s.height() / 2) * c.scale;
    moveByGesture(c);
}

CoordinateRegion MapView::region() const
{
    return regionForMapRect(d->visibleRect(d->camera));
}

void MapView::setRegion(const CoordinateRegion &region, bool animated)
{
    const CoordinateRegion r = sanitizedRegion(region);
    // Before the real size is known, the sanitized region is kept so that resizeEvent can fit it
    // to the real size.
    if (!d->hasRealSize)
        d->pendingRegion = r;
    d->applyCamera(d->cameraForRegion(r), animated, true);
}

Coordinate MapView::centerCoordinate() const
{
    const Coordinate c = coordinateForMapPoint(d->camera.center);
    return {c.latitude, wrapLongitude(c.longitude)};
}

void MapView::setCenter(const Coordinate &center, bool animated)
{
    const Coordinate sane = sanitizedRegion({center, {}}).center;
    // A held region keeps its span but takes the new centre.
    if (d->pendingRegion)
        d->pendingRegion->center = sane;
    MapViewPrivate::Camera c = d->camera;
    c.center = mapPointForCoordinate(sane);
    d->applyCamera(c, animated, true);
}

MapRect MapView::visibleMapRect() const
{
    return d->visibleRect(d->camera);
}

void MapView::setVisibleMapRect(const MapRect &rect, bool animated)
{
    setVisibleMapRect(rect, EdgeInsets{}, animated);
}

void MapView::setVisibleMapRect(const MapRect &rect, const EdgeInsets &padding, bool animated)
{
    d->pendingRegion.reset();
    d->applyCamera(d->cameraForMapRect(rect, padding), animated, true);
}

MapCamera MapView::camera() const
{
    MapCamera c;
    c.centerCoordinate = centerCoordinate();
    c.centerCoordinateDistance =
        d->viewSize().height() * d->camera.scale * metersPerMapPointAtLatitude(c.centerCoordinate.latitude);
    return c;
}

void MapView::setCamera(const MapCamera &camera, bool animated)
{
    d->pendingRegion.reset();
    MapViewPrivate::Camera c;
    const CoordinateRegion centre = sanitizedRegion({camera.centerCoordinate, {}});
    c.center = mapPointForCoordinate(centre.center);
    const double distance =
        std::isfinite(camera.centerCoordinateDistance) ? std::abs(camera.centerCoordinateDistance) : 0;
    // A zero or non-finite distance keeps the current scale and only moves the centre.
    c.scale = distance > 0
                  ? distance / metersPerMapPointAtLatitude(centre.center.latitude) / d->viewSize().height()
                  : d->camera.scale;
    d->applyCamera(c, animated, true);
}

CoordinateRegion MapView::regionThatFits(const CoordinateRegion &region) const
{
    return regionForMapRect(d->visibleRect(d->cameraForRegion(region)));
}

double MapView::zoomLevel() const
{
    // Scale 1 is zoom 20, and each doubling of the scale lowers the zoom by one.
    return 20.0 - std::log2(d->camera.scale);
}

QPointF MapView::pointForCoordinate(Coordinate coordinate) const
{
    MapPoint p = mapPointForCoordinate(coordinate);
    // The copy of the world nearest to the centre.
    const double dx = p.x - d->camera.center.x;
    // The point is shifted by one world width to land within half a world of the centre. For
    // example, a point near x = 0 with the centre near kMapWorldSize is drawn just right of the
    // centre, not a world away.
    if (dx > kMapWorldSize / 2)
        p.x -= kMapWorldSize;
    else if (dx < -kMapWorldSize / 2)
        p.x += kMapWorldSize;
    return d->toWidget(p);
}

Coordinate MapView::coordinateForPoint(QPointF point) const
{
    const Coordinate c = coordinateForMapPoint(d->toMap(point));
    return {c.latitude, wrapLongitude(c.longitude)};
}

void MapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A zero-sized resize is ignored, so hasRealSize becomes true only with a usable size.
    if (width() <= 0 || height() <= 0)
        return;
    const bool first = !d->hasRealSize;
    d->hasRealSize = true;
    if (first && d->pendingRegion) {
        // A region asked for before the widget had its size is fitted to the real size.
        d->camera = d->clampCamera(d->cameraForRegion(*d->pendingRegion));
    } else {
        // Otherwise the current camera is clamped again, because the scale limit and the vertical
        // bounds depend on the view size.
        d->camera = d->clampCamera(d->camera);
    }
    d->pendingRegion.reset();
    d->updateNeededTiles();
    update();
    d->setNeedsLayout();
    // Every usable resize emits regionChanged at once, schedules regionDidChange with no delay,
    // and then lays out immediately.
    d->scheduleRegionDidChange(false, Seconds(0));
    Q_EMIT regionChanged();
    layout();
}

} // namespace mapview
