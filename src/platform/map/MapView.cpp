#include "platform/map/MapView.h"

#include <algorithm>
#include <cmath>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/map/MapTransaction.h"
#include "platform/map/MapViewAccessible.h"
#include "platform/map/MapViewDelegate.h"
#include "platform/map/MapViewPrivate.h"
#include "platform/map/MarkerAnnotationView.h"

namespace mapview {

std::vector<QPointer<MapView>> &transactionMaps();

namespace {
constexpr double kMaxZoom = 20.0;
constexpr double kCollisionDiameter = 30.0; // logical hit area of an annotation view
constexpr int kSynchronousClusteringLimit = 4000;
constexpr double kAnimationSeconds = 0.25;
constexpr double kWheelSettleSeconds = 0.15;
constexpr double kDragThreshold = 3.0;
constexpr double kViewMargin = 48.0; // points around the viewport in which views are kept
constexpr size_t kMaxQueuedViews = 256;
constexpr qsizetype kMaxKeptProbes = 128; // views kept from learning identifiers for the coming pass
// GUI-thread time one layout pass spends on learning identifiers or on making views before it leaves
// the rest to the next turn.
constexpr qint64 kLayoutStepBudgetMs = 8;
// A long list that arrives in parts is indexed once no part came for this long.
constexpr double kArrivalQuietSeconds = 0.05;
const QString kDefaultMarkerIdentifier = QStringLiteral("mapview.marker");
const QString kDefaultClusterIdentifier = QStringLiteral("mapview.cluster");

uint64_t splitmix(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool inWrappedArea(const MapRect &area, MapPoint p)
{
    if (p.y < area.minY() || p.y > area.maxY())
        return false;
    for (double off : {-kMapWorldSize, 0.0, kMapWorldSize}) {
        if (p.x + off >= area.minX() && p.x + off <= area.maxX())
            return true;
    }
    return false;
}

double wrapX(double x)
{
    double w = std::fmod(x, kMapWorldSize);
    return w < 0 ? w + kMapWorldSize : w;
}
} // namespace

size_t qHash(const MapViewPrivate::ClusterKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.group, key.count, key.hash);
}

// ---------------------------------------------------------------------------------------------------
// Geometry

MapViewPrivate::MapViewPrivate(MapView *view) : q(view), scheduler(Scheduler::system())
{
    camera.center = {kMapWorldSize / 2, kMapWorldSize / 2};
    camera.scale = maxScale();
}

MapViewPrivate::~MapViewPrivate()
{
    // Builds under way have nobody to show them to.
    for (const Group &group : groups)
        group.buildStop.requestStop();
}

QSizeF MapViewPrivate::viewSize() const
{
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
    return kMapWorldSize / std::max({s.width(), s.height(), 256.0});
}

MapViewPrivate::Camera MapViewPrivate::clampCamera(Camera c) const
{
    if (!std::isfinite(c.scale) || c.scale <= 0)
        c.scale = camera.scale;
    c.scale = std::clamp(c.scale, minScale(), maxScale());
    const QSizeF s = viewSize();
    const double halfH = c.scale * s.height() / 2;
    c.center.x = wrapX(std::isfinite(c.center.x) ? c.center.x : kMapWorldSize / 2);
    const double y = std::isfinite(c.center.y) ? c.center.y : kMapWorldSize / 2;
    c.center.y = halfH * 2 >= kMapWorldSize ? kMapWorldSize / 2 : std::clamp(y, halfH, kMapWorldSize - halfH);
    return c;
}

MapViewPrivate::Camera MapViewPrivate::cameraForRegion(const CoordinateRegion &input) const
{
    const CoordinateRegion r = sanitizedRegion(input);
    const QSizeF s = viewSize();
    Camera c;
    c.center = mapPointForCoordinate(r.center);
    const double width = r.span.longitudeDelta / 360.0 * kMapWorldSize;
    const MapPoint top = mapPointForCoordinate({r.center.latitude + r.span.latitudeDelta / 2, 0});
    const MapPoint bottom = mapPointForCoordinate({r.center.latitude - r.span.latitudeDelta / 2, 0});
    const double height = 2 * std::max(c.center.y - top.y, bottom.y - c.center.y);
    c.scale = std::max(width / s.width(), height / s.height());
    if (c.scale <= 0)
        c.scale = minScale();
    return clampCamera(c);
}

MapViewPrivate::Camera MapViewPrivate::cameraForMapRect(const MapRect &rect, const EdgeInsets &padding) const
{
    const QSizeF s = viewSize();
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
    c.center.x = ox + rw / 2 - (padding.left - padding.right) / 2 * c.scale;
    c.center.y = oy + rh / 2 - (padding.top - padding.bottom) / 2 * c.scale;
    return clampCamera(c);
}

MapRect MapViewPrivate::visibleRect(const Camera &c) const
{
    const QSizeF s = viewSize();
    const double w = s.width() * c.scale;
    const double h = s.height() * c.scale;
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

// ---------------------------------------------------------------------------------------------------
// Moves

void MapViewPrivate::applyCamera(const Camera &target, bool animated, bool programmatic)
{
    const Camera c = clampCamera(target);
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
        animStart = scheduler->now();
        animTask = scheduler->schedule(
            Seconds(1.0 / 60), [this] { animationStep(); }, q);
        return;
    }
    stopAnimation();
    if (c.center == camera.center && c.scale == camera.scale)
        return;
    showCamera(c);
    if (programmatic)
        scheduleRegionDidChange(false, Seconds(0));
}

void MapViewPrivate::moveByGesture(const Camera &target)
{
    stopAnimation();
    pendingRegion.reset();
    const Camera c = clampCamera(target);
    if (c.center == camera.center && c.scale == camera.scale)
        return;
    gestureMoved = true;
    showCamera(c);
}

void MapViewPrivate::showCamera(const Camera &c)
{
    camera = c;
    updateNeededTiles();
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
    const double t = std::clamp(Seconds(scheduler->now() - animStart).count() / kAnimationSeconds, 0.0, 1.0);
    const double e = 1 - std::pow(1 - t, 3);
    Camera c;
    c.center.x = animFrom.center.x + (animTo.center.x - animFrom.center.x) * e;
    c.center.y = animFrom.center.y + (animTo.center.y - animFrom.center.y) * e;
    c.scale = std::exp(std::log(animFrom.scale) + (std::log(animTo.scale) - std::log(animFrom.scale)) * e);
    showCamera(clampCamera(c));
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
    c.scale = std::clamp(camera.scale / std::exp2(zoomDelta), minScale(), maxScale());
    const QSizeF s = viewSize();
    c.center.x = anchor.x - (widgetPoint.x() - s.width() / 2) * c.scale;
    c.center.y = anchor.y - (widgetPoint.y() - s.height() / 2) * c.scale;
    moveByGesture(c);
}

// ---------------------------------------------------------------------------------------------------
// Annotations

int MapViewPrivate::groupFor(const QString &identifier)
{
    if (identifier.isEmpty())
        return 0;
    auto it = groupIds.constFind(identifier);
    if (it != groupIds.constEnd())
        return *it;
    const int id = int(groups.size());
    Group group;
    group.identifier = identifier;
    groups.push_back(std::move(group));
    groupIds.insert(identifier, id);
    return id;
}

int MapViewPrivate::entryOf(const MapAnnotation *a) const
{
    for (const MapAnnotation::MapLink &link : a->m_maps) {
        if (link.map == q)
            return link.entry;
    }
    return -1;
}

void MapViewPrivate::setEntryOf(MapAnnotation *a, int entry)
{
    for (qsizetype i = 0; i < a->m_maps.size(); ++i) {
        if (a->m_maps[i].map != q)
            continue;
        if (entry >= 0)
            a->m_maps[i].entry = entry;
        else
            a->m_maps.remove(i);
        return;
    }
}

void MapViewPrivate::addAnnotations(const QList<MapAnnotationPtr> &list)
{
    bool added = false;
    for (const MapAnnotationPtr &a : list) {
        if (!a || entryOf(a.get()) >= 0)
            continue;
        Entry e;
        e.annotation = a;
        e.point = mapPointForCoordinate(a->coordinate());
        e.hash = splitmix(nextHash);
        // A removed annotation's place is taken again, so that the list never needs compacting (which
        // for a million annotations would hold the GUI thread up).
        uint32_t index = uint32_t(entries.size());
        if (freeSlots.empty()) {
            entries.push_back(std::move(e));
        } else {
            index = freeSlots.back();
            freeSlots.pop_back();
            entries[index] = std::move(e);
        }
        a->m_maps.push_back({q, int(index)});
        unprobed.push_back(index);
        ++liveEntries;
        added = true;
        hasUnprobed = true;
    }
    if (added)
        lastAddedAt = scheduler->now();
    if (added)
        setNeedsLayout();
}

void MapViewPrivate::removeAnnotations(const QList<MapAnnotationPtr> &list)
{
    bool removed = false;
    for (const MapAnnotationPtr &a : list) {
        if (!a)
            continue;
        const int index = entryOf(a.get());
        if (index < 0)
            continue;
        Entry &e = entries[size_t(index)];
        setEntryOf(a.get(), -1);
        --liveEntries;
        if (selected == a) {
            MapAnnotationView *v = e.view;
            selected.reset();
            if (v)
                v->m_selected = false;
            selectionQueue.push_back({nullptr, false, v});
        }
        if (e.view) {
            displayed.remove(a.get());
            recycle(e.view);
            e.view = nullptr;
        }
        if (e.group >= 0)
            groups[size_t(e.group)].dirty = true;
        e.alive = false;
        e.annotation.reset();
        freeSlots.push_back(uint32_t(index));
        removed = true;
    }
    if (removed) {
        setNeedsLayout();
        if (selectionDepth == 0 && !selectionQueue.empty())
            requestSelection(nullptr, false);
    }
}

void MapViewPrivate::annotationMoved(MapAnnotation *a)
{
    const int index = entryOf(a);
    if (index < 0)
        return;
    Entry &e = entries[size_t(index)];
    e.point = mapPointForCoordinate(a->coordinate());
    if (e.group >= 0)
        groups[size_t(e.group)].dirty = true;
    setNeedsLayout();
}

void MapViewPrivate::annotationRetitled(MapAnnotation *a)
{
    if (MapAnnotationView *v = displayed.value(a))
        v->setNeedsDisplay();
}

void MapViewPrivate::viewIdentifierChanged(MapAnnotationView *v)
{
    if (!v->m_displayed || !v->annotation())
        return;
    const int index = entryOf(v->annotation().get());
    if (index < 0)
        return;
    Entry &e = entries[size_t(index)];
    const int g = groupFor(v->clusteringIdentifier());
    if (g == e.group)
        return;
    if (e.group >= 0)
        groups[size_t(e.group)].dirty = true;
    groups[size_t(g)].dirty = true;
    e.group = g;
    setNeedsLayout();
}

void MapViewPrivate::viewGeometryChanged(MapAnnotationView *)
{
    q->update();
}

void MapViewPrivate::setNeedsLayout()
{
    layoutNeeded = true;
    q->update();
    if (MapTransaction::isActive()) {
        auto &maps = transactionMaps();
        if (std::find(maps.begin(), maps.end(), QPointer<MapView>(q)) == maps.end())
            maps.emplace_back(q);
        return;
    }
    if (!layoutTask.isPending() && !inLayout)
        layoutTask = scheduler->post(
            [this] {
                if (layoutNeeded)
                    performLayout();
            },
            q);
}

MapAnnotationView *MapViewPrivate::obtainView(const MapAnnotationPtr &a)
{
    MapAnnotationView *v = delegate ? delegate->viewFor(q, a) : nullptr;
    auto *cluster = dynamic_cast<ClusterAnnotation *>(a.get());
    if (!v) {
        const QString &id = cluster ? kDefaultClusterIdentifier : kDefaultMarkerIdentifier;
        v = q->dequeueReusableAnnotationView(id, a);
        if (!v) {
            auto *marker = new MarkerAnnotationView(a, id);
            marker->setShowsTitle(!cluster);
            v = marker;
        }
        if (cluster) {
            if (auto *marker = qobject_cast<MarkerAnnotationView *>(v))
                marker->setGlyphText(QString::number(cluster->memberCount()));
        }
    }
    if (v->parent() != q)
        v->setParent(q);
    v->m_map = q;
    if (v->annotation() != a)
        v->setAnnotation(a);
    return v;
}

void MapViewPrivate::recycle(MapAnnotationView *v)
{
    if (hovered == v)
        hovered = nullptr;
    v->m_displayed = false;
    v->m_selected = false;
    v->prepareForReuse();
    auto &queue = reuseQueues[v->reuseIdentifier()];
    if (queue.size() >= kMaxQueuedViews) {
        delete v;
        return;
    }
    queue.push_back(v);
}

bool MapViewPrivate::rebuildGroup(int g, const QElapsedTimer &budget)
{
    Group &group = groups[size_t(g)];
    // The inputs are gathered on the GUI thread, a part per turn for a long list; the index is built
    // on a worker.
    if (!group.collecting) {
        group.collecting = true;
        group.dirty = false;
        group.collectCursor = 0;
        group.collected.clear();
        group.collected.reserve(group.snapshot ? size_t(group.snapshot->inputCount()) : 0);
    }
    for (; group.collectCursor < entries.size(); ++group.collectCursor) {
        if (group.collectCursor % 4096 == 0 && budget.elapsed() >= kLayoutStepBudgetMs)
            return false;
        const Entry &e = entries[group.collectCursor];
        if (e.alive && e.group == g)
            group.collected.push_back(
                ClusterInput{e.point.x / kMapWorldSize, e.point.y / kMapWorldSize, e.annotation, e.hash});
    }
    group.collecting = false;
    std::vector<ClusterInput> inputs = std::move(group.collected);
    group.collected = {};
    const double radius = g == 0 ? 0.0 : kCollisionDiameter;
    const quint64 generation = ++group.generation;
    if (inputs.size() <= size_t(kSynchronousClusteringLimit)) {
        group.snapshot = ClusterSnapshot::build(std::move(inputs), radius, group.identifier);
        group.building = false;
        return true;
    }
    group.building = true;
    // A build still under way is outdated by this one.
    group.buildStop.requestStop();
    group.buildStop = Concurrency::StopSource();
    QFuture<std::shared_ptr<ClusterSnapshot>> building =
        Concurrency::run([inputs = std::move(inputs), radius, id = group.identifier,
                          stop = group.buildStop.token()]() mutable {
            return ClusterSnapshot::build(std::move(inputs), radius, id, stop);
        });
    Concurrency::whenFinished(building, q,
                              [this, g, generation](const QFuture<std::shared_ptr<ClusterSnapshot>> &built) {
                                  Group &current = groups[size_t(g)];
                                  if (current.generation != generation)
                                      return;
                                  current.snapshot = built.result();
                                  current.building = false;
                                  setNeedsLayout();
                              });
    return true;
}

void MapViewPrivate::performLayout()
{
    if (inLayout) {
        layoutNeeded = true;
        return;
    }
    inLayout = true;
    layoutNeeded = false;
    layoutTask.cancel();

    const MapRect area = layoutArea();
    QElapsedTimer budget;
    budget.start();
    ProbedViews probed;
    const bool probing = hasUnprobed && learnClusteringIdentifiers(area, budget, probed);
    if (!probing)
        updateClusterIndexes(budget);
    ShownClusters shownClusters;
    bool selectedFolded = false;
    std::vector<LayoutItem> items = shownItems(area, shownClusters, selectedFolded);
    const QList<MapAnnotationView *> added = updateDisplayedViews(items, probed, std::move(shownClusters));
    placeViews(items);
    sortPaintOrder();
    if (hoverPos)
        updateHover(hoverPos); // the views moved under a resting pointer
    inLayout = false;

    if (selectedFolded && selected)
        requestSelection(selected, false);
    if (!added.isEmpty() && delegate)
        delegate->didAdd(q, added);
    Q_EMIT q->annotationViewsChanged();
    q->update();
    q->layout();
    if (layoutNeeded && !MapTransaction::isActive())
        setNeedsLayout();
}

// The visible area with a margin in which views are kept.
MapRect MapViewPrivate::layoutArea() const
{
    const double margin = kViewMargin * camera.scale;
    MapRect area = visibleRect(camera);
    area.origin.x -= margin;
    area.origin.y -= margin;
    area.size.width += 2 * margin;
    area.size.height += 2 * margin;
    return area;
}

// Learns the clustering identifier of annotations that never had a view: from the delegate when it can
// tell without a view, else from a view made for the purpose. Views of those in the area are kept for
// display; the others go back to their queue at once, so that learning thousands of identifiers cycles
// through a handful of views. A long list is learnt over several turns: true while some are left.
bool MapViewPrivate::learnClusteringIdentifiers(const MapRect &area, const QElapsedTimer &budget,
                                                ProbedViews &probed)
{
    QString lastIdentifier;
    int lastGroup = 0;
    size_t next = unprobedNext;
    for (; next < unprobed.size(); ++next) {
        if ((next & 255) == 0 && next > unprobedNext && budget.elapsed() >= kLayoutStepBudgetMs)
            break;
        const size_t i = unprobed[next];
        if (!entries[i].alive || entries[i].group != -1)
            continue;
        const MapAnnotationPtr annotation = entries[i].annotation;
        if (delegate) {
            if (const std::optional<QString> known = delegate->clusteringIdentifierFor(q, annotation)) {
                Entry &e = entries[i];
                if (!e.alive || e.annotation != annotation)
                    continue;
                // Mostly the same identifier over and over: skip the lookup then.
                if (*known != lastIdentifier) {
                    lastIdentifier = *known;
                    lastGroup = groupFor(*known);
                }
                e.group = lastGroup;
                groups[size_t(e.group)].dirty = true;
                continue;
            }
        }
        MapAnnotationView *v = obtainView(annotation);
        Entry &e = entries[i]; // the delegate may have added annotations
        if (!e.alive || e.annotation != annotation) {
            recycle(v);
            continue;
        }
        e.group = groupFor(v->clusteringIdentifier());
        groups[size_t(e.group)].dirty = true;
        if (inWrappedArea(area, e.point) && probed.size() < kMaxKeptProbes)
            probed.insert(annotation.get(), v);
        else
            recycle(v);
    }
    // The delegate may have added annotations meanwhile: they are at the end of the list.
    const bool probing = next < unprobed.size();
    unprobedNext = next;
    if (!probing) {
        unprobed.clear();
        unprobedNext = 0;
    }
    hasUnprobed = probing;
    if (probing)
        layoutNeeded = true; // go on next turn
    return probing;
}

// Brings the clustering indexes up to date, once every identifier is known. While a long list is still
// arriving, its index waits for the rest rather than being built for a part of it.
void MapViewPrivate::updateClusterIndexes(const QElapsedTimer &budget)
{
    const Seconds sinceAdded = lastAddedAt == Clock::distantPast() ? Seconds(kArrivalQuietSeconds)
                                                                   : Seconds(scheduler->now() - lastAddedAt);
    const bool arriving =
        liveEntries > kSynchronousClusteringLimit && sinceAdded.count() < kArrivalQuietSeconds;
    for (size_t g = 0; g < groups.size(); ++g) {
        Group &group = groups[g];
        if (!(group.dirty || group.collecting) || group.building)
            continue;
        if (arriving && !group.collecting) {
            if (!arrivalTask.isPending())
                arrivalTask = scheduler->schedule(
                    Seconds(kArrivalQuietSeconds) - sinceAdded, [this] { setNeedsLayout(); }, q);
            continue;
        }
        if (!rebuildGroup(int(g), budget))
            layoutNeeded = true; // go on next turn
    }
}

// What to show: nodes of each index in the area at the current zoom, and the selected annotation.
// `selectedFolded` tells that the selected annotation is in view but folded into a cluster, or gone.
std::vector<MapViewPrivate::LayoutItem>
MapViewPrivate::shownItems(const MapRect &area, ShownClusters &shownClusters, bool &selectedFolded)
{
    std::vector<LayoutItem> items;
    const double zoom = q->zoomLevel();
    const double minX = area.minX() / kMapWorldSize;
    const double minY = area.minY() / kMapWorldSize;
    const double maxX = area.maxX() / kMapWorldSize;
    const double maxY = area.maxY() / kMapWorldSize;
    bool selectedSeen = false;
    for (size_t g = 0; g < groups.size(); ++g) {
        Group &group = groups[g];
        const auto &snapshot = group.snapshot;
        if (!snapshot)
            continue;
        // While the map pans at one zoom, resolved over a wider area than needed and reused.
        if (group.shownSnapshot != snapshot || group.shownZoom != zoom || minX < group.shownMinX ||
            minY < group.shownMinY || maxX > group.shownMaxX || maxY > group.shownMaxY) {
            const bool panning = group.shownSnapshot == snapshot && group.shownZoom == zoom;
            const double padX = panning ? (maxX - minX) / 2 : 0.0;
            const double padY = panning ? (maxY - minY) / 2 : 0.0;
            group.shownSnapshot = snapshot;
            group.shownZoom = zoom;
            group.shownMinX = minX - padX;
            group.shownMinY = minY - padY;
            group.shownMaxX = maxX + padX;
            group.shownMaxY = maxY + padY;
            snapshot->resolve(zoom, group.shownMinX, group.shownMinY, group.shownMaxX, group.shownMaxY,
                              group.shown);
        }
        for (const ShownItem &shown : group.shown.items) {
            if (shown.x < minX || shown.x > maxX || shown.y < minY || shown.y > maxY)
                continue;
            if (shown.point >= 0) {
                const MapAnnotationPtr &a = snapshot->input(shown.point).annotation;
                const int index = entryOf(a.get());
                if (index < 0 || entries[size_t(index)].group != int(g))
                    continue; // removed or re-grouped since the index was built
                const Entry &e = entries[size_t(index)];
                items.push_back({a, {e.point.x + shown.worldOffset * kMapWorldSize, e.point.y}});
                if (a == selected)
                    selectedSeen = true;
                continue;
            }
            const ClusterKey key{int(g), shown.count, shown.hash};
            std::shared_ptr<ClusterAnnotation> &cluster = clusters[key];
            if (!cluster)
                cluster.reset(new ClusterAnnotation(group.identifier, int(shown.count)));
            if (cluster->m_snapshot != snapshot) {
                cluster->m_snapshot = snapshot;
                cluster->m_nodes.assign(group.shown.nodes.begin() + shown.firstNode,
                                        group.shown.nodes.begin() + shown.firstNode + shown.nodeCount);
                cluster->m_coordinate = coordinateForMapPoint(
                    {(shown.x - shown.worldOffset) * kMapWorldSize, shown.y * kMapWorldSize});
            }
            shownClusters.insert(cluster.get(), cluster);
            items.push_back({cluster, {shown.x * kMapWorldSize, shown.y * kMapWorldSize}});
        }
    }
    if (selected && !selectedSeen) {
        const int index = entryOf(selected.get());
        if (index >= 0) {
            const Entry &e = entries[size_t(index)];
            const auto &snapshot = e.group >= 0 ? groups[size_t(e.group)].snapshot : nullptr;
            if (e.group > 0 && inWrappedArea(area, e.point) && snapshot && !groups[size_t(e.group)].building)
                selectedFolded = true; // in view but not a single point: folded into a cluster
            else
                items.push_back({selected, e.point}); // a selected view stays, even off-screen
        } else if (!shownClusters.contains(selected.get())) {
            selectedFolded = true; // a cluster that no longer exists
        }
    }
    return items;
}

// Views leaving, views arriving; returns the views added.
QList<MapAnnotationView *> MapViewPrivate::updateDisplayedViews(std::vector<LayoutItem> &items,
                                                                ProbedViews &probed,
                                                                ShownClusters shownClusters)
{
    QSet<const MapAnnotation *> wanted;
    wanted.reserve(qsizetype(items.size()));
    for (const LayoutItem &item : items)
        wanted.insert(item.annotation.get());
    for (auto it = displayed.begin(); it != displayed.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        MapAnnotationView *v = it.value();
        const int index = entryOf(it.key());
        if (index >= 0)
            entries[size_t(index)].view = nullptr;
        it = displayed.erase(it);
        recycle(v);
    }
    // New views within the time budget, the selected one first; the rest come on the next turns.
    QList<MapAnnotationView *> added;
    QElapsedTimer budget;
    budget.start();
    if (selected && wanted.contains(selected.get())) {
        auto first = std::find_if(items.begin(), items.end(),
                                  [&](const LayoutItem &item) { return item.annotation == selected; });
        std::iter_swap(items.begin(), first);
    }
    for (const LayoutItem &item : items) {
        if (displayed.contains(item.annotation.get()))
            continue;
        if (!added.isEmpty() && budget.elapsed() >= kLayoutStepBudgetMs) {
            layoutNeeded = true;
            break;
        }
        MapAnnotationView *v = probed.take(item.annotation.get());
        if (!v)
            v = obtainView(item.annotation);
        v->m_displayed = true;
        v->m_needsLayout = true;
        displayed.insert(item.annotation.get(), v);
        const int index = entryOf(item.annotation.get());
        if (index >= 0)
            entries[size_t(index)].view = v;
        if (item.annotation == selected)
            v->m_selected = true;
        added.push_back(v);
    }
    for (MapAnnotationView *v : std::as_const(probed))
        recycle(v);
    displayedClusters = std::move(shownClusters);
    if (clusters.size() > 4 * displayedClusters.size() + 1024) {
        for (auto it = clusters.begin(); it != clusters.end();) {
            if (displayedClusters.contains(it.value().get()) || it.value() == selected)
                ++it;
            else
                it = clusters.erase(it);
        }
    }
    return added;
}

// Places every shown view.
void MapViewPrivate::placeViews(const std::vector<LayoutItem> &items)
{
    for (const LayoutItem &item : items) {
        MapAnnotationView *v = displayed.value(item.annotation.get());
        if (!v)
            continue;
        const QPointF p = toWidget(item.point);
        const QSizeF s = v->frameSize();
        const QPointF origin(p.x() - s.width() / 2 + v->centerOffset().x(),
                             p.y() - s.height() / 2 + v->centerOffset().y());
        if (origin != v->frameOrigin())
            v->setFrameOrigin(origin);
        if (v->m_needsLayout) {
            v->m_needsLayout = false;
            v->layout();
        }
    }
}

void MapViewPrivate::renderSprite(MapAnnotationView *v, qreal dpr)
{
    v->m_spriteValid = true;
    // Views that look alike share one image (cluster markers with the same count, for instance).
    static QCache<QString, std::pair<QImage, QPointF>> shared(4096);
    QString key = v->spriteKey();
    if (!key.isEmpty()) {
        key += QLatin1Char('@') + QString::number(dpr);
        if (auto *hit = shared.object(key)) {
            v->m_sprite = hit->first;
            v->m_spriteOffset = hit->second;
            return;
        }
    }
    const QRectF bounds = v->paintBounds();
    if (bounds.isEmpty()) {
        v->m_sprite = QImage();
        return;
    }
    const QRectF pixels = QRectF(bounds.topLeft(), bounds.size()).toAlignedRect();
    QImage image((pixels.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-pixels.topLeft());
    v->paint(&painter);
    painter.end();
    v->m_sprite = std::move(image);
    v->m_spriteOffset = pixels.topLeft();
    if (!key.isEmpty())
        shared.insert(key, new std::pair<QImage, QPointF>(v->m_sprite, v->m_spriteOffset));
}

void MapViewPrivate::sortPaintOrder()
{
    paintOrder.clear();
    paintOrder.reserve(size_t(displayed.size()));
    for (MapAnnotationView *v : std::as_const(displayed))
        paintOrder.push_back(v);
    const MapAnnotationView *top = hovered.data();
    std::sort(paintOrder.begin(), paintOrder.end(),
              [top](const MapAnnotationView *a, const MapAnnotationView *b) {
                  if ((a == top) != (b == top))
                      return b == top;
                  if (a->isSelected() != b->isSelected())
                      return !a->isSelected();
                  if (a->displayPriority() != b->displayPriority())
                      return a->displayPriority() < b->displayPriority();
                  if (a->frameOrigin().y() != b->frameOrigin().y())
                      return a->frameOrigin().y() < b->frameOrigin().y();
                  return a->frameOrigin().x() < b->frameOrigin().x();
              });
    q->update();
}

void MapViewPrivate::updateHover(std::optional<QPointF> pointer)
{
    hoverPos = pointer;
    MapAnnotationView *v = pointer ? viewAt(*pointer) : nullptr;
    if (v == hovered.data())
        return;
    hovered = v;
    sortPaintOrder();
}

MapAnnotationView *MapViewPrivate::viewAt(QPointF p) const
{
    for (auto it = paintOrder.rbegin(); it != paintOrder.rend(); ++it) {
        MapAnnotationView *v = *it;
        if (v->isHidden() || v->alpha() <= 0.01 || !v->isEnabled())
            continue;
        if (v->hitTest(p - v->frameOrigin()))
            return v;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Selection: one at most; requests made from inside the callbacks run after the current one.

void MapViewPrivate::requestSelection(const MapAnnotationPtr &annotation, bool select)
{
    if (annotation)
        selectionQueue.push_back({annotation, select, nullptr});
    if (selectionDepth > 0)
        return;
    ++selectionDepth;
    while (!selectionQueue.empty()) {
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
        return;
    }
    if (!op.select) {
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
    const bool onMap = entryOf(op.annotation.get()) >= 0 || displayedClusters.contains(op.annotation.get());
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

// ---------------------------------------------------------------------------------------------------
// MapView

MapView::MapView(QWidget *parent) : QWidget(parent), d(std::make_unique<MapViewPrivate>(this))
{
    setMouseTracking(true); // the view under the pointer is drawn on top
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    grabGesture(Qt::PinchGesture);
    MapViewAccessible::install();
    d->updateNeededTiles();
}

MapView::~MapView()
{
    d->layoutTask.cancel();
    d->arrivalTask.cancel();
    d->regionTask.cancel();
    d->renderTask.cancel();
    d->animTask.cancel();
    for (const auto &e : d->entries) {
        if (e.alive)
            d->setEntryOf(e.annotation.get(), -1);
    }
    for (QMetaObject::Connection &c : d->tileConnections)
        disconnect(c);
    if (d->tiles) {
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
    d->layoutTask.cancel();
    d->regionTask.cancel();
    d->renderTask.cancel();
    d->scheduler = scheduler ? scheduler : Scheduler::system();
    if (d->layoutNeeded)
        d->setNeedsLayout();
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
    d->needed.clear();
    d->updateNeededTiles();
    update();
}

TileSource *MapView::tileSource() const
{
    return d->tiles;
}

CoordinateRegion MapView::region() const
{
    return regionForMapRect(d->visibleRect(d->camera));
}

void MapView::setRegion(const CoordinateRegion &region, bool animated)
{
    const CoordinateRegion r = sanitizedRegion(region);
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
    return 20.0 - std::log2(d->camera.scale);
}

QPointF MapView::pointForCoordinate(Coordinate coordinate) const
{
    MapPoint p = mapPointForCoordinate(coordinate);
    // The copy of the world nearest to the centre.
    const double dx = p.x - d->camera.center.x;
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

void MapView::addAnnotation(const MapAnnotationPtr &annotation)
{
    d->addAnnotations({annotation});
}

void MapView::addAnnotations(const QList<MapAnnotationPtr> &annotations)
{
    d->addAnnotations(annotations);
}

void MapView::removeAnnotation(const MapAnnotationPtr &annotation)
{
    d->removeAnnotations({annotation});
}

void MapView::removeAnnotations(const QList<MapAnnotationPtr> &annotations)
{
    d->removeAnnotations(annotations);
}

QList<MapAnnotationPtr> MapView::annotations() const
{
    QList<MapAnnotationPtr> list;
    list.reserve(d->liveEntries + d->displayedClusters.size());
    for (const auto &e : d->entries) {
        if (e.alive)
            list.push_back(e.annotation);
    }
    for (const auto &c : std::as_const(d->displayedClusters))
        list.push_back(c);
    return list;
}

int MapView::annotationCount() const
{
    return d->liveEntries;
}

bool MapView::containsAnnotation(const MapAnnotation *annotation) const
{
    return d->entryOf(annotation) >= 0 || d->displayedClusters.contains(annotation);
}

QList<MapAnnotationView *> MapView::annotationViews() const
{
    return d->displayed.values();
}

MapAnnotationView *MapView::view(const MapAnnotation *annotation) const
{
    return d->displayed.value(const_cast<MapAnnotation *>(annotation));
}

std::shared_ptr<ClusterAnnotation> MapView::clusterContaining(const MapAnnotation *annotation) const
{
    const int index = d->entryOf(annotation);
    if (index < 0 || d->displayed.contains(const_cast<MapAnnotation *>(annotation)))
        return nullptr;
    const MapViewPrivate::Entry &entry = d->entries[size_t(index)];
    if (entry.group <= 0)
        return nullptr;
    // Through the index: the node that holds the annotation at the zoom shown, then the shown cluster
    // made of it. No cluster's members are listed, however many it has.
    const MapViewPrivate::Group &group = d->groups[size_t(entry.group)];
    const auto &snapshot = group.shownSnapshot;
    const int input =
        snapshot ? snapshot->inputAt(annotation, entry.point.x / kMapWorldSize, entry.point.y / kMapWorldSize)
                 : -1;
    if (input >= 0) {
        const uint32_t node = snapshot->nodeAt(input, group.shownZoom);
        for (const ShownItem &item : group.shown.items) {
            const auto first = group.shown.nodes.begin() + item.firstNode;
            if (item.point >= 0 || std::find(first, first + item.nodeCount, node) == first + item.nodeCount)
                continue;
            const auto cluster =
                d->clusters.value(MapViewPrivate::ClusterKey{entry.group, item.count, item.hash});
            if (cluster && d->displayedClusters.contains(cluster.get()))
                return cluster;
        }
        return nullptr;
    }
    // Moved since the index was built: look through the members.
    for (const auto &cluster : std::as_const(d->displayedClusters)) {
        const auto members = cluster->memberAnnotations();
        for (const auto &m : members) {
            if (m.get() == annotation)
                return cluster;
        }
    }
    return nullptr;
}

void MapView::registerViewFactory(const QString &reuseIdentifier, ViewFactory factory)
{
    d->factories.insert(reuseIdentifier, std::move(factory));
}

MapAnnotationView *MapView::dequeueReusableAnnotationView(const QString &reuseIdentifier,
                                                          const MapAnnotationPtr &annotation)
{
    auto it = d->reuseQueues.find(reuseIdentifier);
    if (it != d->reuseQueues.end() && !it->empty()) {
        MapAnnotationView *v = it->back();
        it->pop_back();
        if (v->annotation() != annotation)
            v->setAnnotation(annotation);
        return v;
    }
    auto factory = d->factories.constFind(reuseIdentifier);
    if (factory == d->factories.constEnd())
        return nullptr;
    MapAnnotationView *v = (*factory)(annotation, reuseIdentifier);
    if (v) {
        v->setParent(this);
        v->m_map = this;
    }
    return v;
}

QList<MapAnnotationPtr> MapView::selectedAnnotations() const
{
    if (d->selected)
        return {d->selected};
    return {};
}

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

MapView::MapType MapView::mapType() const
{
    return d->mapType;
}

void MapView::setMapType(MapType type)
{
    if (type == d->mapType)
        return;
    d->mapType = type;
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

void MapView::layoutIfNeeded()
{
    if (d->layoutNeeded)
        d->performLayout();
}

bool MapView::isClusteringPending() const
{
    if (d->hasUnprobed)
        return true;
    for (const auto &g : d->groups) {
        if (g.building || g.dirty || g.collecting)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Events and gesture hooks

void MapView::layout() {}

void MapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() <= 0 || height() <= 0)
        return;
    const bool first = !d->hasRealSize;
    d->hasRealSize = true;
    if (first && d->pendingRegion) {
        // A region asked for before the widget had its size is fitted to the real size.
        d->camera = d->clampCamera(d->cameraForRegion(*d->pendingRegion));
    } else {
        d->camera = d->clampCamera(d->camera);
    }
    d->pendingRegion.reset();
    d->updateNeededTiles();
    d->setNeedsLayout();
    d->scheduleRegionDidChange(false, Seconds(0));
    Q_EMIT regionChanged();
    layout();
}

bool MapView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        magnify(gesture);
        return true;
    }
    return QWidget::event(event);
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else if (event->button() == Qt::RightButton)
        rightMouseDown(event);
    else
        otherMouseDown(event);
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else
        QWidget::mouseDoubleClickEvent(event);
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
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
        d->pressed = false;
        return;
    }
    d->pressed = true;
    d->dragging = false;
    d->pressPos = event->position();
    d->lastDragPos = event->position();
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
        if (std::hypot(moved.x(), moved.y()) < kDragThreshold)
            return;
        d->dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    const QPointF delta = pos - d->lastDragPos;
    d->lastDragPos = pos;
    MapViewPrivate::Camera c = d->camera;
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
        const double steps = event->angleDelta().y() / 120.0;
        if (steps == 0)
            return;
        d->zoomAround(event->position(), steps * 0.5);
    }
    if (event->phase() == Qt::ScrollEnd || event->phase() == Qt::ScrollMomentum) {
        if (event->phase() == Qt::ScrollEnd)
            d->scheduleRegionDidChange(false, Seconds(0));
        else
            d->scheduleRegionDidChange(false, Seconds(kWheelSettleSeconds));
    } else {
        d->scheduleRegionDidChange(false, Seconds(kWheelSettleSeconds));
    }
    d->gestureMoved = false;
}

void MapView::magnify(QNativeGestureEvent *event)
{
    event->accept();
    if (event->gestureType() == Qt::ZoomNativeGesture && d->zoomEnabled) {
        const double factor = 1.0 + event->value();
        if (factor > 0)
            d->zoomAround(event->position(), std::log2(factor));
        d->scheduleRegionDidChange(false, Seconds(kWheelSettleSeconds));
    } else if (event->gestureType() == Qt::EndNativeGesture && d->gestureMoved) {
        d->gestureMoved = false;
        d->scheduleRegionDidChange(false, Seconds(0));
    }
}

void MapView::keyPressEvent(QKeyEvent *event)
{
    MapViewPrivate::Camera c = d->camera;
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
    d->gestureMoved = false;
    d->scheduleRegionDidChange(false, Seconds(0));
}

void MapView::paintEvent(QPaintEvent *)
{
    if (d->layoutNeeded && !d->inLayout)
        d->performLayout();
    QPainter p(this);
    d->paintTiles(p);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const qreal dpr = p.device()->devicePixelRatioF();
    auto visible = [&](MapAnnotationView *v) {
        return !v->isHidden() && v->alpha() > 0.0 &&
               area.intersects(v->paintBounds().translated(v->frameOrigin()));
    };
    // Views painted for the first time are drawn within a time budget per frame, the rest on the next
    // frames; the topmost (selected, under the pointer) first.
    QElapsedTimer budget;
    budget.start();
    for (auto it = d->paintOrder.rbegin(); it != d->paintOrder.rend() && it - d->paintOrder.rbegin() < 2;
         ++it) {
        if (!(*it)->m_spriteValid && visible(*it))
            d->renderSprite(*it, dpr);
    }
    bool deferred = false;
    for (MapAnnotationView *v : d->paintOrder) {
        if (!visible(v))
            continue;
        if (!v->m_spriteValid) {
            if (budget.elapsed() >= kLayoutStepBudgetMs) {
                deferred = true;
                continue;
            }
            d->renderSprite(v, dpr);
        }
        if (v->m_sprite.isNull())
            continue;
        const QPointF at = v->frameOrigin() + v->m_spriteOffset;
        p.setOpacity(v->alpha());
        p.drawImage(at, v->m_sprite);
    }
    p.setOpacity(1.0);
    if (deferred)
        d->scheduler->post([this] { update(); }, this);
    if (d->showsScale)
        d->paintScale(p);
    if (d->showsCompass)
        d->paintCompass(p);
    d->paintAttribution(p);
}

} // namespace mapview
