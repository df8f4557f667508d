#include "platform/map/MapView.h"

#include <algorithm>

#include "platform/map/MapTransaction.h"
#include "platform/map/MapViewDelegate.h"
#include "platform/map/MapViewPrivate.h"
#include "platform/map/MarkerAnnotationView.h"

namespace mapview {

std::vector<QPointer<MapView>> &transactionMaps();

// Annotation layout: which annotations or clusters are shown, with which views, and where.

namespace {
constexpr double kViewMargin = 48.0; // points around the viewport in which views are kept
constexpr size_t kMaxQueuedViews = 256;
constexpr qsizetype kMaxKeptProbes = 128; // views kept from learning identifiers for the coming pass
// A long list that arrives in parts is indexed once no part came for this long.
constexpr double kArrivalQuietSeconds = 0.05;
const QString kDefaultMarkerIdentifier = QStringLiteral("mapview.marker");
const QString kDefaultClusterIdentifier = QStringLiteral("mapview.cluster");

// Whether a point lies in the area, in this world or a neighbouring copy of it.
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
} // namespace

void MapViewPrivate::viewGeometryChanged(MapAnnotationView *)
{
    viewsChanged();
}

void MapViewPrivate::setNeedsLayout()
{
    layoutNeeded = true;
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
    // A queued view keeps no annotation alive, nor what that annotation holds (a cluster's snapshot, a
    // long list); one whose deselection is still to be told keeps it until then.
    const bool deselectionPending = std::any_of(selectionQueue.begin(), selectionQueue.end(),
                                                [v](const SelectionOp &op) { return op.removedView == v; });
    if (!deselectionPending)
        v->setAnnotation(nullptr);
    auto &queue = reuseQueues[v->reuseIdentifier()];
    if (queue.size() >= kMaxQueuedViews) {
        delete v;
        return;
    }
    queue.push_back(v);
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
    const StepBudget budget(*scheduler, kLayoutStepBudget);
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
    viewsChanged();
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
bool MapViewPrivate::learnClusteringIdentifiers(const MapRect &area, const StepBudget &budget,
                                                ProbedViews &probed)
{
    QString lastIdentifier;
    int lastGroup = 0;
    size_t next = unprobedNext;
    for (; next < unprobed.size(); ++next) {
        if ((next & 255) == 0 && next > unprobedNext && budget.isSpent())
            break;
        const size_t i = unprobed[next];
        if (!model.entries[i].alive || model.entries[i].group != -1)
            continue;
        const MapAnnotationPtr annotation = model.entries[i].annotation;
        if (delegate) {
            if (const std::optional<QString> known = delegate->clusteringIdentifierFor(q, annotation)) {
                Entry &e = model.entries[i];
                if (!e.alive || e.annotation != annotation)
                    continue;
                // Mostly the same identifier over and over: skip the lookup then.
                if (*known != lastIdentifier) {
                    lastIdentifier = *known;
                    lastGroup = model.groupFor(*known);
                }
                model.setGroup(int(i), lastGroup);
                continue;
            }
        }
        MapAnnotationView *v = obtainView(annotation);
        Entry &e = model.entries[i]; // the delegate may have added annotations
        if (!e.alive || e.annotation != annotation) {
            recycle(v);
            continue;
        }
        model.setGroup(int(i), model.groupFor(v->clusteringIdentifier()));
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
void MapViewPrivate::updateClusterIndexes(const StepBudget &budget)
{
    const Seconds sinceAdded = lastAddedAt == Clock::distantPast() ? Seconds(kArrivalQuietSeconds)
                                                                   : Seconds(scheduler->now() - lastAddedAt);
    const bool arriving =
        model.count() > kSynchronousClusteringLimit && sinceAdded.count() < kArrivalQuietSeconds;
    for (size_t g = 0; g < model.groups.size(); ++g) {
        model.settleMoves(int(g));
        Group &group = model.groups[g];
        if (!(group.dirty || group.collecting) || group.building)
            continue;
        if (arriving && !group.collecting) {
            if (!arrivalTask.isPending())
                arrivalTask = scheduler->schedule(
                    Seconds(kArrivalQuietSeconds) - sinceAdded, [this] { setNeedsLayout(); }, q);
            continue;
        }
        if (!model.rebuildGroup(int(g), budget))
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
    for (size_t g = 0; g < model.groups.size(); ++g) {
        Group &group = model.groups[g];
        const auto &snapshot = group.snapshot;
        if (!snapshot)
            continue;
        // While the map pans at one zoom, resolved over a wider area than needed and reused.
        if (group.shownSnapshot != snapshot || group.shownWithdrawn != group.withdrawn ||
            group.shownZoom != zoom || minX < group.shownMinX || minY < group.shownMinY ||
            maxX > group.shownMaxX || maxY > group.shownMaxY) {
            const bool panning = group.shownSnapshot == snapshot && group.shownWithdrawn == group.withdrawn &&
                                 group.shownZoom == zoom;
            const double padX = panning ? (maxX - minX) / 2 : 0.0;
            const double padY = panning ? (maxY - minY) / 2 : 0.0;
            group.shownSnapshot = snapshot;
            group.shownWithdrawn = group.withdrawn;
            group.shownZoom = zoom;
            group.shownMinX = minX - padX;
            group.shownMinY = minY - padY;
            group.shownMaxX = maxX + padX;
            group.shownMaxY = maxY + padY;
            snapshot->resolve(zoom, group.shownMinX, group.shownMinY, group.shownMaxX, group.shownMaxY,
                              group.shown, group.withdrawn.get());
        }
        for (const ShownItem &shown : group.shown.items) {
            if (shown.x < minX || shown.x > maxX || shown.y < minY || shown.y > maxY)
                continue;
            if (shown.point >= 0) {
                const MapAnnotationPtr &a = snapshot->input(shown.point).annotation;
                const int index = model.entryOf(a.get());
                if (index < 0 || model.entries[size_t(index)].group != int(g))
                    continue; // removed or re-grouped since the index was built
                const Entry &e = model.entries[size_t(index)];
                items.push_back({a, {e.point.x + shown.worldOffset * kMapWorldSize, e.point.y}});
                if (a == selected)
                    selectedSeen = true;
                continue;
            }
            const ClusterKey key{int(g), shown.count, shown.hash};
            std::shared_ptr<ClusterAnnotation> &cluster = model.clusters[key];
            if (!cluster)
                cluster.reset(new ClusterAnnotation(group.identifier, int(shown.count)));
            if (cluster->m_snapshot != snapshot || cluster->m_withdrawn != group.withdrawn) {
                cluster->m_snapshot = snapshot;
                cluster->m_withdrawn = group.withdrawn;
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
        const int index = model.entryOf(selected.get());
        if (index >= 0) {
            const Entry &e = model.entries[size_t(index)];
            const auto &snapshot = e.group >= 0 ? model.groups[size_t(e.group)].snapshot : nullptr;
            if (e.group > 0 && inWrappedArea(area, e.point) && snapshot &&
                !model.groups[size_t(e.group)].building)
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
        const int index = model.entryOf(it.key());
        if (index >= 0)
            model.entries[size_t(index)].view = nullptr;
        it = displayed.erase(it);
        recycle(v);
    }
    // New views within the time budget, the selected one first; the rest come on the next turns.
    QList<MapAnnotationView *> added;
    const StepBudget budget(*scheduler, kLayoutStepBudget);
    if (selected && wanted.contains(selected.get())) {
        auto first = std::find_if(items.begin(), items.end(),
                                  [&](const LayoutItem &item) { return item.annotation == selected; });
        std::iter_swap(items.begin(), first);
    }
    for (const LayoutItem &item : items) {
        if (displayed.contains(item.annotation.get()))
            continue;
        if (!added.isEmpty() && budget.isSpent()) {
            layoutNeeded = true;
            break;
        }
        MapAnnotationView *v = probed.take(item.annotation.get());
        if (!v)
            v = obtainView(item.annotation);
        v->m_displayed = true;
        v->m_needsLayout = true;
        displayed.insert(item.annotation.get(), v);
        const int index = model.entryOf(item.annotation.get());
        if (index >= 0)
            model.entries[size_t(index)].view = v;
        if (item.annotation == selected)
            v->m_selected = true;
        added.push_back(v);
    }
    for (MapAnnotationView *v : std::as_const(probed))
        recycle(v);
    displayedClusters = std::move(shownClusters);
    if (model.clusters.size() > 4 * displayedClusters.size() + 1024) {
        for (auto it = model.clusters.begin(); it != model.clusters.end();) {
            if (displayedClusters.contains(it.value().get()) || it.value() == selected)
                ++it;
            else
                it = model.clusters.erase(it);
        }
    }
    // A cluster kept for its identity lets go of a replaced index, which holds every annotation it was
    // built over; it takes up the current one when shown again.
    for (auto it = model.clusters.cbegin(); it != model.clusters.cend(); ++it) {
        ClusterAnnotation &cluster = *it.value();
        if (cluster.m_snapshot && cluster.m_snapshot != model.groups[size_t(it.key().group)].snapshot &&
            !displayedClusters.contains(&cluster) && it.value() != selected) {
            cluster.m_snapshot.reset();
            cluster.m_withdrawn.reset();
            cluster.m_nodes = {};
            cluster.m_members = {};
            cluster.m_membersReady = false;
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
    viewsChanged();
}

QList<MapAnnotationView *> MapView::annotationViews() const
{
    return d->displayed.values();
}

MapAnnotationView *MapView::view(const MapAnnotation *annotation) const
{
    return d->displayed.value(const_cast<MapAnnotation *>(annotation));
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

void MapView::layoutIfNeeded()
{
    if (d->layoutNeeded)
        d->performLayout();
}

void MapView::layout() {}

} // namespace mapview
