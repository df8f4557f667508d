/*
 * Drives TradeloomMapCoordinator and its map widget through MapHarness in virtual time and checks
 * what the coordinator makes observable. This covers how each new profile list is applied (kept
 * pins, full rebuilds, deferral on wide spans, slicing of long lists, repeated ids), how pins
 * refer to the list they show and later release it, and when a reveal ends the settle after a
 * region request. It also covers the gesture window, the motion guard, the small-move filter,
 * selection, cluster zoom and the popover card's lifecycle. Each test sets fields of h.value,
 * calls update to hand them over, and moves time with settle, so timed steps are reached at exact
 * moments. Every check slot is paired with a _data slot whose rows give inputs and expected
 * outcomes.
 */
#include <memory>

#include <QtTest>

#include "MapTestSupport.h"
#include "map/ProfilePinViews.h"
#include "platform/Concurrency.h"
#include "platform/map/MapPopover.h"
#include "support/EventNet.h"

using Profiles = QList<TradeloomProfile>;

namespace {

// Pins far enough apart at the test region's scale that none of them cluster.
Profiles spreadProfiles()
{
    // The profiles sit 0.3 degrees apart on both axes, inside the harness's one-degree region
    // around 47, 8.
    return {mapProfile(1, 46.7, 7.7), mapProfile(2, 47.0, 8.0), mapProfile(3, 47.3, 8.3)};
}

// 600 pins in a 30 by 20 grid, close enough to cluster.
Profiles pinGrid()
{
    Profiles profiles;
    // i % 30 picks the latitude column and i / 30 the longitude row. For example, i = 31 lies at
    // 46.62, 7.62, and i = 600 lies at 46.6, 8.0.
    for (int i = 1; i <= 600; ++i)
        profiles.append(mapProfile(i, 46.6 + (i % 30) * 0.02, 7.6 + (i / 30) * 0.02));
    return profiles;
}

Profiles changed(Profiles profiles, int index, const std::function<void(TradeloomProfile &)> &change)
{
    // The list is taken by value, so the caller's list stays unchanged and only the returned copy
    // carries the change.
    change(profiles[index]);
    return profiles;
}

// A card that reports a fixed preferred size.
class SizedCard : public QWidget
{
public:
    // popoverSizing passes a height of 0 to model a card that reports no usable size.
    explicit SizedCard(QSize hint) : m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

void sendWheel(QWidget *widget)
{
    // The wheel event is placed at the centre of the 800 by 600 map, with an angle delta of one
    // notch (120). sendEvent delivers it synchronously, so the guard state can be checked on the
    // next line.
    QWheelEvent event(QPointF(400, 300), widget->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class TestMapCoordinator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applyDecision_data();
    void applyDecision();
    void wideSpanDeferral_data();
    void wideSpanDeferral();
    void replacedWideSpanUpdateKeepsItsRebuild_data();
    void replacedWideSpanUpdateKeepsItsRebuild();
    void duplicateIdShowsTheLast_data();
    void duplicateIdShowsTheLast();
    void longListArrivesInSlices_data();
    void longListArrivesInSlices();
    void listingsOfOneList_data();
    void listingsOfOneList();
    void pinsShareTheirList_data();
    void pinsShareTheirList();
    void pinsLetGoOfALongListOffTheGuiThread();
    void removedPinsLetGoOfTheirList();
    void leavingPinsAreFoundAPartPerTurn_data();
    void leavingPinsAreFoundAPartPerTurn();
    void reveal_data();
    void reveal();
    void olderSafetyRevealDoesNothing();
    void gestureWindow_data();
    void gestureWindow();
    void microChangeFilterAndMotionGuard();
    void settleFlagsBelongToTheirMapScreen();
    void clearingSelectionDeselectsAndClosesPopover();
    void selectionWithoutPinStopsRetrying();
    void selectionInsideClusterExpandsThePin();
    void offScreenSelectionWaitsForTheRegion_data();
    void offScreenSelectionWaitsForTheRegion();
    void selectionRetriesAreBounded();
    void clusterZoomExpandsAndCollapses();
    void popoverConfirmation_data();
    void popoverConfirmation();
    void popoverStepLowersTheGuardOnEveryExit_data();
    void popoverStepLowersTheGuardOnEveryExit();
    void popoverCardActions();
    void popoverSizing_data();
    void popoverSizing();
    void deselection_data();
    void deselection();
    void cardDismissal_data();
    void cardDismissal();
    void clusteredRevealHidesFoldedMembers();
    void selectionsDuringClusterZoomAreUndone();
    void regionCaptureRunsOnceAndAllowsReentry();
};

void TestMapCoordinator::applyDecision_data()
{
    // before and after are the two lists, with their clustering modes. newRequest makes the second
    // update also carry a region request. replacesAll expects every kept id to get a new pin
    // object. regionMoves expects a protected settle and hidden pins.
    QTest::addColumn<Profiles>("before");
    QTest::addColumn<bool>("clusterBefore");
    QTest::addColumn<Profiles>("after");
    QTest::addColumn<bool>("clusterAfter");
    QTest::addColumn<bool>("newRequest");
    QTest::addColumn<bool>("replacesAll");
    QTest::addColumn<bool>("regionMoves");

    const Profiles spread = spreadProfiles();
    QTest::newRow("first empty list") << Profiles{} << true << Profiles{} << true << false << false << false;
    // With an empty first list there are no earlier pins to compare, so the replacesAll value of
    // this row is never checked.
    QTest::newRow("first list rebuilds") << Profiles{} << true << spread << true << false << true << false;
    // The same list with clustering switched off is expected to replace every pin object.
    QTest::newRow("mode switch rebuilds") << spread << true << spread << false << false << true << false;
    // A colour change alone is expected to update the existing pin objects in place.
    QTest::newRow("restyle keeps the pin")
        << spread << true << changed(spread, 1, [](auto &p) { p.pinColorHex = QStringLiteral("#FF0000"); })
        << true << false << false << false;
    QTest::newRow("title change") << spread << false << changed(spread, 0, [](auto &p) {
        p.displayName = QStringLiteral("Renamed");
    }) << false << false << false << false;
    // The pin must sit at displayedCoordinate(profile), which can differ from the raw coordinate
    // once the precision is approximate.
    QTest::newRow("precision move") << spread << true << changed(spread, 2, [](auto &p) {
        p.latitude = 47.2468;
        p.longitude = 8.2649;
        p.locationPrecision = LocationPrecision::Approximate;
    }) << true << false << false << false;
    // Id 1 leaves, ids 2 and 3 keep their objects, and id 9 arrives as a new pin, for three pins
    // in all.
    QTest::newRow("removal and addition")
        << spread << true << Profiles{spread[1], spread[2], mapProfile(9, 47.1, 7.9)} << true << false
        << false << false;
    // The list is unchanged but a new region is requested, so only the region and the reveal state
    // are expected to change.
    QTest::newRow("region-only request") << spread << true << spread << true << true << false << true;
}

void TestMapCoordinator::applyDecision()
{
    QFETCH(Profiles, before);
    QFETCH(bool, clusterBefore);
    QFETCH(Profiles, after);
    QFETCH(bool, clusterAfter);
    QFETCH(bool, newRequest);
    QFETCH(bool, replacesAll);
    QFETCH(bool, regionMoves);

    MapHarness h;
    h.value.profiles = before;
    h.value.clusterPins = clusterBefore;
    h.update();
    // lastClusterPins reports the mode the coordinator applied, not what the test set.
    QCOMPARE(h.coordinator->lastClusterPins(), std::optional<bool>(clusterBefore));
    // Raw pointers recorded by id let the second update show whether each pin object was kept or
    // replaced.
    QHash<qint64, ProfileMapAnnotation *> objects;
    for (const auto &pin : h.pins())
        objects.insert(pin->profileID(), pin.get());
    const mapview::CoordinateRegion regionBefore = h.map->region();

    h.value.profiles = after;
    h.value.clusterPins = clusterAfter;
    // requestRegion bumps the request id and then updates; the plain update leaves the region
    // request unchanged.
    if (newRequest)
        h.requestRegion({{47.5, 8.5}, {1.0, 1.0}});
    else
        h.update();

    // The coordinator keeps the list as a ProfileListing, so the expected value is wrapped the
    // same way.
    QCOMPARE(h.coordinator->lastProfiles(), ProfileListing(after));
    QCOMPARE(h.coordinator->lastClusterPins(), std::optional<bool>(clusterAfter));
    QCOMPARE(h.pins().size(), after.size());
    for (const TradeloomProfile &profile : after) {
        const ProfileMapAnnotationPtr pin = h.pin(profile.id);
        QVERIFY2(pin, qPrintable(QString::number(profile.id)));
        QCOMPARE(pin->profile(), profile);
        QCOMPARE(pin->coordinate(), ProfileMapAnnotation::displayedCoordinate(profile));
        QCOMPARE(pin->title(), profile.displayName);
        // Only ids that had a pin before are checked for identity; for example, id 9 in the
        // removal row is skipped.
        if (objects.contains(profile.id))
            QCOMPARE(objects.value(profile.id) == pin.get(), !replacesAll);
        // The cast yields null when a pin has no view, for example when it is off screen or folded
        // into a cluster, so the view checks cover only visible markers.
        if (auto *view = qobject_cast<ProfileMarkerAnnotationView *>(h.map->view(pin))) {
            QCOMPARE(view->markerTintColor(), pinTintColor(profile.pinColorHex));
            // A marker carries a clustering identifier exactly when clustering is on.
            QCOMPARE(view->clusteringIdentifier().isEmpty(), !clusterAfter);
        }
    }
    // Only the region-request row starts a protected settle.
    QCOMPARE(h.settleState().protectedSettleActive, regionMoves);
    if (regionMoves) {
        // The new centre is already in place right after the update, before any settling, and the
        // pins wait hidden for the reveal.
        QVERIFY(qAbs(h.map->region().center.latitude - 47.5) < 1e-6);
        QVERIFY(h.coordinator->isRevealPending());
        for (const auto &pin : h.pins()) {
            if (auto *view = h.map->view(pin))
                QCOMPARE(view->alpha(), 0.0);
        }
    } else {
        // CoordinateRegion equality is exact, so any drift of the region fails this row.
        QCOMPARE(h.map->region(), regionBefore);
    }
}

void TestMapCoordinator::wideSpanDeferral_data()
{
    QTest::addColumn<double>("renderAt");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<double>("flushAt");
    // A reported render flushes the held list at the moment it arrives, 0.3 s after the update.
    QTest::newRow("full render flushes early") << 0.3 << QStringLiteral("rendered") << 0.3;
    // A renderAt of -1 means no render is ever reported, so the held list is expected to flush on
    // the timeout at 0.9 s.
    QTest::newRow("timeout without render") << -1.0 << QStringLiteral("timeout") << 0.9;
}

void TestMapCoordinator::wideSpanDeferral()
{
    QFETCH(double, renderAt);
    QFETCH(QString, reason);
    QFETCH(double, flushAt);

    // The region has a 30-degree span; the next check confirms the map kept a span above 8 degrees
    // before the test relies on deferral.
    MapHarness h({{40, 10}, {30, 30}});
    QVERIFY(h.map->region().span.latitudeDelta > 8);
    QSignalSpy flushed(h.coordinator.get(), &TradeloomMapCoordinator::deferredAnnotationsFlushed);
    h.value.profiles = {mapProfile(1, 40, 10), mapProfile(2, 45, 20)};
    h.update();
    // The list is held back instead of placed, so no pins exist yet.
    QVERIFY(h.coordinator->pendingDeferredProfiles().has_value());
    QVERIFY(h.pins().isEmpty());

    // Steps of 0.01 s, up to 2 s; the render is reported on the step whose time matches renderAt.
    double elapsed = 0;
    while (flushed.isEmpty() && elapsed < 2) {
        // The tolerance absorbs floating-point drift: thirty additions of 0.01 do not give exactly
        // 0.3, but they land well within 1e-9 of it.
        if (renderAt >= 0 && qAbs(elapsed - renderAt) < 1e-9)
            h.rendered();
        // The render can flush synchronously, so the loop stops before settling; that keeps
        // elapsed at the render time.
        if (!flushed.isEmpty())
            break;
        h.settle(0.01);
        elapsed += 0.01;
    }
    QCOMPARE(flushed.count(), 1);
    // The first argument of the signal is the reason string.
    QCOMPARE(flushed.first().first().toString(), reason);
    // 0.015 allows one step of slack around the expected flush time.
    QVERIFY2(qAbs(elapsed - flushAt) < 0.015, qPrintable(QString::number(elapsed)));
    QCOMPARE(h.pins().size(), 2);
    QVERIFY(!h.coordinator->pendingDeferredProfiles().has_value());
    QVERIFY(!h.coordinator->isWaitingForDeferredRender());
}

void TestMapCoordinator::replacedWideSpanUpdateKeepsItsRebuild_data()
{
    QTest::addColumn<bool>("secondWaits");
    QTest::newRow("replaced by a waiting update") << true;
    QTest::newRow("replaced by an immediate update") << false;
}

void TestMapCoordinator::replacedWideSpanUpdateKeepsItsRebuild()
{
    QFETCH(bool, secondWaits);
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.update();
    // The first update places pins on the small region. The request then widens the region to 30
    // degrees, and settle(2) lets that request's reveal finish.
    h.requestRegion({{40, 10}, {30, 30}});
    h.settle(2);
    QVERIFY(h.map->region().span.latitudeDelta > 8);
    QSignalSpy flushed(h.coordinator.get(), &TradeloomMapCoordinator::deferredAnnotationsFlushed);
    QSet<ProfileMapAnnotation *> original;
    for (const auto &pin : h.pins())
        original.insert(pin.get());

    // The first waiting update switches the clustering mode; the second, half a second later, only
    // restyles a pin and replaces the first.
    h.value.clusterPins = false;
    // Switching clustering off requires a full rebuild, and the update is held because the span is
    // still wide.
    h.update();
    QVERIFY(h.coordinator->pendingDeferredForceRebuild());
    h.settle(0.5);
    const Profiles second =
        changed(spreadProfiles(), 0, [](auto &p) { p.pinColorHex = QStringLiteral("#00FF00"); });
    h.value.profiles = second;
    if (secondWaits) {
        h.update();
        // The second held update replaces the held list but keeps the rebuild flag of the first.
        QCOMPARE(*h.coordinator->pendingDeferredProfiles(), ProfileListing(second));
        QVERIFY(h.coordinator->pendingDeferredForceRebuild());
        // The timeout still counts from the first wait.
        h.settle(0.35);
        QCOMPARE(flushed.count(), 0);
        // The first wait began at t = 0. At 0.5 + 0.35 = 0.85 s the 0.9 s deadline has not passed;
        // at 0.91 s it has. Had the second update restarted the timer, the flush would fall near
        // 1.4 s instead.
        h.settle(0.06);
        QCOMPARE(flushed.count(), 1);
    } else {
        // The member has zoomed in meanwhile: the second update is applied at once.
        h.map->setRegion({{47.0, 8.0}, {1.0, 1.0}}, false);
        h.update();
        QVERIFY(!h.coordinator->pendingDeferredProfiles().has_value());
        QVERIFY(!h.coordinator->pendingDeferredForceRebuild());
        // The immediate path applies the list without emitting the deferral signal.
        QCOMPARE(flushed.count(), 0);
    }
    QCOMPARE(h.pins().size(), 3);
    for (const auto &pin : h.pins()) {
        // Every pin object is new and unclustered: the rebuild requested by the first update
        // survives even though the second update only restyled a pin.
        QVERIFY(!original.contains(pin.get()));
        if (auto *view = h.map->view(pin))
            QVERIFY(view->clusteringIdentifier().isEmpty());
    }
    // Pin 1 shows the green restyle from the second list.
    QCOMPARE(h.pin(1)->profile(), second[0]);
}

void TestMapCoordinator::duplicateIdShowsTheLast_data()
{
    // before is how many leading profiles are placed first, with 0 meaning the tested list is the
    // map's first. count is the length of the tested list. sliced sets the slice budget to 0, so
    // long lists are applied over several turns.
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("clusterBefore");
    QTest::addColumn<bool>("clusterAfter");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("sliced");

    // How many of the list's profiles are on the map before (none: the list is the map's first); the
    // list then has `count` profiles and, at its end, a different profile with the id of its second.
    QTest::newRow("first list (rebuild)") << 0 << true << true << 3 << false;
    QTest::newRow("mode switch (rebuild)") << 3 << true << false << 3 << false;
    QTest::newRow("update of a known pin") << 3 << true << true << 3 << false;
    QTest::newRow("update adding the id") << 1 << false << false << 3 << false;
    QTest::newRow("first long list in slices") << 0 << true << true << 1500 << true;
    QTest::newRow("long mode switch in slices") << 1500 << true << false << 1500 << true;
    QTest::newRow("long update in slices") << 1500 << true << true << 1500 << true;
}

void TestMapCoordinator::duplicateIdShowsTheLast()
{
    QFETCH(int, before);
    QFETCH(bool, clusterBefore);
    QFETCH(bool, clusterAfter);
    QFETCH(int, count);
    QFETCH(bool, sliced);

    Profiles profiles;
    for (int i = 1; i <= count; ++i)
        profiles.append(mapProfile(i, 46.6 + (i % 40) * 0.02, 7.6 + (i / 40 % 40) * 0.02));
    // A different profile with id 2, at another place and with another name, colour and headline,
    // is appended at the end; the test expects the later entry to be the one shown.
    TradeloomProfile last =
        mapProfile(2, 47.2, 8.2, QStringLiteral("Second of the same id"), QStringLiteral("#FF0000"));
    last.headline = QStringLiteral("the one a refresh shows");

    MapHarness h;
    h.value.clusterPins = clusterBefore;
    if (before > 0) {
        // mid(0, before) takes the first before profiles; for example, with before = 1 only id 1
        // is placed.
        h.value.profiles = profiles.mid(0, before);
        h.update();
        h.settle(2);
    }

    // A budget of 0 makes each slice yield after its first part, so the 1500-profile lists take
    // several scheduler turns.
    if (sliced)
        h.coordinator->setAnnotationSliceBudget(0);
    h.value.profiles = profiles;
    h.value.profiles.append(last);
    h.value.clusterPins = clusterAfter;
    h.update();
    h.settle(2);

    QVERIFY(!h.coordinator->isUpdatingAnnotations());
    // The repeated id gives no extra pin, so there are count pins rather than count + 1.
    QCOMPARE(h.pins().size(), profiles.size());
    const ProfileMapAnnotationPtr pin = h.pin(2);
    QVERIFY(pin);
    QCOMPARE(pin->profile(), last);
    QCOMPARE(pin->coordinate(), ProfileMapAnnotation::displayedCoordinate(last));
    QCOMPARE(pin->title(), last.displayName);
    if (auto *view = qobject_cast<ProfileMarkerAnnotationView *>(h.map->view(pin)))
        QCOMPARE(view->markerTintColor(), pinTintColor(last.pinColorHex));
    // The profile with id 1 is unaffected by the repeat of id 2.
    QCOMPARE(h.pin(1)->profile(), profiles[0]);
}

void TestMapCoordinator::longListArrivesInSlices_data()
{
    QTest::addColumn<bool>("switchMode");
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("uninterrupted") << false << false;
    QTest::newRow("a newer list replaces the rest") << false << true;
    QTest::newRow("a newer list during a mode switch") << true << true;
}

void TestMapCoordinator::longListArrivesInSlices()
{
    QFETCH(bool, switchMode);
    QFETCH(bool, interrupt);
    // Returns ids first through first + count - 1, laid out on the same 40 by 40 grid.
    auto grid = [](int first, int count) {
        Profiles profiles;
        for (int i = first; i < first + count; ++i)
            profiles.append(mapProfile(i, 46.6 + (i % 40) * 0.02, 7.6 + (i / 40 % 40) * 0.02));
        return profiles;
    };
    MapHarness h;
    h.value.clusterPins = true;
    // 1200 clustered pins are placed and settled, and their objects are recorded.
    h.value.profiles = grid(1, 1200);
    h.update();
    h.settle(2);
    QSet<ProfileMapAnnotation *> original;
    for (const auto &pin : h.pins())
        original.insert(pin.get());

    // Every slice yields to the event loop after its first few hundred profiles.
    h.coordinator->setAnnotationSliceBudget(0);
    // 2000 profiles. When switchMode is set, clustering turns off, which forces a rebuild of every
    // pin.
    h.value.profiles = grid(1, 2000);
    h.value.clusterPins = !switchMode;
    // Calls the coordinator directly instead of h.update, so that no settle runs the slices yet.
    h.coordinator->update(h.map, h.value);
    // Runs one scheduled step at a time until the coordinator reports it is part-way through the
    // list, or until nothing is left to run.
    while (!h.coordinator->isUpdatingAnnotations() && h.scheduler.runNext()) {
    }
    QVERIFY(h.coordinator->isUpdatingAnnotations());
    // Mid-walk the map holds fewer pins than the target. With a mode switch the count stays under
    // 1200, the number placed before the rebuild.
    QVERIFY(h.map->annotationCount() < (switchMode ? 1200 : 2000));
    if (interrupt) {
        // Ids 1001 to 2500 replace the unfinished list, keeping some ids, dropping ids 1 to 1000
        // and adding new ones.
        h.value.profiles = grid(1001, 1500);
        h.coordinator->update(h.map, h.value);
    }
    h.settle(2);

    QVERIFY(!h.coordinator->isUpdatingAnnotations());
    // At the end, the pins match whichever list was handed over last.
    QCOMPARE(h.pins().size(), h.value.profiles.size());
    for (const TradeloomProfile &profile : std::as_const(h.value.profiles)) {
        const ProfileMapAnnotationPtr pin = h.pin(profile.id);
        QVERIFY2(pin, qPrintable(QString::number(profile.id)));
        QCOMPARE(pin->profile(), profile);
        if (switchMode) {
            // After a mode switch, no original pin object survives and none sits in a cluster,
            // since clustering is now off.
            QVERIFY(!original.contains(pin.get()));
            QVERIFY(!h.map->clusterContaining(pin.get()));
        }
    }
}

void TestMapCoordinator::listingsOfOneList_data()
{
    QTest::addColumn<bool>("sliced");
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("at once") << false << false;
    QTest::newRow("in slices") << true << false;
    QTest::newRow("in slices, replaced midway") << true << true;
}

// A filter or sort shows other positions of the same decoded list: the pins follow each listing, those
// left out go, those shown again come back, and a repeated id shows its last profile.
void TestMapCoordinator::listingsOfOneList()
{
    QFETCH(bool, sliced);
    QFETCH(bool, interrupt);
    // Positions 0 to 1499 hold ids 1 to 1500.
    constexpr int kCount = 1500;
    QList<TradeloomProfile> base;
    for (int i = 0; i < kCount; ++i)
        base.append(mapProfile(i + 1, 46.6 + (i % 40) * 0.02, 7.6 + (i / 40 % 40) * 0.02));
    // Two later entries repeat earlier ids with other names.
    base.append(mapProfile(5, 46.0, 7.0, QStringLiteral("Five again")));
    // Positions 1500 and 1501 repeat ids 5 and 8 at other places.
    base.append(mapProfile(8, 46.1, 7.1, QStringLiteral("Eight again")));
    // Returns the positions of base that keep accepts, optionally reversed; a ProfileListing then
    // shows just those entries of the one shared list.
    auto positions = [&](auto keep, bool reversed = false) {
        std::vector<qsizetype> out;
        for (qsizetype p = 0; p < base.size(); ++p) {
            if (keep(p))
                out.push_back(p);
        }
        if (reversed)
            std::reverse(out.begin(), out.end());
        return out;
    };
    // The listings are: all, even positions, positions not divisible by 3 reversed, the first 20
    // plus the two repeats, and all reversed. In the reversed third step, position 1500 is left
    // out and 1501 ("Eight again") comes before position 7, so id 8 is expected to show its
    // original profile.
    const std::vector<std::vector<qsizetype>> steps{
        positions([](qsizetype) { return true; }),
        positions([](qsizetype p) { return p % 2 == 0; }),
        positions([](qsizetype p) { return p % 3 != 0; }, true),
        positions([](qsizetype p) { return p < 20 || p >= kCount; }),
        positions([](qsizetype) { return true; }, true),
    };
    MapHarness h;
    h.value.clusterPins = true;
    if (sliced)
        h.coordinator->setAnnotationSliceBudget(0);
    for (size_t step = 0; step < steps.size(); ++step) {
        h.value.profiles = ProfileListing(base, steps[step]);
        // The other listing (positions not divisible by 5) is started and run until it is part-way
        // through; the step's own listing then replaces it mid-update.
        if (interrupt && step > 0) {
            // Another listing starts first and is replaced after its first slice.
            ProfileListing other(base, positions([](qsizetype p) { return p % 5 != 0; }));
            // The first swap hands the other listing to value; the second swap restores the step's
            // listing in value, so h.update below applies it.
            std::swap(other, h.value.profiles);
            h.coordinator->update(h.map, h.value);
            while (!h.coordinator->isUpdatingAnnotations() && h.scheduler.runNext()) {
            }
            QVERIFY(h.coordinator->isUpdatingAnnotations());
            std::swap(other, h.value.profiles);
        }
        h.update();
        h.settle(2);
        QVERIFY(!h.coordinator->isUpdatingAnnotations());
        // insert overwrites earlier entries, so walking the listing in order leaves each id's last
        // profile, which is what the pin must show.
        QHash<qint64, TradeloomProfile> shown; // the last profile of each id
        for (const TradeloomProfile &profile : std::as_const(h.value.profiles))
            shown.insert(profile.id, profile);
        QCOMPARE(h.pins().size(), shown.size());
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            const ProfileMapAnnotationPtr pin = h.pin(it.key());
            QVERIFY2(pin, qPrintable(QStringLiteral("step %1, id %2").arg(step).arg(it.key())));
            QCOMPARE(pin->profile(), it.value());
        }
    }
}

void TestMapCoordinator::pinsShareTheirList_data()
{
    QTest::addColumn<bool>("rebuild");
    QTest::addColumn<bool>("changeOne");
    QTest::addColumn<bool>("reverse");
    QTest::newRow("one profile moved") << false << true << false;
    QTest::newRow("sorted the other way") << false << false << true;
    QTest::newRow("in the other mode") << true << true << false;
}

// A pin refers to its profile in the list it shows rather than keeping a copy, and follows each new list,
// so that no pin keeps an old list alive.
void TestMapCoordinator::pinsShareTheirList()
{
    QFETCH(bool, rebuild);
    QFETCH(bool, changeOne);
    QFETCH(bool, reverse);
    const Profiles first = pinGrid();
    MapHarness h;
    h.value.clusterPins = true;
    h.value.profiles = first;
    h.update();
    h.settle(2);
    // Compares addresses, not values: each pin's profile must be the very element stored in
    // h.value.profiles. QCOMPARE inside the lambda returns only from the lambda, so the caller
    // checks currentTestFailed afterwards.
    const auto pinsReferToTheList = [&h] {
        QCOMPARE(h.pins().size(), h.value.profiles.size());
        for (const TradeloomProfile &profile : std::as_const(h.value.profiles)) {
            const ProfileMapAnnotationPtr pin = h.pin(profile.id);
            QVERIFY2(pin, qPrintable(QString::number(profile.id)));
            QCOMPARE(&pin->profile(), &profile);
        }
    };
    pinsReferToTheList();
    if (QTest::currentTestFailed())
        return;

    // The next list has storage of its own.
    Profiles next(first.cbegin(), first.cend());
    // next[7] is the profile with id 8, because ids start at 1.
    if (changeOne)
        next[7].latitude += 0.5;
    if (reverse)
        std::reverse(next.begin(), next.end());
    // next was built element by element from first, so it has storage of its own. value shares
    // next's storage, not first's, and the address check can therefore tell the two lists apart.
    h.value.profiles = next;
    if (rebuild)
        h.value.clusterPins = false;
    h.update();
    h.settle(2);
    pinsReferToTheList();
    if (QTest::currentTestFailed())
        return;
    if (changeOne)
        QCOMPARE(h.pin(8)->coordinate().latitude, next[7].latitude);
    // Only the test holds the first list now.
    for (int i = 0; i < 20 && !first.isDetached(); ++i)
        h.settle(1);
    // isDetached is true once only this copy refers to the storage. The loop above gives up to 20
    // virtual seconds for the pins' release of the old list to complete.
    QVERIFY(first.isDetached());
}

// A pin whose profile left the list may stay in the map's index, left out, until the index is built again:
// it keeps a copy of its profile, not the list it was made from.
void TestMapCoordinator::removedPinsLetGoOfTheirList()
{
    const Profiles first = pinGrid();
    MapHarness h;
    h.value.clusterPins = true;
    h.value.profiles = first;
    h.update();
    h.settle(2);
    QList<ProfileMapAnnotationPtr> removed;
    Profiles next;
    // Ids that are multiples of 100 (100, 200, ... 600) leave the list, which makes six pins.
    for (const TradeloomProfile &profile : std::as_const(first)) {
        if (profile.id % 100 == 0)
            removed.append(h.pin(profile.id));
        else
            next.append(profile);
    }
    QCOMPARE(removed.size(), 6);
    h.value.profiles = next;
    h.update();
    h.settle(2);
    QCOMPARE(h.pins().size(), next.size());
    for (const ProfileMapAnnotationPtr &pin : std::as_const(removed)) {
        QVERIFY(pin);
        QVERIFY(!h.pin(pin->profileID()));
        // A pin that left still answers with its old profile, while the loop below expects the
        // first list itself to be released.
        QCOMPARE(pin->profile(), first.at(pin->profileID() - 1));
    }
    // Only the test holds the first list now.
    for (int i = 0; i < 20 && !first.isDetached(); ++i)
        h.settle(1);
    QVERIFY(first.isDetached());
}

void TestMapCoordinator::leavingPinsAreFoundAPartPerTurn_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("uninterrupted") << false;
    QTest::newRow("a newer list comes while the pins are swept") << true;
}

// Once a list is taken over, every pin is looked at to find those whose profile left: with many pins that
// is more than one turn's work, so the search stops at the budget like the walk over the list does.
void TestMapCoordinator::leavingPinsAreFoundAPartPerTurn()
{
    QFETCH(bool, interrupt);
    // 10,000 pins on a 100-column grid with 0.008-degree steps.
    constexpr int kCount = 10'000;
    Profiles first;
    for (int i = 1; i <= kCount; ++i)
        first.append(mapProfile(i, 46.6 + (i % 100) * 0.008, 7.6 + (i / 100) * 0.008));
    MapHarness h;
    h.value.clusterPins = true;
    h.value.profiles = first;
    h.update();
    h.settle(2);
    // annotationCount counts every annotation on the map, so it must equal the 10,000 pins here.
    QCOMPARE(h.map->annotationCount(), kCount);
    const ProfileMapAnnotationPtr last = h.pin(kCount);
    QVERIFY(last);

    // A list of its own without every 25th profile (fewer than one removal chunk leave), the last one
    // renamed (its pin shows when the walk has ended) and a new one after it (added in the walk's last
    // slice).
    QHash<qint64, ProfileMapAnnotationPtr> pins;
    for (const ProfileMapAnnotationPtr &pin : h.pins())
        pins.insert(pin->profileID(), pin);
    Profiles next;
    QList<ProfileMapAnnotationPtr> leaving;
    for (const TradeloomProfile &profile : std::as_const(first)) {
        // Ids with a remainder of 5 when divided by 25 (5, 30, ... 9980) leave, which is 400 pins.
        if (profile.id % 25 == 5)
            leaving.append(pins.value(profile.id));
        else
            next.append(profile);
    }
    // The last entry is id 10,000, which is kept (10,000 % 25 is 0), and it is renamed.
    next.last().displayName = QStringLiteral("Renamed");
    // Id 10,001 arrives after it.
    next.append(mapProfile(kCount + 1, 47.1, 8.1, QStringLiteral("Newcomer")));
    // Counts how many of the 400 leaving pins are still on the map.
    const auto leftOnMap = [&h, &leaving] {
        return std::count_if(leaving.cbegin(), leaving.cend(), [&h](const ProfileMapAnnotationPtr &pin) {
            return h.map->containsAnnotation(pin.get());
        });
    };

    // Every slice yields to the event loop once it has done a first part of its work.
    h.coordinator->setAnnotationSliceBudget(0);
    h.value.profiles = next;
    h.coordinator->update(h.map, h.value);
    // The rename shows on pin 10,000 once the walk over the list has reached its end.
    while (last->title() != QStringLiteral("Renamed") && h.scheduler.runNext()) {
    }
    QCOMPARE(last->title(), QStringLiteral("Renamed"));
    // The turn that ended the walk did not also look at every pin.
    QVERIFY(h.coordinator->isUpdatingAnnotations());
    // None of the leaving pins are gone yet, so the search for them has not run in the same turn
    // that ended the walk.
    QCOMPARE(leftOnMap(), leaving.size());
    if (interrupt) {
        // The newer list only renames the newcomer, and it arrives while the sweep is still in
        // progress.
        next.last().displayName = QStringLiteral("Newcomer renamed");
        h.value.profiles = next;
        h.coordinator->update(h.map, h.value);
    } else {
        // Those found in one part leave on the next turn: the parts show as turns that remove some.
        int removingTurns = 0;
        // Runs one step at a time and counts the turns that reduced the number of leaving pins
        // still on the map, until none are left or nothing remains to run.
        for (auto before = leftOnMap(); before > 0 && h.scheduler.runNext();) {
            const auto now = leftOnMap();
            if (now < before)
                ++removingTurns;
            before = now;
        }
        QCOMPARE(leftOnMap(), 0);
        // At least two removing turns show that the 400 leaving pins were found over more than one
        // turn.
        QVERIFY2(removingTurns >= 2, qPrintable(QString::number(removingTurns)));
    }
    h.settle(2);

    QVERIFY(!h.coordinator->isUpdatingAnnotations());
    QCOMPARE(leftOnMap(), 0);
    // 10,000 - 400 + 1 = 9,601 pins.
    QCOMPARE(h.map->annotationCount(), next.size());
    const ProfileMapAnnotationPtr newcomer = h.pin(kCount + 1);
    QVERIFY(newcomer);
    QCOMPARE(newcomer->profile(), next.last());
    // Pin 10,000 is the same object throughout; only its title changed.
    QCOMPARE(h.pin(kCount), last);
}

// When the pins held the last copy of a long list, moving them to the next one leaves taking it apart to a
// worker instead of the GUI thread.
void TestMapCoordinator::pinsLetGoOfALongListOffTheGuiThread()
{
    // Each list makes headlines of its own, so that a headline shows whether its list is still alive.
    const auto grid = [] {
        Profiles profiles;
        for (int i = 1; i <= 5000; ++i) {
            // 5000 profiles on a 70-column grid. Each gets its own headline string, such as
            // "Headline 1".
            profiles.append(mapProfile(i, 46.6 + (i % 70) * 0.01, 7.6 + (i / 70) * 0.01));
            profiles.last().headline = QStringLiteral("Headline %1").arg(i);
        }
        return profiles;
    };
    MapHarness h;
    h.value.clusterPins = true;
    h.value.profiles = grid();
    // probe shares the first headline's data with the list, so probe.isDetached turns true only
    // when the list's copy of that string is destroyed.
    const QString probe = h.value.profiles.constFirst().headline;
    h.update();
    h.settle(2);
    QVERIFY(!h.coordinator->isUpdatingAnnotations());

    // The workers are held until the pins have moved.
    QThreadPool *pool = &Concurrency::backgroundPool();
    // Shared with the jobs, and let go of however the test ends, so that no job waits on it for good.
    const auto hold = std::make_shared<QSemaphore>();
    // If a check returns early, the guard releases the permits, so the blocked jobs end and the
    // pool can finish.
    auto letGo = qScopeGuard([hold, pool] { hold->release(pool->maxThreadCount()); });
    // One blocking job per worker thread occupies the whole pool, so any work queued there cannot
    // run until the test releases the permits.
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([hold] { hold->acquire(); });
    Profiles next = grid();
    std::reverse(next.begin(), next.end());
    h.value.profiles = next;
    // Clearing the local copy leaves h.value as the only holder of the new list.
    next = {};
    h.update();
    h.settle(2);
    QVERIFY(!h.coordinator->isUpdatingAnnotations());
    // Pin 1 now refers into the new, reversed list, where id 1 is the last element.
    QCOMPARE(&h.pin(1)->profile(), &h.value.profiles.constLast());
    // Recorded while the workers are still blocked: the old list is expected to remain alive after
    // the move, and not to be destroyed on the GUI thread.
    const bool aliveAfterTheMove = !probe.isDetached();
    letGo.dismiss();
    hold->release(pool->maxThreadCount());
    // Releasing the permits and waiting lets the queued work run, so the old list is destroyed.
    pool->waitForDone();
    QVERIFY(aliveAfterTheMove);
    QVERIFY(probe.isDetached());
}

void TestMapCoordinator::reveal_data()
{
    QTest::addColumn<double>("renderAt");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<double>("revealAt");
    // With held tiles and no render, the reveal comes from the safety step 1.5 s after the
    // request.
    QTest::newRow("no render: safety reveal") << -1.0 << QStringLiteral("safety") << 1.5;
    // Offline every tile fails at once; the map still finishes rendering (the outline) right away.
    QTest::newRow("offline") << -2.0 << QStringLiteral("settle-quiet") << 0.22;
    // In both render rows the reveal lands 0.22 s after the reported render: 0.1 gives 0.32 and
    // 0.5 gives 0.72.
    QTest::newRow("render in the hold-off re-arms") << 0.1 << QStringLiteral("settle-quiet") << 0.32;
    QTest::newRow("late render waits for quiet") << 0.5 << QStringLiteral("settle-quiet") << 0.72;
}

void TestMapCoordinator::reveal()
{
    QFETCH(double, renderAt);
    QFETCH(QString, reason);
    QFETCH(double, revealAt);

    OfflineTileSource offline; // outlives the map
    MapHarness h;
    // A renderAt of -2 selects the offline row, which swaps in the failing tile source.
    if (renderAt < -1.5)
        h.map->setTileSource(&offline);
    h.value.profiles = spreadProfiles();
    h.update();
    h.settle(2);
    // Reveals from the setup are counted first, so that only this request's reveal is compared.
    const int revealsBefore = h.coordinator->revealCount();
    h.requestRegion({{47.1, 8.1}, {1.0, 1.0}});
    QVERIFY(h.settleState().protectedSettleActive);
    QVERIFY(h.coordinator->isRevealPending());

    double elapsed = 0;
    while (h.coordinator->revealCount() == revealsBefore && elapsed < 2) {
        // The render is reported on the step whose time matches renderAt; the tolerance absorbs
        // the drift of the summed 0.01 steps.
        if (renderAt >= 0 && qAbs(elapsed - renderAt) < 1e-9)
            h.rendered();
        h.settle(0.01);
        elapsed += 0.01;
    }
    QCOMPARE(h.coordinator->revealCount(), revealsBefore + 1);
    QCOMPARE(h.coordinator->lastReveal().reason, reason);
    QVERIFY2(qAbs(elapsed - revealAt) < 0.015, qPrintable(QString::number(elapsed)));
    QVERIFY(!h.settleState().protectedSettleActive);
    QVERIFY(!h.coordinator->isRevealPending());
    // After the reveal, every pin that has a view is fully opaque again.
    for (const auto &pin : h.pins()) {
        if (auto *view = h.map->view(pin))
            QCOMPARE(view->alpha(), 1.0);
    }
}

void TestMapCoordinator::olderSafetyRevealDoesNothing()
{
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.update();
    h.settle(2);
    const int before = h.coordinator->revealCount();
    h.requestRegion({{47.1, 8.1}, {1.0, 1.0}});
    // The first request is made at t = 0 and the second at t = 1.0.
    h.settle(1.0);
    h.requestRegion({{47.2, 8.2}, {1.0, 1.0}});
    // The first request's safety step falls due now and must leave the second settle alone.
    h.settle(0.6);
    // At t = 1.6 the first request's safety step (due at 1.5) has passed, but it must not end the
    // second request's settle, which is still due at 2.5.
    QCOMPARE(h.coordinator->revealCount(), before);
    QVERIFY(h.settleState().protectedSettleActive);
    // At t = 2.6 the second request's own safety step has run.
    h.settle(1.0);
    QCOMPARE(h.coordinator->revealCount(), before + 1);
    QCOMPARE(h.coordinator->lastReveal().reason, QStringLiteral("safety"));
}

void TestMapCoordinator::gestureWindow_data()
{
    QTest::addColumn<double>("gestureAt");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("inside the 0.5 s window") << 0.3 << false;
    QTest::newRow("after the window") << 0.6 << true;
}

void TestMapCoordinator::gestureWindow()
{
    QFETCH(double, gestureAt);
    QFETCH(bool, accepted);

    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.update();
    h.settle(2);
    const int before = h.coordinator->revealCount();
    // A new list and a new region request together: the annotation update opens the window.
    h.value.profiles = changed(spreadProfiles(), 0, [](auto &p) { p.displayName = QStringLiteral("Moved"); });
    // A selection in the same update is held until the requested region is reached.
    h.value.selectedProfileID = 2;
    h.requestRegion({{47.1, 8.1}, {1.0, 1.0}});
    QCOMPARE(h.coordinator->pendingRegionSelectionID(), std::optional<qint64>(2));
    h.settle(gestureAt);
    // The wheel comes either 0.3 s or 0.6 s after the update.
    sendWheel(h.map);
    // The guard rises on the wheel in both rows, whether or not the gesture ends the reveal.
    QVERIFY(h.settleState().motionGuardActive);
    QCOMPARE(h.coordinator->revealCount(), accepted ? before + 1 : before);
    // An accepted gesture reveals at once with reason "user-interaction", drops the held selection
    // and ends the programmatic change and the protected settle.
    if (accepted) {
        QCOMPARE(h.coordinator->lastReveal().reason, QStringLiteral("user-interaction"));
        QVERIFY(!h.coordinator->pendingRegionSelectionID().has_value());
        QVERIFY(!h.coordinator->isApplyingProgrammaticChange());
        QVERIFY(!h.settleState().protectedSettleActive);
    } else {
        QVERIFY(h.coordinator->isRevealPending());
        QCOMPARE(h.coordinator->pendingRegionSelectionID(), std::optional<qint64>(2));
    }
    // 0.13 s is past the 0.12 s after which the guard falls.
    h.settle(0.13);
    QVERIFY(!h.settleState().motionGuardActive);
}

void TestMapCoordinator::microChangeFilterAndMotionGuard()
{
    MapHarness h;
    h.settle(1);
    int interactions = 0;
    // Counts the user region interactions the map reports.
    h.map->onUserRegionInteraction = [&interactions] { ++interactions; };
    h.map->setIgnoresMicroCameraChanges(true);

    const mapview::CoordinateRegion start = h.map->region();
    mapview::CoordinateRegion nudged = start;
    // A move of 0.3% of the span (0.003 degrees for the one-degree region) is dropped by both
    // setRegion and setCenter while the filter is on.
    nudged.center.latitude += start.span.latitudeDelta * 0.003;
    h.map->setRegion(nudged, false);
    QCOMPARE(h.map->region(), start);
    h.map->setCenter(nudged.center, false);
    QCOMPARE(h.map->region(), start);

    // Press and release alone are no moving gesture.
    QTest::mousePress(h.map, Qt::LeftButton, {}, QPoint(100, 100));
    // A press and release without movement must neither raise the guard nor count as an
    // interaction.
    QTest::mouseRelease(h.map, Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(!h.settleState().motionGuardActive);
    QCOMPARE(interactions, 0);

    // The wheel counts as one interaction and raises the guard; while the guard is up, the same
    // 0.3% move goes through.
    sendWheel(h.map);
    QCOMPARE(interactions, 1);
    QVERIFY(h.settleState().motionGuardActive);
    const mapview::CoordinateRegion zoomed = h.map->region();
    nudged = zoomed;
    nudged.center.latitude += zoomed.span.latitudeDelta * 0.003;
    h.map->setRegion(nudged, false);
    QVERIFY(qAbs(h.map->region().center.latitude - nudged.center.latitude) < 1e-9);

    // A stream of gestures keeps the guard up; it falls 0.12 s after the last one.
    h.settle(0.1);
    // The second wheel comes at t = 0.1. The guard is still up at t = 0.2, because only 0.1 s has
    // passed since that wheel.
    sendWheel(h.map);
    h.settle(0.1);
    QVERIFY(h.settleState().motionGuardActive);
    // 0.13 s after the last wheel, the 0.12 s hold has passed and the guard is down.
    h.settle(0.03);
    QVERIFY(!h.settleState().motionGuardActive);

    const mapview::CoordinateRegion rest = h.map->region();
    mapview::CoordinateRegion moved = rest;
    // A 0.5% move goes through even with the filter on.
    moved.center.latitude += rest.span.latitudeDelta * 0.005;
    h.map->setRegion(moved, false);
    QVERIFY(h.map->region() != rest);
    h.map->setIgnoresMicroCameraChanges(false);
    const mapview::CoordinateRegion free = h.map->region();
    nudged = free;
    nudged.center.latitude += free.span.latitudeDelta * 0.001;
    // With the filter off, even a 0.1% move changes the region.
    h.map->setRegion(nudged, false);
    QVERIFY(h.map->region() != free);
}

void TestMapCoordinator::settleFlagsBelongToTheirMapScreen()
{
    // Each harness has its own scheduler and coordinator, so settling one does not move the
    // other's time.
    MapHarness first;
    MapHarness second;
    first.value.profiles = spreadProfiles();
    first.update();
    first.settle(2);
    ProfileMarkerAnnotationView *pinView = nullptr;
    // Takes the first pin that has a marker view; the assignment inside the condition keeps the
    // found view.
    for (const ProfileMapAnnotationPtr &pin : first.pins()) {
        if ((pinView = qobject_cast<ProfileMarkerAnnotationView *>(first.map->view(pin))))
            break;
    }
    QVERIFY(pinView);

    // A gesture on one screen raises its guard alone, and the screen's pins follow small moves.
    sendWheel(first.map);
    QVERIFY(first.settleState().motionGuardActive);
    QVERIFY(!second.settleState().motionGuardActive);
    const QPointF origin = pinView->frameOrigin();
    // While the guard is up, the test expects a 1.3 pixel move to land at 1.5 pixels.
    pinView->setFrameOrigin(origin + QPointF(1.3, 0));
    QCOMPARE(pinView->frameOrigin(), origin + QPointF(1.5, 0));

    // A request on the second screen raises only the second screen's protected settle.
    second.requestRegion({{47.1, 8.1}, {1.0, 1.0}});
    QVERIFY(second.settleState().protectedSettleActive);
    QVERIFY(!first.settleState().protectedSettleActive);
    // Settling the first screen past the 0.12 s hold lowers its own guard.
    first.settle(0.13);
    QVERIFY(!first.settleState().motionGuardActive);
    // At rest again, the same small move is ignored.
    const QPointF rest = pinView->frameOrigin();
    // At rest, the same 1.3 pixel move leaves the frame where it was.
    pinView->setFrameOrigin(rest + QPointF(1.3, 0));
    QCOMPARE(pinView->frameOrigin(), rest);
}

void TestMapCoordinator::clearingSelectionDeselectsAndClosesPopover()
{
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.value.clusterPins = false;
    h.update();
    h.settle(2);
    // The selection comes from the state. The update selects the pin at once, and the popover
    // follows once time is settled.
    h.value.selectedProfileID = 2;
    h.update();
    QCOMPARE(h.map->selectedAnnotations().size(), 1);
    h.settle(0.1);
    QVERIFY(h.coordinator->popover());
    // The small-move filter is on while the popover is shown.
    QVERIFY(h.map->ignoresMicroCameraChanges());

    // Clearing the selection is expected to deselect, close the popover, turn the filter off and
    // forget the last selected id, all within the one update.
    h.value.selectedProfileID.reset();
    h.update();
    QVERIFY(h.map->selectedAnnotations().isEmpty());
    QVERIFY(!h.coordinator->popover());
    QVERIFY(!h.map->ignoresMicroCameraChanges());
    QVERIFY(!h.coordinator->lastSelectedProfileID().has_value());
}

void TestMapCoordinator::selectionWithoutPinStopsRetrying()
{
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.update();
    h.settle(2);
    // Selected in the state but not on the map (hidden or filtered out).
    h.value.selectedProfileID = 42;
    // Id 42 has no pin, so no retry is scheduled.
    h.update();
    QVERIFY(!h.coordinator->isSelectionRetryPending());
    QVERIFY(h.map->selectedAnnotations().isEmpty());

    // Once it arrives with the next list, it is selected.
    h.value.profiles.append(mapProfile(42, 47.1, 7.8));
    // Once a list with id 42 arrives, the held selection applies after a short settle.
    h.update();
    h.settle(0.2);
    QCOMPARE(h.map->selectedAnnotations().size(), 1);
    QCOMPARE(h.coordinator->lastSelectedProfileID(), std::optional<qint64>(42));
}

void TestMapCoordinator::selectionInsideClusterExpandsThePin()
{
    MapHarness h;
    // Pins 1 and 2 lie 0.0001 degrees apart and fold into one cluster; pin 3 stays separate.
    h.value.profiles = {mapProfile(1, 47.0, 8.0), mapProfile(2, 47.0001, 8.0001), mapProfile(3, 47.3, 8.3)};
    h.update();
    // The comma expression advances virtual time by 0.05 s on each poll. QTRY_ repeats it and
    // processes events up to kEventNetMs of real time, which lets off-thread clustering finish.
    QTRY_VERIFY_WITH_TIMEOUT((h.settle(0.05), !h.map->isClusteringPending() && !h.clusters().isEmpty()),
                             testsupport::kEventNetMs);
    // Pin 2 is folded into the cluster and has no view.
    QVERIFY(!h.map->view(h.pin(2)));

    h.value.selectedProfileID = 2;
    h.update();
    // The selected id is expanded out of its cluster at once; the selection itself arrives on a
    // later step.
    QVERIFY(h.coordinator->expandedClusterProfileIDs().contains(2));
    QTRY_VERIFY_WITH_TIMEOUT((h.settle(0.08), !h.map->selectedAnnotations().isEmpty()),
                             testsupport::kEventNetMs);
    QCOMPARE(h.coordinator->lastSelectedProfileID(), std::optional<qint64>(2));
    auto *view = h.map->view(h.pin(2));
    QVERIFY(view);
    // The expanded pin carries no clustering identifier, so it shows on its own.
    QVERIFY(view->clusteringIdentifier().isEmpty());
}

void TestMapCoordinator::offScreenSelectionWaitsForTheRegion_data()
{
    QTest::addColumn<bool>("clusterPins");
    QTest::newRow("clustered") << true;
    QTest::newRow("unclustered") << false;
}

void TestMapCoordinator::offScreenSelectionWaitsForTheRegion()
{
    QFETCH(bool, clusterPins);
    MapHarness h;
    h.value.profiles = spreadProfiles();
    // Pin 7 at 30, -40 lies far outside the one-degree region around 47, 8.
    h.value.profiles.append(mapProfile(7, 30.0, -40.0));
    h.value.clusterPins = clusterPins;
    h.update();
    h.settle(2);
    QVERIFY(!h.map->view(h.pin(7)));

    // Selected in the state while its pin lies outside the map: no retries and no expansion, since it
    // is in no cluster.
    h.value.selectedProfileID = 7;
    // A pin outside the map is in no cluster, so neither a retry nor an expansion is started.
    h.update();
    QVERIFY(!h.coordinator->isSelectionRetryPending());
    QVERIFY(h.coordinator->expandedClusterProfileIDs().isEmpty());
    QVERIFY(h.map->selectedAnnotations().isEmpty());

    // The member pans to it: the region change selects it.
    h.map->setRegion({{30.0, -40.0}, {1.0, 1.0}}, false);
    // The pan changes the region without a request, and the region change is what selects pin 7.
    h.settle(0.1);
    QTRY_VERIFY_WITH_TIMEOUT((h.settle(0.08), h.map->selectedAnnotations().size() == 1),
                             testsupport::kEventNetMs);
    QCOMPARE(h.coordinator->lastSelectedProfileID(), std::optional<qint64>(7));
    // Pin 7 was never clustered, so nothing is expanded.
    QVERIFY(h.coordinator->expandedClusterProfileIDs().isEmpty());
}

void TestMapCoordinator::selectionRetriesAreBounded()
{
    // Enough pins that their index is built off the GUI thread; without an event loop it never finishes,
    // so the selected pin gets no view.
    MapHarness h;
    // Clustering is off, so only the index build keeps the selected pin from getting a view.
    h.value.clusterPins = false;
    // 4500 pins on a 60 by 75 grid at one-degree steps, with the selected pin 9999 at the centre
    // of the region.
    for (int i = 0; i < 4500; ++i)
        h.value.profiles.append(mapProfile(i + 1, 20.0 + (i % 60), -60.0 + (i / 60)));
    h.value.profiles.append(mapProfile(9999, 47.0, 8.0));
    h.value.selectedProfileID = 9999;
    h.update();
    // The index has not been built yet, so the selection has to retry.
    QVERIFY(h.map->isClusteringPending());
    QVERIFY(h.coordinator->isSelectionRetryPending());
    int retries = 0;
    // Each pass settles one retry delay. The cap of 100 passes ends the loop even if the retries
    // never stop, and the check below then reports the count.
    while (h.coordinator->isSelectionRetryPending() && retries < 100) {
        h.settle(TradeloomMapCoordinator::kSelectionRetryDelay);
        ++retries;
    }
    QVERIFY2(retries <= TradeloomMapCoordinator::kSelectionRetryLimit, qPrintable(QString::number(retries)));
    QVERIFY(h.map->selectedAnnotations().isEmpty());

    // Once the index is there the pin gets its view, and that selects it.
    QTRY_VERIFY_WITH_TIMEOUT((h.settle(0.01), h.map->selectedAnnotations().size() == 1),
                             testsupport::kEventNetMs);
    // Once the index is ready, the pin's view appears and that selects pin 9999.
    QCOMPARE(h.coordinator->lastSelectedProfileID(), std::optional<qint64>(9999));
}

void TestMapCoordinator::clusterZoomExpandsAndCollapses()
{
    // On a six-degree span, pins 1 to 3 (all within 0.2 degrees of each other) form one cluster,
    // and pin 4 stays apart.
    MapHarness h({{47.0, 8.0}, {6.0, 6.0}});
    h.value.profiles = {mapProfile(1, 47.0, 8.0), mapProfile(2, 47.1, 8.2), mapProfile(3, 47.05, 8.1),
                        mapProfile(4, 46.0, 7.0)};
    h.update();
    h.settle(2);
    QTRY_VERIFY_WITH_TIMEOUT((h.settle(0.05), !h.map->isClusteringPending() && !h.clusters().isEmpty()),
                             testsupport::kEventNetMs);
    std::shared_ptr<mapview::ClusterAnnotation> cluster;
    // Picks the three-member cluster, leaving out any cluster annotation that holds pin 4.
    for (const auto &candidate : h.clusters()) {
        if (candidate->memberCount() == 3)
            cluster = candidate;
    }
    QVERIFY(cluster);
    auto *clusterView = h.map->view(cluster);
    QVERIFY(clusterView);
    // The cluster's glyph shows its member count.
    QCOMPARE(qobject_cast<mapview::MarkerAnnotationView *>(clusterView)->glyphText(), QStringLiteral("3"));

    // Selecting the cluster zooms to its members. The members span 47.0 to 47.1 and 8.0 to 8.2, so
    // the centre is 47.05, 8.1, and the span is at least 0.24.
    h.coordinator->didSelect(h.map, clusterView);
    const mapview::CoordinateRegion region = h.map->region();
    QVERIFY(qAbs(region.center.latitude - 47.05) < 1e-6);
    QVERIFY(qAbs(region.center.longitude - 8.1) < 1e-6);
    QVERIFY(region.span.latitudeDelta >= 0.24 - 1e-6);
    QCOMPARE(h.coordinator->expandedClusterProfileIDs(), (QSet<qint64>{1, 2, 3}));
    QVERIFY(h.settleState().protectedSettleActive);

    // A click on a cluster while the zoom settles only deselects it.
    h.settle(0.3);
    // After 1.0 s in all, the protected settle of the zoom is over.
    h.settle(0.7);
    QVERIFY(!h.settleState().protectedSettleActive);
    // Each of the three members now has its own fully visible view with no clustering identifier.
    for (qint64 id : {1, 2, 3}) {
        auto *view = h.map->view(h.pin(id));
        QVERIFY2(view, qPrintable(QString::number(id)));
        QCOMPARE(view->alpha(), 1.0);
        QVERIFY(view->clusteringIdentifier().isEmpty());
    }

    // Zooming out re-clusters them 0.18 s later; zooming back in first cancels that.
    h.map->setRegion({{47.05, 8.1}, {1.0, 1.0}}, false);
    // Zooming back out to one degree schedules the collapse, which is due 0.18 s later.
    h.settle(0.05);
    QVERIFY(h.coordinator->isCollapsePending());
    // Zooming in again before that cancels the collapse, and the three ids stay expanded.
    h.map->setRegion({{47.05, 8.1}, {0.1, 0.1}}, false);
    h.settle(0.3);
    QVERIFY(!h.coordinator->isCollapsePending());
    QCOMPARE(h.coordinator->expandedClusterProfileIDs().size(), 3);
    h.map->setRegion({{47.05, 8.1}, {1.0, 1.0}}, false);
    h.settle(0.3);
    // This time the 0.3 s settle passes the 0.18 s delay, so the members fold back and the
    // expanded set empties.
    QVERIFY(h.coordinator->expandedClusterProfileIDs().isEmpty());
}

void TestMapCoordinator::popoverConfirmation_data()
{
    QTest::addColumn<bool>("deselectFirst");
    QTest::newRow("confirmed") << false;
    QTest::newRow("deselected before the popover") << true;
}

void TestMapCoordinator::popoverConfirmation()
{
    QFETCH(bool, deselectFirst);
    MapHarness h;
    QList<qint64> selected;
    h.value.profiles = spreadProfiles();
    h.value.clusterPins = false;
    h.value.onSelectProfile = [&selected](const TradeloomProfile &profile) { selected.append(profile.id); };
    h.update();
    h.settle(2);

    // A selection made on the map starts a programmatic change at once, before the popover step.
    h.map->selectAnnotation(h.pin(3), false);
    QVERIFY(h.coordinator->isApplyingProgrammaticChange());
    // 0.02 s in, the pin is optionally deselected; the popover step falls due within the following
    // 0.04 s.
    h.settle(0.02);
    if (deselectFirst)
        h.map->deselectAnnotation(h.pin(3), false);
    h.settle(0.04);
    // The select callback runs only when the pin is still selected at the step.
    QCOMPARE(selected, deselectFirst ? QList<qint64>{} : QList<qint64>{3});
    QCOMPARE(h.coordinator->popover() != nullptr, !deselectFirst);
    if (deselectFirst) {
        QVERIFY(!h.coordinator->isApplyingProgrammaticChange());
        return;
    }
    QVERIFY(h.coordinator->popover()->isShown());
    // The default card is 360 pixels wide.
    QCOMPARE(h.coordinator->popover()->contentWidth(), 360);
    QVERIFY(h.map->ignoresMicroCameraChanges());
    // The programmatic change ends after a further 0.31 s.
    h.settle(0.31);
    QVERIFY(!h.coordinator->isApplyingProgrammaticChange());

    // The transient popover closing by itself turns the filter off; the state keeps its selection.
    h.coordinator->popover()->close();
    // Closing the popover by itself clears the coordinator's popover pointer.
    QVERIFY(!h.coordinator->popover());
    QVERIFY(!h.map->ignoresMicroCameraChanges());
}

void TestMapCoordinator::popoverStepLowersTheGuardOnEveryExit_data()
{
    QTest::addColumn<QString>("duringCallback");
    QTest::newRow("map deleted") << QStringLiteral("delete map");
    QTest::newRow("pin removed") << QStringLiteral("remove pin");
}

void TestMapCoordinator::popoverStepLowersTheGuardOnEveryExit()
{
    QFETCH(QString, duringCallback);
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.value.clusterPins = false;
    int calls = 0;
    // The callback either deletes the map or removes the pin while the popover step is running.
    h.value.onSelectProfile = [&](const TradeloomProfile &) {
        ++calls;
        if (duringCallback == QLatin1String("delete map")) {
            // Setting map to null makes the harness destructor's delete a no-op.
            delete h.map;
            h.map = nullptr;
        } else {
            h.map->removeAnnotation(h.pin(3));
        }
    };
    h.update();
    h.settle(2);
    h.map->selectAnnotation(h.pin(3), false);
    QVERIFY(h.coordinator->isApplyingProgrammaticChange());
    // advance alone runs the step here. No layout follows, so nothing touches a deleted map.
    h.scheduler.advance(mapview::Seconds(0.06));
    QCOMPARE(calls, 1);
    // Even when the step exits early, the programmatic change ends and no popover remains.
    QVERIFY(!h.coordinator->isApplyingProgrammaticChange());
    QVERIFY(!h.coordinator->popover());
}

void TestMapCoordinator::popoverCardActions()
{
    MapHarness h;
    QList<qint64> friendActions;
    QList<qint64> more;
    PopoverCardRequest request;
    h.value.profiles = spreadProfiles();
    h.value.clusterPins = false;
    h.value.isAuthenticated = true;
    // Profile 1 is the member's own profile, which the card request must report.
    h.value.ownProfileIDs = {1};
    h.value.onFriendAction = [&friendActions](const TradeloomProfile &p) { friendActions.append(p.id); };
    h.value.onMore = [&more](const TradeloomProfile &p) { more.append(p.id); };
    // The factory records the request and returns a bare widget, so the test can call the card's
    // actions directly.
    h.coordinator->setPopoverCardFactory([&request](const PopoverCardRequest &r) {
        request = r;
        return new QWidget;
    });
    h.update();
    h.settle(2);
    h.map->selectAnnotation(h.pin(1), false);
    h.settle(0.06);
    QVERIFY(h.coordinator->popover());
    QCOMPARE(request.profile.id, 1);
    QVERIFY(request.isAuthenticated);
    QVERIFY(request.isOwnProfile);

    // The friend action reaches the callback and leaves the popover open.
    request.onFriendAction(request.profile);
    QCOMPARE(friendActions, QList<qint64>{1});
    QVERIFY(h.coordinator->popover());
    // "More" reaches the callback, then closes the popover and turns the filter off.
    request.onMore(request.profile);
    QCOMPARE(more, QList<qint64>{1});
    QVERIFY(!h.coordinator->popover());
    QVERIFY(!h.map->ignoresMicroCameraChanges());
}

void TestMapCoordinator::regionCaptureRunsOnceAndAllowsReentry()
{
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.update();
    QList<mapview::CoordinateRegion> captured;
    const Profiles newer = {mapProfile(7, 47.2, 7.9)};
    // A nonce of 1 asks for one capture of the visible region.
    h.value.regionCaptureNonce = 1;
    // The callback calls update again with a newer list from inside the outer update.
    h.value.onVisibleRegionCaptured = [&](const mapview::CoordinateRegion &region) {
        captured.append(region);
        // The screen reacts at once and hands over a newer state from inside the callback.
        TradeloomMapRepresentable next = h.value;
        next.profiles = newer;
        h.coordinator->update(h.map, next);
    };
    h.update();
    // Exactly one capture, holding the map's current region.
    QCOMPARE(captured.size(), 1);
    QCOMPARE(captured.first(), h.map->region());
    // The newer list handed over from inside the callback is the one the coordinator keeps.
    QCOMPARE(h.coordinator->lastProfiles(), newer);
    // After settling, only the newer list's single pin is on the map.
    h.settle(0.5);
    QCOMPARE(h.pins().size(), 1);
    // The same nonce again brings no second capture.
    h.update();
    QCOMPARE(captured.size(), 1);
}

void TestMapCoordinator::popoverSizing_data()
{
    QTest::addColumn<int>("cardHeight");
    QTest::addColumn<bool>("fixed");
    // A card that reports a height is given a fixed 360 by 240 content size.
    QTest::newRow("card with a height") << 240 << true;
    // A card that reports a height of 0 makes the popover follow the preferred size instead.
    QTest::newRow("card without a size") << 0 << false;
}

void TestMapCoordinator::popoverSizing()
{
    QFETCH(int, cardHeight);
    QFETCH(bool, fixed);
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.value.clusterPins = false;
    h.coordinator->setPopoverCardFactory(
        [cardHeight](const PopoverCardRequest &) { return new SizedCard(QSize(360, cardHeight)); });
    h.update();
    h.settle(2);
    h.map->selectAnnotation(h.pin(2), false);
    h.settle(0.05);
    QVERIFY(h.coordinator->popover());
    // The size is checked after one more zero settle.
    h.settle(0);
    QCOMPARE(h.coordinator->popover()->followsPreferredSize(), !fixed);
    if (fixed)
        QCOMPARE(h.coordinator->popover()->contentSize(), QSize(360, cardHeight));
}

void TestMapCoordinator::deselection_data()
{
    // clicked is a pin that receives a didSelect first, with 0 meaning none. deselected is the pin
    // whose view receives didDeselect. closes is whether the popover must close.
    QTest::addColumn<qint64>("clicked");
    QTest::addColumn<qint64>("deselected");
    QTest::addColumn<bool>("closes");
    // Pin 3 is the selected pin with the open card.
    QTest::newRow("the shown pin") << qint64(0) << qint64(3) << true;
    QTest::newRow("another pin during a handoff") << qint64(0) << qint64(1) << false;
    QTest::newRow("a pin the state has not selected") << qint64(1) << qint64(1) << false;
}

void TestMapCoordinator::deselection()
{
    QFETCH(qint64, clicked);
    QFETCH(qint64, deselected);
    QFETCH(bool, closes);
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.value.clusterPins = false;
    h.value.selectedProfileID = 3;
    h.update();
    h.settle(2);
    h.map->selectAnnotation(h.pin(3), false);
    h.settle(0.06);
    QVERIFY(h.coordinator->popover());
    // The didSelect call goes straight to the coordinator, as a click would, without changing the
    // state.
    if (clicked) {
        // A click on another pin; the state hears of it only 0.05 s later.
        h.coordinator->didSelect(h.map, h.map->view(h.pin(clicked)));
    }
    mapview::MapAnnotationView *view = h.map->view(h.pin(deselected));
    QVERIFY(view);
    // The deselection also goes straight to the coordinator, and settle(0) runs any step it made
    // due.
    h.coordinator->didDeselect(h.map, view);
    h.settle(0);
    QCOMPARE(h.coordinator->popover() == nullptr, closes);
    if (closes) {
        // Closing starts a programmatic change that ends within 0.16 s.
        QVERIFY(h.coordinator->isApplyingProgrammaticChange());
        h.settle(0.16);
        QVERIFY(!h.coordinator->isApplyingProgrammaticChange());
    }
    // No row changes the representable's selection, so parent() still reports id 3.
    QCOMPARE(h.coordinator->parent().selectedProfileID, std::optional<qint64>(3));
}

void TestMapCoordinator::cardDismissal_data()
{
    // gesture is the dismissing action. cardOpen is false when the card was closed first, as
    // "More..." would close it. selectedAfter is the id expected to stay selected, with 0 meaning
    // none.
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("cardOpen");
    QTest::addColumn<qint64>("selectedAfter");
    QTest::newRow("Escape") << QStringLiteral("escape") << true << qint64(0);
    QTest::newRow("click on the empty map") << QStringLiteral("empty") << true << qint64(0);
    QTest::newRow("click on another pin") << QStringLiteral("pin 1") << true << qint64(1);
    // "More..." closed the card and left the pin selected.
    QTest::newRow("click on the empty map, card closed") << QStringLiteral("empty") << false << qint64(0);
    QTest::newRow("click on another pin, card closed") << QStringLiteral("pin 1") << false << qint64(1);
}

void TestMapCoordinator::cardDismissal()
{
    QFETCH(QString, gesture);
    QFETCH(bool, cardOpen);
    QFETCH(qint64, selectedAfter);
    MapHarness h;
    h.value.profiles = spreadProfiles();
    h.value.clusterPins = false;
    // The screen's side: the state's selection follows the callbacks and comes back with each update.
    int dismissals = 0;
    // The callbacks write the selection back into h.value, and each later update hands it back to
    // the coordinator.
    h.value.onSelectProfile = [&h](const TradeloomProfile &profile) {
        h.value.selectedProfileID = profile.id;
    };
    // Counts how many times a selection ends.
    h.value.onDeselectProfile = [&h, &dismissals] {
        ++dismissals;
        h.value.selectedProfileID.reset();
    };
    h.update();
    h.settle(2);
    // Clicks the centre of the pin's view.
    const auto clickPin = [&h](qint64 id) {
        QTest::mouseClick(h.map, Qt::LeftButton, {}, h.map->view(h.pin(id))->frame().center().toPoint());
    };
    clickPin(3);
    h.settle(0.06);
    // The update hands the state's new selection, id 3, back to the coordinator.
    h.update();
    QVERIFY(h.coordinator->popover());
    QCOMPARE(h.value.selectedProfileID, std::optional<qint64>(3));
    // The card closes while pin 3 stays selected.
    if (!cardOpen)
        h.coordinator->closePopover(h.map);

    if (gesture == QLatin1String("escape"))
        QTest::keyClick(h.map, Qt::Key_Escape);
    else if (gesture == QLatin1String("empty"))
        QTest::mouseClick(h.map, Qt::LeftButton, {}, QPoint(10, 300));
    else
        clickPin(1);
    // The update runs, then the step after 0.1 s, then one more update that carries any change
    // back from the callbacks.
    h.update(); // the screen redraws before the popover step runs
    h.settle(0.1);
    h.update();

    // Handing over to another pin ends the first selection only when a card was open to dismiss.
    QCOMPARE(dismissals, selectedAfter && !cardOpen ? 0 : 1);
    // Only the click on another pin after the card was closed ends no selection; the other four
    // rows count one dismissal.
    QCOMPARE(h.value.selectedProfileID, selectedAfter ? std::optional<qint64>(selectedAfter) : std::nullopt);
    QCOMPARE(h.map->selectedAnnotations().size(), selectedAfter ? 1 : 0);
    QCOMPARE(h.coordinator->popover() != nullptr, selectedAfter != 0);
    if (selectedAfter)
        return;

    // The next move of the map does not bring the card back.
    h.map->setRegion({{47.02, 8.02}, {1.0, 1.0}}, false);
    // After the map moves and time passes, the dismissed card must not come back.
    h.settle(0.5);
    QVERIFY(!h.coordinator->popover());
    QVERIFY(h.map->selectedAnnotations().isEmpty());

    // The same pin opens its card again.
    clickPin(3);
    // Clicking the same pin again reopens its card and selects it in the state.
    h.settle(0.06);
    QVERIFY(h.coordinator->popover());
    QCOMPARE(h.value.selectedProfileID, std::optional<qint64>(3));
}

void TestMapCoordinator::clusteredRevealHidesFoldedMembers()
{
    MapHarness h;
    // Pins 1 and 2 lie 0.0005 degrees apart and cluster; pin 3 stays isolated.
    h.value.profiles = {mapProfile(1, 47.0, 8.0), mapProfile(2, 47.0005, 8.0005), mapProfile(3, 47.3, 8.3)};
    h.update();
    // The test waits for clustering to finish before requesting a region, so the reveal counts the
    // settled clusters.
    QTRY_VERIFY_WITH_TIMEOUT((h.settle(0.05), !h.map->isClusteringPending() && !h.clusters().isEmpty()),
                             testsupport::kEventNetMs);
    h.requestRegion({{47.01, 8.01}, {1.0, 1.0}});
    QTRY_VERIFY_WITH_TIMEOUT((h.settle(0.05), !h.map->isClusteringPending()), testsupport::kEventNetMs);
    // With held tiles no render comes, so the 1.5 s safety step makes the reveal.
    h.settle(1.5);
    const auto &report = h.coordinator->lastReveal();
    // The report counts one cluster, one isolated pin and two members hidden inside the cluster.
    QCOMPARE(report.reason, QStringLiteral("safety"));
    QVERIFY(report.clustered);
    QCOMPARE(report.clusters, 1);
    QCOMPARE(report.isolatedPins, 1);
    QCOMPARE(report.hiddenMemberPins, 2);
    // The isolated pin and the cluster's view are both fully visible.
    QCOMPARE(h.map->view(h.pin(3))->alpha(), 1.0);
    QCOMPARE(h.map->view(h.clusters().first())->alpha(), 1.0);
}

void TestMapCoordinator::selectionsDuringClusterZoomAreUndone()
{
    MapHarness h({{47.0, 8.0}, {6.0, 6.0}});
    // Two close pairs form two clusters, and pin 5 stays alone.
    h.value.profiles = {mapProfile(1, 47.0, 8.0), mapProfile(2, 47.05, 8.05), mapProfile(3, 45.0, 6.0),
                        mapProfile(4, 45.05, 6.05), mapProfile(5, 49.0, 10.0)};
    h.update();
    h.settle(2);
    QTRY_VERIFY_WITH_TIMEOUT((h.settle(0.05), !h.map->isClusteringPending() && h.clusters().size() == 2),
                             testsupport::kEventNetMs);
    // first and second follow the order of the map's annotations.
    const auto first = h.clusters().first();
    const auto second = h.clusters().last();
    auto *secondView = h.map->view(second);
    QVERIFY(secondView);
    // Selecting the first cluster zooms to it; 0.3 s later the zoom is still settling.
    h.coordinator->didSelect(h.map, h.map->view(first));
    h.settle(0.3);
    // Another cluster click during the settle only deselects it.
    const mapview::CoordinateRegion zoomed = h.map->region();
    // Selecting the second cluster is undone at once, and the region stays where the zoom put it.
    h.map->selectAnnotation(second, false);
    QVERIFY(h.map->selectedAnnotations().isEmpty());
    QCOMPARE(h.map->region(), zoomed);
    // A pin selection the state did not ask for is undone.
    auto *pinView = h.map->view(h.pin(5));
    // After the zoom, pin 5 may have no view, so the map is moved to it without a request and laid
    // out to create one.
    if (!pinView) {
        h.map->setRegion({{49.0, 10.0}, {0.2, 0.2}}, false);
        h.map->layoutIfNeeded();
        pinView = h.map->view(h.pin(5));
    }
    QVERIFY(pinView);
    // A pin selection the state did not ask for is undone, and no selected id is recorded.
    h.map->selectAnnotation(h.pin(5), false);
    QVERIFY(h.map->selectedAnnotations().isEmpty());
    QVERIFY(!h.coordinator->lastSelectedProfileID().has_value());
}

// QTEST_MAIN creates a full QApplication, because these tests need widgets and input events.
QTEST_MAIN(TestMapCoordinator)
#include "tst_mapcoordinator.moc"
