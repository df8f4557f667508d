/*
 * Carries out MapView's construction, teardown and settings by keeping their state in the private
 * object d, whose other files hold the camera, annotations, input and rendering. The constructor
 * starts the camera at the centre of the world and makes every model change ask for a layout pass.
 * The destructor cancels the queued steps and the tile requests still out before d goes. Setters
 * that change what the tiles show drop what no longer matches and work out the needed tiles again,
 * and the scheduler setter queues the pending steps again on the new scheduler.
 */
#include "platform/map/MapView.h"

#include <algorithm>

#include "platform/map/MapViewPrivate.h"

namespace mapview {

// The list of maps whose work an open transaction holds back; the destructor takes this map out of
// it.
std::vector<QPointer<MapView>> &transactionMaps();

// The map widget: its parts, options, delegate, scheduler and tile source. The camera, the annotations,
// their layout, input and rendering live in the MapView*.cpp files named after them.

MapViewPrivate::MapViewPrivate(MapView *view) : q(view), scheduler(Scheduler::system())
{
    camera.center = {kMapWorldSize / 2, kMapWorldSize / 2};
    camera.scale = maxScale();
    // Model changes only mark a layout as needed, so many changes in a row lead to one pass.
    model.onChanged = [this] { setNeedsLayout(); };
    model.onRetitled = [this](MapAnnotation *annotation) { annotationRetitled(annotation); };
}

// The model stops the index builds under way and lets go of the annotations.
MapViewPrivate::~MapViewPrivate() = default;

MapView::MapView(QWidget *parent) : QWidget(parent), d(std::make_unique<MapViewPrivate>(this))
{
    setMouseTracking(true); // the view under the pointer is drawn on top
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // With touch events off, a pinch reaches the map as a gesture instead.
    grabGesture(Qt::PinchGesture);
    d->updateNeededTiles();
}

MapView::~MapView()
{
    // Cancelled before d is destroyed, so that none of these steps runs against a map being torn
    // down.
    d->layoutTask.cancel();
    d->arrivalTask.cancel();
    d->regionTask.cancel();
    d->renderTask.cancel();
    d->animTask.cancel();
    for (QMetaObject::Connection &c : d->tileConnections)
        disconnect(c);
    if (d->tiles) {
        // The source is told that nobody waits for these keys any more.
        for (const TileKey &key : std::as_const(d->inFlight))
            d->tiles->cancelTile(key);
    }
    std::erase(transactionMaps(), QPointer<MapView>(this));
}

void MapView::setDelegate(MapViewDelegate *delegate)
{
    d->delegate = delegate;
}

MapViewDelegate *MapView::delegate() const
{
    return d->delegate;
}

void MapView::setScheduler(Scheduler *scheduler)
{
    // Steps queued on the old scheduler move to the new one.
    const bool regionQueued = d->regionTask.isPending();
    const bool renderQueued = d->renderTask.isPending();
    const bool damageQueued = d->damageTask.isPending();
    d->layoutTask.cancel();
    d->damageTask.cancel();
    d->regionTask.cancel();
    d->renderTask.cancel();
    // A null scheduler falls back to the system one.
    d->scheduler = scheduler ? scheduler : Scheduler::system();
    if (d->layoutNeeded)
        d->setNeedsLayout();
    if (damageQueued)
        d->viewsChanged();
    if (regionQueued)
        d->scheduleRegionDidChange(d->regionTaskAnimated, Seconds(0));
    if (renderQueued || d->renderPending)
        d->updateNeededTiles();
}

Scheduler *MapView::scheduler() const
{
    return d->scheduler;
}

void MapView::setTileSource(TileSource *source)
{
    // Setting the same source again keeps its caches and requests.
    if (source == d->tiles)
        return;
    for (QMetaObject::Connection &c : d->tileConnections)
        disconnect(c);
    d->tileConnections.clear();
    if (d->tiles) {
        for (const TileKey &key : std::as_const(d->inFlight))
            d->tiles->cancelTile(key);
    }
    d->inFlight.clear();
    d->roughStandIns.clear();
    d->failed.clear();
    d->tileCache.clear();
    d->mutedCache.clear();
    d->tiles = source;
    if (source) {
        d->tileConnections.append(
            connect(source, &TileSource::tileLoaded, this,
                    [this](const TileKey &key, const QImage &image) { d->tileLoaded(key, image); }));
        d->tileConnections.append(
            connect(source, &TileSource::tileFailed, this,
                    [this](const TileKey &key, const QString &) { d->tileFailed(key); }));
    }
    // With the needed set emptied, the whole set is worked out afresh and requested from the new
    // source.
    d->needed.clear();
    d->updateNeededTiles();
    update();
}

TileSource *MapView::tileSource() const
{
    return d->tiles;
}

MapView::MapType MapView::mapType() const
{
    return d->mapType;
}

void MapView::setMapType(MapType type)
{
    if (type == d->mapType)
        return;
    d->mapType = type;
    // A tile that failed for one map type says nothing about the others, so every key may be tried
    // again.
    d->failed.clear();
    d->needed.clear();
    d->updateNeededTiles();
    update();
}

bool MapView::showsTraffic() const
{
    return d->showsTraffic;
}

void MapView::setShowsTraffic(bool shows)
{
    // No repaint is asked for, since the option draws nothing.
    d->showsTraffic = shows;
}

bool MapView::showsScale() const
{
    return d->showsScale;
}

void MapView::setShowsScale(bool shows)
{
    if (shows != d->showsScale) {
        d->showsScale = shows;
        update();
    }
}

bool MapView::showsCompass() const
{
    return d->showsCompass;
}

void MapView::setShowsCompass(bool shows)
{
    if (shows != d->showsCompass) {
        d->showsCompass = shows;
        update();
    }
}

} // namespace mapview
