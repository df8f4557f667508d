#include <algorithm>
#include <numeric>
#include <random>

#include <QTest>

#include "platform/map/ClusterIndex.h"
#include "platform/map/MapGeometry.h"
#include "platform/map/MapViewPrivate.h"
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
    void landOutlineResourceLoads();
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
    QVERIFY(p.x >= 0 && p.x <= kMapWorldSize && p.y >= -1e-6 && p.y <= kMapWorldSize);
    const Coordinate back = coordinateForMapPoint(p);
    QVERIFY(std::abs(back.latitude - lat) < 1e-9);
    QVERIFY(std::abs(back.longitude - lon) < 1e-9);
}

void MapSupportTest::regionForMapRectCoversRect()
{
    const CoordinateRegion region{{48.8566, 2.3522}, {0.5, 0.8}};
    const MapRect rect = mapRectForRegion(region);
    const CoordinateRegion back = regionForMapRect(rect);
    QVERIFY(std::abs(back.span.latitudeDelta - 0.5) < 1e-9);
    QVERIFY(std::abs(back.span.longitudeDelta - 0.8) < 1e-9);
    // The rect's centre is the mercator midpoint, a hair north of the latitude midpoint.
    QVERIFY(std::abs(back.center.latitude - 48.8566) < 1e-3);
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
    scheduler.post([&] { log << QStringLiteral("next turn"); });
    scheduler.schedule(Seconds(0.1), [&] { log << QStringLiteral("0.1 second"); });
    QVERIFY(log.isEmpty());
    scheduler.runPending();
    QCOMPARE(log, QStringList{QStringLiteral("next turn")});
    scheduler.advance(Seconds(0.15));
    QCOMPARE(log, QStringList({QStringLiteral("next turn"), QStringLiteral("0.1"),
                               QStringLiteral("0.1 second"), QStringLiteral("after 0.1")}));
    QCOMPARE(Seconds(scheduler.now() - start).count(), 0.15);
    scheduler.advance(Seconds(1));
    QCOMPARE(log.last(), QStringLiteral("0.22"));
    QVERIFY(Clock::distantPast() < scheduler.now());
}

void MapSupportTest::cancelledAndOrphanedStepsDoNotRun()
{
    VirtualScheduler scheduler;
    int runs = 0;
    ScheduledTask task = scheduler.schedule(Seconds(0.1), [&] { ++runs; });
    QVERIFY(task.isPending());
    ScheduledTask copy = task;
    copy.cancel();
    QVERIFY(!task.isPending() && task.isCancelled());
    auto context = std::make_unique<QObject>();
    scheduler.schedule(
        Seconds(0.1), [&] { ++runs; }, context.get());
    context.reset();
    ScheduledTask kept = scheduler.schedule(Seconds(0.2), [&] { ++runs; });
    scheduler.advance(Seconds(1));
    QCOMPARE(runs, 1);
    QVERIFY(!kept.isPending() && !kept.isCancelled());

    // The real scheduler runs steps from the event loop.
    bool ran = false;
    Scheduler::system()->schedule(Seconds(0.01), [&] { ran = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ran, testsupport::kEventNetMs);
}

// An outdated build is stopped rather than finished for nobody.
void MapSupportTest::stoppedBuildGivesNothing()
{
    std::vector<ClusterInput> inputs;
    for (int i = 0; i < 30000; ++i)
        inputs.push_back(
            ClusterInput{double(i % 173) / 173, double(i % 157) / 157, nullptr, uint64_t(i + 1)});
    const Concurrency::StopSource stop;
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
        const double cx = 0.2 + 0.1 * (i % 5);
        inputs.push_back(
            ClusterInput{cx + gauss(random), 0.4 + gauss(random), nullptr, uint64_t(i) * 2654435761u});
    }
    const auto snapshot = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    size_t previous = 0;
    for (double zoom : {20.5, 14.0, 10.0, 6.0, 2.0, 0.0}) {
        std::vector<ClusterSnapshot::Hit> hits;
        snapshot->query(zoom, 0, 0, 1, 1, hits);
        uint32_t total = 0;
        for (const auto &hit : hits)
            total += snapshot->node(hit.node).count;
        QCOMPARE(total, 3000u); // every point is in exactly one node at every zoom
        if (previous)
            QVERIFY(hits.size() <= previous); // coarser zooms never show more nodes
        previous = hits.size();
        // No two single points shown at this zoom collide: the first of them would have absorbed the other.
        const double levels = ClusterSnapshot::kLevelsPerZoom;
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
    snapshot->leaves(top.front().node, leaves);
    QCOMPARE(uint32_t(leaves.size()), snapshot->node(top.front().node).count);
    // Wrapping: a query across the antimeridian finds points on the other side.
    std::vector<ClusterSnapshot::Hit> wrapped;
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
        const double cx = 0.05 + 0.9 * double(i % 97) / 97;
        const double cy = 0.1 + 0.8 * double(i % 89) / 89;
        inputs.push_back(ClusterInput{i % 7 == 0 ? uniform(random) : cx + gauss(random),
                                      i % 7 == 0 ? uniform(random) : cy + gauss(random), nullptr,
                                      uint64_t(i + 1) * 0x9E3779B97F4A7C15ull});
    }
    const auto first = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    const auto second = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    for (double zoom : {0.0, 3.0, 6.0, 9.0, 12.0, 15.0, 18.0}) {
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
        const bool sprinkled = i % 4 == 0;
        const double cx = 0.2 + 0.15 * (i % 5);
        inputs.push_back(ClusterInput{sprinkled ? uniform(random) : cx + gauss(random),
                                      sprinkled ? uniform(random) : 0.4 + gauss(random), nullptr,
                                      uint64_t(i + 1) * 0x9E3779B97F4A7C15ull});
    }
    const auto snapshot = ClusterSnapshot::build(inputs, 30, QStringLiteral("g"));
    ShownItems shown;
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
    const std::vector<int> first(order.begin(), order.begin() + withdrawn / 2 + 1);
    const std::vector<int> second(order.begin() + withdrawn / 2 + 1, order.begin() + withdrawn + 1);
    const std::vector<int> back(first.begin(), first.begin() + 1);
    const auto once = snapshot->withdraw(nullptr, first, {});
    const auto withdrawal = snapshot->withdraw(once.get(), second, back);
    QSet<const MapAnnotation *> out;
    for (const int input : first)
        out.insert(snapshot->input(input).annotation.get());
    for (const int input : second)
        out.insert(snapshot->input(input).annotation.get());
    out.remove(snapshot->input(back.front()).annotation.get());
    QCOMPARE(withdrawal->size(), int(out.size()));

    const QString where = QStringLiteral("seed %1").arg(seed);
    ShownItems shown;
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
        QVERIFY2(hash == item.hash, qPrintable(where));
        QVERIFY2((item.point >= 0) == (item.count == 1), qPrintable(where));
        if (item.point >= 0)
            QVERIFY2(snapshot->input(item.point).annotation == leaves.front(), qPrintable(where));
    }
    QCOMPARE(seen.size(), qsizetype(hashes.size() - out.size()));
    // All back: nothing is left out.
    std::vector<int> all(order.begin(), order.begin() + withdrawn + 1);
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
    tree.within(0.5, 0.5, 0.05, found);
    size_t expected = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        expected += std::hypot(xs[i] - 0.5, ys[i] - 0.5) <= 0.05 ? 1 : 0;
    QCOMPARE(found.size(), expected);
    found.clear();
    tree.range(0.1, 0.2, 0.3, 0.25, found);
    expected = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        expected += xs[i] >= 0.1 && xs[i] <= 0.3 && ys[i] >= 0.2 && ys[i] <= 0.25 ? 1 : 0;
    QCOMPARE(found.size(), expected);
}

void MapSupportTest::landOutlineResourceLoads()
{
    const QPainterPath &outline = worldOutlinePath();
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
    QTest::newRow("below") << area << QRect(185, 50, 30, 30) << card << QRect() << true
                           << int(PopoverEdge::Bottom) << QRect(99, 86, 200, 100);
    QTest::newRow("above, no room below") << area << QRect(185, 250, 30, 30) << card << QRect() << true
                                          << int(PopoverEdge::Top) << QRect(99, 144, 200, 100);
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
    const auto placed = PopoverPlacement::fitBeside(size, anchor, area, PopoverEdge::Bottom, clear);
    QCOMPARE(placed.has_value(), fits);
    if (!placed)
        return;
    QCOMPARE(int(placed->edge), edge);
    QCOMPARE(placed->frame, frame);
    QVERIFY(area.contains(placed->frame));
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
    QTest::newRow("fits already") << QRect(0, 0, 400, 300) << QRect(185, 250, 30, 30) << QSize(300, 200)
                                  << true << QPoint(0, 0) << int(PopoverEdge::Top);
    QTest::newRow("sideways is shorter")
        << QRect(0, 0, 600, 250) << QRect(285, 110, 30, 30) << QSize(300, 200) << true << QPoint(-21, 0)
        << int(PopoverEdge::Right);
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
    const auto shift = PopoverPlacement::shiftToFit(size, anchor, area, PopoverEdge::Bottom);
    QCOMPARE(shift.has_value(), possible);
    if (!shift)
        return;
    QCOMPARE(shift->offset, offset);
    QCOMPARE(int(shift->edge), edge);
    // Moved so, the anchor is in the area and the popover stands beside it there.
    const QRect moved = anchor.translated(shift->offset);
    QVERIFY(area.contains(moved));
    QVERIFY(PopoverPlacement::fitBeside(size, moved, area, PopoverEdge::Bottom, {}));
}

QTEST_MAIN(MapSupportTest)
#include "tst_mapsupport.moc"
