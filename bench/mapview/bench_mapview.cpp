// Map widget benchmarks with 100,000 annotations: building the clustering index (the work done off the
// GUI thread, also for 1,000,000 points), one frame while panning or zooming (GUI-thread time of a layout
// pass and an offscreen paint of the whole widget), adding or removing 1,000 annotations in one batch, and
// the first arrival of a long profile list on the map screen's coordinator with the real pin views (the
// longest time the GUI thread was busy without a break).

#include <random>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>

#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinator.h"
#include "platform/map/ClusterIndex.h"
#include "platform/map/MapView.h"
#include "platform/map/MapViewDelegate.h"
#include "platform/map/MarkerAnnotationView.h"

using namespace mapview;

namespace {

constexpr int kAnnotations = 100000;

// Members cluster around cities, as a community directory does, with a sprinkling everywhere.
std::vector<Coordinate> coordinates(int count, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0, 1);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<std::pair<double, double>> cities;
    for (int i = 0; i < 400; ++i)
        cities.emplace_back(uniform(random) * 120 - 55, uniform(random) * 360 - 180);
    std::vector<Coordinate> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0) {
            out.push_back({uniform(random) * 140 - 60, uniform(random) * 360 - 180});
            continue;
        }
        const auto &c = cities[size_t(i) % cities.size()];
        const double spread = 0.05 + std::abs(gauss(random)) * 0.4;
        out.push_back(
            {std::clamp(c.first + gauss(random) * spread, -80.0, 80.0), c.second + gauss(random) * spread});
    }
    return out;
}

class PinDelegate : public MapViewDelegate
{
public:
    // As the map screen's coordinator does: the identifier is known without making a view.
    std::optional<QString> clusteringIdentifierFor(MapView *, const MapAnnotationPtr &a) override
    {
        if (std::dynamic_pointer_cast<ClusterAnnotation>(a))
            return std::nullopt;
        return QStringLiteral("pins");
    }
    MapAnnotationView *viewFor(MapView *map, const MapAnnotationPtr &a) override
    {
        const bool cluster = std::dynamic_pointer_cast<ClusterAnnotation>(a) != nullptr;
        auto *view = static_cast<MarkerAnnotationView *>(map->dequeueReusableAnnotationView(
            cluster ? QStringLiteral("cluster") : QStringLiteral("pin"), a));
        if (cluster) {
            view->setGlyphText(
                QString::number(std::static_pointer_cast<ClusterAnnotation>(a)->memberCount()));
        } else {
            view->setClusteringIdentifier(QStringLiteral("pins"));
            view->setShowsTitle(true);
        }
        return view;
    }
};

struct LoadedMap
{
    PinDelegate delegate;
    MapView map;
    QList<MapAnnotationPtr> annotations;

    LoadedMap()
    {
        map.registerViewClass<MarkerAnnotationView>(QStringLiteral("pin"));
        map.registerViewClass<MarkerAnnotationView>(QStringLiteral("cluster"));
        map.setDelegate(&delegate);
        map.resize(1280, 800);
        // Painted only through render(), never also by the window system.
        map.setAttribute(Qt::WA_DontShowOnScreen);
        map.show();
        for (const Coordinate &c : coordinates(kAnnotations))
            annotations.push_back(std::make_shared<MapAnnotation>(c, QStringLiteral("Member")));
        map.addAnnotations(annotations);
        map.layoutIfNeeded();
        waitForIndex();
    }
    ~LoadedMap() { map.setDelegate(nullptr); }

    void waitForIndex()
    {
        while (map.isClusteringPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        map.layoutIfNeeded();
    }
};

// Made on first use, destroyed before the application object.
std::unique_ptr<LoadedMap> g_loadedMap;

LoadedMap &loadedMap()
{
    if (!g_loadedMap)
        g_loadedMap = std::make_unique<LoadedMap>();
    return *g_loadedMap;
}

// One frame as the event loop runs it: the deferred steps of the move, then the paint.
void renderFrame(MapView &map, QImage &image)
{
    QCoreApplication::processEvents();
    QPainter painter(&image);
    map.render(&painter);
}

} // namespace

static void BM_ClusterIndexBuild(benchmark::State &state)
{
    const auto coords = coordinates(int(state.range(0)));
    std::vector<ClusterInput> inputs;
    for (size_t i = 0; i < coords.size(); ++i) {
        const MapPoint p = mapPointForCoordinate(coords[i]);
        inputs.push_back({p.x / kMapWorldSize, p.y / kMapWorldSize, nullptr, i * 0x9E3779B97F4A7C15ull});
    }
    for (auto _ : state) {
        auto snapshot = ClusterSnapshot::build(inputs, 30, QStringLiteral("pins"));
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetLabel("off the GUI thread");
}
// CPU time is the whole process's (every worker thread), wall time the elapsed time.
BENCHMARK(BM_ClusterIndexBuild)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Pans in small steps at a zoom level (range: zoom * 10) and paints each frame.
static void BM_FramePanning(benchmark::State &state)
{
    LoadedMap &m = loadedMap();
    const double zoom = state.range(0) / 10.0;
    const Coordinate start{48.0, 8.0};
    const double scale = std::exp2(20.0 - zoom);
    const MapPoint c = mapPointForCoordinate(start);
    const double w = m.map.width() * scale;
    const double h = m.map.height() * scale;
    m.map.setVisibleMapRect(MapRect{{c.x - w / 2, c.y - h / 2}, {w, h}}, false);
    QImage image(m.map.size(), QImage::Format_ARGB32_Premultiplied);
    renderFrame(m.map, image);
    int step = 0;
    for (auto _ : state) {
        const QPointF delta(std::sin(step * 0.1) * 12, std::cos(step * 0.07) * 9);
        ++step;
        m.map.setCenter(m.map.coordinateForPoint(QPointF(m.map.width() / 2.0, m.map.height() / 2.0) + delta),
                        false);
        renderFrame(m.map, image);
    }
    state.counters["zoom"] = zoom;
}
BENCHMARK(BM_FramePanning)
    ->Arg(20)
    ->Arg(40)
    ->Arg(45)
    ->Arg(70)
    ->Arg(100)
    ->Arg(140)
    ->Unit(benchmark::kMillisecond);

// Zooms in and out continuously around Central Europe, painting each frame.
static void BM_FrameZooming(benchmark::State &state)
{
    LoadedMap &m = loadedMap();
    m.map.setRegion({{48.0, 8.0}, {40, 40}}, false);
    QImage image(m.map.size(), QImage::Format_ARGB32_Premultiplied);
    renderFrame(m.map, image);
    int step = 0;
    for (auto _ : state) {
        MapCamera camera = m.map.camera();
        const double factor = (step++ / 40) % 2 == 0 ? 0.93 : 1.0 / 0.93;
        camera.centerCoordinateDistance *= factor;
        m.map.setCamera(camera, false);
        renderFrame(m.map, image);
    }
}
BENCHMARK(BM_FrameZooming)->Unit(benchmark::kMillisecond);

// GUI-thread time of adding (or removing) 1,000 annotations in one batch to a map holding 100,000,
// including the layout pass; the index inputs are gathered over the next turns and the index is rebuilt
// on worker threads.
static void BM_BatchAddRemove(benchmark::State &state)
{
    LoadedMap &m = loadedMap();
    m.map.setRegion({{48.0, 8.0}, {20, 20}}, false);
    m.map.layoutIfNeeded();
    const bool add = state.range(0) == 1;
    unsigned seed = 100;
    for (auto _ : state) {
        state.PauseTiming();
        QList<MapAnnotationPtr> batch;
        for (const Coordinate &c : coordinates(1000, seed++))
            batch.push_back(std::make_shared<MapAnnotation>(c, QStringLiteral("New")));
        if (!add) {
            m.map.addAnnotations(batch);
            m.map.layoutIfNeeded();
            m.waitForIndex();
        }
        state.ResumeTiming();
        if (add)
            m.map.addAnnotations(batch);
        else
            m.map.removeAnnotations(batch);
        m.map.layoutIfNeeded();
        state.PauseTiming();
        m.waitForIndex();
        if (add) {
            m.map.removeAnnotations(batch);
            m.map.layoutIfNeeded();
            m.waitForIndex();
        }
        state.ResumeTiming();
    }
    state.SetLabel(add ? "add 1000" : "remove 1000");
}
BENCHMARK(BM_BatchAddRemove)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(30);

namespace {

// Members as the service sends them for the map: a name, a place, a pin colour and symbol.
QList<TradeloomProfile> pinProfiles(int count)
{
    static const char *const symbols[] = {"person.crop.circle.fill",
                                          "laptopcomputer",
                                          "desktopcomputer",
                                          "star.fill",
                                          "heart.fill",
                                          "music.note",
                                          "camera.fill",
                                          "paintbrush.fill",
                                          "hammer.fill",
                                          "leaf.fill",
                                          "book.fill",
                                          "gamecontroller.fill",
                                          "globe",
                                          "bolt.fill",
                                          "no.such.symbol"};
    static const char *const colours[] = {"#2563EB", "#DC2626", "#16A34A", "#9333EA",
                                          "#EA580C", "#0891B2", "#DB2777", "not a colour"};
    QStringList symbolNames;
    for (const char *symbol : symbols)
        symbolNames << QString::fromLatin1(symbol);
    QStringList colourNames;
    for (const char *colour : colours)
        colourNames << QString::fromLatin1(colour);
    const std::vector<Coordinate> places = coordinates(count, 7);
    QList<TradeloomProfile> profiles;
    profiles.reserve(count);
    for (int i = 0; i < count; ++i) {
        TradeloomProfile profile;
        profile.id = i + 1;
        profile.displayName = QStringLiteral("Member %1").arg(i + 1);
        profile.latitude = places[size_t(i)].latitude;
        profile.longitude = places[size_t(i)].longitude;
        profile.isVisibleOnMap = true;
        profile.mapVisibility = MapVisibility::Public;
        profile.pinSymbolName = symbolNames[i % symbolNames.size()];
        profile.pinColorHex = colourNames[i % colourNames.size()];
        profiles.append(std::move(profile));
    }
    return profiles;
}

// The map screen's coordinator with its map, shown at 900x800 and painted as the window system asks, and
// a 1 ms heartbeat timer that notes the longest stretch the GUI thread worked without returning to the
// event loop.
struct PinnedScreen
{
    TradeloomMapRepresentable value;
    std::unique_ptr<TradeloomMapCoordinator> coordinator;
    std::unique_ptr<TradeloomMKMapView> map;
    QTimer heartbeat;
    QElapsedTimer sinceBeat;
    qint64 longest = 0;

    explicit PinnedScreen(const CoordinateRegion &region)
    {
        value.mapRegion = region;
        value.mapRegionRequestID = 1;
        value.clusterPins = true;
        coordinator = std::make_unique<TradeloomMapCoordinator>(value);
        // A plain card: the profile card's own cost is not the map's.
        coordinator->setPopoverCardFactory([](const PopoverCardRequest &) { return new QWidget; });
        map.reset(coordinator->makeMapView());
        map->resize(900, 800);
        map->show();
        coordinator->update(map.get(), value);
        spin(300);
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [this] {
            longest = std::max(longest, sinceBeat.nsecsElapsed());
            sinceBeat.restart();
        });
    }
    ~PinnedScreen() { coordinator.reset(); }

    static void spin(int milliseconds)
    {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    void startWatching()
    {
        longest = 0;
        sinceBeat.start();
        heartbeat.start();
    }
    // The longest stall in milliseconds; the heartbeat's own interval is not one.
    double stopWatching()
    {
        heartbeat.stop();
        return std::max<qint64>(0, longest - 1'000'000) / 1e6;
    }
    // Hands the state over and runs the event loop until every pin is on the map and clustered; then
    // half a second more for the reveal, the views and their first paint. Milliseconds until pinned.
    double apply()
    {
        QElapsedTimer clock;
        clock.start();
        coordinator->update(map.get(), value);
        qint64 doneAt = -1;
        while (clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (doneAt < 0 && map->annotationCount() == value.profiles.size() &&
                !map->isClusteringPending() && !coordinator->isUpdatingAnnotations())
                doneAt = clock.nsecsElapsed();
            if (doneAt >= 0 && clock.nsecsElapsed() - doneAt > 500'000'000)
                break;
        }
        return doneAt / 1e6;
    }
};

} // namespace

// A list of N members reaches the map screen for the first time, shown over most of the world: the
// time until every pin is on the map and clustered, and the longest GUI-thread stall meanwhile.
static void BM_FirstProfileList(benchmark::State &state)
{
    const QList<TradeloomProfile> profiles = pinProfiles(int(state.range(0)));
    for (auto _ : state) {
        PinnedScreen screen({{30.0, 0.0}, {120.0, 160.0}});
        screen.value.profiles = profiles;
        screen.startWatching();
        const double pinned = screen.apply();
        state.counters["longest_stall_ms"] = screen.stopWatching();
        state.counters["pinned_ms"] = pinned;
        state.counters["views"] = double(screen.map->annotationViews().size());
        state.SetIterationTime(pinned / 1e3);
    }
}
BENCHMARK(BM_FirstProfileList)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// With N members pinned and the map on one city: clustering turned off and on again, a list in which
// 1% of the members changed, and a member chosen from the list in another city (a region request with
// a selection). The longest GUI-thread stall over all of it.
static void BM_PinnedListChanges(benchmark::State &state)
{
    const QList<TradeloomProfile> profiles = pinProfiles(int(state.range(0)));
    QList<TradeloomProfile> changed = profiles;
    for (qsizetype i = 0; i < changed.size(); i += 100)
        changed[i].pinColorHex = QStringLiteral("#FF3366");
    const TradeloomProfile &home = profiles[1];
    const TradeloomProfile &chosen = profiles[2];
    for (auto _ : state) {
        PinnedScreen screen({{home.latitude, home.longitude}, {2.0, 2.0}});
        screen.value.profiles = profiles;
        screen.apply();
        screen.startWatching();
        QElapsedTimer clock;
        clock.start();
        screen.value.clusterPins = false;
        screen.apply();
        screen.value.clusterPins = true;
        screen.apply();
        screen.value.profiles = changed;
        screen.apply();
        screen.value.mapRegion = {{chosen.latitude, chosen.longitude}, {0.5, 0.5}};
        ++screen.value.mapRegionRequestID;
        screen.value.selectedProfileID = chosen.id;
        screen.apply();
        state.counters["longest_stall_ms"] = screen.stopWatching();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_PinnedListChanges)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("map.debug=false\nmap.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_loadedMap.reset();
    return 0;
}
