/*
 * Keeps the map's pin selection in step with the selected profile id held in m_parent, and shows a
 * profile card in a popover anchored to the selected pin. syncSelection pushes the state's
 * selection into the map. While the pin has no view, it takes the pin out of its cluster or
 * retries on a timer up to kSelectionRetryLimit. didSelect, didDeselect, handleClick and a
 * dismissed popover carry the map's own changes back through the m_parent callbacks. The popover
 * opens after kPopoverDelay only if the pin is still selected, and m_isApplyingProgrammaticChange
 * is raised around programmatic changes and lowered on timers. prepareCard draws a card and pin
 * images ahead of time, and refreshPopoverCard rebuilds the open card when its inputs change.
 */
#include "map/TradeloomMapCoordinator.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <QFontMetricsF>
#include <QImage>

#include "map/ProfilePinViews.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinatorSupport.h"
#include "platform/TextTools.h"
#include "platform/map/MapTransaction.h"
#include "profile/ProfileMapPopoverView.h"

using namespace MapCoordinatorSupport;

// Selection and popover: the state's selection kept in line with the map's, and the profile card.

namespace {

// Stands for "no profile" where an optional id is awkward.
constexpr qint64 kNoProfile = std::numeric_limits<qint64>::min();

// This is the default card used when no m_cardFactory is set; the caller receives the new widget.
QWidget *profileCard(const PopoverCardRequest &request)
{
    auto *card = new knackmap::profile::ProfileMapPopoverView(request.profile, request.isAuthenticated,
                                                              request.isOwnProfile, request.onFriendAction,
                                                              request.onMore);
    card->setFriendActionRunning(request.friendActionRunning);
    return card;
}

} // namespace

// Only profile pins are compared; clusters and other selected annotations are skipped.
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
    const auto contains = [profileID](const ProfileListing &profiles) {
        return std::any_of(profiles.cbegin(), profiles.cend(),
                           [profileID](const TradeloomProfile &profile) { return profile.id == profileID; });
    };
    // Covers both the last applied listing and a deferred listing still waiting to be applied, if
    // there is one.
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
    // Everything is deselected except a just-clicked pin. kNoProfile never equals a real id here,
    // so with no click every selected annotation is deselected.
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
    // A pending click on another pin wins: the state's selection is older and is left alone for
    // now.
    if (clicked != kNoProfile && clicked != selected)
        return;
    // Retries are counted in a row; any other reason to look again starts a new count.
    if (!m_inSelectionRetry)
        m_selectionRetryProfileID.reset();
    const bool selectedInMap = isSelectedInMap(mapView, selected);
    // Already in line: nothing to do, and the retry count is left as it stands.
    if (m_lastSelectedProfileID == selected && selectedInMap)
        return;
    // The map dropped the pin while its own popover step is still pending; re-selecting now would
    // fight that step.
    if (m_lastSelectedProfileID == selected && !selectedInMap && m_pendingPopoverProfileID == selected)
        return;

    // With no annotation for the id yet, retries run only if a listing can still bring it;
    // otherwise pending retries are cancelled.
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
        // The pin is taken out of its cluster only once per id: the expanded set stops repeated
        // re-adds, while the retries go on. Joining the set also lets a later zoom out fold it
        // back.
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
            // Retries stop here; selectArrivedPin schedules a sync when the pin's view arrives.
            m_pendingSelectionSyncWork.cancel();
        }
        return;
    }
    // A view was found, so the retry count for this id ends.
    m_selectionRetryProfileID.reset();
    if (selectedInMap) {
        m_lastSelectedProfileID = selected;
        return;
    }
    m_pendingSelectionSyncWork.cancel();
    m_lastSelectedProfileID = selected;
    // The guard is raised before the programmatic select and lowered kSelectionGuardRelease later.
    m_isApplyingProgrammaticChange = true;
    {
        mapview::MapTransaction transaction;
        mapView->selectAnnotation(annotation, false);
    }
    after(kSelectionGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
}

void TradeloomMapCoordinator::retrySelection(mapview::MapView *mapView, qint64 profileID)
{
    // A new id restarts the count. For the same id, the call that pushes the count past
    // kSelectionRetryLimit gives up.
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
    // Nothing is done with no selection, with a region selection waiting (drained after the
    // reveal), with a sync already scheduled, or when the pin is already selected.
    const qint64 selected = *m_parent.selectedProfileID;
    const bool arrived = std::any_of(views.cbegin(), views.cend(), [selected](mapview::MapAnnotationView *v) {
        const ProfileMapAnnotation *pin = asProfile(v->annotation());
        return pin && pin->profileID() == selected;
    });
    // A zero delay runs the sync after this add callback returns.
    if (arrived)
        schedulePendingSelectionSync(mapView, 0);
}

void TradeloomMapCoordinator::schedulePendingSelectionSync(mapview::MapView *mapView, double delay)
{
    m_pendingSelectionSyncWork.cancel();
    QPointer<mapview::MapView> weakMap(mapView);
    // The selection is captured at scheduling time: if the state's selection changes before the
    // timer fires, the block does nothing.
    const std::optional<qint64> remembered = m_parent.selectedProfileID;
    m_pendingSelectionSyncWork = after(delay, [this, weakMap, remembered] {
        if (!weakMap || m_parent.selectedProfileID != remembered)
            return;
        // The flag tells syncSelection to keep the retry count; it is lowered again right after.
        m_inSelectionRetry = true;
        syncSelection(weakMap);
        m_inSelectionRetry = false;
    });
}

void TradeloomMapCoordinator::drainPendingRegionSelection(mapview::MapView *mapView)
{
    // A selection tied to an older region request is left in place and not drained.
    if (!m_pendingRegionSelectionID || !m_pendingRegionSelectionReqID ||
        *m_pendingRegionSelectionReqID != m_parent.mapRegionRequestID)
        return;
    // The post-region render has not finished yet; the reveal path calls this again later.
    if (m_revealRequiresRenderAfter && m_lastRenderFinishedAt < *m_revealRequiresRenderAfter)
        return;
    const qint64 profileID = *m_pendingRegionSelectionID;
    m_pendingRegionSelectionID.reset();
    m_pendingRegionSelectionReqID.reset();
    m_revealRequiresRenderAfter.reset();
    qCDebug(mapLog, "regionSelection: draining pending profileID=%lld after render settle",
            static_cast<long long>(profileID));
    // The sync runs only if the state still selects that profile.
    if (m_parent.selectedProfileID == profileID)
        syncSelection(mapView);
}

void TradeloomMapCoordinator::didSelect(mapview::MapView *mapView, mapview::MapAnnotationView *view)
{
    const mapview::MapAnnotationPtr annotation = view->annotation();
    if (const auto cluster = asCluster(annotation)) {
        qCInfo(mapLog, "didSelect: cluster count=%ld", long(cluster->memberCount()));
        // During cluster zoom settle, a cluster click is undone instead of starting another zoom.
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
    // During settle, a selection of any pin other than the state's selected one is undone.
    if (m_parent.selectedProfileID != profile.id && now() < m_suppressSelectionUntil) {
        qCInfo(mapLog, "didSelect: ignoring non-user profileID=%lld", static_cast<long long>(profile.id));
        mapView->deselectAnnotation(annotation, false);
        return;
    }
    qCInfo(mapLog, "didSelect: profileID=%lld '%s'", static_cast<long long>(profile.id),
           qUtf8Printable(TextTools::shownText(profile.displayName)));
    m_lastSelectedProfileID = profile.id;
    // The pending id makes syncSelection keep this pin and makes didDeselect ignore deselections
    // of other pins until the popover step runs.
    m_pendingPopoverProfileID = profile.id;
    m_isApplyingProgrammaticChange = true;
    QPointer<mapview::MapView> weakMap(mapView);
    QPointer<mapview::MapAnnotationView> weakView(view);
    // The check needs the map and view alive, this pin still awaited, still selected in the map,
    // and the view still the one the map holds for its annotation.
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
        // A popover still open for an earlier pin is closed before the new one is anchored.
        closePopover(weakMap);
        showPopover(profile, weakView, weakMap);
        after(kSelectionGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
    });
}

void TradeloomMapCoordinator::showPopover(const TradeloomProfile &profile,
                                          mapview::MapAnnotationView *pinView, mapview::MapView *mapView)
{
    qCInfo(mapLog, "showPopover: profileID=%lld '%s'", static_cast<long long>(profile.id),
           qUtf8Printable(TextTools::shownText(profile.displayName)));
    // The popover is parented to the coordinator. popoverDidClose ignores any popover that is no
    // longer the current one.
    auto *popover = new mapview::MapPopover(this);
    connect(popover, &mapview::MapPopover::didClose, this, [this, popover] { popoverDidClose(popover); });

    const PopoverCardRequest request = cardRequest(profile, m_parent);
    QWidget *card = m_cardFactory ? m_cardFactory(request) : profileCard(request);
    // The request is kept so refreshPopoverCard can tell whether the card's inputs changed.
    m_popoverCard = request;
    popover->setContentWidth(kPopoverCardWidth);
    popover->setContentWidget(card);
    popover->setKeepClearAreas(m_popoverKeepClearAreas);

    // Small camera changes are ignored only on the TradeloomMKMapView map while the popover is
    // open; both close paths turn this off again.
    if (auto *tradeloomMap = qobject_cast<TradeloomMKMapView *>(mapView)) {
        m_popoverMapView = tradeloomMap;
        tradeloomMap->setIgnoresMicroCameraChanges(true);
    } else {
        m_popoverMapView = nullptr;
    }
    popover->show(pinView, mapview::MapPopover::Edge::Bottom);
    m_popover = popover;
    QPointer<mapview::MapPopover> weakPopover(popover);
    // The fitted size is applied on a later event-loop turn, and skipped if the popover has gone
    // or closed by then.
    after(0, [this, weakPopover] { resizePopoverToFit(weakPopover); });
}

void TradeloomMapCoordinator::setPopoverKeepClearAreas(std::function<QList<QRect>()> areas)
{
    // Stored for later popovers and applied at once to an open one.
    m_popoverKeepClearAreas = std::move(areas);
    if (m_popover)
        m_popover->setKeepClearAreas(m_popoverKeepClearAreas);
}

void TradeloomMapCoordinator::prepareCard(qreal devicePixelRatio)
{
    // The first card and the first named pins load fonts, glyphs and styles that every later one shares:
    // a card made and drawn once while the map is at rest spares the member's first click that wait.
    if (m_cardFactory || m_lastProfiles.isEmpty())
        return;
    TradeloomProfile profile = m_lastProfiles.at(0);
    // The copy of the first profile goes without its avatar, so drawing it starts no fetch.
    profile.avatarURL.reset(); // nothing to fetch
    std::unique_ptr<QWidget> card(profileCard(cardRequest(profile, m_parent)));
    card->setAttribute(Qt::WA_DontShowOnScreen);
    // When heightForWidth gives no height (Qt returns -1 by default), the size hint's height is
    // used instead.
    const int height = card->heightForWidth(kPopoverCardWidth);
    card->resize(kPopoverCardWidth, height > 0 ? height : card->sizeHint().height());
    // The card is drawn into a throwaway image and then destroyed with the unique_ptr.
    QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card->render(&image);
    // The result is discarded; only the measuring work is wanted.
    QFontMetricsF(ProfileMarkerAnnotationView::nameFont()).horizontalAdvance(profile.displayName);
    // The pins: the colours of the first members (the editor offers twelve).
    constexpr qsizetype kMembersLooked = 512;
    constexpr qsizetype kMostColours = 12;
    QStringList colours;
    for (qsizetype i = 0;
         i < std::min(m_lastProfiles.size(), kMembersLooked) && colours.size() < kMostColours; ++i) {
        if (const QString &colour = m_lastProfiles.at(i).pinColorHex; !colours.contains(colour))
            colours.append(colour);
    }
    QList<QColor> tints;
    for (const QString &colour : std::as_const(colours)) {
        // Different strings can give the same tint, so tints are deduplicated again.
        if (const QColor tint = pinTintColor(colour); !tints.contains(tint))
            tints.append(tint);
    }
    ProfileMarkerAnnotationView::drawAhead(tints, devicePixelRatio);
}

PopoverCardRequest TradeloomMapCoordinator::cardRequest(const TradeloomProfile &profile,
                                                        const TradeloomMapRepresentable &value)
{
    // The card callbacks hold a QPointer, so they do nothing once the coordinator is gone.
    QPointer<TradeloomMapCoordinator> self(this);
    PopoverCardRequest request;
    request.profile = profile;
    request.isAuthenticated = value.isAuthenticated;
    // Ownership and the running friend action are read from the value passed in, not from
    // m_parent, so refreshPopoverCard can compare against a new value.
    request.isOwnProfile = value.ownProfileIDs.contains(profile.id);
    request.friendActionRunning = value.friendActionsInFlight.contains(profile.id);
    request.onFriendAction = [self](const TradeloomProfile &cardProfile) {
        if (self && self->m_parent.onFriendAction)
            self->m_parent.onFriendAction(cardProfile);
    };
    request.onMore = [self](const TradeloomProfile &cardProfile) {
        if (!self)
            return;
        // The popover is closed through the map it was opened on when that was the
        // TradeloomMKMapView; otherwise it is closed with a null map, which skips the camera flag.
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
    // The card's profile is looked up in the new listing.
    const qint64 id = m_popoverCard->profile.id;
    const auto listed = std::find_if(value.profiles.cbegin(), value.profiles.cend(),
                                     [id](const TradeloomProfile &profile) { return profile.id == id; });
    if (listed == value.profiles.cend())
        return; // leaving the map; the popover closes with its pin
    const PopoverCardRequest request = cardRequest(*listed, value);
    // The card is rebuilt only when one of these fields changes.
    if (request.profile == m_popoverCard->profile &&
        request.isAuthenticated == m_popoverCard->isAuthenticated &&
        request.isOwnProfile == m_popoverCard->isOwnProfile &&
        request.friendActionRunning == m_popoverCard->friendActionRunning)
        return;
    m_popoverCard = request;
    m_popover->setContentWidget(m_cardFactory ? m_cardFactory(request) : profileCard(request));
    const QSize size = m_popover->preferredContentSize();
    // Sizes of 1 or less in either dimension are ignored.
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
    // For a null or other kind of map, the cast yields null and no camera flag is touched.
    if (auto *tradeloomMap = qobject_cast<TradeloomMKMapView *>(mapView))
        tradeloomMap->setIgnoresMicroCameraChanges(false);
    m_popoverMapView = nullptr;
    m_popoverCard.reset();
    if (QPointer<mapview::MapPopover> popover = m_popover) {
        // m_popover is cleared before close(), so a didClose raised by it fails the
        // current-popover check in popoverDidClose. The QPointer is re-checked in case close()
        // deleted it.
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
    // The map is captured before m_popoverMapView is cleared. m_mapView is used when the popover
    // was opened on another kind of map.
    const QPointer<TradeloomMKMapView> mapView = m_popoverMapView ? m_popoverMapView : m_mapView;
    if (m_popoverMapView)
        m_popoverMapView->setIgnoresMicroCameraChanges(false);
    m_popoverMapView = nullptr;
    m_popover = nullptr;
    m_popoverCard.reset();
    popover->deleteLater();
    // Only a Dismissed close ends the selection; other close reasons leave it as it is.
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
    // Only profile pins are deselected; a selected cluster is left alone.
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
    // Deselecting the old pin is part of moving to the pin whose popover is pending.
    if (m_pendingPopoverProfileID && *m_pendingPopoverProfileID != deselected) {
        qCDebug(mapLog, "didDeselect: ignoring profileID=%lld during handoff to profileID=%lld",
                static_cast<long long>(deselected), static_cast<long long>(*m_pendingPopoverProfileID));
        return;
    }
    // A deselection of a pin the state no longer selects is stale.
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
    // The popover is closed on the next turn, and the guard is lowered kDeselectGuardRelease after
    // that.
    after(0, [this, weakMap] {
        closePopover(weakMap);
        after(kDeselectGuardRelease, [this] { m_isApplyingProgrammaticChange = false; });
    });
}

void TradeloomMapCoordinator::handleClick(TradeloomMKMapView *mapView)
{
    // The flag is read and cleared at once. A dismiss happens only when a click deselected a pin,
    // no other pin awaits its popover, and the state still holds a selection.
    const bool deselected = std::exchange(m_deselectedByClick, false);
    if (deselected && !m_pendingPopoverProfileID && m_parent.selectedProfileID)
        dismissSelection(mapView);
}
