#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include "map/MapSettleState.h"
#include "map/ProfileMapAnnotation.h"
#include "map/TradeloomMapRepresentable.h"
#include "platform/map/MapPopover.h"
#include "platform/map/MapViewDelegate.h"
#include "platform/map/Scheduler.h"

class TradeloomMKMapView;
class ProfileMarkerAnnotationView;

// What the popover's profile card is built from.
struct PopoverCardRequest
{
    TradeloomProfile profile;
    bool isAuthenticated = false;
    bool isOwnProfile = false;
    // The member's friend action on this profile is waiting for the server.
    bool friendActionRunning = false;
    std::function<void(const TradeloomProfile &)> onFriendAction;
    std::function<void(const TradeloomProfile &)> onMore;
};
using PopoverCardFactory = std::function<QWidget *(const PopoverCardRequest &)>;

// Keeps the long-lived map widget in line with the screen's state: options, region requests behind
// hidden pins, the profile annotations (diffed by profile id, rebuilt when the clustering mode changes,
// held back while a very wide area renders), the reveal of the pins once the map has settled, the
// selection, cluster zoom and expansion, and the profile popover. Every deferred step runs through the
// map's scheduler and does nothing once the coordinator or the map has gone.
class TradeloomMapCoordinator : public QObject, public mapview::MapViewDelegate
{
    Q_OBJECT
public:
    using TimePoint = mapview::Clock::TimePoint;

    static inline const QString kPinReuseIdentifier = QStringLiteral("tradeloom.profile");
    static inline const QString kClusterReuseIdentifier = QStringLiteral("tradeloom.profile.cluster");
    static inline const QString kClusteringIdentifier = QStringLiteral("tradeloom.profile.clustered");
    static constexpr float kClusteredPinPriority = 250;
    static constexpr float kUnclusteredPinPriority = 1000;

    static constexpr double kRevealQuietInterval = 0.22;
    static constexpr double kSafetyRevealDelay = 1.5;
    static constexpr double kRegionReportSuppression = 0.5;
    static constexpr double kAnnotationGuardRelease = 0.35;
    static constexpr double kRegionGuardRelease = 0.1;
    static constexpr double kExpandedClusterCollapseSpan = 0.35;
    static constexpr double kCollapseDelay = 0.18;
    static constexpr double kSelectionRetryDelay = 0.08;
    // About two seconds of retries, longer than any settle or deferred update takes.
    static constexpr int kSelectionRetryLimit = 25;
    static constexpr double kSelectionGuardRelease = 0.3;
    static constexpr double kPopoverDelay = 0.05;
    static constexpr double kClusterZoomSettle = 0.9;
    static constexpr double kDeselectGuardRelease = 0.15;
    static constexpr double kFlushSelectionSyncDelay = 0.12;
    static constexpr int kPopoverCardWidth = 360;
    // How long after the first pins the first card is made and drawn once, off screen.
    static constexpr double kCardPreparationDelay = 1.0;

    explicit TradeloomMapCoordinator(const TradeloomMapRepresentable &parent,
                                     mapview::Scheduler *scheduler = mapview::Scheduler::system(),
                                     QObject *qparent = nullptr);
    ~TradeloomMapCoordinator() override;

    // Creates the map widget once, at the requested region, without annotations.
    TradeloomMKMapView *makeMapView(QWidget *parentWidget = nullptr);
    // Hands over the screen's latest state.
    void update(TradeloomMKMapView *mapView, const TradeloomMapRepresentable &value);

    void setPopoverCardFactory(PopoverCardFactory factory) { m_cardFactory = std::move(factory); }
    // Areas of the window the card stays off where it can (MapPopover::setKeepClearAreas).
    void setPopoverKeepClearAreas(std::function<QList<QRect>()> areas);

    // MapViewDelegate
    mapview::MapAnnotationView *viewFor(mapview::MapView *mapView,
                                        const mapview::MapAnnotationPtr &annotation) override;
    std::optional<QString> clusteringIdentifierFor(mapview::MapView *mapView,
                                                   const mapview::MapAnnotationPtr &annotation) override;
    void didAdd(mapview::MapView *mapView, const QList<mapview::MapAnnotationView *> &views) override;
    void didSelect(mapview::MapView *mapView, mapview::MapAnnotationView *view) override;
    void didDeselect(mapview::MapView *mapView, mapview::MapAnnotationView *view) override;
    void regionDidChange(mapview::MapView *mapView, bool animated) override;
    void didFinishRenderingMap(mapview::MapView *mapView, bool fullyRendered) override;

    void apply(TradeloomMKMapView *mapView, const TradeloomMapRepresentable &value);
    void handleUserRegionInteraction(TradeloomMKMapView *mapView);
    // After each click on the map: a click that only deselected a pin ends the selection.
    void handleClick(TradeloomMKMapView *mapView);
    void syncSelection(mapview::MapView *mapView);
    void closePopover(mapview::MapView *mapView);

    // Read-only view of the bookkeeping, for the screen and for tests.
    const TradeloomMapRepresentable &parent() const { return m_parent; }
    const ProfileListing &lastProfiles() const { return m_lastProfiles; }
    std::optional<bool> lastClusterPins() const { return m_lastClusterPins; }
    std::optional<quint64> lastAppliedRequestID() const { return m_lastAppliedRequestID; }
    const std::optional<ProfileListing> &pendingDeferredProfiles() const { return m_pendingDeferredProfiles; }
    bool pendingDeferredForceRebuild() const { return m_pendingDeferredForceRebuild; }
    bool isWaitingForDeferredRender() const { return m_isWaitingForDeferredRender; }
    bool isRevealPending() const { return m_revealAnnotationViewsWork.isPending(); }
    bool isSelectionRetryPending() const { return m_pendingSelectionSyncWork.isPending(); }
    bool isCollapsePending() const { return m_collapseExpandedClusterWork.isPending(); }
    bool isApplyingProgrammaticChange() const { return m_isApplyingProgrammaticChange; }
    const QSet<qint64> &expandedClusterProfileIDs() const { return m_expandedClusterProfileIDs; }
    std::optional<qint64> pendingRegionSelectionID() const { return m_pendingRegionSelectionID; }
    std::optional<qint64> lastSelectedProfileID() const { return m_lastSelectedProfileID; }
    std::optional<mapview::CoordinateRegion> lastReportedRegion() const { return m_lastReportedRegion; }
    mapview::MapPopover *popover() const { return m_popover; }
    // The flags its map view and pin views share; the coordinator raises and lowers the protected settle.
    const MapSettleState &settleState() const { return *m_settleState; }
    // The last reveal: its reason and what it counted.
    struct RevealReport
    {
        QString reason;
        bool clustered = false;
        int clusters = 0;
        int isolatedPins = 0;
        int hiddenMemberPins = 0;
        int pinViews = 0;
    };
    const RevealReport &lastReveal() const { return m_lastReveal; }
    // A long profile list is being put on the map, slice by slice.
    bool isUpdatingAnnotations() const { return m_annotationJob.has_value(); }
    // GUI-thread time one slice of that work may take before it yields to the event loop.
    void setAnnotationSliceBudget(int milliseconds) { m_annotationSliceBudgetMs = milliseconds; }
    int revealCount() const { return m_revealCount; }

Q_SIGNALS:
    // A waiting wide-span update was performed ("rendered" or "timeout").
    void deferredAnnotationsFlushed(const QString &reason);

private:
    TimePoint now() const { return m_scheduler->now(); }
    mapview::ScheduledTask after(double seconds, std::function<void()> step);
    static double secondsBetween(TimePoint from, TimePoint to);
    static TimePoint::duration durationOf(double seconds);

    void applyDeferredRegion(TradeloomMKMapView *mapView, const TradeloomMapRepresentable &value,
                             bool needsAnnotations, bool rebuild, bool isNewRequest);
    void applyAnnotationUpdate(mapview::MapView *mapView, const ProfileListing &profiles, bool rebuild,
                               bool armReveal);
    void updateAnnotations(mapview::MapView *mapView, const ProfileListing &profiles, bool rebuild);
    void runAnnotationSlice();
    void scheduleAnnotationSlice();
    template <class Doomed>
    static void releaseOffThread(std::shared_ptr<Doomed> doomed);
    void hideAnnotationViews(mapview::MapView *mapView);
    void recheckDeferredAnnotations(mapview::MapView *mapView);
    void flushDeferredAnnotations(mapview::MapView *mapView, const QString &reason);

    void styleMarkerView(ProfileMarkerAnnotationView *view, const TradeloomProfile &profile);
    // A pin clusters unless clustering is off or its cluster was expanded.
    bool pinClusters(qint64 profileID) const
    {
        return m_parent.clusterPins && !m_expandedClusterProfileIDs.contains(profileID);
    }
    void scheduleAnnotationReveal(mapview::MapView *mapView, double delay);
    void rearmAnnotationReveal(QPointer<mapview::MapView> mapView);
    void safetyReveal(mapview::MapView *mapView, quint64 requestID);
    void revealAnnotationViews(mapview::MapView *mapView, const QString &reason);
    RevealReport setRevealAlphas(mapview::MapView *mapView);
    void cancelProgrammaticMapGuard(const QString &reason);

    void schedulePendingSelectionSync(mapview::MapView *mapView, double delay);
    void retrySelection(mapview::MapView *mapView, qint64 profileID);
    void selectArrivedPin(mapview::MapView *mapView, const QList<mapview::MapAnnotationView *> &views);
    void drainPendingRegionSelection(mapview::MapView *mapView);
    bool couldShowProfile(qint64 profileID) const;
    ProfileMapAnnotationPtr profileAnnotation(qint64 profileID) const;
    bool isSelectedInMap(mapview::MapView *mapView, qint64 profileID) const;
    void showPopover(const TradeloomProfile &profile, mapview::MapAnnotationView *pinView,
                     mapview::MapView *mapView);
    void resizePopoverToFit(QPointer<mapview::MapPopover> popover);
    PopoverCardRequest cardRequest(const TradeloomProfile &profile, const TradeloomMapRepresentable &value);
    void prepareCard(qreal devicePixelRatio);
    void refreshPopoverCard(const TradeloomMapRepresentable &value);
    void popoverDidClose(mapview::MapPopover *popover);
    void dismissSelection(mapview::MapView *mapView);
    void zoomToCluster(const std::shared_ptr<mapview::ClusterAnnotation> &cluster, mapview::MapView *mapView);
    void expandClusterMembers(const QList<mapview::MapAnnotationPtr> &members, mapview::MapView *mapView);
    void revealAfterClusterZoom(mapview::MapView *mapView);
    void scheduleExpandedClusterCollapse(mapview::MapView *mapView);
    void collapseExpandedClusterMembers(mapview::MapView *mapView);

    mapview::Scheduler *m_scheduler;
    MapSettleStatePtr m_settleState = std::make_shared<MapSettleState>();
    PopoverCardFactory m_cardFactory;
    std::function<QList<QRect>()> m_popoverKeepClearAreas;
    QPointer<TradeloomMKMapView> m_mapView;

    TradeloomMapRepresentable m_parent;
    ProfileListing m_lastProfiles;
    std::optional<bool> m_lastClusterPins;
    std::optional<quint64> m_lastAppliedRequestID;
    std::optional<qint64> m_lastSelectedProfileID;
    int m_lastRegionCaptureNonce = 0;
    QPointer<mapview::MapPopover> m_popover;
    QPointer<TradeloomMKMapView> m_popoverMapView;
    std::optional<qint64> m_pendingPopoverProfileID;
    // The step from a pin's selection to its popover; while it is pending the selection is the member's
    // and the screen has not heard of it yet.
    mapview::ScheduledTask m_popoverStepWork;
    // What the open card shows.
    std::optional<PopoverCardRequest> m_popoverCard;
    bool m_deselectedByClick = false;
    TimePoint m_suppressRegionReportsUntil = mapview::Clock::distantPast();
    TimePoint m_suppressAnnotationViewRevealUntil = mapview::Clock::distantPast();
    mapview::ScheduledTask m_revealAnnotationViewsWork;
    TimePoint m_lastRenderFinishedAt = mapview::Clock::distantPast();
    TimePoint m_lastAnnotationAddAt = mapview::Clock::distantPast();
    std::optional<TimePoint> m_revealRequiresRenderAfter;
    QSet<qint64> m_expandedClusterProfileIDs;
    mapview::ScheduledTask m_collapseExpandedClusterWork;
    mapview::ScheduledTask m_pendingSelectionSyncWork;
    std::optional<qint64> m_selectionRetryProfileID;
    int m_selectionRetryCount = 0;
    bool m_inSelectionRetry = false;
    std::optional<qint64> m_pendingRegionSelectionID;
    std::optional<quint64> m_pendingRegionSelectionReqID;
    bool m_isApplyingProgrammaticChange = false;
    TimePoint m_lastUserRegionInteractionAt = mapview::Clock::distantPast();
    TimePoint m_suppressSelectionUntil = mapview::Clock::distantPast();
    std::optional<mapview::CoordinateRegion> m_lastReportedRegion;
    // Where the last region request of the state put the map; settling there is not reported back.
    std::optional<mapview::CoordinateRegion> m_requestedRegionShown;
    std::optional<ProfileListing> m_pendingDeferredProfiles;
    bool m_pendingDeferredForceRebuild = false;
    std::optional<TimePoint> m_pendingDeferredStartedAt;
    bool m_isWaitingForDeferredRender = false;
    mapview::ScheduledTask m_deferSettleWork;

    // A callback run from inside apply may hand over a newer state; it is applied right after.
    bool m_inApply = false;
    bool m_cardPrepared = false;
    std::optional<std::pair<QPointer<TradeloomMKMapView>, TradeloomMapRepresentable>> m_reentrantApply;

    // The profile annotations on the map, by profile id (a million of them: nothing else per entry).
    QHash<qint64, ProfileMapAnnotationPtr> m_annotationIndex;

    // The annotation update under way when a list is too long for one turn.
    struct AnnotationJob
    {
        QPointer<mapview::MapView> map;
        ProfileListing profiles;
        bool rebuild = false;
        // The positions in the list's base that the walk has reached. A pin was kept by this walk when it
        // shares the base at a reached position: an earlier walk over the same base left it at a position
        // that holds its own profile, so reaching that position means reaching the pin.
        std::vector<bool> reached;
        qsizetype next = 0;    // the next profile to take over
        qsizetype current = 0; // annotations of the index that the list has reached
        // Annotations that leave the map before any is added: the index a rebuild retired, then a list.
        std::shared_ptr<QHash<qint64, ProfileMapAnnotationPtr>> retired;
        QHash<qint64, ProfileMapAnnotationPtr>::const_iterator retiredAt;
        QList<mapview::MapAnnotationPtr> toRemove;
        qsizetype removed = 0;
        // Once the list is walked, the index is swept for pins the walk did not reach, a part per turn:
        // a million pins take longer than a turn may. Nothing else changes the index meanwhile.
        std::optional<QHash<qint64, ProfileMapAnnotationPtr>::iterator> sweptTo;
        // The last slice's new pins, held back until the sweep's removals are done.
        QList<mapview::MapAnnotationPtr> toAddAfterSweep;
        // The lists the pins shared before they moved to this one, let go of off the GUI thread at the end.
        QList<ProfileList> leftLists;
    };
    std::optional<AnnotationJob> m_annotationJob;
    mapview::ScheduledTask m_annotationJobTask;
    int m_annotationSliceBudgetMs = 8;

    RevealReport m_lastReveal;
    int m_revealCount = 0;
};
