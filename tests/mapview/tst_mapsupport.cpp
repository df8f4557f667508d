/*
 * Exercises the map's support code without a widget: mercator conversions, the virtual and system
 * schedulers, the cluster index and its KdTree, the land outline, popover placement and pin images
 * composed from PinLayers. Most cluster tests seed std::mt19937 so that any failure repeats. They
 * generate points in the unit square, where one unit is one world width, and check the index
 * against a brute-force answer or an invariant such as every input being counted exactly once. The
 * PinGroups helpers build layouts whose correct clustering is known in advance, so clustering can
 * be compared before and after turning the world by some longitude.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include "platform/map/ClusterIndex.h"
#include "platform/map/MapGeometry.h"
#include "platform/map/MapViewPrivate.h"
#include "platform/map/PinLayers.h"
#include "platform/map/PopoverPlacement.h"
#include "platform/map/Scheduler.h"
#include "support/EventNet.h"

using namespace mapview;

class MapSupportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coordinatesRoundTrip_data();
    void coordinatesRoundTrip();
    void regionForMapRectCoversRect();
    void virtualSchedulerRunsInOrder();
    void cancelledAndOrphanedStepsDoNotRun();
    void clusterHierarchyKeepsEveryPoint();
    void stoppedBuildGivesNothing();
    void parallelBuildIsRepeatable();
    void resolvedItemsNeverTouch_data();
    void resolvedItemsNeverTouch();
    void withdrawnInputsLeaveTheirItems_data();
    void withdrawnInputsLeaveTheirItems();
    void kdTreeMatchesBruteForce();
    void kdTreeNeighboursWrapAround();
    void clustersTurnWithTheWorld();
    void landOutlineResourceLoads();
    void pinsFromLayersLookAsIfDrawn();
    void popoverStandsBesideItsAnchor_data();
    void popoverStandsBesideItsAnchor();
    void anchorMovesJustEnoughForThePopover_data();
    void anchorMovesJustEnoughForThePopover();
};

void MapSupportTest::coordinatesRoundTrip_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("origin") << 0.0 << 0.0;
    QTest::newRow("Sydney") << -33.86785 << 151.20732;
    QTest::newRow("Reykjavik") << 64.1466 << -21.9426;
    QTest::newRow("west edge") << 10.0 << -180.0;
    QTest::newRow("mercator limit") << kMaxLatitude << 179.999;
}

void MapSupportTest::coordinatesRoundTrip()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    const MapPoint p = mapPointForCoordinate({lat, lon});
    // y may dip a hair below zero, so floating error at kMaxLatitude does not fail the bounds
    // check.
    QVERIFY(p.x >= 0 && p.x <= kMapWorldSize && p.y >= -1e-6 && p.y <= kMapWorldSize);
    const Coordinate back = coordinateForMapPoint(p);
    // The round trip must return both degrees to within 1e-9.
    QVERIFY(std::abs(back.latitude - lat) < 1e-9);
    QVERIFY(std::abs(back.longitude - lon) < 1e-9);
}

void MapSupportTest::regionForMapRectCoversRect()
{
    // A region centred on (48.8566, 2.3522) spanning 0.5 degrees of latitude by 0.8 of longitude,
    // converted to a map rect and back.
    const CoordinateRegion region{{48.8566, 2.3522}, {0.5, 0.8}};
    const MapRect rect = mapRectForRegion(region);
    const CoordinateRegion back = regionForMapRect(rect);
    QVERIFY(std::abs(back.span.latitudeDelta - 0.5) < 1e-9);
    QVERIFY(std::abs(back.span.longitudeDelta - 0.8) < 1e-9);
    // The rect's centre is the mercator midpoint, a hair north of the latitude midpoint.
    QVERIFY(std::abs(back.center.latitude - 48.8566) < 1e-3);
    // The results lie in [-180, 180): 540 becomes 180, which is folded to -180, and -190 becomes
    // 170.
    QCOMPARE(wrapLongitude(540), -180.0);
    QCOMPARE(wrapLongitude(-190), 170.0);
}

void MapSupportTest::virtualSchedulerRunsInOrder()
{
    VirtualScheduler scheduler;
    QStringList log;
    const auto start = scheduler.now();
    scheduler.schedule(Seconds(0.22), [&] { log << QStringLiteral("0.22"); });
    scheduler.schedule(Seconds(0.1), [&] {
        log << QStringLiteral("0.1");
        scheduler.post([&] { log << QStringLiteral("after 0.1"); });
    });
    // Posted work runs on the next runPending without any time passing.
    scheduler.post([&] { log << QStringLiteral("next turn"); });
    // This has the same delay as the earlier 0.1 task, and the expected log shows the two run in
    // the order they were scheduled.
    scheduler.schedule(Seconds(0.1), [&] { log << QStringLiteral("0.1 second"); });
    QVERIFY(log.isEmpty());
    // runPending runs only posted work, never a delayed task whose time has not come.
    scheduler.runPending();
    QCOMPARE(log, QStringList{QStringLiteral("next turn")});
    scheduler.advance(Seconds(0.15));
    // Advancing to 0.15 runs both 0.1 tasks in order, then the work posted from inside the first
    // of them; the 0.22 task keeps waiting.
    QCOMPARE(log, QStringList({QStringLiteral("next turn"), QStringLiteral("0.1"),
                               QStringLiteral("0.1 second"), QStringLiteral("after 0.1")}));
    // The virtual clock moves by exactly the advanced amount, so an exact comparison holds.
    QCOMPARE(Seconds(scheduler.now() - start).count(), 0.15);
    scheduler.advance(Seconds(1));
    QCOMPARE(log.last(), QStringLiteral("0.22"));
    // distantPast compares earlier than any time the virtual clock gives.
    QVERIFY(Clock::distantPast() < scheduler.now());
}

void MapSupportTest::cancelledAndOrphanedStepsDoNotRun()
{
    VirtualScheduler scheduler;
    int runs = 0;
    ScheduledTask task = scheduler.schedule(Seconds(0.1), [&] { ++runs; });
    QVERIFY(task.isPending());
    // Copies share one task, so cancelling the copy cancels the original.
    ScheduledTask copy = task;
    copy.cancel();
    QVERIFY(!task.isPending() && task.isCancelled());
    auto context = std::make_unique<QObject>();
    // This task is tied to context, and destroying context before the deadline keeps it from
    // running.
    scheduler.schedule(
        Seconds(0.1), [&] { ++runs; }, context.get());
    context.reset();
    ScheduledTask kept = scheduler.schedule(Seconds(0.2), [&] { ++runs; });
    scheduler.advance(Seconds(1));
    // Only kept ran: the first task was cancelled and the second lost its context.
    QCOMPARE(runs, 1);
    // A task that has run is neither pending nor cancelled.
    QVERIFY(!kept.isPending() && !kept.isCancelled());

    // The real scheduler runs steps from the event loop.
    bool ran = false;
    // The system scheduler needs the event loop, which QTRY_VERIFY_WITH_TIMEOUT spins while
    // waiting.
    Scheduler::system()->schedule(Seconds(0.01), [&] { ran = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ran, testsupport::kEventNetMs);
}

// An outdated build is stopped rather than finished for nobody.
void MapSupportTest::stoppedBuildGivesNothing()
{
    std::vector<ClusterInput> inputs;
    // x repeats every 173 inputs and y every 157, and ids start at 1.
    for (int i = 0; i < 30000; ++i)
        inputs.push_back(
            ClusterInput{double(i % 173) / 173, double(i % 157) / 157, nullptr, uint64_t(i + 1)});
    const Concurrency::StopSource stop;
    // With no stop requested the build returns a snapshot; after requestStop, the same call with
    // the same token returns nullptr.
    QVERIFY(ClusterSnapshot::build(inputs, 30, QStringLiteral("g"), stop.token()) != nullptr);
    stop.requestStop();
    QCOMPARE(ClusterSnapshot::build(inputs, 30, QStringLiteral("g"), stop.token()), nullptr);
}

void MapSupportTest::clusterHierarchyKeepsEveryPoint()
{
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, 0.01);
    std::vector<ClusterInput> inputs;
    for (int i = 0; i < 3000; ++i) {
        // Five blobs at x = 0.2, 0.3, …, 0.6 and y = 0.4, each with a standard deviation of 0.01.
        const double cx = 0.2 + 0.1 * (i % 5);
        inputs.push_back(
            ClusterInput{cx + gauss(random), 0.4 + gauss(random), nullptr, uint64_t(i) * 2654435761u});
    }
    const auto snapshot = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    size_t previous = 0;
    for (double zoom : {20.5, 14.0, 10.0, 6.0, 2.0, 0.0}) {
        std::vector<ClusterSnapshot::Hit> hits;
        // The query covers the whole world, x and y from 0 to 1.
        snapshot->query(zoom, 0, 0, 1, 1, hits);
        uint32_t total = 0;
        for (const auto &hit : hits)
            total += snapshot->node(hit.node).count;
        QCOMPARE(total, 3000u); // every point is in exactly one node at every zoom
        // The first zoom has nothing to compare with, so previous starts at 0 and skips the check.
        if (previous)
            QVERIFY(hits.size() <= previous); // coarser zooms never show more nodes
        previous = hits.size();
        // No two single points shown at this zoom collide: the first of them would have absorbed the other.
        const double levels = ClusterSnapshot::kLevelsPerZoom;
        // The collision distance in world units uses the 30 passed to build and rounds the zoom up
        // to the index's next level. When zoom × kLevelsPerZoom is whole, the level is the zoom
        // itself, so zoom 10 gives 30 / (256 × 1024) ≈ 1.14e-4.
        const double radius = 30 / (256.0 * std::exp2(std::ceil(zoom * levels) / levels));
        std::vector<ClusterSnapshot::Node> singles;
        for (const auto &hit : hits) {
            if (snapshot->node(hit.node).item >= 0)
                singles.push_back(snapshot->node(hit.node));
        }
        for (size_t i = 0; i < singles.size() && zoom < 20; ++i) {
            for (size_t j = i + 1; j < singles.size(); ++j)
                QVERIFY(std::hypot(singles[i].x - singles[j].x, singles[i].y - singles[j].y) > radius);
        }
    }
    std::vector<ClusterSnapshot::Hit> top;
    snapshot->query(0, 0, 0, 1, 1, top);
    QList<MapAnnotationPtr> leaves;
    // These inputs carry no annotations, so only the number of leaves is compared.
    snapshot->leaves(top.front().node, leaves);
    QCOMPARE(uint32_t(leaves.size()), snapshot->node(top.front().node).count);
    // Wrapping: a query across the antimeridian finds points on the other side.
    std::vector<ClusterSnapshot::Hit> wrapped;
    // x from 1.1 to 1.4 lies in the copy of the world one width east, and hits found there report
    // worldOffset 1.0.
    snapshot->query(20.5, 1.1, 0, 1.4, 1, wrapped);
    QVERIFY(!wrapped.empty());
    QCOMPARE(wrapped.front().worldOffset, 1.0);
}

void MapSupportTest::parallelBuildIsRepeatable()
{
    // Enough points that every level merges on several threads.
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0, 0.002);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<ClusterInput> inputs;
    for (int i = 0; i < 60000; ++i) {
        // Points gather around 97 x positions and 89 y positions, and every seventh point is
        // placed uniformly instead.
        const double cx = 0.05 + 0.9 * double(i % 97) / 97;
        const double cy = 0.1 + 0.8 * double(i % 89) / 89;
        inputs.push_back(ClusterInput{i % 7 == 0 ? uniform(random) : cx + gauss(random),
                                      i % 7 == 0 ? uniform(random) : cy + gauss(random), nullptr,
                                      uint64_t(i + 1) * 0x9E3779B97F4A7C15ull});
    }
    const auto first = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    // Both builds run on the same inputs, so any difference could only come from the order of
    // parallel work.
    const auto second = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    for (double zoom : {0.0, 3.0, 6.0, 9.0, 12.0, 15.0, 18.0}) {
        // Nodes become (count, hash) pairs and are sorted, so the comparison ignores the order of
        // hits.
        auto shown = [zoom](const ClusterSnapshot &snapshot) {
            std::vector<ClusterSnapshot::Hit> hits;
            snapshot.query(zoom, 0, 0, 1, 1, hits);
            std::vector<std::pair<uint32_t, uint64_t>> nodes;
            for (const auto &hit : hits)
                nodes.emplace_back(snapshot.node(hit.node).count, snapshot.node(hit.node).hash);
            std::sort(nodes.begin(), nodes.end());
            return nodes;
        };
        const auto a = shown(*first);
        QVERIFY(a == shown(*second));
        uint32_t total = 0;
        for (const auto &node : a)
            total += node.first;
        // At every zoom the nodes together hold all 60000 points.
        QCOMPARE(total, 60000u);
    }
}

void MapSupportTest::resolvedItemsNeverTouch_data()
{
    QTest::addColumn<double>("zoom");
    // Between the index's levels as well as on them.
    for (double zoom : {0.3, 2.7, 5.15, 6.0, 7.9, 10.45, 13.3})
        QTest::newRow(qPrintable(QString::number(zoom))) << zoom;
}

void MapSupportTest::resolvedItemsNeverTouch()
{
    QFETCH(double, zoom);
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0, 0.004);
    std::uniform_real_distribution<double> uniform(0.05, 0.95);
    std::vector<ClusterInput> inputs;
    for (int i = 0; i < 4000; ++i) {
        // A quarter of the points are scattered uniformly and the rest form five tight blobs.
        const bool sprinkled = i % 4 == 0;
        const double cx = 0.2 + 0.15 * (i % 5);
        inputs.push_back(ClusterInput{sprinkled ? uniform(random) : cx + gauss(random),
                                      sprinkled ? uniform(random) : 0.4 + gauss(random), nullptr,
                                      uint64_t(i + 1) * 0x9E3779B97F4A7C15ull});
    }
    const auto snapshot = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    ShownItems shown;
    // resolve turns the index's nodes into items at the exact zoom, possibly merging several nodes
    // into one item.
    snapshot->resolve(zoom, 0, 0, 1, 1, shown);
    const double radius = snapshot->radiusAt(zoom);
    uint32_t total = 0;
    for (const ShownItem &item : shown.items) {
        total += item.count;
        // An item is the sum of its nodes.
        uint32_t members = 0;
        for (uint32_t n = 0; n < item.nodeCount; ++n)
            members += snapshot->node(shown.nodes[item.firstNode + n]).count;
        QCOMPARE(members, item.count);
        // point is set exactly when the item holds a single pin.
        QCOMPARE(item.point >= 0, item.count == 1);
    }
    QCOMPARE(total, 4000u);
    // Circles that touch at exactly this zoom have been merged.
    for (size_t i = 0; i < shown.items.size(); ++i) {
        for (size_t j = i + 1; j < shown.items.size(); ++j) {
            const double d =
                std::hypot(shown.items[i].x - shown.items[j].x, shown.items[i].y - shown.items[j].y);
            if (d <= radius)
                QFAIL(qPrintable(QStringLiteral("two items %1 points apart").arg(d / radius * 30)));
        }
    }
    // Never more than the index's own level shows.
    std::vector<ClusterSnapshot::Hit> hits;
    snapshot->query(zoom, 0, 0, 1, 1, hits);
    QVERIFY(shown.items.size() <= hits.size());
}

void MapSupportTest::withdrawnInputsLeaveTheirItems_data()
{
    QTest::addColumn<int>("withdrawn");
    QTest::addColumn<double>("zoom");
    for (int withdrawn : {1, 25, 600}) {
        for (double zoom : {0.0, 4.5, 8.0, 12.7, 20.5})
            QTest::addRow("%d at %g", withdrawn, zoom) << withdrawn << zoom;
    }
}

// Whatever inputs are taken out, what is shown holds every other input once, each item as many as it
// counts and their hashes, and nothing once all are back.
void MapSupportTest::withdrawnInputsLeaveTheirItems()
{
    QFETCH(int, withdrawn);
    QFETCH(double, zoom);
    // The seed is built from the row, so 600 withdrawn at zoom 4.5 uses 600045 and a failure can
    // be replayed.
    const quint32 seed = quint32(withdrawn * 1000 + int(zoom * 10));
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0, 0.003);
    std::uniform_real_distribution<double> uniform(0.05, 0.95);
    std::vector<ClusterInput> inputs;
    QHash<const MapAnnotation *, uint64_t> hashes;
    for (int i = 0; i < 6000; ++i) {
        const bool sprinkled = i % 5 == 0;
        const double cx = 0.2 + 0.15 * (i % 5);
        auto annotation = std::make_shared<MapAnnotation>(Coordinate{0, 0});
        // Each annotation's hash is recorded so that an item's hash can be checked as the sum over
        // its leaves.
        const uint64_t hash = uint64_t(i + 1) * 0x9E3779B97F4A7C15ull;
        hashes.insert(annotation.get(), hash);
        inputs.push_back(ClusterInput{sprinkled ? uniform(random) : cx + gauss(random),
                                      sprinkled ? uniform(random) : 0.4 + gauss(random), annotation, hash});
    }
    const auto snapshot = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    // Taken out in two steps, a few of the first put back on the way.
    std::vector<int> order(size_t(snapshot->inputCount()));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    // first takes withdrawn / 2 + 1 inputs and second the next withdrawn / 2 or so, for withdrawn
    // + 1 in all. One of first is put back, so exactly withdrawn stay out: for 25, thirteen plus
    // thirteen are taken and one returns.
    const std::vector<int> first(order.begin(), order.begin() + withdrawn / 2 + 1);
    const std::vector<int> second(order.begin() + withdrawn / 2 + 1, order.begin() + withdrawn + 1);
    const std::vector<int> back(first.begin(), first.begin() + 1);
    // withdraw builds on an earlier withdrawal, with nullptr meaning none. It takes the second
    // list out and puts the third back.
    const auto once = snapshot->withdraw(nullptr, first, {});
    const auto withdrawal = snapshot->withdraw(once.get(), second, back);
    QSet<const MapAnnotation *> out;
    for (const int input : first)
        out.insert(snapshot->input(input).annotation.get());
    for (const int input : second)
        out.insert(snapshot->input(input).annotation.get());
    out.remove(snapshot->input(back.front()).annotation.get());
    // The withdrawal's size equals the number of inputs now out.
    QCOMPARE(withdrawal->size(), int(out.size()));

    const QString where = QStringLiteral("seed %1").arg(seed);
    ShownItems shown;
    // Given the withdrawal, resolve must leave the withdrawn inputs out of the items and their
    // counts.
    snapshot->resolve(zoom, 0, 0, 1, 1, shown, withdrawal.get());
    QSet<const MapAnnotation *> seen;
    for (const ShownItem &item : shown.items) {
        QList<MapAnnotationPtr> leaves;
        for (uint32_t n = 0; n < item.nodeCount; ++n)
            snapshot->leaves(shown.nodes[item.firstNode + n], leaves, withdrawal.get());
        QVERIFY2(uint32_t(leaves.size()) == item.count, qPrintable(where));
        uint64_t hash = 0;
        for (const MapAnnotationPtr &leaf : leaves) {
            QVERIFY2(!out.contains(leaf.get()), qPrintable(where));
            QVERIFY2(!seen.contains(leaf.get()), qPrintable(where));
            seen.insert(leaf.get());
            hash += hashes.value(leaf.get());
        }
        // The uint64 sum wraps, so the item's hash must be formed as the same wrapping sum over
        // the leaves that remain.
        QVERIFY2(hash == item.hash, qPrintable(where));
        QVERIFY2((item.point >= 0) == (item.count == 1), qPrintable(where));
        if (item.point >= 0)
            QVERIFY2(snapshot->input(item.point).annotation == leaves.front(), qPrintable(where));
    }
    // Every input that is not out is seen exactly once.
    QCOMPARE(seen.size(), qsizetype(hashes.size() - out.size()));
    // All back: nothing is left out.
    std::vector<int> all(order.begin(), order.begin() + withdrawn + 1);
    // Once everything is put back, withdraw returns nullptr instead of an empty withdrawal.
    QCOMPARE(snapshot->withdraw(withdrawal.get(), {}, all), nullptr);
}

void MapSupportTest::kdTreeMatchesBruteForce()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<double> xs, ys;
    for (int i = 0; i < 5000; ++i) {
        xs.push_back(uniform(random));
        ys.push_back(uniform(random));
    }
    const KdTree tree(xs, ys, 16);
    std::vector<uint32_t> found;
    // The within search is checked against a brute-force count using the same inclusive distance
    // test.
    tree.within(0.5, 0.5, 0.05, found);
    size_t expected = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        expected += std::hypot(xs[i] - 0.5, ys[i] - 0.5) <= 0.05 ? 1 : 0;
    QCOMPARE(found.size(), expected);
    found.clear();
    // The range search is an inclusive box from x 0.1 to 0.3 and y 0.2 to 0.25, matched by the
    // inclusive brute-force bounds below.
    tree.range(0.1, 0.2, 0.3, 0.25, found);
    expected = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        expected += xs[i] >= 0.1 && xs[i] <= 0.3 && ys[i] >= 0.2 && ys[i] <= 0.25 ? 1 : 0;
    QCOMPARE(found.size(), expected);
}

void MapSupportTest::kdTreeNeighboursWrapAround()
{
    // One world is one unit wide: a point just east of x = 0 is a neighbour of one just west of x = 1.
    for (quint32 seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(0, 1);
        std::uniform_real_distribution<double> nearSeam(-0.02, 0.02);
        std::vector<double> xs, ys;
        // The point count grows with the seed: 237 points at seed 1 and 1680 at seed 40.
        const int count = 200 + int(seed) * 37;
        for (int i = 0; i < count; ++i) {
            double x = i % 3 == 0 ? nearSeam(random) : uniform(random);
            // Wraps seam values into [0, 1), so -0.01 becomes 0.99.
            x -= std::floor(x);
            if (i % 97 == 0)
                x = i % 2 == 0 ? 0.0 : 1.0; // both edges of the world, the same place
            xs.push_back(x);
            ys.push_back(0.5 + nearSeam(random));
        }
        const KdTree tree(xs, ys, 16);
        // Gives the shortest signed x distance across the seam: from 0.01 to 0.99 it is 0.98,
        // wrapped to -0.02.
        const auto wrapped = [](double dx) { return dx - std::round(dx); };
        for (int q = 0; q < 50; ++q) {
            const double seam = nearSeam(random);
            const double qx = q % 2 == 0 ? seam - std::floor(seam) : uniform(random);
            const double qy = 0.5 + nearSeam(random);
            // Every tenth query has a radius from 0.5 to 1.5, at least half a world, so the seam
            // is crossed wherever the query stands; the others use a radius below 0.03.
            const double r = q % 10 == 0 ? 0.5 + uniform(random) : 0.03 * uniform(random);
            std::vector<uint32_t> found;
            tree.within(qx, qy, r, found);
            std::vector<uint32_t> expected;
            for (size_t i = 0; i < xs.size(); ++i) {
                if (std::hypot(wrapped(xs[i] - qx), ys[i] - qy) <= r)
                    expected.push_back(uint32_t(i));
            }
            std::vector<uint32_t> ids = found;
            std::sort(ids.begin(), ids.end());
            // Comparing sorted id lists checks both which points are found and that none is
            // returned twice.
            if (ids != expected)
                QFAIL(qPrintable(QStringLiteral("seed %1: within (%2, %3, %4) found %5 points of %6")
                                     .arg(seed)
                                     .arg(qx)
                                     .arg(qy)
                                     .arg(r)
                                     .arg(ids.size())
                                     .arg(expected.size())));
            // A limit of 1 << 30 is never reached, so the full count comes back; a limit of 3 caps
            // the count at 3.
            QCOMPARE(tree.countWithin(qx, qy, r, 1 << 30), int(expected.size()));
            QCOMPARE(tree.countWithin(qx, qy, r, 3), std::min(3, int(expected.size())));
            // The nearest other point of an indexed one, across the seam too.
            const uint32_t id = uint32_t(q * 7 % count);
            double nearest = std::numeric_limits<double>::infinity();
            for (size_t i = 0; i < xs.size(); ++i) {
                if (i != id)
                    nearest =
                        std::min(nearest, std::pow(wrapped(xs[i] - xs[id]), 2) + std::pow(ys[i] - ys[id], 2));
            }
            // nearestOther is compared in squared distance, like the brute-force minimum; only the
            // failure message takes square roots.
            if (std::abs(tree.nearestOther(id, xs[id], ys[id]) - nearest) > 1e-15)
                QFAIL(qPrintable(QStringLiteral("seed %1: nearest other of point %2 is %3 away, not %4")
                                     .arg(seed)
                                     .arg(id)
                                     .arg(std::sqrt(tree.nearestOther(id, xs[id], ys[id])))
                                     .arg(std::sqrt(nearest))));
        }
    }
}

namespace {

// Pins in groups, each far from every other group, so that at a zoom each group is one item whatever
// order the work goes in. A group is tighter than the collision distance at the index's finer level; or,
// at a zoom between two levels, two tight parts a little further apart than that distance, which only
// the last merge at the zoom shown brings together.
struct PinGroups
{
    std::vector<ClusterInput> inputs;
    // centres and sizes are indexed by group. groupOf maps each generated annotation to its group,
    // and keep holds a reference to every annotation made.
    std::vector<double> centres; // x of each group's centre
    std::vector<int> sizes;
    QHash<const MapAnnotation *, int> groupOf;
    std::vector<MapAnnotationPtr> keep;
};

double wrap01(double x)
{
    // x - floor(x) can round to exactly 1.0 for a tiny negative x such as -1e-17, so 1.0 is folded
    // to 0 to keep results in [0, 1).
    const double wrapped = x - std::floor(x);
    return wrapped < 1.0 ? wrapped : 0.0;
}

PinGroups makePinGroups(std::mt19937 &random, double zoom)
{
    std::uniform_real_distribution<double> uniform(0, 1);
    // The collision distance in world widths at zoom z, with the 30 of build.
    const auto radiusAt = [](double z) { return 30 / (256.0 * std::exp2(z)); };
    const double finer = radiusAt(std::floor(zoom) + 1);
    const double coarser = radiusAt(std::floor(zoom));
    const double shown = radiusAt(zoom);
    // between holds when the shown radius exceeds 1.3 times the finer one. Zoom 5.15 gives 2^0.85
    // ≈ 1.80 and a whole zoom gives 2, but zoom 5.9 gives only 2^0.1 ≈ 1.07.
    const bool between = shown > 1.3 * finer;
    PinGroups pins;
    const auto addPins = [&](int group, int count, double cx, double cy, double spread, bool onSeam) {
        for (int i = 0; i < count; ++i) {
            // Each pin lies within ±spread of the part's centre on each axis.
            double x = wrap01(cx + (uniform(random) - 0.5) * 2 * spread);
            // Pins right on the edges of the world: longitude -180 and 180 are one place.
            if (onSeam && i == 1)
                x = uniform(random) < 0.5 ? 0.0 : 1.0;
            auto annotation = std::make_shared<MapAnnotation>();
            pins.groupOf.insert(annotation.get(), group);
            pins.inputs.push_back(ClusterInput{x, cy + (uniform(random) - 0.5) * 2 * spread, annotation,
                                               uint64_t(random()) << 32 | random()});
            pins.keep.push_back(std::move(annotation));
        }
    };
    // Between 1 and 12 groups are wanted.
    const int wanted = 1 + int(uniform(random) * 12);
    // At most 200 tries are made, so a crowded draw can yield fewer groups; centres and sizes
    // record only the groups actually made.
    for (int attempt = 0; attempt < 200 && int(pins.centres.size()) < wanted; ++attempt) {
        // A third of the groups sit on the seam, their pins on both sides of it.
        const bool onSeam = attempt % 3 == 0;
        // Seam centres lie within ±0.2 of the finer radius of x = 0, and negative ones wrap to
        // just under 1.
        const double cx = onSeam ? wrap01((uniform(random) - 0.5) * 0.4 * finer) : uniform(random);
        const bool apart = std::all_of(pins.centres.begin(), pins.centres.end(), [&](double other) {
            const double dx = cx - other;
            // Distance is measured across the seam and must be at least five coarser radii, so
            // separate groups stay apart even at the coarser level.
            return std::abs(dx - std::round(dx)) >= 5 * coarser;
        });
        if (!apart)
            continue;
        const double cy = 0.15 + 0.7 * uniform(random);
        const int group = int(pins.centres.size());
        int size = 1 + int(uniform(random) * 12);
        if (between && uniform(random) < 0.5) {
            // Two parts apart at the finer level, touching at the zoom shown; mostly side by side.
            const double spread = 0.02 * finer;
            // The parts lie from 1.1 finer radii apart up to about 0.1 finer radii short of the
            // shown radius. They are apart at the finer level but closer than the shown radius, so
            // the zoom shown brings them together.
            const double apartBy = finer * 1.1 + uniform(random) * (shown - finer * 1.2);
            // The angle is in radians within ±0.5, so the two parts lie mostly side by side.
            const double angle = uniform(random) - 0.5;
            const double dx = std::cos(angle) * apartBy / 2;
            const double dy = std::sin(angle) * apartBy / 2;
            const int first = 1 + int(uniform(random) * 6);
            const int second = 1 + int(uniform(random) * 6);
            addPins(group, first, cx - dx, cy - dy, spread, false);
            addPins(group, second, cx + dx, cy + dy, spread, false);
            size = first + second;
        } else {
            // Single-part groups spread by 0.2 of the finer radius and may straddle the seam.
            addPins(group, size, cx, cy, 0.2 * finer, onSeam);
        }
        pins.centres.push_back(cx);
        pins.sizes.push_back(size);
    }
    return pins;
}

// Whether the nodes or items of a world's width, each given by its leaves, are exactly the groups.
QString matchesGroups(const PinGroups &pins, const std::vector<QList<MapAnnotationPtr>> &shown)
{
    // Counts how many times each group appears, so that a duplicate and a missing group are both
    // caught.
    std::vector<int> seen(pins.sizes.size(), 0);
    for (const QList<MapAnnotationPtr> &leaves : shown) {
        // The first leaf decides which group the node or item is checked against.
        const int group = pins.groupOf.value(leaves.constFirst().get(), -1);
        for (const MapAnnotationPtr &leaf : leaves) {
            if (pins.groupOf.value(leaf.get(), -1) != group)
                return QStringLiteral("an item mixes groups %1 and %2")
                    .arg(group)
                    .arg(pins.groupOf.value(leaf.get(), -1));
        }
        if (leaves.size() != pins.sizes[size_t(group)])
            return QStringLiteral("group %1 of %2 pins shows as an item of %3")
                .arg(group)
                .arg(pins.sizes[size_t(group)])
                .arg(leaves.size());
        if (++seen[size_t(group)] > 1)
            return QStringLiteral("group %1 shows twice").arg(group);
    }
    for (size_t g = 0; g < seen.size(); ++g) {
        if (seen[g] == 0)
            return QStringLiteral("group %1 is missing").arg(g);
    }
    // An empty string means the shown nodes or items match the groups exactly.
    return QString();
}

// Clusters the pins and compares what a world's width shows, at the index's level and at the zoom
// itself, with the groups.
QString clustersAreTheGroups(const PinGroups &pins, double zoom)
{
    const auto snapshot = ClusterSnapshot::build(pins.inputs, 30, QStringLiteral("g"));
    // A world's width that starts in the widest gap between groups, so that each shows once.
    std::vector<double> xs = pins.centres;
    std::sort(xs.begin(), xs.end());
    double start = 0;
    double widest = -1;
    for (size_t i = 0; i < xs.size(); ++i) {
        // The last gap wraps to the first centre plus one world. With centres at 0.1 and 0.7 the
        // gaps are 0.6 and 0.4, so start is 0.4.
        const double next = i + 1 < xs.size() ? xs[i + 1] : xs.front() + 1;
        if (next - xs[i] > widest) {
            widest = next - xs[i];
            start = (xs[i] + next) / 2;
        }
    }
    start = wrap01(start);

    std::vector<ClusterSnapshot::Hit> hits;
    // Querying at floor(zoom) checks the index's own level over exactly one world width.
    snapshot->query(std::floor(zoom), start, 0, start + 1, 1, hits);
    std::vector<QList<MapAnnotationPtr>> nodes;
    for (const auto &hit : hits) {
        nodes.emplace_back();
        snapshot->leaves(hit.node, nodes.back());
    }
    QString failure = matchesGroups(pins, nodes);
    if (!failure.isEmpty())
        return QStringLiteral("the index's level: ") + failure;

    ShownItems shown;
    // resolve at the zoom itself checks the final merges that go beyond the level.
    snapshot->resolve(zoom, start, 0, start + 1, 1, shown);
    std::vector<QList<MapAnnotationPtr>> items;
    for (const ShownItem &item : shown.items) {
        items.emplace_back();
        for (uint32_t n = 0; n < item.nodeCount; ++n)
            snapshot->leaves(shown.nodes[item.firstNode + n], items.back());
    }
    failure = matchesGroups(pins, items);
    return failure.isEmpty() ? failure : QStringLiteral("the zoom shown: ") + failure;
}

} // namespace

// Clustering does not depend on where the 180th meridian runs: pins turned by any angle of longitude
// (wrapped to [-180, 180)) form the same clusters at the same zoom.
void MapSupportTest::clustersTurnWithTheWorld()
{
    for (quint32 seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(0, 1);
        // Whole zooms (the index's levels) and zooms between them.
        const double zoom =
            1 + std::floor(uniform(random) * 14) + (seed % 2 == 0 ? 0.0 : 0.1 + 0.5 * uniform(random));
        PinGroups pins = makePinGroups(random, zoom);
        const QString context =
            QStringLiteral("seed %1, zoom %2, %3 groups: ").arg(seed).arg(zoom).arg(pins.sizes.size());
        QString failure = clustersAreTheGroups(pins, zoom);
        if (!failure.isEmpty())
            QFAIL(qPrintable(context + failure));
        // Any turn, or one that puts a group's centre on the meridian.
        const double turn = seed % 3 == 0
                                ? wrap01(0.5 - pins.centres[size_t(seed) % pins.centres.size()]) - 0.5
                                : uniform(random) - 0.5;
        for (ClusterInput &input : pins.inputs)
            input.x = wrap01(input.x + turn);
        for (double &centre : pins.centres)
            centre = wrap01(centre + turn);
        failure = clustersAreTheGroups(pins, zoom);
        if (!failure.isEmpty())
            QFAIL(qPrintable(context + QStringLiteral("turned by %1 degrees: ").arg(turn * 360) + failure));
    }
}

void MapSupportTest::landOutlineResourceLoads()
{
    const QPainterPath &outline = worldOutlinePath();
    // More than 1000 path elements, so a real outline was loaded rather than an empty one.
    QVERIFY(outline.elementCount() > 1000);
    // Central Africa is land, the middle of the Pacific is not.
    const MapPoint africa = mapPointForCoordinate({5, 22});
    const MapPoint pacific = mapPointForCoordinate({0, -150});
    QVERIFY(outline.contains(QPointF(africa.x, africa.y)));
    QVERIFY(!outline.contains(QPointF(pacific.x, pacific.y)));
}

void MapSupportTest::popoverStandsBesideItsAnchor_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("keepClear"); // empty: none
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("edge");
    QTest::addColumn<QRect>("frame");
    const QRect area(0, 0, 400, 300);
    const QSize card(200, 100);
    // Every expected frame leaves a 6-pixel gap beside the anchor and centres on QRect::center,
    // which rounds down. Anchor (185, 50, 30, 30) has centre x 199, so the card starts at 99, and
    // its top is 80 + 6 = 86.
    QTest::newRow("below") << area << QRect(185, 50, 30, 30) << card << QRect() << true
                           << int(PopoverEdge::Bottom) << QRect(99, 86, 200, 100);
    QTest::newRow("above, no room below") << area << QRect(185, 250, 30, 30) << card << QRect() << true
                                          << int(PopoverEdge::Top) << QRect(99, 144, 200, 100);
    // Centring on x 19 would start the card at -81, so it is slid to the area's left edge at 0.
    QTest::newRow("slid along the edge") << area << QRect(5, 50, 30, 30) << card << QRect() << true
                                         << int(PopoverEdge::Bottom) << QRect(0, 86, 200, 100);
    QTest::newRow("right, no room below or above")
        << area << QRect(100, 135, 30, 30) << QSize(200, 200) << QRect() << true << int(PopoverEdge::Right)
        << QRect(136, 49, 200, 200);
    QTest::newRow("left, no room elsewhere") << area << QRect(300, 135, 30, 30) << QSize(200, 200) << QRect()
                                             << true << int(PopoverEdge::Left) << QRect(94, 49, 200, 200);
    QTest::newRow("above, a keep-clear area below")
        << area << QRect(185, 150, 30, 30) << card << QRect(0, 200, 400, 20) << true << int(PopoverEdge::Top)
        << QRect(99, 44, 200, 100);
    // The 250 by 180 card fits on no side: below needs 121 + 180 > 200, and to the right 171 + 250
    // > 300.
    QTest::newRow("nowhere") << QRect(0, 0, 300, 200) << QRect(135, 85, 30, 30) << QSize(250, 180) << QRect()
                             << false << 0 << QRect();
}

void MapSupportTest::popoverStandsBesideItsAnchor()
{
    QFETCH(QRect, area);
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(QRect, keepClear);
    QFETCH(bool, fits);
    QFETCH(int, edge);
    QFETCH(QRect, frame);
    const QList<QRect> clear = keepClear.isEmpty() ? QList<QRect>{} : QList<QRect>{keepClear};
    // Every row passes Bottom as the preferred edge.
    const auto placed = PopoverPlacement::fitBeside(size, anchor, area, PopoverEdge::Bottom, clear);
    QCOMPARE(placed.has_value(), fits);
    if (!placed)
        return;
    QCOMPARE(int(placed->edge), edge);
    QCOMPARE(placed->frame, frame);
    QVERIFY(area.contains(placed->frame));
    // The frame never covers the anchor.
    QVERIFY(!placed->frame.intersects(anchor));
}

void MapSupportTest::anchorMovesJustEnoughForThePopover_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("possible");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("edge");
    // A pin in the middle of a map too short for the card below or above it: up, the preferred edge
    // winning the tie with moving down.
    QTest::newRow("centred in a short map")
        << QRect(0, 0, 400, 300) << QRect(185, 135, 30, 30) << QSize(300, 200) << true << QPoint(0, -71)
        << int(PopoverEdge::Bottom);
    // Above already fits: 250 - 6 - 200 = 44 ≥ 0, so there is no shift and the edge is Top. In the
    // row before, moving up 71 puts the card at 100 to 300, exactly filling the space below.
    QTest::newRow("fits already") << QRect(0, 0, 400, 300) << QRect(185, 250, 30, 30) << QSize(300, 200)
                                  << true << QPoint(0, 0) << int(PopoverEdge::Top);
    // To the right, 315 + 6 + 300 = 621 overshoots 600 by 21, which is a shorter move than the 96
    // needed to fit below.
    QTest::newRow("sideways is shorter")
        << QRect(0, 0, 600, 250) << QRect(285, 110, 30, 30) << QSize(300, 200) << true << QPoint(-21, 0)
        << int(PopoverEdge::Right);
    // The anchor starting at x -20 is first brought 20 pixels back inside, after which the card
    // fits below.
    QTest::newRow("pin off the map's edge comes back in")
        << QRect(0, 0, 400, 300) << QRect(-20, 20, 30, 30) << QSize(200, 100) << true << QPoint(20, 0)
        << int(PopoverEdge::Bottom);
    QTest::newRow("map too small") << QRect(0, 0, 250, 200) << QRect(110, 85, 30, 30) << QSize(250, 180)
                                   << false << QPoint() << 0;
}

void MapSupportTest::anchorMovesJustEnoughForThePopover()
{
    QFETCH(QRect, area);
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(bool, possible);
    QFETCH(QPoint, offset);
    QFETCH(int, edge);
    // shiftToFit gives the smallest move of the anchor and the edge the popover takes after it.
    const auto shift = PopoverPlacement::shiftToFit(size, anchor, area, PopoverEdge::Bottom);
    QCOMPARE(shift.has_value(), possible);
    if (!shift)
        return;
    QCOMPARE(shift->offset, offset);
    QCOMPARE(int(shift->edge), edge);
    // Moved so, the anchor is in the area and the popover stands beside it there.
    const QRect moved = anchor.translated(shift->offset);
    QVERIFY(area.contains(moved));
    // After the move, fitBeside must succeed with no keep-clear areas.
    QVERIFY(PopoverPlacement::fitBeside(size, moved, area, PopoverEdge::Bottom, {}));
}

// A pin put together from shared layers looks as the same shape drawn directly in its colour would, for
// any colour (translucent ones too), pixel ratio, place within its pixel and shape.
void MapSupportTest::pinsFromLayersLookAsIfDrawn()
{
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        // The pixel ratio is drawn from four common scale factors.
        const qreal ratio = std::array<qreal, 4>{1, 1.25, 1.5, 2}[random() % 4];
        // The shape is offset by 3 to 4 pixels, so it falls at a fractional position within a
        // pixel.
        const QPointF inside(3 + unit(random), 3 + unit(random));
        const double diameter = 10 + 30 * unit(random);
        const bool balloon = random() % 2;
        const QColor tint = QColor::fromRgb(int(random() % 256), int(random() % 256), int(random() % 256),
                                            round % 3 == 0 ? int(random() % 256) : 255);
        // The rim alpha ranges from 150 to 255.
        const QColor rim(255, 255, 255, int(150 + random() % 106));
        const QRectF disc(inside, QSizeF(diameter, diameter));
        QPainterPath shape;
        shape.addEllipse(disc);
        if (balloon) {
            QPainterPath tail;
            tail.moveTo(disc.center().x() - 5, disc.bottom() - 3);
            tail.lineTo(disc.center().x(), disc.bottom() + 5);
            tail.lineTo(disc.center().x() + 5, disc.bottom() - 3);
            tail.closeSubpath();
            shape = shape.united(tail);
        }
        // The canvas covers the disc plus its offset, with a margin of 6 across and 12 down for
        // the rim, the shadow and the tail; toAlignedRect rounds it up to whole pixels.
        const QSize size =
            QRectF(QPointF(), disc.size() + QSizeF(6 + inside.x(), 12 + inside.y())).toAlignedRect().size();
        const QColor shadowColor(0, 0, 0, 60);
        // Each layer is drawn in fixed colours, with the body in white; the tint is given only to
        // composed.
        const auto drawPart = [&](QPainter &painter, PinLayers::Part part) {
            switch (part) {
            case PinLayers::Shadow:
                painter.setPen(Qt::NoPen);
                painter.setBrush(shadowColor);
                painter.drawPath(shape.translated(0, 1.5));
                break;
            case PinLayers::Body:
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
                painter.drawPath(shape);
                break;
            case PinLayers::Rim:
                painter.setPen(QPen(rim, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(shape);
                break;
            }
        };
        // The round number alone makes each key unique, so no round can pick up a cached layer
        // from another.
        const QString key = QStringLiteral("test|%1|%2|%3|%4|%5|%6")
                                .arg(round)
                                .arg(ratio)
                                .arg(inside.x())
                                .arg(inside.y())
                                .arg(diameter)
                                .arg(rim.alpha());
        const QImage composed = PinLayers::of(key, size, ratio, drawPart).composed(tint);

        // The reference is the same shape drawn in one pass: the shadow, then the tinted body with
        // its rim, at the same pixel ratio.
        QImage drawn(size * ratio, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadowColor);
            painter.drawPath(shape.translated(0, 1.5));
            painter.setBrush(tint);
            painter.setPen(QPen(rim, 2));
            painter.drawPath(shape);
        }
        // composed must match the reference both in device pixels and in device pixel ratio.
        QCOMPARE(composed.size(), drawn.size());
        QCOMPARE(composed.devicePixelRatio(), ratio);
        int worst = 0;
        QPoint where;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = composed.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                // The largest single-channel difference is tracked together with its position, for
                // the failure message.
                const int off = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                if (off > worst) {
                    worst = off;
                    where = QPoint(x, y);
                }
            }
        }
        // Rounding: the body is tinted in an image of its own before it is laid over the shadow.
        QVERIFY2(worst <= 3, qPrintable(QStringLiteral("round %1: %2 apart at %3,%4 (tint %5)")
                                            .arg(round)
                                            .arg(worst)
                                            .arg(where.x())
                                            .arg(where.y())
                                            .arg(tint.name(QColor::HexArgb))));
    }
}

QTEST_MAIN(MapSupportTest)
#include "tst_mapsupport.moc"
