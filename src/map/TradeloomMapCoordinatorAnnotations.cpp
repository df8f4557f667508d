#include "map/TradeloomMapCoordinator.h"

#include <algorithm>
#include <utility>

#include <QHash>

#include "map/MapRules.h"
#include "map/ProfilePinViews.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinatorSupport.h"
#include "platform/Concurrency.h"
#include "platform/map/MapModel.h"
#include "platform/map/MapTransaction.h"
#include "state/ProfileListIndex.h"

using namespace MapCoordinatorSupport;

// Annotation sync: the profile pins diffed by profile id onto the map, in slices, held back while a
// wide area renders; and the views the map asks for.

void TradeloomMapCoordinator::applyAnnotationUpdate(mapview::MapView *mapView, const ProfileListing &profiles,
                                                    bool rebuild, bool armReveal)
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

void TradeloomMapCoordinator::updateAnnotations(mapview::MapView *mapView, const ProfileListing &profiles,
                                                bool rebuild)
{
    // The coordinator is the only one that adds profile annotations, so it keeps them indexed by profile
    // id instead of collecting them from the map on every update; one pin per id. A long list is taken
    // over in slices, one per turn of the event loop; a newer list replaces the rest of an older one (the
    // removals the older one decided on still happen).
    AnnotationJob job;
    job.map = mapView;
    job.profiles = profiles;
    job.rebuild = rebuild;
    job.reached.assign(size_t(profiles.base().size()), false);
    // Pins the index already holds reach the map now: a new walk takes them as known.
    if (m_annotationJob && m_annotationJob->map && !m_annotationJob->toAddAfterSweep.isEmpty())
        m_annotationJob->map->addAnnotations(m_annotationJob->toAddAfterSweep);
    if (m_annotationJob && m_annotationJob->map == mapView) {
        // Removals already decided still happen first.
        job.retired = m_annotationJob->retired;
        job.retiredAt = m_annotationJob->retiredAt;
        job.toRemove = m_annotationJob->toRemove.mid(m_annotationJob->removed);
        job.leftLists = std::move(m_annotationJob->leftLists);
    }
    m_annotationJob.reset();
    m_annotationJobTask.cancel();
    if (job.rebuild) {
        // The whole index retires at once and leaves the map slice by slice.
        if (job.retired) {
            for (auto it = job.retiredAt; it != job.retired->cend(); ++it)
                job.toRemove.append(*it);
            releaseOffThread(std::move(job.retired));
        }
        job.retired = std::make_shared<QHash<qint64, ProfileMapAnnotationPtr>>(std::move(m_annotationIndex));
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
    const mapview::StepBudget budget(*m_scheduler, std::chrono::milliseconds(m_annotationSliceBudgetMs));
    const auto overBudget = [&budget] { return budget.isSpent(); };
    // No transaction of its own: the map lays the slice out on a turn of its own.

    // 1. Annotations to remove before any is added: those of a rebuild, and those a replaced update
    // had decided to remove.
    const auto removePending = [&] {
        constexpr qsizetype kChunk = 512;
        while (job.retired && job.retiredAt != job.retired->cend()) {
            QList<mapview::MapAnnotationPtr> chunk;
            chunk.reserve(kChunk);
            for (; chunk.size() < kChunk && job.retiredAt != job.retired->cend(); ++job.retiredAt)
                chunk.append(*job.retiredAt);
            mapView->removeAnnotations(chunk);
            if (job.retiredAt != job.retired->cend() && overBudget())
                return false;
        }
        while (job.removed < job.toRemove.size()) {
            const qsizetype count = std::min(kChunk, job.toRemove.size() - job.removed);
            const QList<mapview::MapAnnotationPtr> chunk = job.toRemove.mid(job.removed, count);
            mapView->removeAnnotations(chunk);
            // The map's index may hold a few removed pins until it is built again: each keeps a copy of its
            // profile instead of the whole list.
            // (The list it leaves goes with those the walk's pins leave, off the GUI thread.)
            if (job.toRemove.size() <= mapview::kMaximumWithdrawnInputs) {
                for (const mapview::MapAnnotationPtr &removed : chunk) {
                    auto *pin = dynamic_cast<ProfileMapAnnotation *>(removed.get());
                    if (!pin)
                        continue;
                    ProfileList left = pin->setProfile(ProfileList{pin->profile()}, 0);
                    const auto same = [&left](const ProfileList &kept) { return kept.isSameList(left); };
                    if (std::none_of(job.leftLists.cbegin(), job.leftLists.cend(), same))
                        job.leftLists.append(std::move(left));
                }
            }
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
    const auto keptByWalk = [&job](const ProfileMapAnnotation *pin) {
        return pin->sharesList(job.profiles.base()) && job.reached[size_t(pin->listPosition())];
    };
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
        const qsizetype position = job.next++;
        const TradeloomProfile &profile = job.profiles.at(position);
        const qsizetype basePosition = job.profiles.positionAt(position);
        const auto found = m_annotationIndex.find(profile.id);
        if (found == m_annotationIndex.end()) {
            auto annotation = std::make_shared<ProfileMapAnnotation>(job.profiles.base(), basePosition);
            m_annotationIndex.insert(profile.id, annotation);
            job.reached[size_t(basePosition)] = true;
            toAdd.append(std::move(annotation));
            ++job.current;
            continue;
        }
        // A second profile with the same id updates its pin: one pin per id, showing the last of them,
        // whether the list rebuilds the pins or updates them.
        ProfileMapAnnotation *annotation = found->get();
        if (!keptByWalk(annotation))
            ++job.current;
        // A profile the new list shares with the pin's is the very same one.
        const bool unchanged = &annotation->profile() == &profile || annotation->profile() == profile;
        // Every pin moves to the new list, so that none keeps the old one alive.
        ProfileList left = annotation->setProfile(job.profiles.base(), basePosition);
        job.reached[size_t(basePosition)] = true;
        const auto same = [&left](const ProfileList &kept) { return kept.isSameList(left); };
        if (!left.isSameList(job.profiles.base()) &&
            std::none_of(job.leftLists.cbegin(), job.leftLists.cend(), same))
            job.leftLists.append(std::move(left));
        if (unchanged)
            continue; // an equal profile has the same coordinate and title
        const mapview::Coordinate shown = ProfileMapAnnotation::displayedCoordinate(profile);
        const mapview::Coordinate current = annotation->coordinate();
        if (shown.latitude != current.latitude || shown.longitude != current.longitude)
            annotation->setCoordinate(shown);
        // The title is the profile's: setProfile told the map of a new name.
        if (auto *view = qobject_cast<ProfileMarkerAnnotationView *>(mapView->view(annotation)))
            styleMarkerView(view, profile);
    }
    const bool walked = job.next >= job.profiles.size();

    // 3. Once the whole list is known: the pins of profiles no longer in it go, before the new ones come.
    // The sweep looks at every pin, so it stops at the budget like the walk.
    bool removed = true;
    if (walked && !job.rebuild && (job.sweptTo || job.current < m_annotationIndex.size())) {
        if (!job.sweptTo)
            job.sweptTo = m_annotationIndex.begin();
        auto &entry = *job.sweptTo;
        for (qsizetype looked = 0; entry != m_annotationIndex.end(); ++looked) {
            if (looked % 4096 == 0 && looked > 0 && overBudget())
                break;
            if (keptByWalk(entry->get())) {
                ++entry;
            } else {
                job.toRemove.append(*entry);
                entry = m_annotationIndex.erase(entry);
            }
        }
        if (entry != m_annotationIndex.end()) {
            job.toAddAfterSweep.append(toAdd);
            scheduleAnnotationSlice();
            return;
        }
        job.sweptTo.reset();
        job.current = m_annotationIndex.size();
        toAdd = std::exchange(job.toAddAfterSweep, {}) + toAdd;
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
    // Taking a long list apart touches every profile: a worker does it when the pins held the last copy.
    for (ProfileList &left : job.leftLists)
        ProfileListIndex::release(left);
    m_annotationJob.reset();
}

template <class Doomed>
void TradeloomMapCoordinator::releaseOffThread(std::shared_ptr<Doomed> doomed)
{
    // Letting go of the last references to many thousand annotations takes long: a worker does it.
    if (doomed && doomed->size() >= 4096)
        Concurrency::releaseOnWorker(std::move(doomed));
}

void TradeloomMapCoordinator::scheduleAnnotationSlice()
{
    m_annotationJobTask = m_scheduler->post([this] { runAnnotationSlice(); }, this);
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
    const ProfileListing profiles = std::move(*m_pendingDeferredProfiles);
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

ProfileMapAnnotationPtr TradeloomMapCoordinator::profileAnnotation(qint64 profileID) const
{
    // The index holds exactly the profile pins on the map: no walk over every annotation.
    return m_annotationIndex.value(profileID);
}
