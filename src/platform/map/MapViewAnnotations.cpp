#include "platform/map/MapView.h"

#include <algorithm>

#include <QElapsedTimer>

#include "platform/map/MapViewPrivate.h"

namespace mapview {

// The annotations on the map and their clustering indexes, built off the GUI thread.

namespace {
constexpr double kCollisionDiameter = 30.0; // logical hit area of an annotation view
uint64_t splitmix(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

size_t qHash(const MapViewPrivate::ClusterKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.group, key.count, key.hash);
}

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

} // namespace mapview
