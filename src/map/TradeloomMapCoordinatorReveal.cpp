/*
 * Hides annotation views while the map settles and shows them again once no render has finished
 * and no view has been added for kRevealQuietInterval. didAdd hides views that arrive inside the
 * suppress window or while a reveal is pending, and pushes the reveal back.
 * scheduleAnnotationReveal arms a single timer, and rearmAnnotationReveal keeps re-arming it until
 * the map has been quiet and, when required, has finished a render after a given time.
 * revealAnnotationViews sets the alphas through setRevealAlphas, resets the guards, stores the
 * report and then drains a pending region selection. safetyReveal forces that reveal for the
 * current request when the awaited render never comes.
 */
#include "map/TradeloomMapCoordinator.h"

#include <algorithm>
#include <utility>

#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinatorSupport.h"
#include "platform/map/MapTransaction.h"

using namespace MapCoordinatorSupport;

// The reveal: pins hidden while the map settles and shown again once it is quiet.

void TradeloomMapCoordinator::hideAnnotationViews(mapview::MapView *mapView)
{
    // Only annotations on screen have views: those are all there is to hide.
    mapview::MapTransaction transaction;
    // Views are only made transparent, not removed, so the reveal can show them again by alpha
    // alone.
    for (mapview::MapAnnotationView *view : mapView->annotationViews())
        view->setAlpha(0);
}

void TradeloomMapCoordinator::didAdd(mapview::MapView *mapView,
                                     const QList<mapview::MapAnnotationView *> &views)
{
    // The kind and frame strings are built only when debug logging is on.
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
    // This time feeds the quiet check in rearmAnnotationReveal, together with the last render end.
    m_lastAnnotationAddAt = now();
    // Say a view arrives 0.1s into the window: it is hidden, and both the window and the reveal
    // timer move to kRevealQuietInterval from now, so a stream of adds keeps the pins hidden until
    // it stops.
    if (now() < m_suppressAnnotationViewRevealUntil || m_revealAnnotationViewsWork.isPending()) {
        m_suppressAnnotationViewRevealUntil = now() + durationOf(kRevealQuietInterval);
        for (mapview::MapAnnotationView *view : views)
            view->setAlpha(0);
        scheduleAnnotationReveal(mapView, kRevealQuietInterval);
    }
    // This runs for every add, hidden or not, so a pending selection can complete on its pin's new
    // view.
    selectArrivedPin(mapView, views);
}

void TradeloomMapCoordinator::scheduleAnnotationReveal(mapview::MapView *mapView, double delay)
{
    // There is only one reveal timer: scheduling again replaces the earlier one.
    m_revealAnnotationViewsWork.cancel();
    QPointer<mapview::MapView> weakMap(mapView);
    m_revealAnnotationViewsWork = after(delay, [this, weakMap] { rearmAnnotationReveal(weakMap); });
}

void TradeloomMapCoordinator::rearmAnnotationReveal(QPointer<mapview::MapView> mapView)
{
    if (!mapView)
        return;
    // distantPast means neither a render nor an add has been seen, so no quiet time is waited for.
    const TimePoint latest = std::max(m_lastRenderFinishedAt, m_lastAnnotationAddAt);
    if (latest != mapview::Clock::distantPast()) {
        // Say the interval is 0.3s and the last event was 0.1s ago: quiet is 0.1 and the timer is
        // re-armed for the remaining 0.2s.
        const double quiet = secondsBetween(latest, now());
        if (quiet < kRevealQuietInterval) {
            const double remaining = kRevealQuietInterval - quiet;
            qCDebug(mapLog, "revealRearm: quiet for %fs, waiting %fs more", quiet, remaining);
            // The handle is reassigned from inside the timer that is firing, so isPending stays
            // true for didAdd and safetyReveal.
            m_revealAnnotationViewsWork =
                after(remaining, [this, mapView] { rearmAnnotationReveal(mapView); });
            return;
        }
    }
    // After a region change, a render finishing after the stored time is awaited. The check
    // repeats every interval with no count limit, and safetyReveal is what breaks the wait.
    if (m_revealRequiresRenderAfter && m_lastRenderFinishedAt < *m_revealRequiresRenderAfter) {
        qCDebug(mapLog, "revealRearm: awaiting post-region render, waiting %fs more", kRevealQuietInterval);
        m_revealAnnotationViewsWork =
            after(kRevealQuietInterval, [this, mapView] { rearmAnnotationReveal(mapView); });
        return;
    }
    // The requirement is cleared so later reveals and drainPendingRegionSelection are not held by
    // it.
    m_revealRequiresRenderAfter.reset();
    revealAnnotationViews(mapView, QStringLiteral("settle-quiet"));
}

void TradeloomMapCoordinator::safetyReveal(mapview::MapView *mapView, quint64 requestID)
{
    // A safety timer from an earlier region request does nothing once a newer request has been
    // applied.
    if (m_lastAppliedRequestID != requestID)
        return;
    // With no protected settle and no pending reveal, the views are already shown.
    if (!m_settleState->protectedSettleActive && !m_revealAnnotationViewsWork.isPending())
        return;
    qCDebug(mapLog, "regionSelection: safety reveal (no post-region render) profileID=%s",
            optionalText(m_pendingRegionSelectionID).constData());
    // The render requirement is dropped so that drainPendingRegionSelection, called from the
    // reveal, is not held back by it.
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
            // Cluster member counts are summed only in clustered mode; otherwise hiddenMemberPins
            // stays unset.
            hiddenMembers += m_parent.clusterPins ? cluster->memberCount() : 0;
        } else if (asProfile(annotation)) {
            pinViews.append(view);
        } else if (!m_parent.clusterPins) {
            // Views that are neither pin nor cluster are shown only in non-clustered mode; in
            // clustered mode their alpha is left as it is.
            view->setAlpha(1);
        }
    }
    report.pinViews = int(pinViews.size());
    report.clusters = int(clusterViews.size());
    report.clustered = m_parent.clusterPins;
    // Non-clustered: every pin and cluster view is shown, and isolatedPins and hiddenMemberPins
    // keep their RevealReport defaults.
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
        // Each pin view shown counts as isolated, since pins inside clusters have no view here.
        ++report.isolatedPins;
    }
    for (mapview::MapAnnotationView *view : std::as_const(clusterViews))
        view->setAlpha(1);
    report.hiddenMemberPins = hiddenMembers;
    return report;
}

void TradeloomMapCoordinator::revealAnnotationViews(mapview::MapView *mapView, const QString &reason)
{
    // Every guard is cleared, and the work handle is reset to empty so that isPending reports
    // false afterwards.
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
    // m_lastReveal and m_revealCount are only written here in the code shown.
    ++m_revealCount;
    // This comes last so that a pending region selection runs against views that are already
    // visible.
    drainPendingRegionSelection(mapView);
}
