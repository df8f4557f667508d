/*
 * Table-driven checks of the pure rules in MapRules: when a requested region or camera move is too
 * small to apply, how overlay positions snap, name plate widths, the region that zooms onto a
 * cluster, the deferred flush delay, what applying an annotation list must do, the hourly ad
 * rotation and the initial map size check. Each _data slot lists named rows, and its partner
 * fetches them and compares the result of one call, so a failing row names its case. The ad
 * rotation tests pass their own counter as the random source, so the number of draws shows when a
 * new ad was picked.
 */
#include <cmath>

#include <QtTest>

#include "map/MapRules.h"

using namespace MapRules;

// These registrations let QTest::addColumn and QFETCH carry the decision struct and the two
// optional types as row values.
Q_DECLARE_METATYPE(MapRules::ApplyDecision)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<quint64>)

class TestMapRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void microRegion_data();
    void microRegion();
    void microCamera_data();
    void microCamera();
    void snapping_data();
    void snapping();
    void plateWidth_data();
    void plateWidth();
    void clusterZoomRegion_data();
    void clusterZoomRegion();
    void deferDelay_data();
    void deferDelay();
    void applyDecision_data();
    void applyDecision();
    void adRotationThroughAnHour();
    void adRotationLocalMinute();
    void adRotationNoAds();
    void initialMapSize();
};

// Columns: the filter flag, motion guard, protected settle, the current and requested regions, and
// whether the request is dropped as a micro change. Each change is a fraction of the matching
// span. Latitude 10 to 10.003 on a span of 1 is 0.3% and dropped, while 10.005 is 0.5% and kept.
// Longitude 20 to 20.01 on a span of 2 is also 0.5%. The span rows go from 1 to 1.003, which is
// dropped, and to 1.004, which is kept, so a 0.4% change already counts as real.
void TestMapRules::microRegion_data()
{
    QTest::addColumn<bool>("filter");
    QTest::addColumn<bool>("guard");
    QTest::addColumn<bool>("settle");
    QTest::addColumn<GeoRegion>("current");
    QTest::addColumn<GeoRegion>("requested");
    QTest::addColumn<bool>("micro");

    const GeoRegion base{{10, 20}, {1, 2}};
    QTest::newRow("filter off passes everything") << false << false << false << base << base << false;
    QTest::newRow("identical region dropped") << true << false << false << base << base << true;
    QTest::newRow("centre 0.3% dropped")
        << true << false << false << base << GeoRegion{{10.003, 20}, {1, 2}} << true;
    QTest::newRow("centre 0.5% passes")
        << true << false << false << base << GeoRegion{{10.005, 20}, {1, 2}} << false;
    QTest::newRow("longitude 0.5% of its own span passes")
        << true << false << false << base << GeoRegion{{10, 20.01}, {1, 2}} << false;
    QTest::newRow("span 0.3% dropped")
        << true << false << false << base << GeoRegion{{10, 20}, {1.003, 2}} << true;
    QTest::newRow("span exactly 0.4% passes")
        << true << false << false << base << GeoRegion{{10, 20}, {1.004, 2}} << false;
    // With zero spans the change is measured against 1e-6, so a move of 1e-8 is 1% and is kept
    // rather than treated as jitter.
    QTest::newRow("zero span counts as 1e-6") << true << false << false << GeoRegion{{10, 20}, {0, 0}}
                                              << GeoRegion{{10.00000001, 20}, {0, 0}} << false;
    // Either the motion guard or the protected settle turns the filter off, so even a 0.1% move
    // that would otherwise be dropped is applied.
    QTest::newRow("motion guard turns filter off")
        << true << true << false << base << GeoRegion{{10.001, 20}, {1, 2}} << false;
    QTest::newRow("protected settle turns filter off")
        << true << false << true << base << GeoRegion{{10.001, 20}, {1, 2}} << false;
    // The row expects false for a NaN centre, so such a request is not dropped as jitter.
    QTest::newRow("NaN request is never jitter")
        << true << false << false << base << GeoRegion{{std::nan(""), 20}, {1, 2}} << false;
}

void TestMapRules::microRegion()
{
    QFETCH(bool, filter);
    QFETCH(bool, guard);
    QFETCH(bool, settle);
    QFETCH(GeoRegion, current);
    QFETCH(GeoRegion, requested);
    QFETCH(bool, micro);
    // The three flags go in as one brace-initialised value in the order filter, guard, settle.
    QCOMPARE(isMicroRegionChange({filter, guard, settle}, current, requested), micro);
}

// Only distance and latitude vary. The current centre is (10, 20) in a region with spans of 1, so
// latitude 10.01 is a 1% move and passes. Distance changes are relative: 1003 against 1000 is 0.3%
// and dropped, while 1010 is 1% and kept. Below 1 m the change is taken against 1 m. So 0.5 to
// 0.5035 is 0.35% of 1 m and dropped, though it would be 0.7% of 0.5. And 0.2 to 0.21 is 1% of 1 m
// and passes.
void TestMapRules::microCamera_data()
{
    QTest::addColumn<double>("currentDistance");
    QTest::addColumn<double>("requestedDistance");
    QTest::addColumn<double>("requestedLatitude");
    QTest::addColumn<bool>("micro");
    // The same centre and distance, as when only the heading changes, counts as micro while the
    // filter is on.
    QTest::newRow("same centre and distance (heading only)") << 1000.0 << 1000.0 << 10.0 << true;
    QTest::newRow("distance 1% larger passes") << 1000.0 << 1010.0 << 10.0 << false;
    QTest::newRow("distance 0.3% dropped") << 1000.0 << 1003.0 << 10.0 << true;
    QTest::newRow("distance below 1 m measured against 1 m") << 0.5 << 0.5035 << 10.0 << true;
    QTest::newRow("tiny distances still pass when 1 m says so") << 0.2 << 0.21 << 10.0 << false;
    QTest::newRow("centre move passes") << 1000.0 << 1000.0 << 10.01 << false;
}

void TestMapRules::microCamera()
{
    QFETCH(double, currentDistance);
    QFETCH(double, requestedDistance);
    QFETCH(double, requestedLatitude);
    QFETCH(bool, micro);
    const GeoRegion region{{10, 20}, {1, 1}};
    QCOMPARE(isMicroCameraChange({true, false, false}, region, {10, 20}, currentDistance,
                                 {requestedLatitude, 20}, requestedDistance),
             micro);
    // With the filter off, even an identical camera is not micro.
    QVERIFY(!isMicroCameraChange({false, false, false}, region, {10, 20}, currentDistance, {10, 20},
                                 currentDistance));
}

// Results lie on a half-unit grid: 101.3 becomes 101.5 and 99.2 becomes 99.0. At rest, a snapped
// move of 1.5 and 1.0 from the current point is ignored, while during a gesture it is applied. A
// move of about 10 and 20 is applied even at rest. A layer still at the origin moves at rest too.
// When rounding lands on the current point, as 50.2, 49.9 does on 50, 50, nothing moves. Halves
// round away from zero: -3.25 is -6.5 half-units, which rounds to -7 and so to -3.5.
void TestMapRules::snapping_data()
{
    QTest::addColumn<QPointF>("current");
    QTest::addColumn<QPointF>("requested");
    QTest::addColumn<bool>("guard");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<QPointF>("result");
    QTest::newRow("jitter at rest ignored")
        << QPointF(100, 100) << QPointF(101.3, 99.2) << false << false << QPointF();
    QTest::newRow("jitter during gesture snaps")
        << QPointF(100, 100) << QPointF(101.3, 99.2) << true << true << QPointF(101.5, 99.0);
    QTest::newRow("fresh layer at origin moves")
        << QPointF(0, 0) << QPointF(0.7, 1.2) << false << true << QPointF(0.5, 1.0);
    QTest::newRow("rounds onto current point")
        << QPointF(50, 50) << QPointF(50.2, 49.9) << true << false << QPointF();
    QTest::newRow("large move at rest snaps")
        << QPointF(100, 100) << QPointF(110.25, 80.75) << false << true << QPointF(110.5, 81.0);
    QTest::newRow("half rounds away from zero")
        << QPointF(0, 0) << QPointF(-3.25, -0.75) << false << true << QPointF(-3.5, -1.0);
}

void TestMapRules::snapping()
{
    QFETCH(QPointF, current);
    QFETCH(QPointF, requested);
    QFETCH(bool, guard);
    QFETCH(bool, moves);
    QFETCH(QPointF, result);
    // The guard goes in the third argument and the settle flag is off. An empty result means the
    // layer stays where it is.
    const auto snapped = snappedPosition(requested, current, guard, false);
    QCOMPARE(snapped.has_value(), moves);
    if (moves)
        QCOMPARE(*snapped, result);
    // The protected settle behaves like the motion guard.
    QCOMPARE(snappedPosition(requested, current, false, guard), snapped);
}

// Measured text widths against plate widths. A single letter's 7 gives 54, 60.2 gives the whole
// number 79, and 900 gives 220, a plate far narrower than the text.
void TestMapRules::plateWidth_data()
{
    QTest::addColumn<double>("measured");
    QTest::addColumn<double>("width");
    QTest::newRow("one letter") << 7.0 << 54.0;
    QTest::newRow("medium rounds up") << 60.2 << 79.0;
    QTest::newRow("very long") << 900.0 << 220.0;
}

void TestMapRules::plateWidth()
{
    QFETCH(double, measured);
    QFETCH(double, width);
    QCOMPARE(namePlateWidth(measured), width);
}

void TestMapRules::clusterZoomRegion_data()
{
    QTest::addColumn<QList<GeoCoordinate>>("members");
    QTest::addColumn<GeoRegion>("expected");
    QTest::newRow("three members") << QList<GeoCoordinate>{{10, 20}, {10.1, 20.2}, {10.05, 20.1}}
                                   << GeoRegion{{10.05, 20.1}, {0.24, 0.48}};
    QTest::newRow("shared coordinate")
        << QList<GeoCoordinate>{{5, 6}, {5, 6}} << GeoRegion{{5, 6}, {0.005, 0.005}};
    QTest::newRow("no members uses the cluster")
        << QList<GeoCoordinate>{} << GeoRegion{{1, 2}, {0.005, 0.005}};
    // Longitudes 179.9 and -179.9 are 0.2 apart across the meridian, which gives a span of 0.48.
    // The centre, 180, is written as -180, as the range check in the test slot requires.
    QTest::newRow("across the 180th meridian")
        << QList<GeoCoordinate>{{-17, 179.9}, {-17.1, -179.9}} << GeoRegion{{-17.05, -180}, {0.24, 0.48}};
    // Latitudes -80 to 80 span 160, which times 2.4 is 384 and is capped at 180. The longitudes
    // -170, 0 and 100 fit in the arc from 0 east to 190, that is -170, whose middle is 95. Its 190
    // degrees times 2.4 exceed 360 and are capped there.
    QTest::newRow("far apart is capped")
        << QList<GeoCoordinate>{{-80, -170}, {80, 0}, {0, 100}} << GeoRegion{{0, 95}, {180, 360}};
}

void TestMapRules::clusterZoomRegion()
{
    QFETCH(QList<GeoCoordinate>, members);
    QFETCH(GeoRegion, expected);
    // A 1e-9 tolerance is used, since the expected centres come from decimal fractions that
    // doubles cannot hold exactly.
    const GeoRegion region = clusterRegion(members, {1, 2});
    QVERIFY2(qAbs(region.center.latitude - expected.center.latitude) < 1e-9,
             qPrintable(QString::number(region.center.latitude)));
    QVERIFY2(qAbs(region.center.longitude - expected.center.longitude) < 1e-9,
             qPrintable(QString::number(region.center.longitude)));
    QVERIFY(qAbs(region.span.latitudeDelta - expected.span.latitudeDelta) < 1e-9);
    QVERIFY(qAbs(region.span.longitudeDelta - expected.span.longitudeDelta) < 1e-9);
    // Whatever the members, the centre must be a valid coordinate, with longitude in the half-open
    // range from -180 to below 180.
    QVERIFY(region.center.latitude >= -90 && region.center.latitude <= 90);
    QVERIFY(region.center.longitude >= -180 && region.center.longitude < 180);
}

// The delay is 0.9 s less the time already waited, but never less than 0.05 s. So 0.5 s elapsed
// leaves 0.4, and 0.88 would leave 0.02, which is raised to 0.05. An overdue 3 s also waits 0.05.
void TestMapRules::deferDelay_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("delay");
    QTest::newRow("fresh wait") << 0.0 << 0.9;
    QTest::newRow("half way") << 0.5 << 0.4;
    QTest::newRow("late re-arm waits the minimum") << 0.88 << 0.05;
    QTest::newRow("overdue") << 3.0 << 0.05;
}

void TestMapRules::deferDelay()
{
    QFETCH(double, elapsed);
    QFETCH(double, delay);
    QVERIFY(qAbs(deferredFlushDelay(elapsed) - delay) < 1e-9);
    // A span counts as wide only when it is strictly above 8.
    QVERIFY(!isWideSpan(8.0));
    QVERIFY(isWideSpan(8.0001));
}

// Columns: whether the new list equals the last one, whether the last and new lists are empty, the
// clustering mode last applied (empty before any) and the current one, and the last applied and
// current region request IDs.
void TestMapRules::applyDecision_data()
{
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("lastEmpty");
    QTest::addColumn<bool>("newEmpty");
    QTest::addColumn<std::optional<bool>>("lastCluster");
    QTest::addColumn<bool>("cluster");
    QTest::addColumn<std::optional<quint64>>("lastRequest");
    QTest::addColumn<quint64>("request");
    QTest::addColumn<ApplyDecision>("decision");

    using OB = std::optional<bool>;
    using OR = std::optional<quint64>;
    // needs annotations, rebuild, new request, record only
    QTest::newRow("first empty list records only") << true << true << true << OB() << true << OR(1)
                                                   << quint64(1) << ApplyDecision{false, false, false, true};
    // With no mode applied yet, a non-empty list needs a full rebuild, while an empty first list
    // only records that it was seen.
    QTest::newRow("first list rebuilds") << false << true << false << OB() << true << OR(1) << quint64(1)
                                         << ApplyDecision{true, true, false, false};
    QTest::newRow("same list same mode: nothing")
        << true << false << false << OB(true) << true << OR(1) << quint64(1) << ApplyDecision{};
    // An unchanged list still rebuilds when clustering switches, here from on to off.
    QTest::newRow("mode switch rebuilds unchanged list")
        << true << false << false << OB(true) << false << OR(1) << quint64(1)
        << ApplyDecision{true, true, false, false};
    // A changed list in the same mode needs its annotations updated without a rebuild, and
    // emptying the list is handled the same way.
    QTest::newRow("restyle or title change diffs") << false << false << false << OB(true) << true << OR(1)
                                                   << quint64(1) << ApplyDecision{true, false, false, false};
    QTest::newRow("emptied list diffs") << false << false << true << OB(false) << false << OR(1) << quint64(1)
                                        << ApplyDecision{true, false, false, false};
    // Only the request ID differs, so the decision marks a new request and touches no annotations.
    // With no request applied yet, request 0 is new as well.
    QTest::newRow("region-only request") << true << false << false << OB(true) << true << OR(1) << quint64(2)
                                         << ApplyDecision{false, false, true, false};
    QTest::newRow("no request applied yet") << true << false << false << OB(true) << true << OR()
                                            << quint64(0) << ApplyDecision{false, false, true, false};
}

void TestMapRules::applyDecision()
{
    QFETCH(bool, equal);
    QFETCH(bool, lastEmpty);
    QFETCH(bool, newEmpty);
    QFETCH(std::optional<bool>, lastCluster);
    QFETCH(bool, cluster);
    QFETCH(std::optional<quint64>, lastRequest);
    QFETCH(quint64, request);
    QFETCH(ApplyDecision, decision);
    // The fields go in the same order as the data columns.
    const ApplyDecision actual =
        decideApply({equal, lastEmpty, newEmpty, lastCluster, cluster, lastRequest, request});
    QCOMPARE(actual.needsAnnotations, decision.needsAnnotations);
    QCOMPARE(actual.rebuild, decision.rebuild);
    QCOMPARE(actual.isNewRequest, decision.isNewRequest);
    QCOMPARE(actual.recordOnly, decision.recordOnly);
}

// The generator counts its calls in draws and returns draws modulo count. At minute 5 one draw
// picks an ad. Minutes 6 to 9 return the same state with no draw. At minute 10 the ad is hidden
// but its hour is kept. Once the next hour starts, one more draw has been made, an ad is shown
// again and the stored hour has risen by one.
void TestMapRules::adRotationThroughAnHour()
{
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime hourStart(QDate(2026, 3, 1), QTime(14, 0), utc);
    int draws = 0;
    const auto random = [&draws](int count) {
        ++draws;
        return draws % count;
    };
    AdRotationState state = refreshActiveAd({}, 3, hourStart.addSecs(5 * 60), utc, random);
    QCOMPARE(draws, 1);
    QVERIFY(state.activeAdIndex.has_value());
    const AdRotationState chosen = state;
    for (int minute = 6; minute <= 9; ++minute) {
        state = refreshActiveAd(state, 3, hourStart.addSecs(minute * 60), utc, random);
        QCOMPARE(state, chosen);
    }
    QCOMPARE(draws, 1);
    state = refreshActiveAd(state, 3, hourStart.addSecs(10 * 60), utc, random);
    QVERIFY(!state.activeAdIndex.has_value());
    QCOMPARE(state.activeAdHour, chosen.activeAdHour);
    state = refreshActiveAd(state, 3, hourStart.addSecs(59 * 60), utc, random);
    QVERIFY(!state.activeAdIndex.has_value());
    state = refreshActiveAd(state, 3, hourStart.addSecs(60 * 60), utc, random);
    QCOMPARE(draws, 2);
    QVERIFY(state.activeAdIndex.has_value());
    QCOMPARE(*state.activeAdHour, *chosen.activeAdHour + 1);
    // A single eligible ad is always the one shown, whatever the generator says.
    state = refreshActiveAd({}, 1, hourStart, utc, [](int) { return 7; });
    QCOMPARE(state.activeAdIndex, std::optional<int>(0));
}

void TestMapRules::adRotationLocalMinute()
{
    // India is 5:30 ahead: 14:35 UTC is minute 5 there, so an ad shows although UTC says minute 35.
    const QTimeZone india("Asia/Kolkata");
    QVERIFY(india.isValid());
    const QDateTime moment(QDate(2026, 3, 1), QTime(14, 35), QTimeZone::utc());
    const AdRotationState shown = refreshActiveAd({}, 2, moment, india, [](int) { return 1; });
    QCOMPARE(shown.activeAdIndex, std::optional<int>(1));
    // The stored hour is the epoch seconds divided by 3600, not the local hour, even when a local
    // zone is passed.
    QCOMPARE(shown.activeAdHour, std::optional<qint64>(moment.toSecsSinceEpoch() / 3600));
    // In UTC the same moment is minute 35, past the minutes when an ad shows, so none is chosen.
    const AdRotationState hidden = refreshActiveAd({}, 2, moment, QTimeZone::utc(), [](int) { return 1; });
    QVERIFY(!hidden.activeAdIndex.has_value());
}

// With zero eligible ads, a non-empty earlier state is cleared to the default.
void TestMapRules::adRotationNoAds()
{
    const QDateTime moment(QDate(2026, 3, 1), QTime(14, 2), QTimeZone::utc());
    const AdRotationState state = refreshActiveAd({1, 5}, 0, moment, QTimeZone::utc(), [](int) { return 0; });
    QCOMPARE(state, AdRotationState{});
}

// A width of 80 or 100 fails however tall the map is, and 101 by 101 passes. Two sizes count as
// the same while each side differs by less than 1: 500.9 by 399.1 matches 500 by 400, but 501 does
// not.
void TestMapRules::initialMapSize()
{
    QVERIFY(!isInitialMapSizeLargeEnough({80, 600}));
    QVERIFY(!isInitialMapSizeLargeEnough({100, 600}));
    QVERIFY(isInitialMapSizeLargeEnough({101, 101}));
    QVERIFY(isSameInitialMapSize({500, 400}, {500.9, 399.1}));
    QVERIFY(!isSameInitialMapSize({500, 400}, {501, 400}));
}

// A QCoreApplication-based main, since these rules need no widgets.
QTEST_GUILESS_MAIN(TestMapRules)
#include "tst_maprules.moc"
