/*
 * Keeps the widget's annotation model in step with what callers add and remove, and answers
 * queries about it. Adding puts each accepted annotation's model index on the unprobed list and
 * requests a layout, so clustering and views are handled in a later layout pass. Removing drops
 * the model entry and recycles its view. If the removed annotation was selected, a deselection op
 * is queued and drained by requestSelection. A retitle only redisplays the shown view, and an
 * identifier change may move the entry to another group. The public MapView calls forward to these
 * helpers, and lookups read the model entries and the set of clusters now displayed.
 */
#include "platform/map/MapView.h"

#include <algorithm>
#include <utility>

#include <QElapsedTimer>

#include "platform/map/MapViewPrivate.h"

namespace mapview {

// The widget's side of its model: annotations coming and going, and what the map shows of them.

void MapViewPrivate::addAnnotations(const QList<MapAnnotationPtr> &list)
{
    bool added = false;
    for (const MapAnnotationPtr &a : list) {
        // model.add returns a negative index for an annotation it does not take; such an
        // annotation is skipped and triggers neither probing nor layout.
        const int index = model.add(a);
        if (index < 0)
            continue;
        // The index waits here until its clustering identifier is probed; hasUnprobed lets
        // isClusteringPending report the backlog without scanning the list.
        unprobed.push_back(uint32_t(index));
        added = true;
        hasUnprobed = true;
    }
    // The time is recorded once per call, not once per annotation, and only if something was
    // actually added.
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
        const int index = model.entryOf(a.get());
        if (index < 0)
            continue;
        // The view pointer is taken out of the entry before model.remove, so it is still at hand
        // to be deselected and recycled below.
        MapAnnotationView *v = std::exchange(model.entries[size_t(index)].view, nullptr);
        model.remove(index);
        if (selected == a) {
            selected.reset();
            if (v)
                v->m_selected = false;
            // The deselection is queued with the removed view rather than applied here.
            // applySelection later sends didDeselect for that view and clears its annotation only
            // if the view sits in a reuse queue.
            selectionQueue.push_back({nullptr, false, v});
        }
        if (v) {
            displayed.remove(a.get());
            recycle(v);
        }
        removed = true;
    }
    if (removed) {
        setNeedsLayout();
        // Inside a running selection pass, the outer loop drains the queued op. Otherwise the null
        // request starts a pass without adding another op.
        if (selectionDepth == 0 && !selectionQueue.empty())
            requestSelection(nullptr, false);
    }
}

void MapViewPrivate::annotationRetitled(MapAnnotation *a)
{
    if (MapAnnotationView *v = displayed.value(a))
        v->setNeedsDisplay();
}

void MapViewPrivate::viewIdentifierChanged(MapAnnotationView *v)
{
    // Views that are not displayed, or that have no annotation, are ignored.
    if (!v->m_displayed || !v->annotation())
        return;
    const int index = model.entryOf(v->annotation().get());
    if (index < 0)
        return;
    Entry &e = model.entries[size_t(index)];
    // The entry is regrouped, and layout requested, only when the identifier maps to a different
    // group, so an unchanged identifier costs nothing.
    const int g = model.groupFor(v->clusteringIdentifier());
    if (g == e.group)
        return;
    model.setGroup(index, g);
    setNeedsLayout();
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
    // Displayed clusters count as annotations here, so the list holds the live model entries
    // followed by the clusters on screen; annotationCount counts only the model.
    list.reserve(d->model.count() + d->displayedClusters.size());
    for (const auto &e : d->model.entries) {
        // Entries whose alive flag is false are skipped.
        if (e.alive)
            list.push_back(e.annotation);
    }
    for (const auto &c : std::as_const(d->displayedClusters))
        list.push_back(c);
    return list;
}

int MapView::annotationCount() const
{
    return d->model.count();
}

bool MapView::containsAnnotation(const MapAnnotation *annotation) const
{
    return d->model.entryOf(annotation) >= 0 || d->displayedClusters.contains(annotation);
}

std::shared_ptr<ClusterAnnotation> MapView::clusterContaining(const MapAnnotation *annotation) const
{
    const int index = d->model.entryOf(annotation);
    // An annotation that has its own displayed view is not inside a cluster, and neither is one
    // whose group is 0 or below.
    if (index < 0 || d->displayed.contains(const_cast<MapAnnotation *>(annotation)))
        return nullptr;
    const MapViewPrivate::Entry &entry = d->model.entries[size_t(index)];
    if (entry.group <= 0)
        return nullptr;
    // Through the index: the node that holds the annotation at the zoom shown, then the shown cluster
    // made of it. No cluster's members are listed, however many it has.
    const MapViewPrivate::Group &group = d->model.groups[size_t(entry.group)];
    const auto &snapshot = group.shownSnapshot;
    // The snapshot is queried with the entry's point divided by kMapWorldSize, i.e. in 0..1 world
    // units. A negative answer sends the search to the member scan below.
    const int input =
        snapshot ? snapshot->inputAt(annotation, entry.point.x / kMapWorldSize, entry.point.y / kMapWorldSize)
                 : -1;
    if (input >= 0) {
        const uint32_t node = snapshot->nodeAt(input, group.shownZoom);
        // An item with point >= 0 is a single annotation. A cluster item lists its nodes, and the
        // one holding the annotation's node yields the key (group, count, hash) that finds the
        // cluster object.
        for (const ShownItem &item : group.shown.items) {
            const auto first = group.shown.nodes.begin() + item.firstNode;
            if (item.point >= 0 || std::find(first, first + item.nodeCount, node) == first + item.nodeCount)
                continue;
            const auto cluster =
                d->model.clusters.value(MapViewPrivate::ClusterKey{entry.group, item.count, item.hash});
            if (cluster && d->displayedClusters.contains(cluster.get()))
                return cluster;
        }
        // The index located the annotation, but no displayed cluster holds its node.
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
    // Clustering is pending while added annotations still await identifier probing or the model is
    // still building its index.
    return d->hasUnprobed || d->model.isIndexing();
}

} // namespace mapview
