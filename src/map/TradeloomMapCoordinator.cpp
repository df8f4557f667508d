/*
 * Drives a TradeloomMKMapView from successive TradeloomMapRepresentable values and reports what
 * the map does back to them. makeMapView builds and configures the view. Each later value goes
 * through apply, which compares it with the last applied profiles, clustering mode and region
 * request ID through MapRules::decideApply. Annotation and region changes run one scheduler turn
 * later in applyDeferredRegion. Annotation changes made at a wide span wait for a full render, and
 * a new region request hides annotation views, moves the map and schedules their reveal. The
 * coordinator shares one settle state with the map view and every pin view, and as the map's
 * delegate it receives render and region-change reports, while gestures cut a protected settle
 * short.
 */
#include "map/TradeloomMapCoordinator.h"

#include <utility>

#include "map/MapRules.h"
#include "map/ProfilePinViews.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinatorSupport.h"
#include "platform/map/MapTransaction.h"
#include "state/ProfileListIndex.h"

using namespace MapCoordinatorSupport;

// The coordinator's map view, the state it is handed and the region: requests, reports, gestures.

TradeloomMapCoordinator::TradeloomMapCoordinator(const TradeloomMapRepresentable &parent,
                                                 mapview::Scheduler *scheduler, QObject *qparent)
    : QObject(qparent), m_scheduler(scheduler), m_parent(parent)
{}

TradeloomMapCoordinator::~TradeloomMapCoordinator()
{
    // The delegate is cleared only if it still points at this coordinator, so another delegate set
    // later is left alone.
    if (m_mapView && m_mapView->delegate() == this)
        m_mapView->setDelegate(nullptr);
    if (m_popover)
        m_popover->deleteLater();
}

// A delay of zero seconds runs the step on a later scheduler turn, not within the current call.
mapview::ScheduledTask TradeloomMapCoordinator::after(double seconds, std::function<void()> step)
{
    // Bound to the coordinator: a step whose coordinator has gone does nothing.
    return m_scheduler->schedule(mapview::Seconds(seconds), std::move(step), this);
}

double TradeloomMapCoordinator::secondsBetween(TimePoint from, TimePoint to)
{
    // From 10.0 s to 11.5 s on the clock this returns 1.5.
    return std::chrono::duration<double>(to - from).count();
}

TradeloomMapCoordinator::TimePoint::duration TradeloomMapCoordinator::durationOf(double seconds)
{
    return std::chrono::duration_cast<TimePoint::duration>(mapview::Seconds(seconds));
}

TradeloomMKMapView *TradeloomMapCoordinator::makeMapView(QWidget *parentWidget)
{
    const mapview::CoordinateRegion &region = m_parent.mapRegion;
    qCInfo(mapLog, "makeNSView: region=%f,%f span=%f reqID=%lu", region.center.latitude,
           region.center.longitude, region.span.latitudeDelta,
           static_cast<unsigned long>(m_parent.mapRegionRequestID));
    // The view gets the coordinator's settle state, so its motion guard and the protected settle
    // flag are kept in one place.
    auto *mapView = new TradeloomMKMapView(parentWidget, m_settleState);
    mapView->setScheduler(m_scheduler);
    mapView->setDelegate(this);
    m_mapView = mapView;
    QPointer<TradeloomMKMapView> weakMap(mapView);
    QPointer<TradeloomMapCoordinator> self(this);
    // Both callbacks hold weak pointers and do nothing once either the map or the coordinator is
    // gone.
    mapView->onUserRegionInteraction = [weakMap, self] {
        if (weakMap && self)
            self->handleUserRegionInteraction(weakMap);
    };
    mapView->onClickHandled = [weakMap, self] {
        if (weakMap && self)
            self->handleClick(weakMap);
    };
    // Every pin and cluster view is built with the same settle state, so the snapping of its moves
    // follows the map's current flags.
    mapView->registerViewFactory(
        kPinReuseIdentifier, [settleState = m_settleState](const mapview::MapAnnotationPtr &annotation,
                                                           const QString &identifier) {
            return new ProfileMarkerAnnotationView(annotation, identifier, settleState);
        });
    mapView->registerViewFactory(
        kClusterReuseIdentifier, [settleState = m_settleState](const mapview::MapAnnotationPtr &annotation,
                                                               const QString &identifier) {
            return new ProfileClusterAnnotationView(annotation, identifier, settleState);
        });

    // The guard is up while the first region is set and is lowered one scheduler turn later, so
    // region reports caused by this setup arrive while it is up.
    m_isApplyingProgrammaticChange = true;
    mapView->setRegion(region, false);
    mapView->setMapType(m_parent.mapType);
    mapView->setShowsTraffic(m_parent.showsTraffic);
    mapView->setShowsScale(m_parent.showsScale);
    mapView->setShowsCompass(m_parent.showsCompass);
    // The first value's request ID is recorded here, so later applies compare their requests
    // against it.
    m_lastAppliedRequestID = m_parent.mapRegionRequestID;
    m_lastReportedRegion = region;
    after(0, [this] { m_isApplyingProgrammaticChange = false; });
    return mapView;
}

void TradeloomMapCoordinator::update(TradeloomMKMapView *mapView, const TradeloomMapRepresentable &value)
{
    m_parent = value;
    apply(mapView, value);
}

void TradeloomMapCoordinator::apply(TradeloomMKMapView *mapView, const TradeloomMapRepresentable &value)
{
    // A value that arrives during an apply is queued and run once that apply finishes; if several
    // arrive, only the last one is kept.
    if (m_inApply) {
        m_reentrantApply.emplace(QPointer<TradeloomMKMapView>(mapView), value);
        return;
    }
    m_inApply = true;

    qCDebug(mapLog, "apply: profiles=%ld selected=%s reqID=%lu lastReqID=%s", long(value.profiles.size()),
            optionalText(m_parent.selectedProfileID).constData(),
            static_cast<unsigned long>(value.mapRegionRequestID),
            optionalText(m_lastAppliedRequestID).constData());

    // Each setter is called only when its value differs, so a repeated value leaves the map
    // untouched.
    if (mapView->mapType() != value.mapType)
        mapView->setMapType(value.mapType);
    if (mapView->showsTraffic() != value.showsTraffic)
        mapView->setShowsTraffic(value.showsTraffic);
    if (mapView->showsScale() != value.showsScale)
        mapView->setShowsScale(value.showsScale);
    if (mapView->showsCompass() != value.showsCompass)
        mapView->setShowsCompass(value.showsCompass);

    // A listing compares shared rows first, so handing over the same list again costs nothing.
    const bool clusterModeKept = m_lastClusterPins.has_value() && *m_lastClusterPins == value.clusterPins;
    const MapRules::ApplyDecision decision =
        MapRules::decideApply({clusterModeKept && m_lastProfiles == value.profiles, m_lastProfiles.isEmpty(),
                               value.profiles.isEmpty(), m_lastClusterPins, value.clusterPins,
                               m_lastAppliedRequestID, value.mapRegionRequestID});
    if (decision.needsAnnotations || decision.recordOnly) {
        qCInfo(mapLog, "apply: updating annotations count=%ld cluster=%d", long(value.profiles.size()),
               int(value.clusterPins));
        // The list this replaces may hold the last copies of its profiles: a worker takes them apart.
        ProfileListing previous = std::exchange(m_lastProfiles, value.profiles);
        ProfileListIndex::release(previous);
        m_lastClusterPins = value.clusterPins;
        // Glyph reading and card preparation start once per coordinator, at the first apply that
        // has profiles.
        if (!m_cardPrepared && !m_lastProfiles.isEmpty()) {
            m_cardPrepared = true;
            const qreal ratio = mapView->devicePixelRatioF();
            ProfileMarkerAnnotationView::readGlyphsAhead(ratio, this);
            after(kCardPreparationDelay, [this, ratio] { prepareCard(ratio); });
        }
    }

    if (decision.isNewRequest) {
        qCInfo(mapLog, "apply: setRegion reqID=%lu center=%f,%f",
               static_cast<unsigned long>(value.mapRegionRequestID), value.mapRegion.center.latitude,
               value.mapRegion.center.longitude);
        m_lastAppliedRequestID = value.mapRegionRequestID;
        // The selection that comes with a new region request is held back until that region is
        // shown.
        if (value.selectedProfileID) {
            m_pendingRegionSelectionID = value.selectedProfileID;
            m_pendingRegionSelectionReqID = value.mapRegionRequestID;
        }
    }

    if (decision.isNewRequest || decision.needsAnnotations) {
        QPointer<TradeloomMKMapView> weakMap(mapView);
        // The value is captured by copy, so the deferred step uses this value even if m_parent
        // changes before it runs.
        after(0, [this, weakMap, value, decision] {
            if (weakMap)
                applyDeferredRegion(weakMap, value, decision.needsAnnotations, decision.rebuild,
                                    decision.isNewRequest);
        });
    }

    // With a new request or a held-back selection, syncing now would select before the region is
    // in place, so it waits.
    if (!decision.isNewRequest && !m_pendingRegionSelectionID)
        syncSelection(mapView);

    // The capture callback runs once for each new nonce, with the region shown at that moment.
    if (value.regionCaptureNonce != m_lastRegionCaptureNonce) {
        m_lastRegionCaptureNonce = value.regionCaptureNonce;
        if (value.onVisibleRegionCaptured)
            value.onVisibleRegionCaptured(mapView->region());
    }

    refreshPopoverCard(value);

    m_inApply = false;
    // The queued value runs only after m_inApply is cleared, so it is applied in full rather than
    // queued again.
    if (m_reentrantApply) {
        auto [nextMap, nextValue] = std::move(*m_reentrantApply);
        m_reentrantApply.reset();
        if (nextMap)
            apply(nextMap, nextValue);
    }
}

void TradeloomMapCoordinator::applyDeferredRegion(TradeloomMKMapView *mapView,
                                                  const TradeloomMapRepresentable &value,
                                                  bool needsAnnotations, bool rebuild, bool isNewRequest)
{
    if (needsAnnotations) {
        // The span tested is the one shown now, not the one the value requests.
        const double span = mapView->region().span.latitudeDelta;
        if (MapRules::isWideSpan(span)) {
            qCInfo(mapLog, "apply: deferring annotations until wide-span render settles count=%ld span=%f",
                   long(value.profiles.size()), span);
            // A rebuild asked for by an update that is being replaced must still happen.
            const bool waitingRebuild =
                m_pendingDeferredProfiles.has_value() && m_pendingDeferredForceRebuild;
            // A newer value replaces the waiting profiles, but a rebuild that was already asked
            // for is carried over.
            m_pendingDeferredProfiles = value.profiles;
            m_pendingDeferredForceRebuild = waitingRebuild || rebuild;
            recheckDeferredAnnotations(mapView);
        } else {
            // The waiting update this one replaces may have been the one that changed the clustering mode.
            const bool waitingRebuild =
                m_pendingDeferredProfiles.has_value() && m_pendingDeferredForceRebuild;
            // Applying now makes any waiting update and its settle check obsolete, so both are
            // dropped.
            m_deferSettleWork.cancel();
            m_pendingDeferredProfiles.reset();
            m_pendingDeferredForceRebuild = false;
            applyAnnotationUpdate(mapView, value.profiles, rebuild || waitingRebuild, false);
        }
    }

    if (!isNewRequest)
        return;
    m_isApplyingProgrammaticChange = true;
    m_settleState->protectedSettleActive = true;
    // Views are hidden before the region jumps, and the reveal waits for a quiet interval that a
    // render can push back.
    hideAnnotationViews(mapView);
    const TimePoint start = now();
    m_suppressAnnotationViewRevealUntil = start + durationOf(kRevealQuietInterval);
    m_lastAnnotationAddAt = start;
    m_revealRequiresRenderAfter = start;
    scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    {
        mapview::MapTransaction transaction;
        mapView->setRegion(value.mapRegion, false);
    }
    // The region actually shown is kept, so regionDidChange does not report a region the state
    // asked for.
    m_requestedRegionShown = mapView->region();
    m_lastReportedRegion = value.mapRegion;
    // When the held-back selection belongs to another request, it is replaced by the current
    // selection, or cleared if there is none.
    if (m_pendingRegionSelectionReqID != value.mapRegionRequestID) {
        m_pendingRegionSelectionID = m_parent.selectedProfileID;
        m_pendingRegionSelectionReqID =
            m_parent.selectedProfileID ? std::optional<quint64>(value.mapRegionRequestID) : std::nullopt;
    }
    after(kRegionGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
    QPointer<mapview::MapView> weakMap(mapView);
    const quint64 requestID = value.mapRegionRequestID;
    // The safety reveal runs even when no full render arrives to trigger the reveal.
    after(kSafetyRevealDelay, [this, weakMap, requestID] {
        if (weakMap)
            safetyReveal(weakMap, requestID);
    });
}

void TradeloomMapCoordinator::didFinishRenderingMap(mapview::MapView *mapView, bool fullyRendered)
{
    qCDebug(mapLog, "mapRender: finished fullyRendered=%d pendingDeferred=%d", int(fullyRendered),
            int(m_pendingDeferredProfiles.has_value()));
    // Partial renders are ignored; only a full render counts toward revealing views and flushing
    // deferred annotations.
    if (!fullyRendered)
        return;
    m_lastRenderFinishedAt = now();
    if (m_revealAnnotationViewsWork.isPending()) {
        // A full render inside the quiet window pushes the pending reveal back by another quiet
        // interval.
        if (now() < m_suppressAnnotationViewRevealUntil)
            scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    } else {
        // With no reveal pending, the held-back selection is applied first, and selection is
        // synced only if none is left waiting.
        drainPendingRegionSelection(mapView);
        if (!m_pendingRegionSelectionID)
            syncSelection(mapView);
    }
    if (m_pendingDeferredProfiles && m_isWaitingForDeferredRender)
        flushDeferredAnnotations(mapView, QStringLiteral("rendered"));
}

void TradeloomMapCoordinator::handleUserRegionInteraction(TradeloomMKMapView *mapView)
{
    // Gestures inside the suppression window are ignored completely, including the guard release
    // below.
    if (now() < m_suppressRegionReportsUntil) {
        qCDebug(mapLog, "apply: ignore region interaction during protected settle");
        return;
    }
    m_lastUserRegionInteractionAt = now();
    // Moving the window end to the distant past ends suppression at once.
    m_suppressRegionReportsUntil = mapview::Clock::distantPast();
    cancelProgrammaticMapGuard(QStringLiteral("user region interaction"));
    // When no protected settle and no reveal are under way there is nothing to cut short;
    // otherwise the held-back selection is dropped and the views are shown at once.
    if (!m_settleState->protectedSettleActive && !m_revealAnnotationViewsWork.isPending())
        return;
    m_pendingRegionSelectionID.reset();
    m_pendingRegionSelectionReqID.reset();
    m_revealRequiresRenderAfter.reset();
    revealAnnotationViews(mapView, QStringLiteral("user-interaction"));
}

void TradeloomMapCoordinator::cancelProgrammaticMapGuard(const QString &reason)
{
    // Calling this when the guard is already down does nothing and logs nothing.
    if (!m_isApplyingProgrammaticChange)
        return;
    qCInfo(mapLog, "apply: cancel programmatic map guard (%s)", qUtf8Printable(reason));
    m_isApplyingProgrammaticChange = false;
}

void TradeloomMapCoordinator::regionDidChange(mapview::MapView *mapView, bool animated)
{
    const mapview::CoordinateRegion region = mapView->region();
    qCDebug(mapLog, "regionDidChange: SUPPRESSED animated=%d programmatic=%d center=%f,%f span=%f",
            int(animated), int(m_isApplyingProgrammaticChange), region.center.latitude,
            region.center.longitude, region.span.latitudeDelta);
    m_lastReportedRegion = region;
    // What the member now looks at, once a move of theirs (or a resize) ends; a region the state asked
    // for is already known to it.
    if (region != m_requestedRegionShown && m_parent.onVisibleRegionChanged)
        m_parent.onVisibleRegionChanged(region);
    // Selection is synced here only when no selection is held back for a pending region.
    if (!m_pendingRegionSelectionID)
        syncSelection(mapView);
    // Expanded clusters are scheduled to collapse only for moves not made by the coordinator
    // itself.
    if (!m_isApplyingProgrammaticChange)
        scheduleExpandedClusterCollapse(mapView);
    // Each region change checks again whether deferred annotations can now be applied.
    if (m_pendingDeferredProfiles)
        recheckDeferredAnnotations(mapView);
}
