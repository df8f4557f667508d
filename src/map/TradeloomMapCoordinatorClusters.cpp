/*
 * Handles a click on a cluster by hiding the cluster's view, taking its profile members out and
 * putting them back on the map, and jumping the map to a region around them. It reveals the pins
 * once the zoom has settled. While the zoom settles, the guards on the coordinator hold off
 * selections and reveals. A later zoom out past kExpandedClusterCollapseSpan, after
 * kCollapseDelay, puts the expanded members back the same way. m_expandedClusterProfileIDs is the
 * state these steps share with the selection code.
 */
#include "map/TradeloomMapCoordinator.h"

#include <utility>

#include "map/MapRules.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinatorSupport.h"
#include "platform/map/MapTransaction.h"

using namespace MapCoordinatorSupport;

// Cluster zoom, expansion and collapse.

void TradeloomMapCoordinator::zoomToCluster(const std::shared_ptr<mapview::ClusterAnnotation> &cluster,
                                            mapview::MapView *mapView)
{
    // Only profile members are kept: other annotations in the cluster are neither re-added nor
    // used to work out the target region.
    QList<mapview::MapAnnotationPtr> members;
    QList<MapRules::GeoCoordinate> coordinates;
    for (const mapview::MapAnnotationPtr &member : cluster->memberAnnotations()) {
        if (asProfile(member)) {
            members.append(member);
            coordinates.append(member->coordinate());
        }
    }
    // The guard is raised before the region change and lowered only in the delayed block below,
    // once kClusterZoomSettle has passed.
    m_isApplyingProgrammaticChange = true;
    m_settleState->protectedSettleActive = true;
    // Until this deadline didSelect undoes cluster clicks and selections of any pin other than the
    // state's selected one.
    m_suppressSelectionUntil = now() + durationOf(kClusterZoomSettle);
    m_suppressAnnotationViewRevealUntil = now() + durationOf(kRevealQuietInterval);
    // The cluster's own view is hidden at once, before the members come back on their own.
    if (mapview::MapAnnotationView *view = mapView->view(cluster))
        view->setAlpha(0);
    const mapview::CoordinateRegion target = MapRules::clusterRegion(coordinates, cluster->coordinate());
    // Members are re-added and the reveal is armed before the jump, so views added meanwhile meet
    // the suppress deadline set above and are hidden in didAdd.
    expandClusterMembers(members, mapView);
    scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    {
        mapview::MapTransaction transaction;
        mapView->setRegion(target, false);
    }
    // If the map is gone when the timer fires, the guard is still lowered, but nothing is
    // revealed.
    QPointer<mapview::MapView> weakMap(mapView);
    after(kClusterZoomSettle, [this, weakMap] {
        m_isApplyingProgrammaticChange = false;
        if (weakMap)
            revealAfterClusterZoom(weakMap);
    });
}

void TradeloomMapCoordinator::expandClusterMembers(const QList<mapview::MapAnnotationPtr> &members,
                                                   mapview::MapView *mapView)
{
    // With clustering off or no profile members, nothing changes, and the previously expanded set
    // is kept.
    if (!m_parent.clusterPins || members.isEmpty())
        return;
    // A pending collapse from an earlier zoom would otherwise fold these new members back.
    m_collapseExpandedClusterWork.cancel();
    // The set is replaced rather than merged: only this cluster's members count as expanded.
    m_expandedClusterProfileIDs.clear();
    for (const mapview::MapAnnotationPtr &member : members)
        m_expandedClusterProfileIDs.insert(asProfile(member)->profileID());
    {
        mapview::MapTransaction transaction;
        // Removing and then re-adding in one transaction sends the members through the map's add
        // path again, with the new expanded set in force.
        mapView->removeAnnotations(members);
        mapView->addAnnotations(members);
    }
    qCInfo(mapLog, "zoomToCluster: expanded members count=%ld", long(members.size()));
}

// The settle flag is cleared and alphas are set at once, without the quiet-wait that
// rearmAnnotationReveal makes.
void TradeloomMapCoordinator::revealAfterClusterZoom(mapview::MapView *mapView)
{
    m_settleState->protectedSettleActive = false;
    const RevealReport report = setRevealAlphas(mapView);
    if (!report.clustered)
        qCInfo(mapLog, "zoomToCluster: reveal mode=all count=%ld", long(report.pinViews + report.clusters));
    else
        qCInfo(mapLog,
               "zoomToCluster: reveal mode=clustered clusters=%ld isolatedPins=%ld hiddenMemberPins=%ld",
               long(report.clusters), long(report.isolatedPins), long(report.hiddenMemberPins));
}

void TradeloomMapCoordinator::scheduleExpandedClusterCollapse(mapview::MapView *mapView)
{
    if (!m_parent.clusterPins || m_expandedClusterProfileIDs.isEmpty())
        return;
    // Each call restarts the collapse wait. Zooming back below the span cancels it without
    // scheduling a new one.
    m_collapseExpandedClusterWork.cancel();
    if (mapView->region().span.latitudeDelta < kExpandedClusterCollapseSpan)
        return;
    QPointer<mapview::MapView> weakMap(mapView);
    m_collapseExpandedClusterWork = after(kCollapseDelay, [this, weakMap] {
        // The span is checked again when the timer fires, since the member may have zoomed back in
        // during kCollapseDelay.
        if (weakMap && weakMap->region().span.latitudeDelta >= kExpandedClusterCollapseSpan)
            collapseExpandedClusterMembers(weakMap);
    });
}

void TradeloomMapCoordinator::collapseExpandedClusterMembers(mapview::MapView *mapView)
{
    if (!m_parent.clusterPins || m_expandedClusterProfileIDs.isEmpty())
        return;
    QList<mapview::MapAnnotationPtr> expanded;
    // Ids whose annotation no longer exists or is no longer on this map are dropped.
    for (qint64 id : std::as_const(m_expandedClusterProfileIDs)) {
        if (const ProfileMapAnnotationPtr annotation = profileAnnotation(id);
            annotation && mapView->containsAnnotation(annotation.get()))
            expanded.append(annotation);
    }
    // None left on the map: the set is forgotten, and nothing is re-added or hidden.
    if (expanded.isEmpty()) {
        m_expandedClusterProfileIDs.clear();
        return;
    }
    // The same hide-and-wait as the zoom: views added by the re-add below get alpha 0 in didAdd.
    m_settleState->protectedSettleActive = true;
    m_suppressAnnotationViewRevealUntil = now() + durationOf(kRevealQuietInterval);
    // The ids are cleared before the re-add, so the members come back as ordinary, no longer
    // expanded pins.
    m_expandedClusterProfileIDs.clear();
    {
        mapview::MapTransaction transaction;
        mapView->removeAnnotations(expanded);
        mapView->addAnnotations(expanded);
    }
    scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    qCInfo(mapLog, "zoomToCluster: collapsed expanded members count=%ld span=%f", long(expanded.size()),
           mapView->region().span.latitudeDelta);
}
