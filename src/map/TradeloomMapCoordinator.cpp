#include "map/TradeloomMapCoordinator.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QElapsedTimer>
#include <QHash>

#include "map/MapRules.h"
#include "map/ProfilePinViews.h"
#include "map/TradeloomMKMapView.h"
#include "platform/map/ClusterIndex.h"
#include "platform/map/MapTransaction.h"
#include "profile/ProfileMapPopoverView.h"
#include "state/ProfileListIndex.h"

namespace {

template <typename Number>
QByteArray optionalText(const std::optional<Number> &value)
{
    return value ? QByteArray::number(*value) : QByteArrayLiteral("nil");
}

ProfileMapAnnotation *asProfile(const mapview::MapAnnotationPtr &annotation)
{
    return dynamic_cast<ProfileMapAnnotation *>(annotation.get());
}

std::shared_ptr<mapview::ClusterAnnotation> asCluster(const mapview::MapAnnotationPtr &annotation)
{
    return std::dynamic_pointer_cast<mapview::ClusterAnnotation>(annotation);
}

// Stands for "no profile" where an optional id is awkward.
constexpr qint64 kNoProfile = std::numeric_limits<qint64>::min();

QWidget *profileCard(const PopoverCardRequest &request)
{
    auto *card = new knackmap::profile::ProfileMapPopoverView(request.profile, request.isAuthenticated,
                                                              request.isOwnProfile, request.onFriendAction,
                                                              request.onMore);
    card->setFriendActionRunning(request.friendActionRunning);
    return card;
}

} // namespace

TradeloomMapCoordinator::TradeloomMapCoordinator(const TradeloomMapRepresentable &parent,
                                                 mapview::Scheduler *scheduler, QObject *qparent)
    : QObject(qparent), m_scheduler(scheduler), m_parent(parent)
{}

TradeloomMapCoordinator::~TradeloomMapCoordinator()
{
    if (m_mapView && m_mapView->delegate() == this)
        m_mapView->setDelegate(nullptr);
    if (m_popover)
        m_popover->deleteLater();
}

mapview::ScheduledTask TradeloomMapCoordinator::after(double seconds, std::function<void()> step)
{
    // Bound to the coordinator: a step whose coordinator has gone does nothing.
    return m_scheduler->schedule(mapview::Seconds(seconds), std::move(step), this);
}

double TradeloomMapCoordinator::secondsBetween(TimePoint from, TimePoint to)
{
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
    auto *mapView = new TradeloomMKMapView(parentWidget, m_settleState);
    mapView->setScheduler(m_scheduler);
    mapView->setDelegate(this);
    m_mapView = mapView;
    QPointer<TradeloomMKMapView> weakMap(mapView);
    QPointer<TradeloomMapCoordinator> self(this);
    mapView->onUserRegionInteraction = [weakMap, self] {
        if (weakMap && self)
            self->handleUserRegionInteraction(weakMap);
    };
    mapView->onClickHandled = [weakMap, self] {
        if (weakMap && self)
            self->handleClick(weakMap);
    };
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

    m_isApplyingProgrammaticChange = true;
    mapView->setRegion(region, false);
    mapView->setMapType(m_parent.mapType);
    mapView->setShowsTraffic(m_parent.showsTraffic);
    mapView->setShowsScale(m_parent.showsScale);
    mapView->setShowsCompass(m_parent.showsCompass);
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
    if (m_inApply) {
        m_reentrantApply.emplace(QPointer<TradeloomMKMapView>(mapView), value);
        return;
    }
    m_inApply = true;

    qCDebug(mapLog, "apply: profiles=%ld selected=%s reqID=%lu lastReqID=%s", long(value.profiles.size()),
            optionalText(m_parent.selectedProfileID).constData(),
            static_cast<unsigned long>(value.mapRegionRequestID),
            optionalText(m_lastAppliedRequestID).constData());

    if (mapView->mapType() != value.mapType)
        mapView->setMapType(value.mapType);
    if (mapView->showsTraffic() != value.showsTraffic)
        mapView->setShowsTraffic(value.showsTraffic);
    if (mapView->showsScale() != value.showsScale)
        mapView->setShowsScale(value.showsScale);
    if (mapView->showsCompass() != value.showsCompass)
        mapView->setShowsCompass(value.showsCompass);

    // QList compares shared data first, so handing over the same list again costs nothing.
    const bool clusterModeKept = m_lastClusterPins.has_value() && *m_lastClusterPins == value.clusterPins;
    const MapRules::ApplyDecision decision =
        MapRules::decideApply({clusterModeKept && m_lastProfiles == value.profiles, m_lastProfiles.isEmpty(),
                               value.profiles.isEmpty(), m_lastClusterPins, value.clusterPins,
                               m_lastAppliedRequestID, value.mapRegionRequestID});
    if (decision.needsAnnotations || decision.recordOnly) {
        qCInfo(mapLog, "apply: updating annotations count=%ld cluster=%d", long(value.profiles.size()),
               int(value.clusterPins));
        // The list this replaces may hold the last copies of its profiles: a worker takes them apart.
        QList<TradeloomProfile> previous = std::exchange(m_lastProfiles, value.profiles);
        ProfileListIndex::release(previous);
        m_lastClusterPins = value.clusterPins;
    }

    if (decision.isNewRequest) {
        qCInfo(mapLog, "apply: setRegion reqID=%lu center=%f,%f",
               static_cast<unsigned long>(value.mapRegionRequestID), value.mapRegion.center.latitude,
               value.mapRegion.center.longitude);
        m_lastAppliedRequestID = value.mapRegionRequestID;
        if (value.selectedProfileID) {
            m_pendingRegionSelectionID = value.selectedProfileID;
            m_pendingRegionSelectionReqID = value.mapRegionRequestID;
        }
    }

    if (decision.isNewRequest || decision.needsAnnotations) {
        QPointer<TradeloomMKMapView> weakMap(mapView);
        after(0, [this, weakMap, value, decision] {
            if (weakMap)
                applyDeferredRegion(weakMap, value, decision.needsAnnotations, decision.rebuild,
                                    decision.isNewRequest);
        });
    }

    if (!decision.isNewRequest && !m_pendingRegionSelectionID)
        syncSelection(mapView);

    if (value.regionCaptureNonce != m_lastRegionCaptureNonce) {
        m_lastRegionCaptureNonce = value.regionCaptureNonce;
        if (value.onVisibleRegionCaptured)
            value.onVisibleRegionCaptured(mapView->region());
    }

    refreshPopoverCard(value);

    m_inApply = false;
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
        const double span = mapView->region().span.latitudeDelta;
        if (MapRules::isWideSpan(span)) {
            qCInfo(mapLog, "apply: deferring annotations until wide-span render settles count=%ld span=%f",
                   long(value.profiles.size()), span);
            // A rebuild asked for by an update that is being replaced must still happen.
            const bool waitingRebuild =
                m_pendingDeferredProfiles.has_value() && m_pendingDeferredForceRebuild;
            m_pendingDeferredProfiles = value.profiles;
            m_pendingDeferredForceRebuild = waitingRebuild || rebuild;
            recheckDeferredAnnotations(mapView);
        } else {
            // The waiting update this one replaces may have been the one that changed the clustering mode.
            const bool waitingRebuild =
                m_pendingDeferredProfiles.has_value() && m_pendingDeferredForceRebuild;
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
    m_requestedRegionShown = mapView->region();
    m_lastReportedRegion = value.mapRegion;
    if (m_pendingRegionSelectionReqID != value.mapRegionRequestID) {
        m_pendingRegionSelectionID = m_parent.selectedProfileID;
        m_pendingRegionSelectionReqID =
            m_parent.selectedProfileID ? std::optional<quint64>(value.mapRegionRequestID) : std::nullopt;
    }
    after(kRegionGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
    QPointer<mapview::MapView> weakMap(mapView);
    const quint64 requestID = value.mapRegionRequestID;
    after(kSafetyRevealDelay, [this, weakMap, requestID] {
        if (weakMap)
            safetyReveal(weakMap, requestID);
    });
}

void TradeloomMapCoordinator::applyAnnotationUpdate(mapview::MapView *mapView,
                                                    const QList<TradeloomProfile> &profiles, bool rebuild,
                                                    bool armReveal)
{
    m_isApplyingProgrammaticChange = true;
    m_suppressRegionReportsUntil = now() + durationOf(kRegionReportSuppression);
    if (armReveal) {
        m_suppressAnnotationViewRevealUntil = now() + durationOf(kRevealQuietInterval);
        scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    }
    const mapview::CoordinateRegion region = mapView->region();
    {
        mapview::MapTransaction transaction;
        updateAnnotations(mapView, profiles, rebuild);
    }
    m_lastReportedRegion = region;
    after(kAnnotationGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
}

void TradeloomMapCoordinator::updateAnnotations(mapview::MapView *mapView,
                                                const QList<TradeloomProfile> &profiles, bool rebuild)
{
    // The coordinator is the only one that adds profile annotations, so it keeps them indexed by profile
    // id instead of collecting them from the map on every update; one pin per id. A long list is taken
    // over in slices, one per turn of the event loop; a newer list replaces the rest of an older one (the
    // removals the older one decided on still happen).
    AnnotationJob job;
    job.map = mapView;
    job.profiles = profiles;
    job.rebuild = rebuild;
    job.generation = ++m_indexGeneration;
    if (m_annotationJob && m_annotationJob->map == mapView) {
        // Removals already decided still happen first.
        job.retired = m_annotationJob->retired;
        job.retiredAt = m_annotationJob->retiredAt;
        job.toRemove = m_annotationJob->toRemove.mid(m_annotationJob->removed);
    }
    m_annotationJob.reset();
    m_annotationJobTask.cancel();
    if (job.rebuild) {
        // The whole index retires at once and leaves the map slice by slice.
        if (job.retired) {
            for (auto it = job.retiredAt; it != job.retired->cend(); ++it)
                job.toRemove.append(it->annotation);
            releaseOffThread(std::move(job.retired));
        }
        job.retired = std::make_shared<QHash<qint64, AnnotationIndexEntry>>(std::move(m_annotationIndex));
        job.retiredAt = job.retired->cbegin();
        m_annotationIndex = {};
    }
    // Grown once up front rather than in steps while the list is taken over.
    m_annotationIndex.reserve(std::max(m_annotationIndex.size(), profiles.size()));
    m_annotationJob = std::move(job);
    runAnnotationSlice();
}

void TradeloomMapCoordinator::runAnnotationSlice()
{
    if (!m_annotationJob)
        return;
    AnnotationJob &job = *m_annotationJob;
    mapview::MapView *mapView = job.map;
    if (!mapView) {
        m_annotationJob.reset();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const auto overBudget = [&] { return clock.elapsed() >= m_annotationSliceBudgetMs; };
    // No transaction of its own: the map lays the slice out on a turn of its own.

    // 1. Annotations to remove before any is added: those of a rebuild, and those a replaced update
    // had decided to remove.
    const auto removePending = [&] {
        constexpr qsizetype kChunk = 512;
        while (job.retired && job.retiredAt != job.retired->cend()) {
            QList<mapview::MapAnnotationPtr> chunk;
            chunk.reserve(kChunk);
            for (; chunk.size() < kChunk && job.retiredAt != job.retired->cend(); ++job.retiredAt)
                chunk.append(job.retiredAt->annotation);
            mapView->removeAnnotations(chunk);
            if (job.retiredAt != job.retired->cend() && overBudget())
                return false;
        }
        while (job.removed < job.toRemove.size()) {
            const qsizetype count = std::min(kChunk, job.toRemove.size() - job.removed);
            mapView->removeAnnotations(job.toRemove.mid(job.removed, count));
            job.removed += count;
            if (job.removed < job.toRemove.size() && overBudget())
                return false;
        }
        return true;
    };
    if (!removePending()) {
        scheduleAnnotationSlice();
        return;
    }

    // 2. The profiles in list order: each new one gets an annotation, each known one is updated in place.
    QList<mapview::MapAnnotationPtr> toAdd;
    const qsizetype firstOfSlice = job.next;
    while (job.next < job.profiles.size()) {
        if (job.next % 512 == 0 && job.next > firstOfSlice) {
            // The map's share of the work counts too.
            if (toAdd.size() >= 512) {
                mapView->addAnnotations(toAdd);
                toAdd.clear();
            }
            if (overBudget())
                break;
        }
        const TradeloomProfile &profile = job.profiles.at(job.next++);
        const auto found = m_annotationIndex.find(profile.id);
        if (found == m_annotationIndex.end()) {
            auto annotation = std::make_shared<ProfileMapAnnotation>(profile);
            m_annotationIndex.insert(profile.id, {annotation, job.generation});
            toAdd.append(std::move(annotation));
            ++job.current;
            continue;
        }
        // A second profile with the same id updates its pin: one pin per id, showing the last of them,
        // whether the list rebuilds the pins or updates them.
        if (found->generation != job.generation)
            ++job.current;
        found->generation = job.generation;
        ProfileMapAnnotation *annotation = found->annotation.get();
        if (annotation->profile() == profile)
            continue; // an equal profile has the same coordinate and title
        annotation->setProfile(profile);
        const mapview::Coordinate shown = ProfileMapAnnotation::displayedCoordinate(profile);
        const mapview::Coordinate current = annotation->coordinate();
        if (shown.latitude != current.latitude || shown.longitude != current.longitude)
            annotation->setCoordinate(shown);
        if (annotation->title() != profile.displayName)
            annotation->setTitle(profile.displayName);
        if (auto *view = qobject_cast<ProfileMarkerAnnotationView *>(mapView->view(annotation)))
            styleMarkerView(view, profile);
    }
    const bool walked = job.next >= job.profiles.size();

    // 3. Once the whole list is known: the pins of profiles no longer in it go, before the new ones come.
    bool removed = true;
    if (walked && !job.rebuild && job.current < m_annotationIndex.size()) {
        for (auto entry = m_annotationIndex.begin(); entry != m_annotationIndex.end();) {
            if (entry->generation == job.generation) {
                ++entry;
            } else {
                job.toRemove.append(entry->annotation);
                entry = m_annotationIndex.erase(entry);
            }
        }
        job.current = m_annotationIndex.size();
        removed = removePending();
    }
    if (!toAdd.isEmpty())
        mapView->addAnnotations(toAdd);
    if (!walked || !removed) {
        scheduleAnnotationSlice();
        return;
    }
    releaseOffThread(std::move(job.retired));
    releaseOffThread(std::make_shared<QList<mapview::MapAnnotationPtr>>(std::move(job.toRemove)));
    m_annotationJob.reset();
}

template <class Doomed>
void TradeloomMapCoordinator::releaseOffThread(std::shared_ptr<Doomed> doomed)
{
    // Letting go of the last references to many thousand annotations takes long: a worker does it.
    if (doomed && doomed->size() >= 4096)
        mapview::runInBackground([doomed = std::move(doomed)]() mutable { doomed.reset(); });
}

void TradeloomMapCoordinator::scheduleAnnotationSlice()
{
    m_annotationJobTask = m_scheduler->post([this] { runAnnotationSlice(); }, this);
}

void TradeloomMapCoordinator::hideAnnotationViews(mapview::MapView *mapView)
{
    // Only annotations on screen have views: those are all there is to hide.
    mapview::MapTransaction transaction;
    for (mapview::MapAnnotationView *view : mapView->annotationViews())
        view->setAlpha(0);
}

void TradeloomMapCoordinator::recheckDeferredAnnotations(mapview::MapView *mapView)
{
    if (!m_pendingDeferredStartedAt)
        m_pendingDeferredStartedAt = now();
    m_isWaitingForDeferredRender = true;
    m_deferSettleWork.cancel();
    const double delay = MapRules::deferredFlushDelay(secondsBetween(*m_pendingDeferredStartedAt, now()));
    QPointer<mapview::MapView> weakMap(mapView);
    m_deferSettleWork = after(delay, [this, weakMap] {
        if (weakMap)
            flushDeferredAnnotations(weakMap, QStringLiteral("timeout"));
    });
}

void TradeloomMapCoordinator::flushDeferredAnnotations(mapview::MapView *mapView, const QString &reason)
{
    if (!m_pendingDeferredProfiles)
        return;
    m_deferSettleWork.cancel();
    const QList<TradeloomProfile> profiles = std::move(*m_pendingDeferredProfiles);
    const bool rebuild = m_pendingDeferredForceRebuild;
    m_pendingDeferredProfiles.reset();
    m_pendingDeferredForceRebuild = false;
    m_pendingDeferredStartedAt.reset();
    m_isWaitingForDeferredRender = false;
    qCInfo(mapLog, "deferSettle: flushing annotations reason=%s count=%ld span=%f", qUtf8Printable(reason),
           long(profiles.size()), mapView->region().span.latitudeDelta);
    applyAnnotationUpdate(mapView, profiles, rebuild, true);
    schedulePendingSelectionSync(mapView, kFlushSelectionSyncDelay);
    Q_EMIT deferredAnnotationsFlushed(reason);
}

void TradeloomMapCoordinator::didFinishRenderingMap(mapview::MapView *mapView, bool fullyRendered)
{
    qCDebug(mapLog, "mapRender: finished fullyRendered=%d pendingDeferred=%d", int(fullyRendered),
            int(m_pendingDeferredProfiles.has_value()));
    if (!fullyRendered)
        return;
    m_lastRenderFinishedAt = now();
    if (m_revealAnnotationViewsWork.isPending()) {
        if (now() < m_suppressAnnotationViewRevealUntil)
            scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    } else {
        drainPendingRegionSelection(mapView);
        if (!m_pendingRegionSelectionID)
            syncSelection(mapView);
    }
    if (m_pendingDeferredProfiles && m_isWaitingForDeferredRender)
        flushDeferredAnnotations(mapView, QStringLiteral("rendered"));
}

void TradeloomMapCoordinator::handleUserRegionInteraction(TradeloomMKMapView *mapView)
{
    if (now() < m_suppressRegionReportsUntil) {
        qCDebug(mapLog, "apply: ignore region interaction during protected settle");
        return;
    }
    m_lastUserRegionInteractionAt = now();
    m_suppressRegionReportsUntil = mapview::Clock::distantPast();
    cancelProgrammaticMapGuard(QStringLiteral("user region interaction"));
    if (!m_settleState->protectedSettleActive && !m_revealAnnotationViewsWork.isPending())
        return;
    m_pendingRegionSelectionID.reset();
    m_pendingRegionSelectionReqID.reset();
    m_revealRequiresRenderAfter.reset();
    revealAnnotationViews(mapView, QStringLiteral("user-interaction"));
}

// ---- Annotation views and reveal ----

void TradeloomMapCoordinator::styleMarkerView(ProfileMarkerAnnotationView *view,
                                              const TradeloomProfile &profile)
{
    const QColor tint = pinTintColor(profile.pinColorHex);
    if (view->markerTintColor() != tint)
        view->setMarkerTintColor(tint);
    view->applyGlyph(profile.pinSymbolName, profile.displayName);
}

mapview::MapAnnotationView *TradeloomMapCoordinator::viewFor(mapview::MapView *mapView,
                                                             const mapview::MapAnnotationPtr &annotation)
{
    mapview::MapAnnotationView *result = nullptr;
    if (const auto cluster = asCluster(annotation)) {
        auto *view = qobject_cast<ProfileClusterAnnotationView *>(
            mapView->dequeueReusableAnnotationView(kClusterReuseIdentifier, annotation));
        if (!view)
            return nullptr;
        view->setMarkerTintColor(kPinSystemBlue);
        view->setGlyphTintColor(Qt::white);
        view->setGlyphText(QString::number(cluster->memberCount()));
        view->setAccessibilityLabel(QStringLiteral("%1").arg(cluster->memberCount()) + tr(" profiles"));
        view->setCanShowCallout(false);
        result = view;
    } else if (const ProfileMapAnnotation *pin = asProfile(annotation)) {
        auto *view = qobject_cast<ProfileMarkerAnnotationView *>(
            mapView->dequeueReusableAnnotationView(kPinReuseIdentifier, annotation));
        if (!view)
            return nullptr;
        view->setCanShowCallout(false);
        styleMarkerView(view, pin->profile());
        if (!view->showsNameLabel()) {
            view->setShowsNameLabel(true);
            view->setFrameSize(
                {ProfileMarkerAnnotationView::kMarkerSize, ProfileMarkerAnnotationView::kMarkerSize});
            view->setCenterOffset({0, 0});
        }
        const bool clustered = pinClusters(pin->profileID());
        const QString identifier = clustered ? kClusteringIdentifier : QString();
        const float priority = clustered ? kClusteredPinPriority : kUnclusteredPinPriority;
        if (view->clusteringIdentifier() != identifier)
            view->setClusteringIdentifier(identifier);
        if (view->displayPriority() != priority)
            view->setDisplayPriority(priority);
        result = view;
    } else {
        return nullptr;
    }
    result->setAlpha(now() < m_suppressAnnotationViewRevealUntil ? 0 : 1);
    return result;
}

std::optional<QString>
TradeloomMapCoordinator::clusteringIdentifierFor(mapview::MapView *,
                                                 const mapview::MapAnnotationPtr &annotation)
{
    // What viewFor() will give the pin's view, known without making one.
    if (const ProfileMapAnnotation *pin = asProfile(annotation))
        return pinClusters(pin->profileID()) ? kClusteringIdentifier : QString();
    return std::nullopt;
}

void TradeloomMapCoordinator::didAdd(mapview::MapView *mapView,
                                     const QList<mapview::MapAnnotationView *> &views)
{
    if (mapLog().isDebugEnabled()) {
        QStringList kinds;
        QStringList frames;
        for (mapview::MapAnnotationView *view : views) {
            kinds << (asCluster(view->annotation())   ? QStringLiteral("cluster")
                      : asProfile(view->annotation()) ? QStringLiteral("pin")
                                                      : QStringLiteral("other"));
            const QRectF frame = view->frame();
            frames << QStringLiteral("(%1,%2 %3x%4)")
                          .arg(int(frame.x()))
                          .arg(int(frame.y()))
                          .arg(int(frame.width()))
                          .arg(int(frame.height()));
        }
        qCDebug(mapLog, "didAddAnnotationViews: count=%ld kinds=%s frames=%s", long(views.size()),
                qUtf8Printable(kinds.join(QLatin1Char(','))), qUtf8Printable(frames.join(QLatin1Char(' '))));
    }
    m_lastAnnotationAddAt = now();
    if (now() < m_suppressAnnotationViewRevealUntil || m_revealAnnotationViewsWork.isPending()) {
        m_suppressAnnotationViewRevealUntil = now() + durationOf(kRevealQuietInterval);
        for (mapview::MapAnnotationView *view : views)
            view->setAlpha(0);
        scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    }
    selectArrivedPin(mapView, views);
}

void TradeloomMapCoordinator::scheduleAnnotationReveal(mapview::MapView *mapView, double delay)
{
    m_revealAnnotationViewsWork.cancel();
    QPointer<mapview::MapView> weakMap(mapView);
    m_revealAnnotationViewsWork = after(delay, [this, weakMap] { rearmAnnotationReveal(weakMap); });
}

void TradeloomMapCoordinator::rearmAnnotationReveal(QPointer<mapview::MapView> mapView)
{
    if (!mapView)
        return;
    const TimePoint latest = std::max(m_lastRenderFinishedAt, m_lastAnnotationAddAt);
    if (latest != mapview::Clock::distantPast()) {
        const double quiet = secondsBetween(latest, now());
        if (quiet < kRevealQuietInterval) {
            const double remaining = kRevealQuietInterval - quiet;
            qCDebug(mapLog, "revealRearm: quiet for %fs, waiting %fs more", quiet, remaining);
            m_revealAnnotationViewsWork =
                after(remaining, [this, mapView] { rearmAnnotationReveal(mapView); });
            return;
        }
    }
    if (m_revealRequiresRenderAfter && m_lastRenderFinishedAt < *m_revealRequiresRenderAfter) {
        qCDebug(mapLog, "revealRearm: awaiting post-region render, waiting %fs more", kRevealQuietInterval);
        m_revealAnnotationViewsWork =
            after(kRevealQuietInterval, [this, mapView] { rearmAnnotationReveal(mapView); });
        return;
    }
    m_revealRequiresRenderAfter.reset();
    revealAnnotationViews(mapView, QStringLiteral("settle-quiet"));
}

void TradeloomMapCoordinator::safetyReveal(mapview::MapView *mapView, quint64 requestID)
{
    if (m_lastAppliedRequestID != requestID)
        return;
    if (!m_settleState->protectedSettleActive && !m_revealAnnotationViewsWork.isPending())
        return;
    qCDebug(mapLog, "regionSelection: safety reveal (no post-region render) profileID=%s",
            optionalText(m_pendingRegionSelectionID).constData());
    m_revealRequiresRenderAfter.reset();
    revealAnnotationViews(mapView, QStringLiteral("safety"));
}

TradeloomMapCoordinator::RevealReport TradeloomMapCoordinator::setRevealAlphas(mapview::MapView *mapView)
{
    RevealReport report;
    QList<mapview::MapAnnotationView *> pinViews;
    QList<mapview::MapAnnotationView *> clusterViews;
    // Only annotations on screen have views, and a pin folded into a cluster has none; the members of
    // the clusters are counted, not listed (a cluster may hold a million).
    int hiddenMembers = 0;
    for (mapview::MapAnnotationView *view : mapView->annotationViews()) {
        const mapview::MapAnnotationPtr annotation = view->annotation();
        if (const auto cluster = asCluster(annotation)) {
            clusterViews.append(view);
            hiddenMembers += m_parent.clusterPins ? cluster->memberCount() : 0;
        } else if (asProfile(annotation)) {
            pinViews.append(view);
        } else if (!m_parent.clusterPins) {
            view->setAlpha(1);
        }
    }
    report.pinViews = int(pinViews.size());
    report.clusters = int(clusterViews.size());
    report.clustered = m_parent.clusterPins;
    if (!m_parent.clusterPins) {
        for (mapview::MapAnnotationView *view : std::as_const(pinViews))
            view->setAlpha(1);
        for (mapview::MapAnnotationView *view : std::as_const(clusterViews))
            view->setAlpha(1);
        return report;
    }
    // A pin with a view is shown on its own: the map gives no view to a pin folded into a cluster.
    for (mapview::MapAnnotationView *view : std::as_const(pinViews)) {
        view->setAlpha(1);
        ++report.isolatedPins;
    }
    for (mapview::MapAnnotationView *view : std::as_const(clusterViews))
        view->setAlpha(1);
    report.hiddenMemberPins = hiddenMembers;
    return report;
}

void TradeloomMapCoordinator::revealAnnotationViews(mapview::MapView *mapView, const QString &reason)
{
    m_settleState->protectedSettleActive = false;
    m_revealAnnotationViewsWork.cancel();
    m_revealAnnotationViewsWork = {};
    m_suppressAnnotationViewRevealUntil = mapview::Clock::distantPast();
    RevealReport report = setRevealAlphas(mapView);
    report.reason = reason;
    if (!report.clustered) {
        qCInfo(mapLog, "deferSettle: reveal reason=%s mode=all", qUtf8Printable(reason));
    } else {
        qCInfo(
            mapLog,
            "deferSettle: reveal reason=%s mode=clustered clusters=%ld isolatedPins=%ld hiddenMemberPins=%ld",
            qUtf8Printable(reason), long(report.clusters), long(report.isolatedPins),
            long(report.hiddenMemberPins));
    }
    qCInfo(mapLog, "deferSettle: revealed annotation views profiles=%ld clusters=%ld", long(report.pinViews),
           long(report.clusters));
    m_lastReveal = report;
    ++m_revealCount;
    drainPendingRegionSelection(mapView);
}

void TradeloomMapCoordinator::cancelProgrammaticMapGuard(const QString &reason)
{
    if (!m_isApplyingProgrammaticChange)
        return;
    qCInfo(mapLog, "apply: cancel programmatic map guard (%s)", qUtf8Printable(reason));
    m_isApplyingProgrammaticChange = false;
}

// ---- Selection, clusters, popover, region events ----

ProfileMapAnnotationPtr TradeloomMapCoordinator::profileAnnotation(qint64 profileID) const
{
    // The index holds exactly the profile pins on the map: no walk over every annotation.
    const auto found = m_annotationIndex.constFind(profileID);
    return found == m_annotationIndex.cend() ? nullptr : found->annotation;
}

bool TradeloomMapCoordinator::isSelectedInMap(mapview::MapView *mapView, qint64 profileID) const
{
    for (const mapview::MapAnnotationPtr &annotation : mapView->selectedAnnotations()) {
        if (const ProfileMapAnnotation *pin = asProfile(annotation); pin && pin->profileID() == profileID)
            return true;
    }
    return false;
}

bool TradeloomMapCoordinator::couldShowProfile(qint64 profileID) const
{
    const auto contains = [profileID](const QList<TradeloomProfile> &profiles) {
        return std::any_of(profiles.cbegin(), profiles.cend(),
                           [profileID](const TradeloomProfile &profile) { return profile.id == profileID; });
    };
    return contains(m_lastProfiles) || (m_pendingDeferredProfiles && contains(*m_pendingDeferredProfiles));
}

void TradeloomMapCoordinator::syncSelection(mapview::MapView *mapView)
{
    // A pin the member has just clicked stays selected: the screen hears of it when its popover opens,
    // and a selection it hands over meanwhile is older than the click.
    const qint64 clicked = m_popoverStepWork.isPending() && m_pendingPopoverProfileID &&
                                   isSelectedInMap(mapView, *m_pendingPopoverProfileID)
                               ? *m_pendingPopoverProfileID
                               : kNoProfile;
    if (!m_parent.selectedProfileID) {
        m_pendingSelectionSyncWork.cancel();
        m_lastSelectedProfileID.reset();
        for (const mapview::MapAnnotationPtr &annotation : mapView->selectedAnnotations()) {
            const ProfileMapAnnotation *pin = asProfile(annotation);
            if (!pin || pin->profileID() != clicked)
                mapView->deselectAnnotation(annotation, false);
        }
        closePopover(mapView);
        return;
    }
    const qint64 selected = *m_parent.selectedProfileID;
    if (clicked != kNoProfile && clicked != selected)
        return;
    // Retries are counted in a row; any other reason to look again starts a new count.
    if (!m_inSelectionRetry)
        m_selectionRetryProfileID.reset();
    const bool selectedInMap = isSelectedInMap(mapView, selected);
    if (m_lastSelectedProfileID == selected && selectedInMap)
        return;
    if (m_lastSelectedProfileID == selected && !selectedInMap && m_pendingPopoverProfileID == selected)
        return;

    const ProfileMapAnnotationPtr annotation = profileAnnotation(selected);
    if (!annotation) {
        // Retry only while a pin for it can still arrive (an update on its way or waiting).
        if (couldShowProfile(selected))
            retrySelection(mapView, selected);
        else
            m_pendingSelectionSyncWork.cancel();
        return;
    }
    if (!mapView->view(annotation)) {
        if (mapView->clusterContaining(annotation.get())) {
            // Folded into a cluster: take it out so that it gets a view of its own.
            if (m_parent.clusterPins && !m_expandedClusterProfileIDs.contains(selected)) {
                m_expandedClusterProfileIDs.insert(selected);
                mapview::MapTransaction transaction;
                mapView->removeAnnotation(annotation);
                mapView->addAnnotation(annotation);
            }
            retrySelection(mapView, selected);
        } else if (QRectF(mapView->rect()).contains(mapView->pointForCoordinate(annotation->coordinate()))) {
            // On screen but not laid out yet, or its cluster is still being worked out: showing it on
            // its own is quicker than waiting for the index.
            if (m_parent.clusterPins && mapView->isClusteringPending() &&
                !m_expandedClusterProfileIDs.contains(selected)) {
                m_expandedClusterProfileIDs.insert(selected);
                mapview::MapTransaction transaction;
                mapView->removeAnnotation(annotation);
                mapView->addAnnotation(annotation);
            }
            retrySelection(mapView, selected);
        } else {
            // Off screen: the region change that brings it into view selects it.
            qCDebug(mapLog, "syncSelection: profileID=%lld is off screen, waiting for a region change",
                    static_cast<long long>(selected));
            m_pendingSelectionSyncWork.cancel();
        }
        return;
    }
    m_selectionRetryProfileID.reset();
    if (selectedInMap) {
        m_lastSelectedProfileID = selected;
        return;
    }
    m_pendingSelectionSyncWork.cancel();
    m_lastSelectedProfileID = selected;
    m_isApplyingProgrammaticChange = true;
    {
        mapview::MapTransaction transaction;
        mapView->selectAnnotation(annotation, false);
    }
    after(kSelectionGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
}

void TradeloomMapCoordinator::retrySelection(mapview::MapView *mapView, qint64 profileID)
{
    if (m_selectionRetryProfileID != profileID) {
        m_selectionRetryProfileID = profileID;
        m_selectionRetryCount = 0;
    }
    if (++m_selectionRetryCount > kSelectionRetryLimit) {
        qCInfo(mapLog, "syncSelection: giving up profileID=%lld after %d retries",
               static_cast<long long>(profileID), kSelectionRetryLimit);
        m_pendingSelectionSyncWork.cancel();
        return;
    }
    schedulePendingSelectionSync(mapView, kSelectionRetryDelay);
}

void TradeloomMapCoordinator::selectArrivedPin(mapview::MapView *mapView,
                                               const QList<mapview::MapAnnotationView *> &views)
{
    // A selection that found no view for its pin (off screen, index still building) completes once the
    // pin gets one.
    if (!m_parent.selectedProfileID || m_pendingRegionSelectionID || m_pendingSelectionSyncWork.isPending() ||
        isSelectedInMap(mapView, *m_parent.selectedProfileID))
        return;
    const qint64 selected = *m_parent.selectedProfileID;
    const bool arrived = std::any_of(views.cbegin(), views.cend(), [selected](mapview::MapAnnotationView *v) {
        const ProfileMapAnnotation *pin = asProfile(v->annotation());
        return pin && pin->profileID() == selected;
    });
    if (arrived)
        schedulePendingSelectionSync(mapView, 0);
}

void TradeloomMapCoordinator::schedulePendingSelectionSync(mapview::MapView *mapView, double delay)
{
    m_pendingSelectionSyncWork.cancel();
    QPointer<mapview::MapView> weakMap(mapView);
    const std::optional<qint64> remembered = m_parent.selectedProfileID;
    m_pendingSelectionSyncWork = after(delay, [this, weakMap, remembered] {
        if (!weakMap || m_parent.selectedProfileID != remembered)
            return;
        m_inSelectionRetry = true;
        syncSelection(weakMap);
        m_inSelectionRetry = false;
    });
}

void TradeloomMapCoordinator::drainPendingRegionSelection(mapview::MapView *mapView)
{
    if (!m_pendingRegionSelectionID || !m_pendingRegionSelectionReqID ||
        *m_pendingRegionSelectionReqID != m_parent.mapRegionRequestID)
        return;
    if (m_revealRequiresRenderAfter && m_lastRenderFinishedAt < *m_revealRequiresRenderAfter)
        return;
    const qint64 profileID = *m_pendingRegionSelectionID;
    m_pendingRegionSelectionID.reset();
    m_pendingRegionSelectionReqID.reset();
    m_revealRequiresRenderAfter.reset();
    qCDebug(mapLog, "regionSelection: draining pending profileID=%lld after render settle",
            static_cast<long long>(profileID));
    if (m_parent.selectedProfileID == profileID)
        syncSelection(mapView);
}

void TradeloomMapCoordinator::didSelect(mapview::MapView *mapView, mapview::MapAnnotationView *view)
{
    const mapview::MapAnnotationPtr annotation = view->annotation();
    if (const auto cluster = asCluster(annotation)) {
        qCInfo(mapLog, "didSelect: cluster count=%ld", long(cluster->memberCount()));
        if (now() < m_suppressSelectionUntil) {
            qCInfo(mapLog, "didSelect: suppressing cluster during zoom settle");
            mapView->deselectAnnotation(annotation, false);
        } else {
            zoomToCluster(cluster, mapView);
        }
        return;
    }
    const ProfileMapAnnotation *pin = asProfile(annotation);
    if (!pin)
        return;
    const TradeloomProfile profile = pin->profile();
    if (m_parent.selectedProfileID != profile.id && now() < m_suppressSelectionUntil) {
        qCInfo(mapLog, "didSelect: ignoring non-user profileID=%lld", static_cast<long long>(profile.id));
        mapView->deselectAnnotation(annotation, false);
        return;
    }
    qCInfo(mapLog, "didSelect: profileID=%lld '%s'", static_cast<long long>(profile.id),
           qUtf8Printable(profile.displayName));
    m_lastSelectedProfileID = profile.id;
    m_pendingPopoverProfileID = profile.id;
    m_isApplyingProgrammaticChange = true;
    QPointer<mapview::MapView> weakMap(mapView);
    QPointer<mapview::MapAnnotationView> weakView(view);
    m_popoverStepWork = after(kPopoverDelay, [this, weakMap, weakView, profile] {
        // Every way out that opens no popover lowers the guard this selection raised.
        const auto stillSelected = [&] {
            return weakMap && weakView && m_pendingPopoverProfileID == profile.id &&
                   isSelectedInMap(weakMap, profile.id) && weakMap->view(weakView->annotation()) == weakView;
        };
        if (!stillSelected()) {
            m_isApplyingProgrammaticChange = false;
            return;
        }
        if (m_parent.onSelectProfile)
            m_parent.onSelectProfile(profile);
        // The selection callback may have changed the map; check again before anchoring to the view.
        if (!stillSelected()) {
            m_isApplyingProgrammaticChange = false;
            return;
        }
        closePopover(weakMap);
        showPopover(profile, weakView, weakMap);
        after(kSelectionGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
    });
}

void TradeloomMapCoordinator::showPopover(const TradeloomProfile &profile,
                                          mapview::MapAnnotationView *pinView, mapview::MapView *mapView)
{
    qCInfo(mapLog, "showPopover: profileID=%lld '%s'", static_cast<long long>(profile.id),
           qUtf8Printable(profile.displayName));
    auto *popover = new mapview::MapPopover(this);
    connect(popover, &mapview::MapPopover::didClose, this, [this, popover] { popoverDidClose(popover); });

    const PopoverCardRequest request = cardRequest(profile, m_parent);
    QWidget *card = m_cardFactory ? m_cardFactory(request) : profileCard(request);
    m_popoverCard = request;
    popover->setContentWidth(kPopoverCardWidth);
    popover->setContentWidget(card);
    popover->setKeepClearAreas(m_popoverKeepClearAreas);

    if (auto *tradeloomMap = qobject_cast<TradeloomMKMapView *>(mapView)) {
        m_popoverMapView = tradeloomMap;
        tradeloomMap->setIgnoresMicroCameraChanges(true);
    } else {
        m_popoverMapView = nullptr;
    }
    popover->show(pinView, mapview::MapPopover::Edge::Bottom);
    m_popover = popover;
    QPointer<mapview::MapPopover> weakPopover(popover);
    after(0, [this, weakPopover] { resizePopoverToFit(weakPopover); });
}

void TradeloomMapCoordinator::setPopoverKeepClearAreas(std::function<QList<QRect>()> areas)
{
    m_popoverKeepClearAreas = std::move(areas);
    if (m_popover)
        m_popover->setKeepClearAreas(m_popoverKeepClearAreas);
}

PopoverCardRequest TradeloomMapCoordinator::cardRequest(const TradeloomProfile &profile,
                                                        const TradeloomMapRepresentable &value)
{
    QPointer<TradeloomMapCoordinator> self(this);
    PopoverCardRequest request;
    request.profile = profile;
    request.isAuthenticated = value.isAuthenticated;
    request.isOwnProfile = value.ownProfileIDs.contains(profile.id);
    request.friendActionRunning = value.friendActionsInFlight.contains(profile.id);
    request.onFriendAction = [self](const TradeloomProfile &cardProfile) {
        if (self && self->m_parent.onFriendAction)
            self->m_parent.onFriendAction(cardProfile);
    };
    request.onMore = [self](const TradeloomProfile &cardProfile) {
        if (!self)
            return;
        if (self->m_popoverMapView)
            self->closePopover(self->m_popoverMapView);
        else if (self->m_popover)
            self->closePopover(nullptr);
        if (self->m_parent.onMore)
            self->m_parent.onMore(cardProfile);
    };
    return request;
}

void TradeloomMapCoordinator::refreshPopoverCard(const TradeloomMapRepresentable &value)
{
    // The open card follows its profile (a friend request answered, a refresh) and the running friend
    // action, so that it never offers a stale action.
    if (!m_popover || !m_popover->isShown() || !m_popoverCard)
        return;
    const qint64 id = m_popoverCard->profile.id;
    const auto listed = std::find_if(value.profiles.cbegin(), value.profiles.cend(),
                                     [id](const TradeloomProfile &profile) { return profile.id == id; });
    if (listed == value.profiles.cend())
        return; // leaving the map; the popover closes with its pin
    const PopoverCardRequest request = cardRequest(*listed, value);
    if (request.profile == m_popoverCard->profile &&
        request.isAuthenticated == m_popoverCard->isAuthenticated &&
        request.isOwnProfile == m_popoverCard->isOwnProfile &&
        request.friendActionRunning == m_popoverCard->friendActionRunning)
        return;
    m_popoverCard = request;
    m_popover->setContentWidget(m_cardFactory ? m_cardFactory(request) : profileCard(request));
    const QSize size = m_popover->preferredContentSize();
    if (size.width() > 1 && size.height() > 1)
        m_popover->setContentSize(size);
}

void TradeloomMapCoordinator::resizePopoverToFit(QPointer<mapview::MapPopover> popover)
{
    if (!popover || !popover->isShown())
        return;
    const QSize size = popover->preferredContentSize();
    if (size.width() > 1 && size.height() > 1)
        popover->setContentSize(size);
}

void TradeloomMapCoordinator::closePopover(mapview::MapView *mapView)
{
    if (auto *tradeloomMap = qobject_cast<TradeloomMKMapView *>(mapView))
        tradeloomMap->setIgnoresMicroCameraChanges(false);
    m_popoverMapView = nullptr;
    m_popoverCard.reset();
    if (QPointer<mapview::MapPopover> popover = m_popover) {
        m_popover = nullptr;
        popover->close();
        if (popover)
            popover->deleteLater();
    }
}

void TradeloomMapCoordinator::popoverDidClose(mapview::MapPopover *popover)
{
    if (!popover || popover != m_popover)
        return;
    const QPointer<TradeloomMKMapView> mapView = m_popoverMapView ? m_popoverMapView : m_mapView;
    if (m_popoverMapView)
        m_popoverMapView->setIgnoresMicroCameraChanges(false);
    m_popoverMapView = nullptr;
    m_popover = nullptr;
    m_popoverCard.reset();
    popover->deleteLater();
    if (popover->closeReason() == mapview::MapPopover::CloseReason::Dismissed && mapView)
        dismissSelection(mapView);
}

void TradeloomMapCoordinator::dismissSelection(mapview::MapView *mapView)
{
    qCInfo(mapLog, "dismiss: profileID=%s", optionalText(m_parent.selectedProfileID).constData());
    // The screen hands the cleared selection over on its next update; until then nothing may select the
    // pin again.
    m_parent.selectedProfileID.reset();
    m_lastSelectedProfileID.reset();
    m_pendingSelectionSyncWork.cancel();
    for (const mapview::MapAnnotationPtr &annotation : mapView->selectedAnnotations()) {
        if (asProfile(annotation))
            mapView->deselectAnnotation(annotation, false);
    }
    if (m_parent.onDeselectProfile)
        m_parent.onDeselectProfile();
}

void TradeloomMapCoordinator::didDeselect(mapview::MapView *mapView, mapview::MapAnnotationView *view)
{
    const ProfileMapAnnotation *pin = asProfile(view->annotation());
    if (!pin)
        return;
    const qint64 deselected = pin->profileID();
    if (m_pendingPopoverProfileID && *m_pendingPopoverProfileID != deselected) {
        qCDebug(mapLog, "didDeselect: ignoring profileID=%lld during handoff to profileID=%lld",
                static_cast<long long>(deselected), static_cast<long long>(*m_pendingPopoverProfileID));
        return;
    }
    if (m_parent.selectedProfileID && *m_parent.selectedProfileID != deselected) {
        qCDebug(mapLog, "didDeselect: ignoring stale profileID=%lld selected=%lld",
                static_cast<long long>(deselected), static_cast<long long>(*m_parent.selectedProfileID));
        return;
    }
    m_pendingPopoverProfileID.reset();
    m_isApplyingProgrammaticChange = true;
    // A click that leaves nothing selected ends the selection (handleClick); one that selects another pin
    // hands over.
    if (const auto *tradeloomMap = qobject_cast<TradeloomMKMapView *>(mapView))
        m_deselectedByClick = m_deselectedByClick || tradeloomMap->isHandlingClick();
    QPointer<mapview::MapView> weakMap(mapView);
    after(0, [this, weakMap] {
        closePopover(weakMap);
        after(kDeselectGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
    });
}

void TradeloomMapCoordinator::handleClick(TradeloomMKMapView *mapView)
{
    const bool deselected = std::exchange(m_deselectedByClick, false);
    if (deselected && !m_pendingPopoverProfileID && m_parent.selectedProfileID)
        dismissSelection(mapView);
}

void TradeloomMapCoordinator::zoomToCluster(const std::shared_ptr<mapview::ClusterAnnotation> &cluster,
                                            mapview::MapView *mapView)
{
    QList<mapview::MapAnnotationPtr> members;
    QList<MapRules::GeoCoordinate> coordinates;
    for (const mapview::MapAnnotationPtr &member : cluster->memberAnnotations()) {
        if (asProfile(member)) {
            members.append(member);
            coordinates.append(member->coordinate());
        }
    }
    m_isApplyingProgrammaticChange = true;
    m_settleState->protectedSettleActive = true;
    m_suppressSelectionUntil = now() + durationOf(kClusterZoomSettle);
    m_suppressAnnotationViewRevealUntil = now() + durationOf(kRevealQuietInterval);
    if (mapview::MapAnnotationView *view = mapView->view(cluster))
        view->setAlpha(0);
    const mapview::CoordinateRegion target = MapRules::clusterRegion(coordinates, cluster->coordinate());
    expandClusterMembers(members, mapView);
    scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    {
        mapview::MapTransaction transaction;
        mapView->setRegion(target, false);
    }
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
    if (!m_parent.clusterPins || members.isEmpty())
        return;
    m_collapseExpandedClusterWork.cancel();
    m_expandedClusterProfileIDs.clear();
    for (const mapview::MapAnnotationPtr &member : members)
        m_expandedClusterProfileIDs.insert(asProfile(member)->profileID());
    {
        mapview::MapTransaction transaction;
        mapView->removeAnnotations(members);
        mapView->addAnnotations(members);
    }
    qCInfo(mapLog, "zoomToCluster: expanded members count=%ld", long(members.size()));
}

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
    m_collapseExpandedClusterWork.cancel();
    if (mapView->region().span.latitudeDelta < kExpandedClusterCollapseSpan)
        return;
    QPointer<mapview::MapView> weakMap(mapView);
    m_collapseExpandedClusterWork = after(kCollapseDelay, [this, weakMap] {
        if (weakMap && weakMap->region().span.latitudeDelta >= kExpandedClusterCollapseSpan)
            collapseExpandedClusterMembers(weakMap);
    });
}

void TradeloomMapCoordinator::collapseExpandedClusterMembers(mapview::MapView *mapView)
{
    if (!m_parent.clusterPins || m_expandedClusterProfileIDs.isEmpty())
        return;
    QList<mapview::MapAnnotationPtr> expanded;
    for (qint64 id : std::as_const(m_expandedClusterProfileIDs)) {
        if (const ProfileMapAnnotationPtr annotation = profileAnnotation(id);
            annotation && mapView->containsAnnotation(annotation.get()))
            expanded.append(annotation);
    }
    if (expanded.isEmpty()) {
        m_expandedClusterProfileIDs.clear();
        return;
    }
    m_settleState->protectedSettleActive = true;
    m_suppressAnnotationViewRevealUntil = now() + durationOf(kRevealQuietInterval);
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
    if (!m_pendingRegionSelectionID)
        syncSelection(mapView);
    if (!m_isApplyingProgrammaticChange)
        scheduleExpandedClusterCollapse(mapView);
    if (m_pendingDeferredProfiles)
        recheckDeferredAnnotations(mapView);
}
