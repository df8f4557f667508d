#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRandomGenerator>

#include "map/ProfileMapAnnotation.h"
#include "map/ProfilePinViews.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinator.h"
#include "platform/gui/SymbolIcon.h"
#include "platform/map/Scheduler.h"

namespace {

QList<TradeloomProfile> makeProfiles(int count)
{
    QRandomGenerator random(42);
    QList<TradeloomProfile> profiles;
    profiles.reserve(count);
    for (int i = 0; i < count; ++i) {
        TradeloomProfile profile;
        profile.id = i + 1;
        profile.displayName = QStringLiteral("Member %1").arg(i + 1);
        profile.headline = QStringLiteral("Swift and macOS developer");
        profile.city = QStringLiteral("City %1").arg(i % 500);
        profile.country = QStringLiteral("Country %1").arg(i % 60);
        profile.latitude = -60.0 + random.bounded(130.0);
        profile.longitude = -180.0 + random.bounded(360.0);
        profile.isVisibleOnMap = true;
        profile.mapVisibility = MapVisibility::Public;
        profile.spokenLanguages = {QStringLiteral("English"), QStringLiteral("German")};
        profiles.append(profile);
    }
    return profiles;
}

// A copy in which every hundredth profile changed: a new colour, a moved pin or a new name.
QList<TradeloomProfile> changeOnePercent(QList<TradeloomProfile> profiles, int round)
{
    for (qsizetype i = round % 100; i < profiles.size(); i += 100) {
        TradeloomProfile &profile = profiles[i];
        switch ((i / 100) % 3) {
        case 0:
            profile.pinColorHex = round % 2 ? QStringLiteral("#FF3366") : QStringLiteral("#2563EB");
            break;
        case 1:
            profile.latitude += round % 2 ? 0.01 : -0.01;
            break;
        default:
            profile.displayName += QLatin1Char('.');
            break;
        }
    }
    return profiles;
}

// Hands the coordinator a list of 100,000 profiles of which 1 % changed, and runs the deferred update:
// the comparison, the diff by id and the in-place annotation changes on the GUI thread.
void BM_ApplyChangedList(benchmark::State &state)
{
    const int count = int(state.range(0));
    mapview::VirtualScheduler scheduler;
    TradeloomMapRepresentable value;
    value.mapRegion = {{47.0, 8.0}, {2.0, 2.0}};
    value.mapRegionRequestID = 1;
    value.profiles = makeProfiles(count);
    TradeloomMapCoordinator coordinator(value, &scheduler);
    std::unique_ptr<TradeloomMKMapView> map(coordinator.makeMapView());
    map->resize(900, 800);
    coordinator.update(map.get(), value);
    scheduler.advance(mapview::Seconds(2));
    map->layoutIfNeeded();

    const QList<TradeloomProfile> base = value.profiles.base().toList();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous list is freed outside the measurement: that is the state's memory, not map work.
        ProfileListing previous = value.profiles;
        value.profiles = changeOnePercent(base, ++round);
        state.ResumeTiming();
        coordinator.update(map.get(), value);
        scheduler.runPending();
        state.PauseTiming();
        previous = {};
        scheduler.advance(mapview::Seconds(2));
        map->layoutIfNeeded();
        state.ResumeTiming();
    }
    state.counters["pins"] = double(map->annotationCount());
}
BENCHMARK(BM_ApplyChangedList)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same list handed over again (the common case of an unrelated state change): no work.
void BM_ApplyUnchangedList(benchmark::State &state)
{
    mapview::VirtualScheduler scheduler;
    TradeloomMapRepresentable value;
    value.mapRegion = {{47.0, 8.0}, {2.0, 2.0}};
    value.mapRegionRequestID = 1;
    value.profiles = makeProfiles(int(state.range(0)));
    TradeloomMapCoordinator coordinator(value, &scheduler);
    std::unique_ptr<TradeloomMKMapView> map(coordinator.makeMapView());
    coordinator.update(map.get(), value);
    scheduler.advance(mapview::Seconds(2));
    // A separate copy, so that the comparison walks every profile.
    QList<TradeloomProfile> copy = value.profiles.base().toList();
    copy.detach();
    value.profiles = copy;
    for (auto _ : state) {
        coordinator.update(map.get(), value);
        scheduler.runPending();
    }
}
BENCHMARK(BM_ApplyUnchangedList)->Arg(100000)->Unit(benchmark::kMillisecond);

// Moves the selection between two pins in view among 100,000: finding the pin to select on the map.
void BM_SelectProfile(benchmark::State &state)
{
    mapview::VirtualScheduler scheduler;
    TradeloomMapRepresentable value;
    value.mapRegion = {{47.0, 8.0}, {2.0, 2.0}};
    value.mapRegionRequestID = 1;
    value.clusterPins = false;
    QList<TradeloomProfile> profiles = makeProfiles(int(state.range(0)));
    const qint64 first = profiles[0].id;
    const qint64 second = profiles[1].id;
    profiles[0].latitude = 47.2;
    profiles[0].longitude = 8.2;
    profiles[1].latitude = 46.8;
    profiles[1].longitude = 7.8;
    value.profiles = profiles;
    TradeloomMapCoordinator coordinator(value, &scheduler);
    std::unique_ptr<TradeloomMKMapView> map(coordinator.makeMapView());
    map->resize(900, 800);
    map->setAttribute(Qt::WA_DontShowOnScreen);
    map->show();
    coordinator.update(map.get(), value);
    scheduler.advance(mapview::Seconds(2));
    map->layoutIfNeeded();
    // The clustering index is built on a worker thread; pins get views once it is in.
    while (map->isClusteringPending()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        scheduler.runPending();
        map->layoutIfNeeded();
    }
    for (auto _ : state) {
        value.selectedProfileID = value.selectedProfileID == first ? second : first;
        coordinator.update(map.get(), value);
        map->layoutIfNeeded();
        scheduler.runPending();
        // The selected pin's popover opens a moment later; until then a new selection waits for it.
        state.PauseTiming();
        scheduler.advance(mapview::Seconds(0.4));
        state.ResumeTiming();
    }
    if (coordinator.lastSelectedProfileID() != value.selectedProfileID)
        state.SkipWithError("the pin was not selected");
}
BENCHMARK(BM_SelectProfile)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(200);

// What a click's new place costs for its pins: 200 named pins of members' colours and symbols, each given a
// view and drawn into its image as the map does the first time it shows them.
void BM_NewPinsDrawn(benchmark::State &state)
{
    const QStringList first{QStringLiteral("Ada"),    QStringLiteral("Björn"),   QStringLiteral("Chiara"),
                            QStringLiteral("Dmitri"), QStringLiteral("Élodie"),  QStringLiteral("Farid"),
                            QStringLiteral("Grace"),  QStringLiteral("Hiroshi"), QStringLiteral("Ingrid")};
    const QStringList last{
        QStringLiteral("Lovelace"), QStringLiteral("Nordström"), QStringLiteral("Rossi"),
        QStringLiteral("Ivanov"),   QStringLiteral("Moreau"),    QStringLiteral("Haddad"),
        QStringLiteral("Hopper"),   QStringLiteral("Tanaka"),    QStringLiteral("Bergman-Løvold")};
    const QStringList colors{QStringLiteral("#2563EB"), QStringLiteral("#FF3366"), QStringLiteral("#10B981"),
                             QStringLiteral("#F59E0B"), QStringLiteral("#8B5CF6"), QStringLiteral("#EF4444"),
                             QStringLiteral("#14B8A6"), QStringLiteral("#6B7280"), QStringLiteral("#EC4899"),
                             QStringLiteral("#84CC16"), QStringLiteral("#0EA5E9"), QStringLiteral("#F97316")};
    const QStringList symbols = knackmap::platform::symbolNames();
    const qreal ratio = qreal(state.range(0)) / 100;
    QRandomGenerator random(7);
    qint64 id = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            TradeloomProfile profile;
            profile.id = ++id;
            profile.displayName = first.at(int(random.bounded(qsizetype(first.size())))) + u' ' +
                                  last.at(int(random.bounded(qsizetype(last.size())))) + u' ' +
                                  QString::number(id);
            auto view =
                std::make_unique<ProfileMarkerAnnotationView>(std::make_shared<ProfileMapAnnotation>(profile),
                                                              TradeloomMapCoordinator::kPinReuseIdentifier);
            view->setMarkerTintColor(pinTintColor(colors.at(int(random.bounded(qsizetype(colors.size()))))));
            const QString symbol = symbols.at(int(random.bounded(qsizetype(symbols.size()))));
            view->applyGlyph(symbol, symbol);
            view->layout();
            const mapview::MapAnnotationView::Painted painted = view->paintedAlone(ratio);
            benchmark::DoNotOptimize(painted.image.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_NewPinsDrawn)->ArgName("ratio_percent")->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("map.debug=false\nmap.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
