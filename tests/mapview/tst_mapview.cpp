/*
 * Drives a map widget through Qt Test against a virtual scheduler, a recording delegate and a fake
 * tile source, and checks what it reports, shows and keeps. Each test builds a Harness, or a
 * WindowedMap holding one, which wires the three fakes into a CountingMapView, shows it and clears
 * what the first show produced, so every count starts at zero. A test then acts through the public
 * API or synthetic input, calls settle() or advances the virtual clock so scheduled passes run,
 * and compares delegate events, view state, cluster membership or pixels. Pixel tests compare what
 * the window holds with a fresh full grab, so partial repaints must agree with whole ones.
 * Randomised tests use fixed seeds and print the seed, round or step list on failure.
 */
#include <memory>
#include <optional>
#include <random>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include "MapTestSupport.h"
#include "platform/map/MapModel.h"
#include "platform/map/MapPopover.h"
#include "platform/map/MapTransaction.h"
#include "platform/map/MapViewPrivate.h"
#include "platform/map/Scheduler.h"
#include "support/EventNet.h"
#include "support/PaintedAreas.h"

using namespace mapview;
using namespace maptest;

// Lets CoordinateRegion travel through QTest data columns and QFETCH, which keep row values as
// QVariant; regionIsSanitised_data declares a column of this type.
Q_DECLARE_METATYPE(mapview::CoordinateRegion)

namespace {

// Counts what reaches the public setters and the gesture hooks.
class CountingMapView : public MapView
{
public:
    // Raised by each of the four public moving setters below; gesturesUseHooksNotSetters needs it
    // to stay at zero, showing that drags, wheels and pinches reach the map through the protected
    // hooks rather than through these virtuals.
    int setterCalls = 0;
    // Names of the protected input hooks in the order they ran; Harness clears it after the first
    // show.
    QStringList hooks;
    // Number of layout passes. The override only counts and does not call MapView::layout, so
    // transactionCoalescesLayout can see how many passes a scope produces.
    int layouts = 0;

    void setRegion(const CoordinateRegion &r, bool animated) override
    {
        ++setterCalls;
        // Each setter override forwards the same arguments to the base after counting, so counting
        // changes nothing the map does.
        MapView::setRegion(r, animated);
    }
    void setCenter(const Coordinate &c, bool animated) override
    {
        ++setterCalls;
        MapView::setCenter(c, animated);
    }
    void setCamera(const MapCamera &c, bool animated) override
    {
        ++setterCalls;
        MapView::setCamera(c, animated);
    }
    void setVisibleMapRect(const MapRect &r, const EdgeInsets &p, bool animated) override
    {
        ++setterCalls;
        MapView::setVisibleMapRect(r, p, animated);
    }
    using MapView::setVisibleMapRect;

protected:
    void scrollWheel(QWheelEvent *e) override
    {
        hooks.append(QStringLiteral("scrollWheel"));
        // Each hook appends its name before forwarding to the base, so a test sees which path an
        // event took without altering how the map handles it.
        MapView::scrollWheel(e);
    }
    void magnify(QNativeGestureEvent *e) override
    {
        hooks.append(QStringLiteral("magnify"));
        MapView::magnify(e);
    }
    void mouseDragged(QMouseEvent *e) override
    {
        hooks.append(QStringLiteral("mouseDragged"));
        MapView::mouseDragged(e);
    }
    void mouseDown(QMouseEvent *e) override
    {
        hooks.append(QStringLiteral("mouseDown"));
        MapView::mouseDown(e);
    }
    void mouseUp(QMouseEvent *e) override
    {
        hooks.append(QStringLiteral("mouseUp"));
        MapView::mouseUp(e);
    }
    void layout() override { ++layouts; }
};

// A view that notes when it is painted, to check that didAdd comes first. Making and painting it take
// longer than a pass's share of real time, as on a busy machine.
class PaintLoggingView : public MapAnnotationView
{
public:
    PaintLoggingView(MapAnnotationPtr a, const QString &id, QStringList *log)
        : MapAnnotationView(std::move(a), id), m_log(log)
    {
        // Sleeps in the constructor as well as in paint, so even making the view costs more real
        // time than a layout step is allowed.
        stall();
    }
    void paint(QPainter *p) override
    {
        stall();
        // One log entry per paint call, written before the base paints, so the test can count
        // paints and check that they come after didAdd.
        m_log->append(QStringLiteral("paint:") + annotation()->title());
        MapAnnotationView::paint(p);
    }

    // Sleeps 2 ms past kLayoutStepBudget. A budget measured on the wall clock would split the work
    // over several passes; the test expects one pass, which holds only if the map measures its
    // steps on the virtual scheduler.
    static void stall() { QThread::msleep(quint64(kLayoutStepBudget.count()) + 2); }

private:
    // Not owned: the list lives in the test and must outlive the view.
    QStringList *m_log;
};

struct Harness
{
    // Time the map sees: nothing scheduled runs until runPending or advance is called, which keeps
    // every test deterministic.
    VirtualScheduler scheduler;
    RecordingDelegate delegate;
    FakeTileSource tiles;
    // Declared last, so it is destroyed first, while the scheduler, delegate and tile source it
    // points at still exist.
    std::unique_ptr<CountingMapView> map;

    // With withTiles false the map has no tile source at all, the case offlineOutlineIsDrawn
    // relies on.
    explicit Harness(QSize size = QSize(400, 300), bool withTiles = false)
    {
        map = std::make_unique<CountingMapView>();
        // Scheduler and delegate are set before resize and show, so the first layout and region
        // report already go to them.
        map->setScheduler(&scheduler);
        map->setDelegate(&delegate);
        if (withTiles)
            map->setTileSource(&tiles);
        map->resize(size);
        map->show();
        // Runs what the first show scheduled, then clears its events, hooks and setter count, so
        // each test starts from zero.
        scheduler.runPending();
        delegate.events.clear();
        map->hooks.clear();
        map->setterCalls = 0;
    }
    ~Harness()
    {
        // Detaches the delegate before the unique_ptr deletes the map, so nothing the map emits
        // while it tears down reaches the recording delegate.
        if (map)
            map->setDelegate(nullptr);
    }

    // An exact tile zoom around a centre, so that distances in points are known.
    void setZoom(Coordinate centre, double zoom)
    {
        // One widget point covers 2^(20 − zoom) map points: at zoom 4 that is 65536, so a
        // 400-point-wide map spans 400 × 65536 = 26214400 map points, and each zoom level more
        // halves it.
        const double scale = std::exp2(20.0 - zoom);
        const MapPoint c = mapPointForCoordinate(centre);
        const double w = map->width() * scale;
        const double h = map->height() * scale;
        // A rect of exactly the widget's aspect, centred on the coordinate, so the map shows it
        // without widening either axis.
        map->setVisibleMapRect(MapRect{{c.x - w / 2, c.y - h / 2}, {w, h}}, false);
        scheduler.runPending();
        // Events caused by the zoom itself are dropped, leaving only what the test does next.
        delegate.events.clear();
    }
    // The coordinate `dx`, `dy` points away from the map's centre.
    Coordinate offset(double dx, double dy) const
    {
        const QPointF centre(map->width() / 2.0, map->height() / 2.0);
        // Measured from the current centre, so after a pan the same offset names a different
        // coordinate.
        return map->coordinateForPoint(centre + QPointF(dx, dy));
    }
    void settle() { scheduler.runPending(); }
};

// A map in a window of its own, as popovers need: they stand in the map's window.
struct WindowedMap
{
    // Declared before h, so it is destroyed after it: the map, by then a child of this window, is
    // deleted by its unique_ptr first and leaves the window's children, and the window has nothing
    // left to delete twice.
    QWidget window;
    Harness h;

    explicit WindowedMap(QSize windowSize = QSize(600, 400), QRect mapArea = QRect(0, 0, 600, 400))
    {
        window.resize(windowSize);
        // Reparenting makes the map a child widget rather than a window of its own; its geometry
        // is then relative to the window.
        h.map->setParent(&window);
        h.map->setGeometry(mapArea);
        window.show();
    }
    // Waits up to the event-net timeout for the window to be exposed, so grabs and popovers work
    // on a window really on screen.
    bool isExposed() { return QTest::qWaitForWindowExposed(&window, testsupport::kEventNetMs); }
};

void click(QWidget *widget, QPointF at)
{
    // QTest mouse events take a QPoint, so the point is rounded to whole pixels.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

// What the map's window shows now, without painting it again.
QImage onScreen(QWidget *window)
{
    // Flushes posted events, update requests among them, so paints already due land before the
    // read.
    QCoreApplication::sendPostedEvents();
    // Reads the window system's copy instead of calling grab, which would paint anew; converted to
    // RGB32 so it compares pixel for pixel with a grab converted the same way.
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Lets every repaint that was asked for happen: the map's own steps, then the window's update request
// (sent now rather than on its timer).
void repaint(Harness &h)
{
    // Several rounds, since a settle or a paint in one round may schedule more work that only the
    // next round runs.
    for (int round = 0; round < 4; ++round) {
        h.settle();
        QCoreApplication::processEvents();
        QEvent request(QEvent::UpdateRequest);
        // Sent synchronously rather than waiting for the update timer, so the backing store is
        // flushed before onScreen reads it.
        QCoreApplication::sendEvent(h.map.get(), &request);
    }
}

QPointF centreOf(MapAnnotationView *view)
{
    // The frame is in map coordinates, so the result can go straight to click on the map.
    return view->frame().center();
}

} // namespace

// Each slot with a _data partner runs once per row added there; QFETCH reads that row's columns by
// name and type.
class MapViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void regionFitsWidget_data();
    void regionFitsWidget();
    void regionIsSanitised_data();
    void regionIsSanitised();
    void regionBeforeFirstResize();
    void programmaticMovesSettleOnNextTurn();
    void animatedMoveReportsOnceAtTheEnd();
    void gesturesUseHooksNotSetters();
    void addedViewsReportedOncePerPassBeforePaint();
    void transactionCoalescesLayout();
    void reusedViewKeepsProperties();
    void queuedViewLetsGoOfItsAnnotation();
    void viewIsNullOffscreenAndWhenClustered();
    void clusteringByOverlapAndIdentifier_data();
    void clusteringByOverlapAndIdentifier();
    void clusterIdentityStableUnderPanning();
    void clustersFormAcrossTheMeridian_data();
    void clustersFormAcrossTheMeridian();
    void movedMemberLeavesCluster();
    void clusterContainingAgreesWithMembers_data();
    void clusterContainingAgreesWithMembers();
    void pinsMovingBetweenGroupsKeepTheIndex_data();
    void pinsMovingBetweenGroupsKeepTheIndex();
    void pinsMovingAtRandomKeepTheIndex();
    void selectionByClickAndProgram();
    void selectionIsReentrant_data();
    void selectionIsReentrant();
    void renderCycles_data();
    void renderCycles();
    void mapTypesChooseLayersAndLook();
    void offlineMapShowsTheLandTheOutlineHolds();
    void scaledTilesFollowTheShownScale();
    void tileOnItsWayIsStoodInForWithoutKeepingCopies();
    void failedTileRepaintsOnlyWhatItChanges_data();
    void failedTileRepaintsOnlyWhatItChanges();
    void failedTilesLeaveWhatTheWholeMapShows();
    void parentTileStandsInForMissingChild();
    void overlappingViewsStackAndHitByOrder();
    void pointerAndSelectionDrawOnTop_data();
    void pointerAndSelectionDrawOnTop();
    void screenShowsWhatTheViewsAre_data();
    void screenShowsWhatTheViewsAre();
    void selectionRepaintsOnlyAroundItsPins();
    void titlesAreCutToOneLine_data();
    void titlesAreCutToOneLine();
    void markersShareAnImageOnlyWhenAlike_data();
    void markersShareAnImageOnlyWhenAlike();
    void offlineOutlineIsDrawn();
    void partOfTheMapRepaintedShowsWhatTheWholeShows();
    void overlaysShowWhatAFreshMapShows();
    void offlineTilesOfOneColourKeepNoImage_data();
    void offlineTilesOfOneColourKeepNoImage();
    void popoverAppearsWhereItStands_data();
    void popoverAppearsWhereItStands();
    void popoverClosingRules_data();
    void popoverClosingRules();
    void popoverMovesTheMapOnlyToStandBesideItsAnchor_data();
    void popoverMovesTheMapOnlyToStandBesideItsAnchor();
    void popoverOfADeletedMapTellsOnceTheMapIsGone();
    void assistiveTechnologyReadsTheMap();
};

void MapViewTest::regionFitsWidget_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("latSpan");
    QTest::addColumn<double>("lonSpan");
    QTest::addColumn<bool>("tightOnLatitude");

    // An 800×400 widget is twice as wide as tall, so a 10°×10° request fills its height and
    // longitude is widened; the 300×600 row is the reverse, tight on longitude.
    QTest::newRow("wide widget, square request") << QSize(800, 400) << 0.0 << 0.0 << 10.0 << 10.0 << true;
    QTest::newRow("tall widget, square request") << QSize(300, 600) << 0.0 << 0.0 << 10.0 << 10.0 << false;
    QTest::newRow("high latitude") << QSize(500, 500) << 60.0 << 25.0 << 2.0 << 8.0 << false;
    QTest::newRow("southern, wide span") << QSize(640, 480) << -33.9 << 151.2 << 1.0 << 0.2 << true;
    // Centred 0.1° from the antimeridian, so the shown span crosses it; the centre check goes
    // through wrapLongitude so a centre given back on the other side still matches.
    QTest::newRow("near the antimeridian") << QSize(400, 300) << 10.0 << 179.9 << 4.0 << 4.0 << true;
}

void MapViewTest::regionFitsWidget()
{
    QFETCH(QSize, size);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, latSpan);
    QFETCH(double, lonSpan);
    QFETCH(bool, tightOnLatitude);
    Harness h(size);
    h.map->setRegion({{lat, lon}, {latSpan, lonSpan}}, false);
    const CoordinateRegion shown = h.map->region();
    // Fitting leaves the centre where it was asked; only the spans grow.
    QVERIFY(std::abs(shown.center.latitude - lat) < 1e-6);
    QVERIFY(std::abs(wrapLongitude(shown.center.longitude - lon)) < 1e-6);
    // Everything asked for is visible, and one axis is exactly what was asked.
    QVERIFY(shown.span.latitudeDelta >= latSpan * 0.999);
    QVERIFY(shown.span.longitudeDelta >= lonSpan * 0.999);
    // The tight axis may exceed the request by 2% on latitude but only 0.01% on longitude; each
    // row says which axis should be fitted exactly.
    if (tightOnLatitude)
        QVERIFY2(shown.span.latitudeDelta < latSpan * 1.02,
                 qPrintable(QString::number(shown.span.latitudeDelta)));
    else
        QCOMPARE_LT(shown.span.longitudeDelta, lonSpan * 1.0001);
    // The aspect ratio of the widget holds in map points.
    const MapRect rect = h.map->visibleMapRect();
    // Width over height in map points equals the widget's: 800 / 400 = 2 for the first row.
    QVERIFY(std::abs(rect.size.width / rect.size.height - double(size.width()) / size.height()) < 1e-9);
    // The visible rect stays inside the world from top to bottom, whatever the row.
    QVERIFY(rect.minY() >= 0 && rect.maxY() <= kMapWorldSize);
}

void MapViewTest::regionIsSanitised_data()
{
    QTest::addColumn<CoordinateRegion>("region");
    // Each row is invalid in a different way; the test asks only that the result is usable, not
    // what it is.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("NaN centre") << CoordinateRegion{{nan, nan}, {1, 1}};
    QTest::newRow("negative spans") << CoordinateRegion{{48, 2}, {-3, -4}};
    QTest::newRow("latitude beyond the pole") << CoordinateRegion{{95, 0}, {1, 1}};
    QTest::newRow("longitude beyond a turn") << CoordinateRegion{{0, 540}, {1, 1}};
    QTest::newRow("infinite span") << CoordinateRegion{{10, 10}, {inf, nan}};
    QTest::newRow("whole world and more") << CoordinateRegion{{0, 0}, {400, 900}};
    QTest::newRow("zero span") << CoordinateRegion{{51.5, -0.1}, {0, 0}};
}

void MapViewTest::regionIsSanitised()
{
    QFETCH(CoordinateRegion, region);
    Harness h;
    // Not animated, so the report comes with the next settle.
    h.map->setRegion(region, false);
    h.settle();
    const CoordinateRegion shown = h.map->region();
    QVERIFY(std::isfinite(shown.center.latitude) && std::isfinite(shown.center.longitude));
    QVERIFY(std::abs(shown.center.latitude) <= kMaxLatitude);
    QVERIFY(shown.center.longitude >= -180 && shown.center.longitude < 180);
    QVERIFY(shown.span.latitudeDelta > 0 && shown.span.latitudeDelta <= 2 * kMaxLatitude + 1e-9);
    QVERIFY(shown.span.longitudeDelta > 0 && shown.span.longitudeDelta <= 360 + 1e-9);
    // Even garbage in gives exactly one regionDidChange: the map reports the move it made, once.
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 1);
    // The widget still paints.
    QVERIFY(!h.map->grab().isNull());
}

void MapViewTest::regionBeforeFirstResize()
{
    // A plain MapView with no scheduler or delegate and not yet shown: region() must answer before
    // any size is known.
    MapView map;
    map.setRegion({{52.5, 13.4}, {0.5, 0.5}}, false);
    CoordinateRegion shown = map.region();
    QVERIFY(std::abs(shown.center.latitude - 52.5) < 1e-6);
    // Before a size exists, nothing narrower than the request is shown on either axis.
    QVERIFY(shown.span.latitudeDelta >= 0.5 * 0.999 && shown.span.longitudeDelta >= 0.5 * 0.999);
    // Once the widget has its size, the request is fitted to it.
    map.resize(200, 600);
    map.show();
    shown = map.region();
    QVERIFY(std::abs(shown.center.longitude - 13.4) < 1e-6);
    QVERIFY(std::abs(shown.span.longitudeDelta - 0.5) < 1e-6);
    QVERIFY(shown.span.latitudeDelta > 0.5);
}

void MapViewTest::programmaticMovesSettleOnNextTurn()
{
    Harness h;
    h.map->setRegion({{10, 10}, {5, 5}}, false);
    // Applied at once, reported on the next turn, once for several moves in one turn.
    QVERIFY(std::abs(h.map->centerCoordinate().latitude - 10) < 1e-6);
    h.map->setCenter({11, 11}, false);
    QVERIFY(std::abs(h.map->centerCoordinate().longitude - 11) < 1e-6);
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 0);
    h.settle();
    QCOMPARE(h.delegate.matching(QStringLiteral("regionDidChange")),
             QStringList{QStringLiteral("regionDidChange:instant")});
    // A move to where the map already is reports nothing; a resize reports once.
    h.map->setCenter(h.map->centerCoordinate(), false);
    h.settle();
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 1);
    // Going from 400 to 500 wide changes the visible region with no setter call, and that too is
    // reported once.
    h.map->resize(500, 300);
    h.settle();
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 2);
}

void MapViewTest::animatedMoveReportsOnceAtTheEnd()
{
    Harness h;
    // Animated: the centre moves over virtual time, so a single settle is not enough for a report.
    h.map->setRegion({{40, -3}, {2, 2}}, true);
    h.settle();
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 0);
    // Half a second of virtual time ends the animation; the one report carries the animated tag.
    h.scheduler.advance(Seconds(0.5));
    QCOMPARE(h.delegate.matching(QStringLiteral("regionDidChange")),
             QStringList{QStringLiteral("regionDidChange:animated")});
    QVERIFY(std::abs(h.map->centerCoordinate().latitude - 40) < 1e-6);
    // Inside a transaction nothing animates.
    {
        // A scoped MapTransaction: its destructor ends the batch, so the braces bound it.
        MapTransaction transaction;
        h.map->setRegion({{-20, 30}, {2, 2}}, true);
        // The animated flag is ignored inside the scope: the new centre holds at once.
        QVERIFY(std::abs(h.map->centerCoordinate().latitude + 20) < 1e-6);
    }
    h.settle();
    QCOMPARE(h.delegate.matching(QStringLiteral("regionDidChange")).last(),
             QStringLiteral("regionDidChange:instant"));
}

void MapViewTest::gesturesUseHooksNotSetters()
{
    Harness h;
    // A 20° region around 0,0 leaves room to drag; everything it caused is cleared before the
    // gestures.
    h.map->setRegion({{0, 0}, {20, 20}}, false);
    h.settle();
    h.delegate.events.clear();
    h.map->setterCalls = 0;
    const Coordinate before = h.map->centerCoordinate();

    // A drag of 60 right and 40 down in two moves: the map follows the pointer, so its centre goes
    // west and north, which the check after release confirms.
    QTest::mousePress(h.map.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QTest::mouseMove(h.map.get(), QPoint(230, 170));
    QTest::mouseMove(h.map.get(), QPoint(260, 190));
    h.settle();
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 0); // not while the drag goes on
    QTest::mouseRelease(h.map.get(), Qt::LeftButton, Qt::NoModifier, QPoint(260, 190));
    h.settle();
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 1);
    const Coordinate afterDrag = h.map->centerCoordinate();
    QVERIFY(afterDrag.longitude < before.longitude && afterDrag.latitude > before.latitude);
    QVERIFY(h.map->hooks.contains(QStringLiteral("mouseDown")));
    QVERIFY(h.map->hooks.contains(QStringLiteral("mouseDragged")));
    QVERIFY(h.map->hooks.contains(QStringLiteral("mouseUp")));

    // Wheel: zooms around the pointer and reports after a pause.
    const double zoom = h.map->zoomLevel();
    // An angle delta of 120 is one standard wheel notch upward, zooming in around the widget's
    // centre.
    QWheelEvent wheel(QPointF(200, 150), h.map->mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(h.map.get(), &wheel);
    QVERIFY(h.map->zoomLevel() > zoom);
    h.settle();
    // The zoom is already applied, yet after settle the count is still the one from the drag: the
    // wheel report waits for a pause.
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 1);
    // 0.2 s of virtual quiet passes, so the wheel's report arrives as the second.
    h.scheduler.advance(Seconds(0.2));
    QCOMPARE(h.delegate.count(QStringLiteral("regionDidChange")), 2);
    QVERIFY(h.map->hooks.contains(QStringLiteral("scrollWheel")));

    // Trackpad pinch.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              QPointF(200, 150), QPointF(200, 150), h.map->mapToGlobal(QPointF(200, 150)),
                              0.5, QPointF());
    const double beforePinch = h.map->zoomLevel();
    QApplication::sendEvent(h.map.get(), &pinch);
    QVERIFY(h.map->zoomLevel() > beforePinch);
    QVERIFY(h.map->hooks.contains(QStringLiteral("magnify")));
    // Drag, wheel and pinch together made no call to any of the four public setters.
    QCOMPARE(h.map->setterCalls, 0);
}

void MapViewTest::addedViewsReportedOncePerPassBeforePaint()
{
    Harness h;
    // At zoom 4 around 0,0, every offset used below stays inside the 400×300 widget.
    h.setZoom({0, 0}, 4);
    // The map's clock is virtual: however long the views take, they come in one pass and one frame.
    QStringList log;
    // Every view the delegate makes is a PaintLoggingView, whose construction and painting both
    // overrun a layout step in real time.
    h.delegate.makeView = [&log](MapView *, const MapAnnotationPtr &a) -> MapAnnotationView * {
        return new PaintLoggingView(a, QStringLiteral("logged"), &log);
    };
    h.map->addAnnotation(pin(QStringLiteral("a"), h.offset(-100, 0)));
    h.map->addAnnotation(pin(QStringLiteral("b"), h.offset(0, 0)));
    h.map->addAnnotation(pin(QStringLiteral("c"), h.offset(100, 0)));
    QCOMPARE(h.delegate.count(QStringLiteral("viewFor")), 0); // nothing before the pass
    // Painting first runs the pending pass, so that didAdd precedes the first paint of the views.
    const QPixmap frame = h.map->grab();
    Q_UNUSED(frame);
    // Three viewFor calls in the order added, then one didAdd for all three, all before the grab
    // paints any of them.
    QCOMPARE(h.delegate.events, QStringList({QStringLiteral("viewFor:a"), QStringLiteral("viewFor:b"),
                                             QStringLiteral("viewFor:c"), QStringLiteral("didAdd:3")}));
    // One paint per view in that single grab.
    QCOMPARE(log.size(), 3);
    h.settle();
    QCOMPARE(h.delegate.count(QStringLiteral("didAdd")), 1);

    // A batch of 50 is one pass with one didAdd.
    QList<MapAnnotationPtr> batch;
    // Pins from x offset −180 to −180 + 49 × 7 = 163 points, 100 below the centre: all inside the
    // widget, so all 50 get views in one pass.
    for (int i = 0; i < 50; ++i)
        batch.append(pin(QStringLiteral("p%1").arg(i), h.offset(-180 + i * 7, 100)));
    h.map->addAnnotations(batch);
    h.settle();
    QCOMPARE(h.delegate.matching(QStringLiteral("didAdd")),
             QStringList({QStringLiteral("didAdd:3"), QStringLiteral("didAdd:50")}));
    // Removing a batch hands back no views and asks for none.
    h.delegate.events.clear();
    h.map->removeAnnotations(batch);
    h.settle();
    QVERIFY(h.delegate.events.isEmpty());
    // Only the first three pins remain; the removed views went without the delegate being asked
    // anything.
    QCOMPARE(h.map->annotationCount(), 3);
}

void MapViewTest::transactionCoalescesLayout()
{
    Harness h;
    h.setZoom({0, 0}, 4);
    QList<MapAnnotationPtr> first{pin(QStringLiteral("a"), h.offset(-50, 0)),
                                  pin(QStringLiteral("b"), h.offset(50, 0))};
    h.map->addAnnotations(first);
    h.settle();
    h.delegate.events.clear();
    // Read after the first batch settled, so only passes from the transaction add to it.
    const int layoutsBefore = h.map->layouts;
    {
        MapTransaction transaction;
        for (const auto &a : first)
            h.map->removeAnnotation(a);
        h.map->addAnnotation(pin(QStringLiteral("c"), h.offset(0, 40)));
        h.map->addAnnotation(pin(QStringLiteral("d"), h.offset(0, -40)));
        h.map->setCenter(h.offset(10, 0), false);
        // Inside the scope, removals, additions and a pan neither lay out nor call the delegate.
        QCOMPARE(h.map->layouts, layoutsBefore);
        QVERIFY(h.delegate.events.isEmpty());
    }
    // One pass when the scope ends, before the next turn.
    QCOMPARE(h.map->layouts, layoutsBefore + 1);
    // didAdd counts only c and d; a and b, removed in the same scope, produce no event.
    QCOMPARE(h.delegate.matching(QStringLiteral("didAdd")), QStringList{QStringLiteral("didAdd:2")});
    h.settle();
    // Settling afterwards adds no second didAdd: the pass at the end of the scope already
    // reported.
    QCOMPARE(h.delegate.count(QStringLiteral("didAdd")), 1);
}

void MapViewTest::reusedViewKeepsProperties()
{
    Harness h;
    h.setZoom({0, 0}, 6);
    // Registers MarkerAnnotationView under the "pin" identifier; the reuse checked below depends
    // on views queued under it.
    h.map->registerViewClass<MarkerAnnotationView>(QStringLiteral("pin"));
    auto a = pin(QStringLiteral("a"), h.offset(0, 0));
    h.map->addAnnotation(a);
    h.settle();
    auto *view = qobject_cast<MarkerAnnotationView *>(h.map->view(a));
    QVERIFY(view);
    // Four properties set to values a new marker would not have, so reuse rather than a fresh view
    // is visible.
    view->setAlpha(0.4);
    view->setMarkerTintColor(QColor(10, 20, 30));
    view->setGlyphText(QStringLiteral("x"));
    view->setDisplayPriority(321);
    // Turns null if the view is deleted instead of queued.
    QPointer<MapAnnotationView> guard(view);

    // Off-screen: the view goes to its queue.
    h.map->setCenter({0, 120}, false);
    h.settle();
    QVERIFY(!h.map->view(a));
    // b sits at the new centre, so it needs a view in the same pass, which the queue supplies.
    auto b = pin(QStringLiteral("b"), h.map->centerCoordinate());
    h.map->addAnnotation(b);
    h.settle();
    auto *reused = qobject_cast<MarkerAnnotationView *>(h.map->view(b));
    // The same object, rebound to b, with every property set on it still in place.
    QCOMPARE(reused, view);
    QVERIFY(guard);
    QCOMPARE(reused->annotation(), b);
    QCOMPARE(reused->alpha(), 0.4);
    QCOMPARE(reused->markerTintColor(), QColor(10, 20, 30));
    QCOMPARE(reused->glyphText(), QStringLiteral("x"));
    QCOMPARE(reused->displayPriority(), 321.0f);
    // An unknown identifier without a factory gives nothing.
    QVERIFY(!h.map->dequeueReusableAnnotationView(QStringLiteral("unknown"), a));
}

// A view waiting in its queue holds no annotation: a removed annotation (and whatever it keeps alive, such
// as a long list of profiles) goes at once.
void MapViewTest::queuedViewLetsGoOfItsAnnotation()
{
    Harness h;
    h.setZoom({0, 0}, 6);
    h.map->registerViewClass<MarkerAnnotationView>(QStringLiteral("pin"));
    auto a = pin(QStringLiteral("a"), h.offset(0, 0));
    h.map->addAnnotation(a);
    h.settle();
    // A QPointer notices deletion; the view is expected to survive in its queue.
    QPointer<MapAnnotationView> view = h.map->view(a);
    QVERIFY(view);
    h.map->removeAnnotation(a);
    h.settle();
    QVERIFY(!h.map->view(a));
    // The weak_ptr expires as soon as the test drops its own shared_ptr, which shows neither the
    // map nor the queued view still owns the annotation.
    const std::weak_ptr<MapAnnotation> removed = a;
    a.reset();
    QVERIFY(removed.expired());
    // The queued view still serves the next annotation.
    auto b = pin(QStringLiteral("b"), h.offset(0, 0));
    h.map->addAnnotation(b);
    h.settle();
    // The same view object serves b, rebound to it.
    QCOMPARE(h.map->view(b), view.data());
    QCOMPARE(view->annotation(), b);
}

void MapViewTest::viewIsNullOffscreenAndWhenClustered()
{
    Harness h;
    // Every view the recording delegate makes gets this clustering identifier, so nearby pins may
    // merge.
    h.delegate.clusteringIdentifier = QStringLiteral("group");
    h.setZoom({0, 0}, 8);
    // Longitude 60 at zoom 8 is far off-screen: no view and no cluster.
    auto far = pin(QStringLiteral("far"), {0, 60});
    // a and b are 10 points apart and cluster; alone is 120 points away and does not.
    auto a = pin(QStringLiteral("a"), h.offset(-5, 0));
    auto b = pin(QStringLiteral("b"), h.offset(5, 0));
    auto alone = pin(QStringLiteral("alone"), h.offset(120, 0));
    h.map->addAnnotations({far, a, b, alone});
    h.settle();
    QVERIFY(!h.map->view(far));
    QVERIFY(!h.map->view(a));
    QVERIFY(!h.map->view(b));
    QVERIFY(h.map->view(alone));
    auto cluster = h.map->clusterContaining(a.get());
    QVERIFY(cluster);
    QCOMPARE(cluster, h.map->clusterContaining(b.get()));
    QVERIFY(h.map->view(cluster));
    QCOMPARE(cluster->memberCount(), 2);
    auto members = cluster->memberAnnotations();
    QCOMPARE(members.size(), 2);
    QVERIFY(members.contains(a) && members.contains(b));
    // The cluster is listed in annotations() while annotationCount() stays at the four added, so
    // the count leaves clusters out.
    QVERIFY(h.map->annotations().contains(MapAnnotationPtr(cluster)));
    QCOMPARE(h.map->annotationCount(), 4);
    // The cluster's view came from the delegate (the map's default marker, as the delegate gave none).
    QVERIFY(h.delegate.events.contains(QStringLiteral("viewFor:cluster(2)")));
}

void MapViewTest::clusteringByOverlapAndIdentifier_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("clustered");

    // Distances are widget points along x; the rows put the clustering boundary between 29 and 31
    // points, and require equal, non-empty identifiers on both pins.
    QTest::newRow("overlapping, same identifier") << 12.0 << "g"
                                                  << "g" << true;
    QTest::newRow("just overlapping") << 29.0 << "g"
                                      << "g" << true;
    QTest::newRow("just apart") << 31.0 << "g"
                                << "g" << false;
    QTest::newRow("far apart") << 200.0 << "g"
                               << "g" << false;
    QTest::newRow("different identifiers") << 12.0 << "g"
                                           << "h" << false;
    QTest::newRow("no identifier") << 12.0 << ""
                                   << "" << false;
    QTest::newRow("one without identifier") << 12.0 << "g"
                                            << "" << false;
    QTest::newRow("same place") << 0.0 << "g"
                                << "g" << true;
}

void MapViewTest::clusteringByOverlapAndIdentifier()
{
    QFETCH(double, distance);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, clustered);
    // At the index's half steps and between them: the zoom shown decides.
    for (double zoom : {3.0, 3.3, 10.0, 10.45, 15.5, 15.74}) {
        // A fresh Harness for each zoom, so no cluster or view from one zoom carries into the
        // next.
        Harness h;
        h.setZoom({20, 30}, zoom);
        auto a = pin(QStringLiteral("a"), h.offset(0, 0));
        auto b = pin(QStringLiteral("b"), h.offset(distance, 0));
        // Returning nullptr for a cluster leaves its view to the map's default; a pin gets a
        // marker whose identifier comes from the row, first for a and second for b.
        h.delegate.makeView = [&](MapView *map, const MapAnnotationPtr &ann) -> MapAnnotationView * {
            if (std::dynamic_pointer_cast<ClusterAnnotation>(ann))
                return nullptr;
            auto *v = new MarkerAnnotationView(ann, QStringLiteral("pin"));
            v->setClusteringIdentifier(ann == a ? first : second);
            Q_UNUSED(map);
            return v;
        };
        h.map->addAnnotations({a, b});
        h.settle();
        QCOMPARE(h.map->view(a) == nullptr, clustered);
        QCOMPARE(h.map->view(b) == nullptr, clustered);
        QCOMPARE(h.map->clusterContaining(a.get()) != nullptr, clustered);
    }
}

void MapViewTest::clusterIdentityStableUnderPanning()
{
    Harness h;
    h.delegate.clusteringIdentifier = QStringLiteral("group");
    h.setZoom({0, 0}, 7);
    // Three pins within about 8 points of each other, which cluster at zoom 7.
    QList<MapAnnotationPtr> members{pin(QStringLiteral("a"), h.offset(0, 0)),
                                    pin(QStringLiteral("b"), h.offset(6, 4)),
                                    pin(QStringLiteral("c"), h.offset(-4, 7))};
    h.map->addAnnotations(members);
    h.settle();
    const auto cluster = h.map->clusterContaining(members[0].get());
    QVERIFY(cluster);
    MapAnnotationView *clusterView = h.map->view(cluster);
    QVERIFY(clusterView);
    const QPointF before = centreOf(clusterView);
    h.delegate.events.clear();
    // Each step re-centres 17 left and 9 down from the current centre, about 19.2 points; five
    // steps move the map about 96 points, and the cluster view the same amount the other way.
    for (int step = 1; step <= 5; ++step) {
        h.map->setCenter(h.offset(-17, 9), false);
        h.settle();
        QCOMPARE(h.map->clusterContaining(members[1].get()), cluster);
        QCOMPARE(h.map->view(cluster), clusterView);
    }
    // No delegate call while panning: the cluster kept its object and its view, so nothing new was
    // asked for.
    QCOMPARE(h.delegate.count(QStringLiteral("viewFor")), 0);
    QCOMPARE(h.delegate.count(QStringLiteral("didAdd")), 0);
    // The view moved with the map.
    QVERIFY(QLineF(before, centreOf(clusterView)).length() > 50);

    // A new member makes a new cluster, with a view from the delegate.
    h.map->addAnnotation(pin(QStringLiteral("d"), cluster->coordinate()));
    h.settle();
    const auto grown = h.map->clusterContaining(members[0].get());
    QVERIFY(grown);
    // Membership changed, so a different cluster object replaces the old one; identity holds only
    // while the members do.
    QVERIFY(grown != cluster);
    QCOMPARE(grown->memberCount(), 4);
    QVERIFY(h.delegate.events.contains(QStringLiteral("viewFor:cluster(4)")));
}

void MapViewTest::clustersFormAcrossTheMeridian_data()
{
    QTest::addColumn<double>("centre");
    QTest::addColumn<double>("west");
    QTest::addColumn<double>("east");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("clustered");
    // The zoom at which 0.2 degrees of longitude are 10 points.
    const double tenPoints = std::log2(10 * 360.0 / (0.2 * 256));
    QTest::newRow("meridian in the middle") << 180.0 << 179.9 << -179.9 << tenPoints << true;
    QTest::newRow("meridian east of the middle") << 179.0 << 179.9 << -179.9 << tenPoints << true;
    QTest::newRow("meridian west of the middle") << -178.5 << 179.9 << -179.9 << tenPoints << true;
    // At zoom 12, 180 and −180 name the same meridian, so the two pins coincide.
    QTest::newRow("both edges of the world") << 180.0 << 180.0 << -180.0 << 12.0 << true;
    QTest::newRow("60 points apart across it") << 180.0 << 179.4 << -179.4 << tenPoints << false;
    // The same 0.2° apart at the prime meridian, as a control.
    QTest::newRow("elsewhere") << 0.0 << -0.1 << 0.1 << tenPoints << true;
}

// Pins on both sides of the 180th meridian cluster as they would anywhere else.
void MapViewTest::clustersFormAcrossTheMeridian()
{
    QFETCH(double, centre);
    QFETCH(double, west);
    QFETCH(double, east);
    QFETCH(double, zoom);
    QFETCH(bool, clustered);
    Harness h;
    h.delegate.clusteringIdentifier = QStringLiteral("group");
    // Latitude is 10 for the centre and both pins, so only longitudes differ.
    h.setZoom({10, centre}, zoom);
    auto a = pin(QStringLiteral("west"), {10, west});
    auto b = pin(QStringLiteral("east"), {10, east});
    h.map->addAnnotations({a, b});
    h.settle();
    const auto cluster = h.map->clusterContaining(a.get());
    QCOMPARE(cluster != nullptr, clustered);
    QCOMPARE(h.map->view(a) == nullptr, clustered);
    QCOMPARE(h.map->view(b) == nullptr, clustered);
    if (!clustered)
        return;
    QCOMPARE(h.map->clusterContaining(b.get()), cluster);
    QCOMPARE(cluster->memberCount(), 2);
    // Between its members, by the meridian, not half a world away; and in view.
    const double middle = wrapLongitude(west + wrapLongitude(east - west) / 2);
    QVERIFY2(std::abs(wrapLongitude(cluster->coordinate().longitude - middle)) < 1e-6,
             qPrintable(QString::number(cluster->coordinate().longitude)));
    QVERIFY(h.map->view(cluster));
    // The cluster view's centre lies inside the widget, which it would not if the cluster stood
    // half a world away.
    QVERIFY(QRectF(h.map->rect()).contains(centreOf(h.map->view(cluster))));
}

void MapViewTest::movedMemberLeavesCluster()
{
    Harness h;
    h.delegate.clusteringIdentifier = QStringLiteral("group");
    h.setZoom({0, 0}, 7);
    auto a = pin(QStringLiteral("a"), h.offset(0, 0));
    // 8 points apart at zoom 7: clustered.
    auto b = pin(QStringLiteral("b"), h.offset(8, 0));
    h.map->addAnnotations({a, b});
    h.settle();
    QVERIFY(h.map->clusterContaining(a.get()));
    h.delegate.events.clear();
    // setCoordinate alone breaks the cluster; no remove or add is called.
    b->setCoordinate(h.offset(150, 0));
    h.settle();
    QVERIFY(!h.map->clusterContaining(a.get()));
    QVERIFY(h.map->view(a));
    QVERIFY(h.map->view(b));
    QVERIFY(h.delegate.events.contains(QStringLiteral("viewFor:a")));
    QVERIFY(h.delegate.events.contains(QStringLiteral("viewFor:b")));
    // The widget is 400 wide, so its centre x is 200 and b's view centres at 200 + 150 = 350.
    QCOMPARE(h.map->view(b)->frame().center().x(), 200.0 + 150.0);
    // A title change repaints without new views.
    h.delegate.events.clear();
    a->setTitle(QStringLiteral("renamed"));
    h.settle();
    // A title change may repaint but asks the delegate for no view.
    QVERIFY(h.delegate.events.isEmpty());
}

void MapViewTest::clusterContainingAgreesWithMembers_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("continent") << 3.3;
    QTest::newRow("country") << 6.0;
    QTest::newRow("region") << 8.7;
}

void MapViewTest::clusterContainingAgreesWithMembers()
{
    QFETCH(double, zoom);
    Harness h;
    h.delegate.clusteringIdentifier = QStringLiteral("group");
    h.setZoom({45, 10}, zoom);
    // Fixed seed: 400 pins with a standard deviation of 1.5° around 45, 10 come out the same on
    // every run.
    std::mt19937 random(9);
    std::normal_distribution<double> gauss(0, 1.5);
    QList<MapAnnotationPtr> pins;
    for (int i = 0; i < 400; ++i)
        pins.append(pin(QString::number(i), {45 + gauss(random), 10 + gauss(random)}));
    h.map->addAnnotations(pins);
    h.settle();
    QList<std::shared_ptr<ClusterAnnotation>> shown;
    // Clusters are taken from annotations(), what the map shows; each pin's expected cluster is
    // then the one listing it.
    for (const auto &a : h.map->annotations()) {
        if (auto cluster = std::dynamic_pointer_cast<ClusterAnnotation>(a))
            shown.append(cluster);
    }
    QVERIFY(!shown.isEmpty());
    for (const MapAnnotationPtr &a : pins) {
        std::shared_ptr<ClusterAnnotation> expected;
        for (const auto &cluster : shown) {
            if (cluster->memberAnnotations().contains(a))
                expected = cluster;
        }
        // clusterContaining must name exactly that cluster, or nothing for a pin shown alone; a
        // clustered pin has no view of its own.
        QCOMPARE(h.map->clusterContaining(a.get()), expected);
        if (expected)
            QVERIFY(!h.map->view(a));
    }
}

namespace {

// A long clustered group, some of whose pins the delegate puts in a group of their own, as the map
// screen does with a selected pin it takes out of its cluster.
struct MovingPins
{
    Harness h;
    QList<MapAnnotationPtr> pins;
    // Pins the delegate leaves without a clustering identifier; keyed by raw pointer, with pins
    // keeping them alive.
    QSet<const MapAnnotation *> alone;

    explicit MovingPins(int count, quint32 seed)
    {
        // Takes a queued pin view when there is one, so moving a pin out and back exercises reuse;
        // the identifier is set on every call, since a reused view may come with another pin's
        // setting.
        h.delegate.makeView = [this](MapView *map, const MapAnnotationPtr &a) -> MapAnnotationView * {
            if (std::dynamic_pointer_cast<ClusterAnnotation>(a))
                return nullptr;
            MapAnnotationView *view = map->dequeueReusableAnnotationView(QStringLiteral("pin"), a);
            if (!view)
                view = new MarkerAnnotationView(a, QStringLiteral("pin"));
            view->setClusteringIdentifier(alone.contains(a.get()) ? QString() : QStringLiteral("group"));
            return view;
        };
        // Zoom 6 around 45, 10, with the latitude spread halved below: dense enough for large
        // clusters.
        h.setZoom({45, 10}, 6);
        std::mt19937 random(seed);
        std::normal_distribution<double> gauss(0, 1.2);
        for (int i = 0; i < count; ++i)
            pins.append(pin(QString::number(i), {45 + gauss(random) / 2, 10 + gauss(random)}));
        // Added without settling; settle() lets the quiet time pass and the index be built.
        h.map->addAnnotations(pins);
    }

    // Lets the quiet time after additions pass and whatever it starts end.
    bool settle()
    {
        // The first 0.2 s lets the quiet time after the additions pass.
        h.scheduler.advance(Seconds(0.2));
        // qWaitFor processes events between tries, so an index built off the GUI thread can hand
        // back its result; each try advances virtual time for what that starts. Returns false if
        // still pending at the event-net timeout.
        return QTest::qWaitFor(
            [this] {
                h.scheduler.advance(Seconds(0.2));
                return !h.map->isClusteringPending();
            },
            testsupport::kEventNetMs);
    }

    // Takes a pin out of its group or puts it back, the way the map screen does: out and in again.
    void move(const MapAnnotationPtr &a, bool out)
    {
        if (out)
            alone.insert(a.get());
        else
            alone.remove(a.get());
        // Remove and add in one transaction make a single pass, and the add asks makeView again,
        // which reads alone for the new identifier.
        MapTransaction transaction;
        h.map->removeAnnotation(a);
        h.map->addAnnotation(a);
    }

    std::shared_ptr<ClusterAnnotation> shownClusterHolding(const MapAnnotationPtr &a) const
    {
        for (const auto &shown : h.map->annotations()) {
            if (auto cluster = std::dynamic_pointer_cast<ClusterAnnotation>(shown);
                cluster && cluster->memberAnnotations().contains(a))
                return cluster;
        }
        return nullptr;
    }

    // Every shown cluster holds as many pins as it counts, none alone and none twice; a pin is shown either
    // alone or in the cluster that says it holds it. Empty when so, else the first fault.
    QString fault() const
    {
        // Each listed member is mapped to the one cluster found holding it; a second holder is a
        // fault.
        QHash<const MapAnnotation *, const ClusterAnnotation *> holder;
        for (const auto &shown : h.map->annotations()) {
            const auto cluster = std::dynamic_pointer_cast<ClusterAnnotation>(shown);
            if (!cluster)
                continue;
            const QList<MapAnnotationPtr> members = cluster->memberAnnotations();
            // The count a cluster reports must match the members it lists.
            if (members.size() != cluster->memberCount())
                return QStringLiteral("a cluster of %1 counts %2")
                    .arg(members.size())
                    .arg(cluster->memberCount());
            for (const MapAnnotationPtr &member : members) {
                if (alone.contains(member.get()))
                    return QStringLiteral("pin %1 is alone and in a cluster").arg(member->title());
                if (holder.contains(member.get()))
                    return QStringLiteral("pin %1 is in two clusters").arg(member->title());
                holder.insert(member.get(), cluster.get());
            }
        }
        for (const MapAnnotationPtr &a : pins) {
            const auto containing = h.map->clusterContaining(a.get());
            // holder.value gives nullptr for a pin in no cluster, which must match
            // clusterContaining returning null.
            if (containing.get() != holder.value(a.get()))
                return QStringLiteral("pin %1 is not where its cluster says").arg(a->title());
            if (holder.contains(a.get()) && h.map->view(a))
                return QStringLiteral("pin %1 is shown alone and in a cluster").arg(a->title());
            const QPointF at = h.map->pointForCoordinate(a->coordinate());
            // Only a lone pin whose point lies inside the widget must have a view; one off-screen
            // may have none.
            if (alone.contains(a.get()) && QRectF(h.map->rect()).contains(at) && !h.map->view(a))
                return QStringLiteral("pin %1 on its own has no view").arg(a->title());
        }
        return {};
    }
};

} // namespace

void MapViewTest::pinsMovingBetweenGroupsKeepTheIndex_data()
{
    QTest::addColumn<int>("moving");
    QTest::addColumn<bool>("leavesTheMap");
    QTest::newRow("one pin out of its cluster and back") << 1 << false;
    QTest::newRow("several pins out and back") << 40 << false;
    QTest::newRow("one pin off the map") << 1 << true;
    // One past the number of withdrawn inputs an index leaves out, forcing it to be built again.
    QTest::newRow("more pins off the map than an index leaves out") << kMaximumWithdrawnInputs + 1 << true;
}

void MapViewTest::pinsMovingBetweenGroupsKeepTheIndex()
{
    QFETCH(int, moving);
    QFETCH(bool, leavesTheMap);
    // Longer than an index built on the spot, so that a new one is built off the GUI thread.
    MovingPins m(2 * kMaximumWithdrawnInputs + 1000, 3);
    QVERIFY(m.settle());
    QList<MapAnnotationPtr> movers;
    QHash<const MapAnnotation *, std::shared_ptr<ClusterAnnotation>> clusterBefore;
    for (const MapAnnotationPtr &a : std::as_const(m.pins)) {
        // Movers are the first pins in list order: any pin when they leave the map, otherwise only
        // clustered ones, since taking a lone pin out would change nothing.
        if (movers.size() < moving && (leavesTheMap || m.h.map->clusterContaining(a.get()))) {
            movers.append(a);
            clusterBefore.insert(a.get(), m.shownClusterHolding(a));
        }
    }
    QCOMPARE(movers.size(), moving);

    if (leavesTheMap) {
        // A few pins gone from the map are left out of the index as it stands; past that, the index is
        // built again without them and lets go of them.
        const bool rebuilt = moving > kMaximumWithdrawnInputs;
        // Weak pointers to check later whether the map let go of the removed pins.
        QList<std::weak_ptr<MapAnnotation>> gone;
        for (const MapAnnotationPtr &a : std::as_const(movers)) {
            gone.append(a);
            // Also dropped from m.pins, so fault() and the final loop check only pins still on the
            // map.
            m.pins.removeOne(a);
        }
        m.h.map->removeAnnotations(movers);
        movers.clear();
        clusterBefore.clear();
        m.h.scheduler.advance(Seconds(0.2));
        // Right after the quiet time, a new index is pending only when the removals passed the
        // limit.
        QCOMPARE(m.h.map->isClusteringPending(), rebuilt);
        QVERIFY(m.settle());
        QVERIFY2(m.fault().isEmpty(), qPrintable(m.fault()));
        for (const auto &shown : m.h.map->annotations()) {
            if (const auto cluster = std::dynamic_pointer_cast<ClusterAnnotation>(shown)) {
                for (const MapAnnotationPtr &member : cluster->memberAnnotations())
                    QVERIFY(m.pins.contains(member));
            }
        }
        // Only after a rebuild must every removed pin be freed; with a few withdrawn, the index as
        // it stands may still hold them.
        if (rebuilt)
            QVERIFY(std::all_of(gone.cbegin(), gone.cend(), [](const auto &a) { return a.expired(); }));
        return;
    }

    for (const MapAnnotationPtr &a : std::as_const(movers))
        m.move(a, true);
    // Taking pins out of their clusters costs what they change: no new index.
    m.h.scheduler.advance(Seconds(0.2));
    QVERIFY(!m.h.map->isClusteringPending());
    QVERIFY2(m.fault().isEmpty(), qPrintable(m.fault()));
    for (const MapAnnotationPtr &a : std::as_const(movers)) {
        QVERIFY(!m.h.map->clusterContaining(a.get()));
        // Out of their clusters, each mover is shown on its own.
        QVERIFY(m.h.map->view(a));
    }

    // Back in their group, they are in their clusters again, the clusters as they were.
    for (const MapAnnotationPtr &a : std::as_const(movers))
        m.move(a, false);
    m.h.scheduler.advance(Seconds(0.2));
    QVERIFY(!m.h.map->isClusteringPending());
    QVERIFY2(m.fault().isEmpty(), qPrintable(m.fault()));
    for (const MapAnnotationPtr &a : std::as_const(movers)) {
        const std::shared_ptr<ClusterAnnotation> cluster = m.h.map->clusterContaining(a.get());
        QVERIFY(cluster);
        // clusterBefore holds the cluster each pin was shown in before moving out; equal member
        // counts show the same grouping came back, though the cluster objects are new.
        QCOMPARE(cluster->memberCount(), clusterBefore.value(a.get())->memberCount());
    }
}

void MapViewTest::pinsMovingAtRandomKeepTheIndex()
{
    // The seed is printed in every failure message so a failing run can be replayed.
    const quint32 seed = 20261213;
    std::mt19937 random(seed);
    // kSynchronousClusteringLimit + 2000 pins, so the index is too large to build on the spot.
    MovingPins m(kSynchronousClusteringLimit + 2000, seed);
    QVERIFY(m.settle());
    QList<MapAnnotationPtr> out;
    for (int round = 0; round < 30; ++round) {
        // When pins are out, about one round in three puts some back; the others take 1 to 8
        // random pins out.
        const bool back = !out.isEmpty() && random() % 3 == 0;
        const int count = 1 + int(random() % 8);
        for (int i = 0; i < count; ++i) {
            if (back && !out.isEmpty()) {
                // takeAt removes the chosen pin from out as it goes back into its group.
                m.move(out.takeAt(qsizetype(random() % quint32(out.size()))), false);
            } else {
                const MapAnnotationPtr a = m.pins.at(qsizetype(random() % quint32(m.pins.size())));
                // A pin already alone is skipped, so out never holds one twice; a round may
                // therefore move fewer than count.
                if (!m.alone.contains(a.get())) {
                    m.move(a, true);
                    out.append(a);
                }
            }
        }
        m.h.scheduler.advance(Seconds(0.2));
        const QString where = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
        // Every round must be absorbed by the index as it stands: moves between groups never make
        // a new one pending.
        QVERIFY2(!m.h.map->isClusteringPending(), qPrintable(where + QStringLiteral(": a new index")));
        const QString fault = m.fault();
        QVERIFY2(fault.isEmpty(), qPrintable(where + QStringLiteral(": ") + fault));
    }
}

void MapViewTest::selectionByClickAndProgram()
{
    Harness h;
    h.setZoom({0, 0}, 6);
    auto a = pin(QStringLiteral("a"), h.offset(-60, 0));
    auto b = pin(QStringLiteral("b"), h.offset(60, 0));
    h.map->addAnnotations({a, b});
    h.settle();
    h.delegate.events.clear();

    // Clicking a view's centre selects it and reports once.
    click(h.map.get(), centreOf(h.map->view(a)));
    QCOMPARE(h.delegate.events, QStringList{QStringLiteral("didSelect:a")});
    QCOMPARE(h.map->selectedAnnotations(), QList<MapAnnotationPtr>{a});
    QVERIFY(h.map->view(a)->isSelected());
    // Selecting another pin deselects the first in between, in that order.
    click(h.map.get(), centreOf(h.map->view(b)));
    QCOMPARE(h.delegate.events, QStringList({QStringLiteral("didSelect:a"), QStringLiteral("didDeselect:a"),
                                             QStringLiteral("didSelect:b")}));
    click(h.map.get(), QPointF(200, 260)); // empty map
    QCOMPARE(h.delegate.events.last(), QStringLiteral("didDeselect:b"));
    QVERIFY(h.map->selectedAnnotations().isEmpty());

    h.delegate.events.clear();
    // Programmatic selection reports exactly as a click does.
    h.map->selectAnnotation(a, false);
    h.map->selectAnnotation(a, false);   // already selected: nothing
    h.map->deselectAnnotation(b, false); // not selected: nothing
    QCOMPARE(h.delegate.events, QStringList{QStringLiteral("didSelect:a")});
    // Removing the selected annotation deselects it.
    h.map->removeAnnotation(a);
    // didDeselect arrives with the removal itself, before any settle.
    QCOMPARE(h.delegate.events.last(), QStringLiteral("didDeselect:a"));
    QVERIFY(h.map->selectedAnnotations().isEmpty());
    // An annotation that is not on the map cannot be selected.
    h.map->selectAnnotation(pin(QStringLiteral("stranger"), {0, 0}), false);
    QVERIFY(h.map->selectedAnnotations().isEmpty());
}

void MapViewTest::selectionIsReentrant_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("finallySelected");

    // Each row names what didSelect for a does, then the events and the final selection that must
    // follow.
    QTest::newRow("select another from didSelect")
        << "select-b" << QStringList{"didSelect:a", "didDeselect:a", "didSelect:b"} << "b";
    QTest::newRow("deselect itself from didSelect")
        << "deselect-a" << QStringList{"didSelect:a", "didDeselect:a"} << "";
    QTest::newRow("remove itself from didSelect")
        << "remove-a" << QStringList{"didSelect:a", "didDeselect:a"} << "";
    // Re-selecting the already selected a adds no event.
    QTest::newRow("select itself again from didSelect") << "select-a" << QStringList{"didSelect:a"} << "a";
}

void MapViewTest::selectionIsReentrant()
{
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    QFETCH(QString, finallySelected);
    Harness h;
    h.setZoom({0, 0}, 6);
    auto a = pin(QStringLiteral("a"), h.offset(-60, 0));
    auto b = pin(QStringLiteral("b"), h.offset(60, 0));
    h.map->addAnnotations({a, b});
    h.settle();
    h.delegate.events.clear();
    // Acts only on a's first didSelect, so a nested selection, or any later callback, does not run
    // the action again.
    bool once = false;
    h.delegate.onSelect = [&](MapView *map, MapAnnotationView *view) {
        if (once || view->annotation() != a)
            return;
        once = true;
        // The outer selection has completed when the callback runs.
        QCOMPARE(map->selectedAnnotations(), QList<MapAnnotationPtr>{a});
        if (action == QLatin1String("select-b"))
            map->selectAnnotation(b, false);
        else if (action == QLatin1String("deselect-a"))
            map->deselectAnnotation(a, false);
        else if (action == QLatin1String("remove-a"))
            map->removeAnnotation(a);
        else if (action == QLatin1String("select-a"))
            map->selectAnnotation(a, false);
    };
    h.map->selectAnnotation(a, false);
    h.settle();
    QCOMPARE(h.delegate.events, expected);
    const auto selected = h.map->selectedAnnotations();
    // Title of the single selected annotation, or empty, compared with the row.
    QCOMPARE(selected.isEmpty() ? QString() : selected.first()->title(), finallySelected);
    int selectedViews = 0;
    // Exactly one view shows as selected when something is, none otherwise: view state agrees with
    // the selection list.
    for (const auto &ann : h.map->annotations()) {
        if (auto *v = h.map->view(ann))
            selectedViews += v->isSelected() ? 1 : 0;
    }
    QCOMPARE(selectedViews, finallySelected.isEmpty() ? 0 : 1);
}

void MapViewTest::renderCycles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    // render events carry how complete the frame was; every row expects one full frame.
    QTest::newRow("cached tiles") << int(FakeTileSource::Mode::Cached) << QStringList{"render:full"};
    QTest::newRow("loaded tiles") << int(FakeTileSource::Mode::Manual) << QStringList{"render:full"};
    // A failed tile is drawn as the land outline: the frame is complete.
    QTest::newRow("failed tile") << -1 << QStringList{"render:full"};
    QTest::newRow("offline") << int(FakeTileSource::Mode::Failing) << QStringList{"render:full"};
}

void MapViewTest::renderCycles()
{
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    Harness h(QSize(400, 300), true);
    h.tiles.mode = mode < 0 ? FakeTileSource::Mode::Manual : FakeTileSource::Mode(mode);
    h.map->setRegion({{47, 8}, {3, 3}}, false);
    h.settle();
    // Manual mode holds tiles until the test delivers them, so no render is reported before.
    if (h.tiles.mode == FakeTileSource::Mode::Manual) {
        // Nothing is reported while tiles are on their way.
        QCOMPARE(h.delegate.count(QStringLiteral("render")), 0);
        QVERIFY(!h.tiles.pending().isEmpty());
        // failOne before deliverAll leaves one tile failed and the rest delivered.
        if (mode < 0)
            h.tiles.failOne();
        h.tiles.deliverAll();
        QCOMPARE(h.delegate.count(QStringLiteral("render")), 0); // reported on the next turn
        h.settle();
    }
    QCOMPARE(h.delegate.matching(QStringLiteral("render")), expected);
    // Idle: never repeated.
    h.scheduler.advance(Seconds(5));
    const QPixmap frame = h.map->grab();
    Q_UNUSED(frame);
    h.settle();
    QCOMPARE(h.delegate.matching(QStringLiteral("render")), expected);

    // A move that needs no new tile is a new cycle, answered from the cache (or, offline, from the
    // failures not yet due for a retry).
    const int requests = h.tiles.requested.size();
    h.map->setCenter(h.offset(2, 0), false);
    h.settle();
    if (mode == int(FakeTileSource::Mode::Cached) || mode == int(FakeTileSource::Mode::Manual))
        QCOMPARE(h.tiles.requested.size(), requests);
    // A second full render marks the pan as a new cycle.
    QCOMPARE(h.delegate.matching(QStringLiteral("render")).size(), 2);
    QCOMPARE(h.delegate.matching(QStringLiteral("render")).last(), QStringLiteral("render:full"));
}

void MapViewTest::mapTypesChooseLayersAndLook()
{
    Harness h(QSize(300, 200), true);
    h.tiles.mode = FakeTileSource::Mode::Cached;
    h.map->setRegion({{47, 8}, {3, 3}}, false);
    h.settle();
    // With cached tiles of one colour, the centre pixel is exactly that colour in the standard
    // type.
    const QColor standard = h.map->grab().toImage().pixelColor(150, 100);
    QCOMPARE(standard, h.tiles.color);

    // Muted redraws the same tiles lighter and less saturated; a grab shows it without settling.
    h.map->setMapType(MapView::MapType::MutedStandard);
    const QColor muted = h.map->grab().toImage().pixelColor(150, 100);
    QVERIFY(muted.lightness() > standard.lightness());
    QVERIFY(muted.hslSaturation() < standard.hslSaturation());

    h.tiles.requested.clear();
    h.map->setMapType(MapView::MapType::Hybrid);
    h.settle();
    QSet<TileLayer> layers;
    // Layers of the requests the Hybrid switch made, the list having been cleared just before.
    for (const TileKey &key : std::as_const(h.tiles.requested))
        layers.insert(key.layer);
    QCOMPARE(layers, QSet<TileLayer>({TileLayer::Satellite, TileLayer::Labels}));
    QCOMPARE(h.delegate.matching(QStringLiteral("render")).last(), QStringLiteral("render:full"));

    // Stale requests are cancelled when the map moves far away.
    h.tiles.mode = FakeTileSource::Mode::Manual;
    // Two jumps back to back without settling: the first jump's requests go stale and are
    // cancelled.
    h.map->setRegion({{-30, -60}, {3, 3}}, false);
    h.map->setRegion({{60, 100}, {3, 3}}, false);
    QVERIFY(!h.tiles.cancelled.isEmpty());
    // No key still pending is among the cancelled.
    for (const TileKey &key : h.tiles.pending())
        QVERIFY(!h.tiles.cancelled.contains(key));
    // Traffic has no source: the option is kept and changes nothing.
    h.map->setShowsTraffic(true);
    QVERIFY(h.map->showsTraffic());
}

void MapViewTest::parentTileStandsInForMissingChild()
{
    Harness h(QSize(300, 200), true);
    h.tiles.mode = FakeTileSource::Mode::Cached;
    h.tiles.color = QColor(20, 160, 60);
    // Zoom 6 with cached green tiles fills the cache with the parents.
    h.setZoom({47, 8}, 6);
    QCOMPARE(h.map->grab().toImage().pixelColor(150, 100), QColor(20, 160, 60));
    // One level deeper the children are on their way: the parent's quarter is shown meanwhile.
    h.tiles.mode = FakeTileSource::Mode::Manual;
    h.tiles.color = QColor(40, 40, 200);
    // Zoom 7 in Manual mode: blue children are requested but held, so the centre still shows
    // parent green.
    h.setZoom({47, 8}, 7);
    QVERIFY(!h.tiles.pending().isEmpty());
    // The tiles waiting are of level 7, the children.
    QCOMPARE(h.tiles.pending().first().z, 7);
    QCOMPARE(h.map->grab().toImage().pixelColor(150, 100), QColor(20, 160, 60));
    h.tiles.deliverAll();
    QCOMPARE(h.map->grab().toImage().pixelColor(150, 100), QColor(40, 40, 200));
}

void MapViewTest::scaledTilesFollowTheShownScale()
{
    Harness h(QSize(300, 200), true);
    h.tiles.mode = FakeTileSource::Mode::Cached;
    h.tiles.striped = true;
    // A jump to a scale between tile levels is drawn smooth at once: nothing changes when the map settles.
    h.setZoom({47, 8}, 5.4);
    const QImage jumped = h.map->grab().toImage();
    h.scheduler.advance(Seconds(0.5));
    // Half a second later the image is unchanged: no sharper frame replaces the first.
    QCOMPARE(h.map->grab().toImage(), jumped);
    // Tiles scaled for a scale left behind are let go: six scales over the same tiles (of level 6, which
    // shows from 5.25 to 6.25) keep no more than one.
    const qint64 oneScale = h.map->cachedImageBytes();
    // All six zooms show level-6 tiles; after each, the bytes kept may exceed one scale's by at
    // most a quarter, so copies scaled for earlier zooms must have been dropped.
    for (double zoom : {5.5, 5.6, 5.8, 6.0, 6.2, 5.45}) {
        h.setZoom({47, 8}, zoom);
        h.map->grab();
        h.scheduler.advance(Seconds(0.5));
        h.map->grab();
        QVERIFY2(h.map->cachedImageBytes() <= oneScale * 5 / 4,
                 qPrintable(QStringLiteral("%1 bytes at zoom %2, %3 at the first")
                                .arg(h.map->cachedImageBytes())
                                .arg(zoom)
                                .arg(oneScale)));
    }
    // While a zoom gesture goes on, frames are fast and the settled one smooth.
    const QPoint middle(150, 100);
    // Half a notch (60) of wheel: a zoom gesture in progress, so the next frame is the fast one.
    QWheelEvent wheel(middle, h.map->mapToGlobal(middle), {}, QPoint(0, 60), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(h.map.get(), &wheel);
    h.settle();
    const QImage zooming = h.map->grab().toImage();
    h.scheduler.advance(Seconds(0.5));
    // After 0.5 s the settled frame differs from the one drawn mid-gesture.
    QVERIFY(h.map->grab().toImage() != zooming);
}

void MapViewTest::tileOnItsWayIsStoodInForWithoutKeepingCopies()
{
    Harness h(QSize(300, 200), true);
    h.tiles.mode = FakeTileSource::Mode::Cached;
    h.tiles.striped = true;
    h.setZoom({47, 8}, 6);
    h.map->grab();
    // Bytes for the level-6 tiles alone.
    const qint64 parents = h.map->cachedImageBytes();
    h.tiles.mode = FakeTileSource::Mode::Manual;
    h.setZoom({47, 8}, 7);
    QVERIFY(!h.tiles.pending().isEmpty());
    h.map->grab();
    // Time passes and frames are drawn while the children are missing, giving the map every chance
    // to make scaled copies.
    h.scheduler.advance(Seconds(0.5));
    h.map->grab();
    // The parent's quarters stand in, drawn as they are: no scaled copy of them is kept.
    QCOMPARE(h.map->cachedImageBytes(), parents);
    h.tiles.deliverAll();
    h.map->grab();
    // Delivered children add images of their own.
    QVERIFY(h.map->cachedImageBytes() > parents);
}

namespace {

// Tiles on their way at a place, then all of them failing (or arriving with no image): what the map's
// window shows before and after, what the whole map drawn again shows, and the area repainted in between.
struct TileFailure
{
    // before is the window while tiles are on their way, after the window once all failed, whole a
    // full grab afterwards, and repainted the area painted in between.
    QImage before;
    QImage after;
    QImage whole;
    QRegion repainted;
};

// Returns null images when nothing was pending or no full render came, which the callers' isNull
// checks then catch.
TileFailure failTilesAt(Harness &h, Coordinate centre, double zoom, bool parent, bool empty = false)
{
    if (parent) {
        h.tiles.mode = FakeTileSource::Mode::Cached;
        // Shows floor(zoom) − 1 exactly with cached tiles first, 11 for zoom 12.5, so coarser
        // tiles are cached to stand in.
        h.setZoom(centre, std::floor(zoom) - 1);
        repaint(h);
    }
    h.tiles.mode = FakeTileSource::Mode::Manual;
    h.setZoom(centre, zoom);
    h.scheduler.advance(Seconds(0.5));
    // Manual tiles at the target zoom; half a second and the repaint bring the window to its
    // waiting state.
    repaint(h);
    TileFailure failure;
    if (h.tiles.pending().isEmpty())
        return failure;
    failure.before = onScreen(h.map.get());
    // Records every area painted from here on.
    testsupport::PaintedAreas areas(h.map.get());
    // Each call fails or empties one pending tile, until none is left.
    while (!h.tiles.pending().isEmpty()) {
        if (empty)
            h.tiles.emptyOne();
        else
            h.tiles.failOne();
    }
    repaint(h);
    if (!h.delegate.matching(QStringLiteral("render")).contains(QStringLiteral("render:full")))
        return failure;
    // std::exchange takes the painted region and leaves the recorder empty.
    failure.repainted = std::exchange(areas.painted, {});
    failure.after = onScreen(h.map.get());
    // Converted like onScreen's result so the two compare pixel for pixel.
    failure.whole = h.map->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return failure;
}

} // namespace

void MapViewTest::failedTileRepaintsOnlyWhatItChanges_data()
{
    QTest::addColumn<Coordinate>("centre");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("parent");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("changes");
    // Deeper than the outline has tiles for: a tile of one colour stands in as it stays.
    QTest::newRow("inland") << Coordinate{23, 10} << 14.3 << false << false << false;
    QTest::newRow("open sea") << Coordinate{-30, -130} << 12.6 << false << false << false;
    // A coast stands in from a coarser outline; a parent tile stands in scaled fast.
    const auto longest = std::max_element(
        worldOutlineRings().begin(), worldOutlineRings().end(),
        [](const OutlineRing &a, const OutlineRing &b) { return a.polygon.size() < b.polygon.size(); });
    const QPointF onCoast = longest->polygon.at(longest->polygon.size() / 2);
    QTest::newRow("coast") << coordinateForMapPoint({onCoast.x(), onCoast.y()}) << 14.6 << false << false
                           << true;
    // Zoom 12.5 inland with coarser tiles cached: one stands in scaled, so the failures change
    // what is shown.
    QTest::newRow("a parent tile") << Coordinate{23, 10} << 12.5 << true << false << true;
    QTest::newRow("a parent tile, arriving with no image")
        << Coordinate{23, 10} << 12.5 << true << true << true;
}

void MapViewTest::failedTileRepaintsOnlyWhatItChanges()
{
    QFETCH(Coordinate, centre);
    QFETCH(double, zoom);
    QFETCH(bool, parent);
    QFETCH(bool, empty);
    QFETCH(bool, changes);
    Harness h(QSize(320, 240), true);
    // Pixel comparisons need the widget really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(h.map.get()));
    h.tiles.striped = true;
    const TileFailure failure = failTilesAt(h, centre, zoom, parent, empty);
    QVERIFY(!failure.whole.isNull());
    // After the failures, the window matches a full redraw.
    QCOMPARE(failure.after, failure.whole);
    // changes decides both whether the failures altered the picture and whether anything was
    // repainted: nothing is painted when nothing changes.
    QCOMPARE(failure.before != failure.whole, changes);
    QCOMPARE(!failure.repainted.isEmpty(), changes);
}

void MapViewTest::failedTilesLeaveWhatTheWholeMapShows()
{
    // Wherever the tiles fail, whatever stood in for them, the window ends showing what the whole map
    // drawn again shows.
    Harness h(QSize(320, 240), true);
    QVERIFY(QTest::qWaitForWindowExposed(h.map.get()));
    h.tiles.striped = true;
    // Fixed seed; the context string reports each round's place, zoom and parent for replay.
    std::mt19937 random(9090);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 40; ++round) {
        // Inland, at sea and along coasts, at and beyond the outline's deepest tiles, some with a parent.
        const Coordinate centre{-55 + 125 * unit(random), -180 + 360 * unit(random)};
        const double zoom = 3 + 14 * unit(random);
        const bool parent = unit(random) < 0.25;
        // One Harness for every round, so caches from earlier rounds carry into later ones.
        const TileFailure failure = failTilesAt(h, centre, zoom, parent);
        const QString context = QStringLiteral("round %1 at %2, %3, zoom %4%5")
                                    .arg(round)
                                    .arg(centre.latitude)
                                    .arg(centre.longitude)
                                    .arg(zoom)
                                    .arg(parent ? QStringLiteral(", a parent tile") : QString());
        QVERIFY2(!failure.whole.isNull(), qPrintable(context));
        QVERIFY2(failure.after == failure.whole, qPrintable(context));
    }
}

void MapViewTest::offlineMapShowsTheLandTheOutlineHolds()
{
    Harness h(QSize(320, 240), true);
    h.tiles.mode = FakeTileSource::Mode::Failing;
    const QPainterPath &outline = worldOutlinePath();
    std::mt19937 random(4242);
    std::uniform_real_distribution<double> unit(0, 1);
    // Away from the scale bar, the compass and the credit line.
    const QRect inner(60, 60, 200, 140);
    for (int round = 0; round < 60; ++round) {
        // Coasts from afar and from closer than the outline has detail for, anywhere round the world.
        const Coordinate centre{-55 + 125 * unit(random), -180 + 360 * unit(random)};
        // Zoom from 1.5 to 16.5.
        const double zoom = 1.5 + 15 * unit(random);
        h.setZoom(centre, zoom);
        h.scheduler.advance(Seconds(0.5));
        const QImage shown = h.map->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The whole outline drawn at once, land white.
        QImage reference(shown.size(), QImage::Format_Grayscale8);
        reference.fill(0);
        {
            const MapRect visible = h.map->visibleMapRect();
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            // Scales map points to pixels and moves the visible rect's origin to 0,0, so the
            // reference covers the same area as the shown image.
            painter.scale(shown.width() / visible.size.width, shown.height() / visible.size.height);
            painter.translate(-visible.origin.x, -visible.origin.y);
            // Drawn shifted a world width left and right too, so land across the meridian appears
            // when the view spans it.
            for (double shift : {-kMapWorldSize, 0.0, kMapWorldSize})
                painter.fillPath(outline.translated(shift, 0), Qt::white);
        }
        // Wherever the reference is all land or all water around a pixel, the map shows the one colour of
        // each.
        QHash<int, QSet<QRgb>> colours;
        // inner keeps x from 60 to 259 and y from 60 to 199, so the ±2 neighbourhood stays inside
        // the 320×240 image.
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            for (int x = inner.left(); x <= inner.right(); ++x) {
                // Sums the 5×5 neighbourhood: +1 for pure white, −1 for pure black, 0 for
                // antialiased edge pixels. 25 means all land, −25 all water; anything else is near
                // a coast and skipped.
                int sum = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        sum += qGray(reference.pixel(x + dx, y + dy)) == 255 ? 1
                               : qGray(reference.pixel(x + dx, y + dy)) == 0 ? -1
                                                                             : 0;
                if (sum == 25 || sum == -25)
                    colours[sum].insert(shown.pixel(x, y));
            }
        }
        const QString context = QStringLiteral("round %1 at %2, %3, zoom %4")
                                    .arg(round)
                                    .arg(centre.latitude)
                                    .arg(centre.longitude)
                                    .arg(zoom);
        QVERIFY2(colours.value(25).size() <= 1,
                 qPrintable(context + QStringLiteral(": land in several colours")));
        QVERIFY2(colours.value(-25).size() <= 1,
                 qPrintable(context + QStringLiteral(": water in several colours")));
        // When both appear, land and water must not share their colour.
        if (!colours.value(25).isEmpty() && !colours.value(-25).isEmpty())
            QVERIFY2(colours.value(25) != colours.value(-25), qPrintable(context));
    }
}

void MapViewTest::overlappingViewsStackAndHitByOrder()
{
    Harness h;
    h.setZoom({0, 0}, 6);
    // Three pins a few points apart so their views overlap; high gets required priority, the other
    // two default low.
    auto low = pin(QStringLiteral("low"), h.offset(0, -5));
    auto high = pin(QStringLiteral("high"), h.offset(8, -5));
    auto below = pin(QStringLiteral("below"), h.offset(4, 6)); // same priority as low, further down
    h.delegate.makeView = [&](MapView *, const MapAnnotationPtr &a) -> MapAnnotationView * {
        auto *v = new MarkerAnnotationView(a, QStringLiteral("pin"));
        v->setDisplayPriority(a == high ? MapAnnotationView::kDisplayPriorityRequired
                                        : MapAnnotationView::kDisplayPriorityDefaultLow);
        return v;
    };
    h.map->addAnnotations({low, high, below});
    h.settle();
    h.delegate.events.clear();
    // Where all three overlap, the higher priority wins over position.
    const QPointF overlap =
        (centreOf(h.map->view(low)) + centreOf(h.map->view(high)) + centreOf(h.map->view(below))) / 3;
    click(h.map.get(), overlap);
    QCOMPARE(h.delegate.events, QStringList{QStringLiteral("didSelect:high")});
    // Between equals, the one lower on the screen is on top.
    const QPointF lowerPair = centreOf(h.map->view(low)) + QPointF(-5, 8); // out of reach of "high"
    click(h.map.get(), lowerPair);
    QCOMPARE(h.delegate.events.last(), QStringLiteral("didSelect:below"));
    // A selected view is drawn above everything and is hit first.
    h.map->selectAnnotation(low, false);
    click(h.map.get(), overlap);
    QCOMPARE(h.delegate.events.last(), QStringLiteral("didSelect:low"));
    // Hidden and transparent views are not hit.
    h.map->view(high)->setHidden(true);
    // Alpha 0 makes low transparent and deselecting drops its lift, so with high hidden, below is
    // hit.
    h.map->view(low)->setAlpha(0);
    h.map->deselectAnnotation(low, false);
    click(h.map.get(), overlap);
    QCOMPARE(h.delegate.events.last(), QStringLiteral("didSelect:below"));
}

void MapViewTest::pointerAndSelectionDrawOnTop_data()
{
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("top");
    // pointer names where the pointer rests ("low" hovers the overlap after entering over low,
    // "gone" then leaves), selection the selected disc, top the disc expected on top at the
    // centre.
    QTest::newRow("priority decides") << ""
                                      << ""
                                      << "high";
    QTest::newRow("selected above priority") << ""
                                             << "low"
                                             << "low";
    QTest::newRow("pointer above priority") << "low"
                                            << ""
                                            << "low";
    QTest::newRow("pointer above selection") << "low"
                                             << "high"
                                             << "low";
    QTest::newRow("pointer gone") << "gone"
                                  << ""
                                  << "high";
}

void MapViewTest::pointerAndSelectionDrawOnTop()
{
    QFETCH(QString, pointer);
    QFETCH(QString, selection);
    QFETCH(QString, top);
    Harness h;
    h.setZoom({0, 0}, 6);
    // Two discs that overlap by design: a red one of low priority left, a blue one above it right.
    auto low = pin(QStringLiteral("low"), h.offset(-6, 0));
    // ±6 points from the centre of the default 400×300 widget, so 200,150 lies where the two discs
    // overlap.
    auto high = pin(QStringLiteral("high"), h.offset(6, 0));
    h.delegate.makeView = [&](MapView *, const MapAnnotationPtr &a) -> MapAnnotationView * {
        auto *v = new MarkerAnnotationView(a, QStringLiteral("pin"));
        v->setMarkerTintColor(a == high ? QColor(0, 0, 255) : QColor(255, 0, 0));
        v->setDisplayPriority(a == high ? MapAnnotationView::kDisplayPriorityRequired
                                        : MapAnnotationView::kDisplayPriorityDefaultLow);
        return v;
    };
    h.map->addAnnotations({low, high});
    h.settle();
    if (!selection.isEmpty())
        h.map->selectAnnotation(selection == QLatin1String("low") ? low : high, false);
    if (!pointer.isEmpty()) {
        // The pointer comes in over the low disc's own side and rests where both overlap.
        QTest::mouseMove(h.map.get(), (centreOf(h.map->view(low)) - QPointF(10, 0)).toPoint());
        QTest::mouseMove(h.map.get(), QPoint(200, 150));
        if (pointer == QLatin1String("gone")) {
            // A Leave event clears the hover, so priority decides again.
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(h.map.get(), &leave);
        }
    }
    h.settle();
    const QImage image = h.map->grab().toImage();
    const QColor middle = image.pixelColor(200, 150);
    // More red than blue at the centre means the low disc is on top.
    QCOMPARE(middle.red() > middle.blue() ? QStringLiteral("low") : QStringLiteral("high"), top);
    // What is drawn on top is hit first.
    if (selection.isEmpty()) {
        h.delegate.events.clear();
        click(h.map.get(), QPointF(200, 150));
        QCOMPARE(h.delegate.events.value(0), QStringLiteral("didSelect:") + top);
    }
}

void MapViewTest::screenShowsWhatTheViewsAre_data()
{
    QTest::addColumn<quint64>("seed");
    // 24 rows, seeds 1 to 24, each a different random run.
    for (quint64 seed = 1; seed <= 24; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// The map repaints only what its views change: after any sequence of changes, what the window shows is
// what a whole repaint draws.
void MapViewTest::screenShowsWhatTheViewsAre()
{
    QFETCH(quint64, seed);
    std::mt19937_64 random(seed);
    // An integer from 0 to n − 1 drawn from the seeded engine.
    const auto chance = [&](int n) { return int(random() % quint64(n)); };
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.map.get()));
    // Half the seeds also cluster pins.
    if (chance(2))
        h.delegate.clusteringIdentifier = QStringLiteral("group");
    h.setZoom({20, 10}, 7);
    const QColor tints[] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(30, 90, 230),
                            QColor(240, 170, 0)};
    h.delegate.makeView = [&](MapView *, const MapAnnotationPtr &a) -> MapAnnotationView * {
        auto *v = new MarkerAnnotationView(a, QStringLiteral("pin"));
        // Tint from the title's hash, four choices; priority from the title length's parity: "pin
        // 1" has 5 characters and is required, "pin 10" has 6 and is low, and appending " again"
        // adds 6, keeping it.
        v->setMarkerTintColor(tints[qHash(a->title()) % 4]);
        v->setDisplayPriority(a->title().size() % 2 ? MapAnnotationView::kDisplayPriorityRequired
                                                    : MapAnnotationView::kDisplayPriorityDefaultLow);
        return v;
    };
    // Close enough that views overlap and the order they are drawn in shows.
    const auto somewhere = [&] { return h.offset(chance(300) - 150, chance(200) - 100); };
    QList<MapAnnotationPtr> pins;
    for (int i = 0; i < 12; ++i)
        pins.append(pin(QStringLiteral("pin %1").arg(i), somewhere()));
    h.map->addAnnotations(pins);
    repaint(h);
    // Number for the next new pin's title, so titles stay unique.
    int made = int(pins.size());
    QStringList steps;
    for (int step = 0; step < 60; ++step) {
        const MapAnnotationPtr some = pins.isEmpty() ? nullptr : pins.at(chance(int(pins.size())));
        MapAnnotationView *view = some ? h.map->view(some) : nullptr;
        // chance(11) gives 0 to 10; 10 falls through to default, a pan.
        switch (chance(11)) {
        case 0: {
            auto added = pin(QStringLiteral("pin %1").arg(made++), somewhere());
            pins.append(added);
            h.map->addAnnotations({added});
            steps << QStringLiteral("add");
            break;
        }
        case 1:
            if (some) {
                pins.removeOne(some);
                h.map->removeAnnotations({some});
                steps << QStringLiteral("remove");
            }
            break;
        case 2:
            if (some) {
                // Two moves in three are small, within 20 points; the rest land anywhere.
                some->setCoordinate(chance(3) ? h.offset(chance(40) - 20, chance(40) - 20) : somewhere());
                steps << QStringLiteral("move");
            }
            break;
        case 3:
            if (some) {
                h.map->selectAnnotation(some, false);
                steps << QStringLiteral("select");
            }
            break;
        case 4:
            if (some) {
                h.map->deselectAnnotation(some, false);
                steps << QStringLiteral("deselect");
            }
            break;
        case 5:
            // Mostly onto a view, which then is drawn above the others.
            QTest::mouseMove(h.map.get(), view && chance(4) ? view->frame().center().toPoint()
                                                            : QPoint(chance(400), chance(300)));
            steps << QStringLiteral("pointer");
            break;
        case 6:
            if (view) {
                view->setHidden(!view->isHidden());
                steps << QStringLiteral("hide");
            }
            break;
        case 7:
            if (view) {
                // Alpha becomes 0, 0.5 or 1.
                view->setAlpha(chance(3) / 2.0);
                steps << QStringLiteral("alpha");
            }
            break;
        case 8:
            if (auto *marker = qobject_cast<MarkerAnnotationView *>(view)) {
                marker->setMarkerTintColor(tints[chance(4)]);
                steps << QStringLiteral("tint");
            }
            break;
        case 9:
            if (some) {
                some->setTitle(some->title() + QStringLiteral(" again"));
                steps << QStringLiteral("title");
            }
            break;
        default:
            h.map->setCenter(h.offset(chance(60) - 30, chance(60) - 30), false);
            steps << QStringLiteral("pan");
            break;
        }
        // After every step the window must equal a full grab; steps lists the run so far for the
        // failure message.
        repaint(h);
        const QImage shown = onScreen(h.map.get());
        const QImage whole = h.map->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (shown != whole)
            QFAIL(qPrintable(QStringLiteral("stale pixels after: ") + steps.join(u' ')));
    }
}

void MapViewTest::selectionRepaintsOnlyAroundItsPins()
{
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.map.get()));
    h.setZoom({0, 0}, 6);
    QList<MapAnnotationPtr> pins;
    for (int i = 0; i < 20; ++i)
        pins.append(pin(QStringLiteral("pin %1").arg(i), h.offset(-180 + 19 * i, (i % 5) * 50 - 100)));
    h.map->addAnnotations(pins);
    repaint(h);
    MapAnnotationView *first = h.map->view(pins.at(3));
    MapAnnotationView *second = h.map->view(pins.at(15));
    QVERIFY(first && second);
    // paintBounds is relative to the view, so it is moved to the frame's origin and widened by 2
    // pixels on every side.
    const auto around = [](MapAnnotationView *v) {
        return QRegion(v->paintBounds().translated(v->frameOrigin()).toAlignedRect().adjusted(-2, -2, 2, 2));
    };
    // Recording starts after the first full paint, so only the selection's repaints are seen.
    testsupport::PaintedAreas areas(h.map.get());
    h.map->selectAnnotation(pins.at(3), false);
    repaint(h);
    QVERIFY(!areas.painted.isEmpty());
    // Nothing outside the selected pin's surroundings was painted.
    QCOMPARE(areas.painted - around(first), QRegion());
    // A selection moving on repaints the pin it leaves and the one it takes.
    areas.painted = {};
    h.map->selectAnnotation(pins.at(15), false);
    repaint(h);
    QVERIFY(areas.painted.intersects(around(first)));
    QVERIFY(areas.painted.intersects(around(second)));
    QCOMPARE(areas.painted - around(first) - around(second), QRegion());
}

void MapViewTest::titlesAreCutToOneLine_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("Ada Lovelace") << false;
    // 300 wide letters, far more than 150 points.
    QTest::newRow("long") << QString(300, QLatin1Char('W')) << true;
    QTest::newRow("100,000 characters") << QString(100000, QLatin1Char('i')) << true;
    // Zero-width characters: 100000 of them after a short word, still cut.
    QTest::newRow("100,000 invisible characters")
        << QStringLiteral("Ada") + QString(100000, QChar(0x200B)) << true;
    QString emoji;
    for (int i = 0; i < 200; ++i)
        emoji += QStringLiteral("a\U0001F600");
    QTest::newRow("pairs of surrogates") << emoji << true;
}

void MapViewTest::titlesAreCutToOneLine()
{
    QFETCH(QString, title);
    QFETCH(bool, cut);
    const QFont font = QGuiApplication::font();
    const QString line = MarkerAnnotationView::elidedLine(title, font, 150);
    // U+2026 is the ellipsis, present only when the title was cut.
    QCOMPARE(line.endsWith(QChar(0x2026)), cut);
    QVERIFY(QFontMetricsF(font).horizontalAdvance(line) <= 150);
    // The kept text is a prefix of the title; chopped(1) drops the ellipsis first.
    QVERIFY(title.startsWith(cut ? line.chopped(1) : line));
    // The last kept character before any ellipsis is not a high surrogate, so no pair is split.
    QVERIFY(!line.isEmpty() && !line.at(line.size() - (cut ? 2 : 1)).isHighSurrogate());

    // The map's own marker shows the title on a plate of bounded width.
    Harness h;
    h.setZoom({0, 0}, 6);
    auto a = pin(title, h.offset(0, 0));
    h.delegate.makeView = [](MapView *, const MapAnnotationPtr &ann) -> MapAnnotationView * {
        auto *v = new MarkerAnnotationView(ann, QStringLiteral("pin"));
        v->setShowsTitle(true);
        return v;
    };
    h.map->addAnnotation(a);
    h.settle();
    auto *view = h.map->view(a);
    QVERIFY(view);
    // The title plate stays within 170 points whatever the title's length.
    QVERIFY(view->paintBounds().width() <= 170);
    // The sprite key stays under 1000 characters even for a title of 100000.
    QVERIFY(view->spriteKey().size() < 1000);
}

void MapViewTest::markersShareAnImageOnlyWhenAlike_data()
{
    // A second marker against one with a blue balloon, a white "|" and the title "a|b".
    QTest::addColumn<QColor>("tint");
    QTest::addColumn<QColor>("glyphTint");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("alike");
    const QColor blue(0, 122, 255);
    const QString bar = QStringLiteral("|");
    const QString title = QStringLiteral("a|b");
    // Only this row matches the reference marker in every property.
    QTest::newRow("the same") << blue << QColor(Qt::white) << bar << title << false << true;
    QTest::newRow("balloon") << QColor(Qt::red) << QColor(Qt::white) << bar << title << false << false;
    QTest::newRow("glyph colour") << blue << QColor(Qt::black) << bar << title << false << false;
    QTest::newRow("glyph") << blue << QColor(Qt::white) << QStringLiteral("*") << title << false << false;
    QTest::newRow("title") << blue << QColor(Qt::white) << bar << QStringLiteral("a|c") << false << false;
    // Selection alone gives a different image.
    QTest::newRow("selected") << blue << QColor(Qt::white) << bar << title << true << false;
    // The same characters, split between glyph and title at another place.
    QTest::newRow("glyph takes the title's start")
        << blue << QColor(Qt::white) << QStringLiteral("|a") << QStringLiteral("|b") << false << false;
    // Glyph "|a" with title "|b", and no glyph with title "|a|b", hold the same characters as
    // glyph "|" with title "a|b"; a key joining the parts carelessly would make them alike.
    QTest::newRow("title takes the glyph")
        << blue << QColor(Qt::white) << QString() << QStringLiteral("|a|b") << false << false;
}

void MapViewTest::markersShareAnImageOnlyWhenAlike()
{
    QFETCH(QColor, tint);
    QFETCH(QColor, glyphTint);
    QFETCH(QString, glyph);
    QFETCH(QString, title);
    QFETCH(bool, selected);
    QFETCH(bool, alike);
    const auto marker = [](const QString &withTitle, const QColor &balloon, const QColor &glyphColour,
                           const QString &withGlyph, bool isSelected) {
        // Each marker is a standalone view with no map, owned by a unique_ptr, so keys are
        // compared without any harness.
        auto view = std::make_unique<MarkerAnnotationView>(pin(withTitle, {10, 10}), QStringLiteral("pin"));
        view->setShowsTitle(true);
        view->setMarkerTintColor(balloon);
        view->setGlyphTintColor(glyphColour);
        view->setGlyphText(withGlyph);
        view->setSelected(isSelected, false);
        return view;
    };
    const auto first =
        marker(QStringLiteral("a|b"), QColor(0, 122, 255), Qt::white, QStringLiteral("|"), false);
    const auto second = marker(title, tint, glyphTint, glyph, selected);
    // A non-empty key, so equal keys below mean alike content, not two empty strings.
    QVERIFY(!first->spriteKey().isEmpty());
    QCOMPARE(second->spriteKey() == first->spriteKey(), alike);
}

void MapViewTest::offlineOutlineIsDrawn()
{
    // No tile source at all: the frame comes from the outline alone and still counts as full.
    Harness h(QSize(400, 300));
    h.map->setRegion({{0, 20}, {60, 80}}, false); // Africa and the Atlantic
    h.settle();
    QCOMPARE(h.delegate.matching(QStringLiteral("render")), QStringList{QStringLiteral("render:full")});
    const QImage image = h.map->grab().toImage();
    // Land in central Africa, sea in the Gulf of Guinea.
    const QPointF land = h.map->pointForCoordinate({5, 22});
    const QPointF sea = h.map->pointForCoordinate({-5, -5});
    // Land and sea pixels differ.
    QVERIFY(image.pixelColor(land.toPoint()) != image.pixelColor(sea.toPoint()));
}

void MapViewTest::partOfTheMapRepaintedShowsWhatTheWholeShows()
{
    // Most frames repaint a few pins; whatever part is repainted, it shows what the whole map shows there,
    // overlays (scale bar, compass, credit line) included.
    Harness h(QSize(320, 240), true);
    // Failing tiles, so the picture comes from the outline and stays the same across repaints.
    h.tiles.mode = FakeTileSource::Mode::Failing;
    h.setZoom({47, 8}, 7);
    std::mt19937 random(77);
    std::normal_distribution<double> gauss(0, 0.8);
    QList<MapAnnotationPtr> pins;
    for (int i = 0; i < 40; ++i)
        pins.append(pin(QString::number(i), {47 + gauss(random), 8 + gauss(random)}));
    h.map->addAnnotations(pins);
    h.settle();
    // Two grabs after time passes; the second is the reference, with any first-draw work done.
    h.scheduler.advance(Seconds(0.5));
    h.map->grab();
    const QImage whole = h.map->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Rectangles start from −10 so some cross the left or top edge; sides run 1 to 60; each is
    // clipped to the widget and skipped if nothing remains.
    std::uniform_int_distribution<int> x(-10, 320), y(-10, 240), side(1, 60);
    for (int round = 0; round < 300; ++round) {
        const QRect part = QRect(x(random), y(random), side(random), side(random)).intersected(h.map->rect());
        if (part.isEmpty())
            continue;
        QImage drawn(h.map->size(), QImage::Format_ARGB32);
        // Magenta marks pixels the partial render did not touch, so a missing part shows as a
        // large difference.
        drawn.fill(Qt::magenta);
        // Renders only region part, placed at part's top-left, so the image lines up with whole
        // pixel for pixel.
        h.map->render(&drawn, part.topLeft(), QRegion(part));
        for (int py = part.top(); py <= part.bottom(); ++py) {
            for (int px = part.left(); px <= part.right(); ++px) {
                // Blending clipped to another area may round a channel the other way.
                const QRgb a = drawn.pixel(px, py);
                const QRgb b = whole.pixel(px, py);
                // A channel may differ by up to 2.
                if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}) > 2)
                    QFAIL(qPrintable(QStringLiteral("round %1: %2, %3 of a repaint of %4,%5 %6x%7 differs")
                                         .arg(round)
                                         .arg(px)
                                         .arg(py)
                                         .arg(part.x())
                                         .arg(part.y())
                                         .arg(part.width())
                                         .arg(part.height())));
            }
        }
    }
}

void MapViewTest::overlaysShowWhatAFreshMapShows()
{
    // The scale bar, the compass and the credit line are kept as images between frames: after any run of
    // moves, resizes, map types, fonts and pixel ratios they show what a map drawing them for the first time
    // shows, where it stands in its window.
    const QFont applicationFont = QGuiApplication::font();
    // Restores the application font at scope exit, since steps below change it for the whole
    // application.
    const auto restoreFont = qScopeGuard([&] { QGuiApplication::setFont(applicationFont); });
    const QSize windowSize(460, 360);
    // The map is 320×240 at 37,23 in a 460×360 window, so overlays are checked away from the
    // window's origin.
    WindowedMap kept(windowSize, QRect(37, 23, 320, 240));
    kept.h.tiles.mode = FakeTileSource::Mode::Failing;
    std::mt19937 random(515);
    std::uniform_real_distribution<double> unit(0, 1);
    const QList<MapView::MapType> types{MapView::MapType::Standard, MapView::MapType::MutedStandard,
                                        MapView::MapType::Satellite, MapView::MapType::Hybrid};
    const QList<qreal> ratios{1.0, 1.25, 1.5, 2.0};
    const auto drawn = [](QWidget *window, qreal ratio) {
        // An image of the window's size times the ratio, carrying that device pixel ratio, so
        // render draws at the ratio's resolution.
        QImage image((QSizeF(window->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        window->render(&image);
        return image;
    };
    for (int step = 0; step < 60; ++step) {
        const Coordinate centre{-50 + 100 * unit(random), -180 + 360 * unit(random)};
        const double zoom = 2 + 15 * unit(random);
        const QRect mapArea(QPoint(int(40 * unit(random)), int(40 * unit(random))),
                            QSize(200 + int(200 * unit(random)), 150 + int(150 * unit(random))));
        const MapView::MapType type = types.at(int(unit(random) * types.size()));
        const qreal ratio = ratios.at(int(unit(random) * ratios.size()));
        // Each step changes geometry, map type or font by chance, then always moves the map.
        if (unit(random) < 0.3)
            kept.h.map->setGeometry(mapArea);
        if (unit(random) < 0.3)
            kept.h.map->setMapType(type);
        if (unit(random) < 0.2) {
            // Toggles italic against the current application font.
            QFont font = applicationFont;
            font.setItalic(!QGuiApplication::font().italic());
            QGuiApplication::setFont(font);
        }
        kept.h.setZoom(centre, zoom);
        const QImage shown = drawn(&kept.window, ratio);

        // A new map with the same geometry, type and visible rect, drawing everything for the
        // first time, is the reference.
        WindowedMap fresh(windowSize, kept.h.map->geometry());
        fresh.h.tiles.mode = FakeTileSource::Mode::Failing;
        fresh.h.map->setMapType(kept.h.map->mapType());
        fresh.h.map->setVisibleMapRect(kept.h.map->visibleMapRect(), false);
        fresh.h.settle();
        const QImage first = drawn(&fresh.window, ratio);
        const QString context = QStringLiteral("step %1: %2x%3 at ratio %4, zoom %5")
                                    .arg(step)
                                    .arg(kept.h.map->width())
                                    .arg(kept.h.map->height())
                                    .arg(ratio)
                                    .arg(zoom);
        MapView *map = kept.h.map.get();
        // Each overlay shows where it stands: the scale's dark bar and label, the compass's red needle,
        // the credit's dark letters.
        const QList<std::pair<QRect, std::function<bool(QColor)>>> overlays{
            {MapView::scaleBarArea(), [](QColor c) { return qGray(c.rgb()) < 90; }},
            {MapView::compassArea(map->width()), [](QColor c) { return c.red() > 180 && c.green() < 110; }},
            {map->attributionArea(), [](QColor c) { return qGray(c.rgb()) < 120; }}};
        for (const auto &[area, marked] : overlays) {
            // Overlay areas are in map coordinates: shifted by the map's position in the window,
            // scaled by the ratio, padded 2 pixels and clipped.
            const QRectF inWindow = QRectF(area).translated(map->pos());
            const QRect pixels = QRectF(inWindow.topLeft() * ratio, inWindow.size() * ratio)
                                     .toAlignedRect()
                                     .adjusted(-2, -2, 2, 2)
                                     .intersected(shown.rect());
            // The kept overlays must match the fresh map's pixels exactly in that area.
            QVERIFY2(shown.copy(pixels) == first.copy(pixels), qPrintable(context));
            // And the overlay must really be there: some pixel passes its colour test.
            bool found = false;
            for (int y = pixels.top(); y <= pixels.bottom() && !found; ++y)
                for (int x = pixels.left(); x <= pixels.right() && !found; ++x)
                    found = marked(shown.pixelColor(x, y));
            QVERIFY2(found, qPrintable(context + QStringLiteral(": an overlay is missing")));
        }
    }
}

void MapViewTest::offlineTilesOfOneColourKeepNoImage_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("keepsImages");
    QTest::newRow("inland") << 23.0 << 12.0 << 12.0 << false;
    QTest::newRow("inland, between tile levels") << 50.0 << 100.0 << 11.6 << false;
    QTest::newRow("open sea") << 0.0 << -30.0 << 10.0 << false;
    // A coast at zoom 8 needs both colours, so images are kept.
    QTest::newRow("a coast") << 5.3 << -4.0 << 8.0 << true;
}

void MapViewTest::offlineTilesOfOneColourKeepNoImage()
{
    // Close in, offline tiles are mostly all land or all sea: drawn as one colour, with no image made or
    // kept for them.
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, zoom);
    QFETCH(bool, keepsImages);
    Harness h(QSize(320, 240), true);
    h.tiles.mode = FakeTileSource::Mode::Failing;
    // The first grab draws the whole world; its bytes are the baseline.
    h.map->grab();
    const qint64 before = h.map->cachedImageBytes(); // the whole world, drawn at first
    h.setZoom({latitude, longitude}, zoom);
    h.scheduler.advance(Seconds(0.5));
    const QImage shown = h.map->grab().toImage();
    // An image of a tile is a quarter of a MiB; what is kept of a colour, next to nothing.
    QCOMPARE(h.map->cachedImageBytes() - before >= 64 * 1024, keepsImages);
    if (!keepsImages) {
        // One colour away from the overlays.
        const QRect inner(60, 60, 200, 120);
        const QColor colour = shown.pixelColor(inner.topLeft());
        for (const QPoint &at : {inner.topRight(), inner.bottomLeft(), inner.bottomRight(), inner.center()})
            QCOMPARE(shown.pixelColor(at), colour);
    }
}

void MapViewTest::popoverAppearsWhereItStands_data()
{
    QTest::addColumn<bool>("again"); // shown once at one pin, then at another
    QTest::newRow("first") << false;
    QTest::newRow("again at another pin") << true;
}

void MapViewTest::popoverAppearsWhereItStands()
{
    QFETCH(bool, again);
    WindowedMap shown;
    QVERIFY(shown.isExposed());
    Harness &h = shown.h;
    QWidget &window = shown.window;
    h.setZoom({0, 0}, 8);
    auto a = pin(QStringLiteral("a"), h.offset(-150, -120));
    auto b = pin(QStringLiteral("b"), h.offset(120, -60));
    h.map->addAnnotations({a, b});
    h.settle();
    QVERIFY(h.map->view(a) && h.map->view(b));

    MapPopover popover;
    auto *card = new QLabel(QStringLiteral("A card"));
    popover.setContentWidget(card);
    popover.setContentSize(QSize(160, 60));
    // Shown and closed once first, so the second showing must not start from the old position.
    if (again) {
        popover.show(h.map->view(a), MapPopover::Edge::Bottom);
        QVERIFY(popover.isShown());
        popover.close();
    }
    // Where the frame stands as it appears: never first where it was, or at the window's corner.
    struct ShowWatch : QObject
    {
        // Geometry at the moment of the Show event, before any later move.
        std::optional<QRect> shownAt;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Picks out the popover frame by its object name.
            if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("mapPopover"))
                shownAt = static_cast<QWidget *>(watched)->geometry();
            return false;
        }
    } watch;
    // Installed on the application, so the frame's Show event is seen wherever it goes.
    qApp->installEventFilter(&watch);
    MapAnnotationView *anchor = h.map->view(b);
    popover.show(anchor, MapPopover::Edge::Bottom);
    qApp->removeEventFilter(&watch);
    QVERIFY(popover.isShown());
    QVERIFY(watch.shownAt.has_value());
    // The frame was already where it ends: its geometry at Show equals the final one.
    QCOMPARE(*watch.shownAt, popover.frame()->geometry());
    // For Edge::Bottom the frame's top is at or below the anchor's bottom, in window coordinates.
    QVERIFY(popover.frame()->geometry().top() >=
            h.map->mapTo(&window, anchor->frame().bottomLeft().toPoint()).y());

    // The card's widgets keep the application's style (a style sheet on the frame would hand each one to
    // the style-sheet style, which measures and paints it again on the way), and its corners are round:
    // outside them the map shows (under the card's shadow), inside them the card's background.
    QCOMPARE(card->style(), QApplication::style());
    const QImage withCard = window.grab().toImage();
    const QColor background = popover.frame()->palette().color(QPalette::Window);
    const QPoint corner = popover.frame()->geometry().topLeft();
    // The corner pixel is not the card's background, the corner being rounded; 3 in and 20 down
    // is.
    QVERIFY(withCard.pixelColor(corner) != background);
    QCOMPARE(withCard.pixelColor(corner + QPoint(3, 20)), background);
}

void MapViewTest::popoverClosingRules_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("closes");
    QTest::newRow("click outside") << "outside" << true;
    QTest::newRow("click inside") << "inside" << false;
    QTest::newRow("escape") << "escape" << true;
    QTest::newRow("anchor removed") << "remove" << true;
    QTest::newRow("anchor folded into a cluster") << "cluster" << true;
    QTest::newRow("anchor scrolled away") << "scroll" << true;
    QTest::newRow("map panned a little") << "pan" << false;
    QTest::newRow("closed by the program") << "program" << true;
}

void MapViewTest::popoverClosingRules()
{
    QFETCH(QString, how);
    QFETCH(bool, closes);
    WindowedMap shown;
    QVERIFY(shown.isExposed());
    Harness &h = shown.h;
    QWidget &window = shown.window;
    // Clustering on, so moving a onto b can fold it into a cluster.
    h.delegate.clusteringIdentifier = QStringLiteral("group");
    h.setZoom({0, 0}, 8);
    // In the 600×400 map centred at 300,200, a stands at 200,100 and b at 400,100.
    auto a = pin(QStringLiteral("a"), h.offset(-100, -100));
    auto b = pin(QStringLiteral("b"), h.offset(100, -100));
    h.map->addAnnotations({a, b});
    h.settle();
    MapAnnotationView *anchor = h.map->view(a);
    QVERIFY(anchor);

    MapPopover popover;
    auto *card =
        new QLabel(QStringLiteral("A card with a few words that wrap over more than one line of text."));
    card->setWordWrap(true);
    popover.setContentWidget(card);
    popover.setContentWidth(200);
    int closed = 0;
    // Counts didClose; each closing row expects exactly one.
    connect(&popover, &MapPopover::didClose, &popover, [&closed] { ++closed; });
    popover.show(anchor, MapPopover::Edge::Bottom);
    QVERIFY(popover.isShown());
    // setContentWidth fixes the width at 200; the height follows from the wrapped text.
    QCOMPARE(popover.contentSize().width(), 200);
    QVERIFY(popover.contentSize().height() > card->fontMetrics().height()); // wrapped: taller than one line
    const QPoint before = popover.frame()->pos();
    // Below the anchor.
    QVERIFY(popover.frame()->geometry().top() >=
            h.map->mapTo(&window, anchor->frame().bottomLeft().toPoint()).y());

    if (how == QLatin1String("outside")) {
        // 580,380 is far from both pins and from the popover.
        QTest::mouseClick(h.map.get(), Qt::LeftButton, Qt::NoModifier, QPoint(580, 380));
    } else if (how == QLatin1String("inside")) {
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(h.map.get(), Qt::Key_Escape);
    } else if (how == QLatin1String("remove")) {
        h.map->removeAnnotation(a);
        h.settle();
    } else if (how == QLatin1String("cluster")) {
        // a onto b's coordinate: the two cluster and a's view goes.
        a->setCoordinate(b->coordinate());
        h.settle();
    } else if (how == QLatin1String("scroll")) {
        // Longitude 120 at zoom 8 sends a off-screen.
        h.map->setCenter({0, 120}, false);
        h.settle();
    } else if (how == QLatin1String("pan")) {
        // The centre moves 30 points left, so content and the popover with it shift 30 right.
        h.map->setCenter(h.offset(-30, 0), false);
        h.settle();
        QCOMPARE(popover.frame()->pos(), before + QPoint(30, 0)); // follows its anchor
    } else if (how == QLatin1String("program")) {
        popover.close();
        // A second close reports nothing: closed stays at 1.
        popover.close();
    }
    QCOMPARE(popover.isShown(), !closes);
    QCOMPARE(closed, closes ? 1 : 0);
}

void MapViewTest::popoverMovesTheMapOnlyToStandBesideItsAnchor_data()
{
    QTest::addColumn<QPoint>("anchorOffset"); // from the map's centre
    QTest::addColumn<QSize>("cardSize");
    QTest::addColumn<bool>("moves");
    // Offsets are from the map's centre; the map is 300 high, so a pin at the centre has about 150
    // points above and below, too few for a 200-high card.
    QTest::newRow("room below") << QPoint(0, -100) << QSize(200, 60) << false;
    QTest::newRow("room above") << QPoint(0, 100) << QSize(200, 60) << false;
    QTest::newRow("centred, a tall card") << QPoint(0, 0) << QSize(300, 200) << true;
    // 150, 100 puts the pin at 350, 250 in the map, with room above it for a 200-high card, so the
    // map stays.
    QTest::newRow("in a corner, a tall card") << QPoint(150, 100) << QSize(300, 200) << false;
}

void MapViewTest::popoverMovesTheMapOnlyToStandBesideItsAnchor()
{
    QFETCH(QPoint, anchorOffset);
    QFETCH(QSize, cardSize);
    QFETCH(bool, moves);
    // A window with a strip of its own controls above the map.
    WindowedMap shown(QSize(400, 360), QRect(0, 60, 400, 300));
    QVERIFY(shown.isExposed());
    Harness &h = shown.h;
    QWidget &window = shown.window;
    h.setZoom({0, 0}, 8);
    auto a = pin(QStringLiteral("a"), h.offset(anchorOffset.x(), anchorOffset.y()));
    h.map->addAnnotation(a);
    h.settle();
    MapAnnotationView *anchor = h.map->view(a);
    QVERIFY(anchor);
    const Coordinate centre = h.map->centerCoordinate();

    MapPopover popover;
    popover.setContentWidget(new QWidget);
    popover.setContentSize(cardSize);
    popover.show(anchor, MapPopover::Edge::Bottom);
    // A second of virtual time for any map move the popover asks for to finish.
    h.scheduler.advance(Seconds(1));
    QVERIFY(popover.isShown());
    QCOMPARE(popover.anchor(), anchor);

    const QRect mapArea(QPoint(0, 60), h.map->size());
    const QRect pinArea(h.map->mapTo(&window, anchor->frame().topLeft().toPoint()),
                        anchor->frame().size().toSize());
    const QRect frame = popover.frame()->geometry();
    QVERIFY2(!frame.intersects(pinArea), "the popover covers its anchor");
    QVERIFY2(mapArea.contains(frame), "the popover leaves the map");
    QVERIFY(mapArea.contains(pinArea));
    // The centre moves only in the row with room neither above nor below.
    QCOMPARE(h.map->centerCoordinate() != centre, moves);
}

void MapViewTest::popoverOfADeletedMapTellsOnceTheMapIsGone()
{
    // Whoever hears that the popover closed may look at the map it was on: whole, or gone altogether,
    // never half destroyed.
    WindowedMap shown;
    QVERIFY(shown.isExposed());
    Harness &h = shown.h;
    auto a = pin(QStringLiteral("a"), h.offset(0, 0));
    h.map->addAnnotation(a);
    h.settle();
    QVERIFY(h.map->view(a));

    MapPopover popover;
    popover.setContentWidget(new QLabel(QStringLiteral("A card")));
    // Turns null once the map is deleted, which the didClose handler reads.
    const QPointer<QObject> map(h.map.get());
    int closed = 0;
    QStringList mapsSeen;
    connect(&popover, &MapPopover::didClose, &popover, [&] {
        ++closed;
        // Records "gone" or the map's class name as it stands when didClose runs.
        mapsSeen << (!map ? QStringLiteral("gone") : QString::fromLatin1(map->metaObject()->className()));
    });
    popover.show(h.map->view(a), MapPopover::Edge::Bottom);
    QVERIFY(popover.isShown());

    // Delegate detached first, as Harness's destructor would do, then the map is deleted.
    h.map->setDelegate(nullptr);
    h.map.reset();
    // Closed at once as far as isShown goes; didClose may come later, hence the QTRY wait.
    QVERIFY(!popover.isShown());
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, testsupport::kEventNetMs);
    QCOMPARE(mapsSeen, QStringList{QStringLiteral("gone")});
    QCOMPARE(popover.closeReason(), MapPopover::CloseReason::AnchorLeft);
}

// Whatever the program, a map is read as a picture whose children are its pins, buttons named by their
// titles: the map's accessibility comes with the map library without the widget calling it.
void MapViewTest::assistiveTechnologyReadsTheMap()
{
    Harness h;
    h.setZoom({0, 0}, 8);
    auto alone = pin(QStringLiteral("Alone"), h.offset(40, 0));
    h.map->addAnnotations({alone});
    h.settle();
    // Queried from the widget itself, as an assistive tool would.
    QAccessibleInterface *map = QAccessible::queryAccessibleInterface(h.map.get());
    QVERIFY(map);
    QCOMPARE(map->role(), QAccessible::Graphic);
    QCOMPARE(map->text(QAccessible::Name), QStringLiteral("Map"));
    MapAnnotationView *view = h.map->view(alone);
    QVERIFY(view);
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(view);
    QVERIFY(button);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Alone"));
    // The pin's button is listed among the map's children.
    QCOMPARE(map->indexOfChild(button) >= 0, true);
}

// Generates main, which creates the application object and runs every private slot, once per data
// row.
QTEST_MAIN(MapViewTest)
#include "tst_mapview.moc"
