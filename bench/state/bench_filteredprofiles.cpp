// How long the directory list takes to compute for large directories: right after a new list arrived
// (everything derived from the texts is built), after a change of the filters (derived texts reused) and
// when read again without a change.
#include <ctime>
#include <limits>
#include <map>
#include <utility>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "api/TradeloomAPIClient.h"
#include "platform/LocalNotifier.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "state/ProfileListIndex.h"
#include "state/TradeloomAppState.h"

namespace {

QList<TradeloomProfile> makeDirectory(qsizetype count)
{
    QRandomGenerator random(42);
    const QStringList first{QStringLiteral("Anna"),   QStringLiteral("Bernd"), QStringLiteral("Chloé"),
                            QStringLiteral("Dmitri"), QStringLiteral("Éva"),   QStringLiteral("Frank"),
                            QStringLiteral("Gita"),   QStringLiteral("hans"),  QStringLiteral("Ines"),
                            QStringLiteral("Jun")};
    const QStringList last{QStringLiteral("Müller"),   QStringLiteral("Smith"),    QStringLiteral("García"),
                           QStringLiteral("Nakamura"), QStringLiteral("Kowalski"), QStringLiteral("O'Neil")};
    const QStringList cities{QStringLiteral("Berlin"),    QStringLiteral("München"),
                             QStringLiteral("Paris"),     QStringLiteral("Kraków"),
                             QStringLiteral("Austin"),    QStringLiteral("Osaka"),
                             QStringLiteral("São Paulo"), QString()};
    const QStringList countries{QStringLiteral("Germany"), QStringLiteral("France"),
                                QStringLiteral("Poland"),  QStringLiteral("United States"),
                                QStringLiteral("Japan"),   QStringLiteral("Brazil")};
    const QStringList skills{QStringLiteral("Swift"),         QStringLiteral("Design"),
                             QStringLiteral("Final Cut Pro"), QStringLiteral("Logic Pro"),
                             QStringLiteral("Xcode"),         QStringLiteral("Photography"),
                             QStringLiteral("Teaching"),      QStringLiteral("SwiftUI")};
    const QStringList macs{QStringLiteral("MacBook Pro (14-inch, 2023)"),
                           QStringLiteral("iMac (24-inch, M3)"), QStringLiteral("Mac mini (M2)"),
                           QStringLiteral("Mac Studio (2023)")};
    const QStringList languages{QStringLiteral("English"), QStringLiteral("German"), QStringLiteral("French"),
                                QStringLiteral("Japanese"), QStringLiteral("Polish")};

    QList<TradeloomProfile> profiles;
    profiles.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        TradeloomProfile p;
        p.id = i + 1;
        p.displayName = first[random.bounded(first.size())] + u' ' + last[random.bounded(last.size())] +
                        u' ' + QString::number(random.bounded(10000));
        p.headline = QStringLiteral("Mac user since %1, loves %2")
                         .arg(2000 + random.bounded(25))
                         .arg(skills[random.bounded(skills.size())]);
        p.bio = QStringLiteral("Short bio text about work, hobbies and the community number %1.").arg(i);
        p.city = cities[random.bounded(cities.size())];
        p.country = countries[random.bounded(countries.size())];
        p.latitude = random.bounded(140.0) - 70;
        p.longitude = random.bounded(360.0) - 180;
        p.isVisibleOnMap = random.bounded(20) != 0;
        p.mapVisibility = random.bounded(10) == 0 ? MapVisibility::Friends : MapVisibility::Public;
        p.moderationHidden = random.bounded(50) == 0;
        p.locationPrecision =
            random.bounded(3) == 0 ? LocationPrecision::Approximate : LocationPrecision::Exact;
        p.accountType = AccountType(random.bounded(int(caseCount<AccountType>())));
        p.friendshipStatus = random.bounded(8) == 0 ? FriendshipStatus::Friends : FriendshipStatus::None;
        for (int s = 0, n = random.bounded(5); s < n; ++s)
            p.skills.append(
                TradeloomSkill{s + 1, skills[random.bounded(skills.size())], SkillLevel::Working});
        p.spokenLanguages = {languages[random.bounded(languages.size())]};
        p.macComputers = {macs[random.bounded(macs.size())]};
        p.mainComputer = macs[random.bounded(macs.size())];
        p.mainOSVersion = QStringLiteral("macOS 15.%1").arg(random.bounded(5));
        p.appleDevices = {QStringLiteral("iPhone 15 Pro"), QStringLiteral("Apple Watch Series 9")};
        profiles.append(p);
    }
    return profiles;
}

struct Bench
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("bench.conf"))};
    std::unique_ptr<TradeloomAppState> state;
    QList<TradeloomProfile> listA;
    QList<TradeloomProfile> listB;

    // A long list's changes are worked out on worker threads from backgroundListSize profiles on.
    Bench(qsizetype count, qsizetype backgroundListSize)
    {
        TradeloomAppStateServices services;
        services.backgroundListSize = backgroundListSize;
        services.defaults = &defaults;
        services.secretStore = std::make_shared<MemorySecretStore>();
        services.notifier = std::make_shared<RecordingLocalNotifier>();
        services.apiClient = std::make_unique<TradeloomAPIClient>(QUrl(QStringLiteral("http://127.0.0.1:9")));
        state = std::make_unique<TradeloomAppState>(std::move(services));
        listA = makeDirectory(count);
        listB = listA;
        listB.first().displayName += QStringLiteral(" changed");
        state->setProfiles(listA);
    }
};

enum Case
{
    Visible,
    Query,
    Skills,
    Advanced,
    MapBox,
    Everything
};

ProfileFilters filtersFor(Case c, ProfileSortOrder order, bool variant)
{
    ProfileFilters filters;
    filters.sortOrder = order;
    switch (c) {
    case Visible:
        // A blank query changes the filters without narrowing the list.
        if (variant)
            filters.query = QStringLiteral(" ");
        break;
    case Query:
        filters.query = variant ? QStringLiteral("müller") : QStringLiteral("swift");
        break;
    case Skills:
        filters.selectedSkills = {variant ? QStringLiteral("design") : QStringLiteral("swift")};
        break;
    case Advanced:
        filters.city = variant ? QStringLiteral("ber") : QStringLiteral("par");
        filters.iLife = QStringLiteral("mac");
        filters.accountType = AccountType::Individual;
        break;
    case MapBox:
        filters.scope = ProfileScopeFilter::MapArea;
        filters.iLife = variant ? QStringLiteral("iphone") : QStringLiteral("watch");
        break;
    case Everything:
        filters.query = variant ? QStringLiteral("mac") : QStringLiteral("since");
        filters.selectedSkills = {QStringLiteral("Xcode")};
        filters.country = QStringLiteral("a");
        filters.scope = ProfileScopeFilter::MapArea;
        break;
    }
    return filters;
}

// Unless `background`, every list is made on the calling thread, so that the rows time the work itself.
Bench &bench(qsizetype count, bool background = false)
{
    static std::map<std::pair<qsizetype, bool>, std::unique_ptr<Bench>> benches;
    auto &slot = benches[{count, background}];
    if (!slot) {
        const qsizetype threshold = background ? TradeloomAppStateServices{}.backgroundListSize
                                               : std::numeric_limits<qsizetype>::max();
        slot = std::make_unique<Bench>(count, threshold);
    }
    return *slot;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The directory of the run's size, with the map region and the filters of its case and order.
Bench &withCase(benchmark::State &run)
{
    Bench &b = bench(run.range(0));
    b.state->updateMapRegion(10, 0, 100, 200);
    b.state->setFilters(filtersFor(Case(run.range(1)), ProfileSortOrder(run.range(2)), false));
    return b;
}

// A new list has arrived from the service: its index was prepared on worker threads while the list was
// on its way (not timed here, see BM_PrepareIndex); the GUI thread adopts it and reads the list.
void BM_AfterNewList(benchmark::State &run)
{
    Bench &b = withCase(run);
    b.state->setProfiles({});
    bool flip = false;
    for (auto _ : run) {
        run.PauseTiming();
        const QList<TradeloomProfile> &list = flip ? b.listA : b.listB;
        std::shared_ptr<ProfileListIndex> index = b.state->prepareIndex(list).result();
        run.ResumeTiming();
        b.state->setProfiles(list, std::move(index));
        flip = !flip;
        benchmark::DoNotOptimize(b.state->filteredProfiles());
    }
}

// The worker-thread side of a new list: indexing it for the current filters. The list shown is listA; listB
// has storage of its own, as a list decoded anew has.
void BM_PrepareIndex(benchmark::State &run)
{
    Bench &b = withCase(run);
    for (auto _ : run)
        benchmark::DoNotOptimize(b.state->prepareIndex(b.listB).result());
}

// A list set without a prepared index: everything is computed on the first read.
void BM_AfterNewListUnprepared(benchmark::State &run)
{
    Bench &b = withCase(run);
    b.state->setProfiles({});
    bool flip = false;
    for (auto _ : run) {
        b.state->setProfiles(flip ? b.listA : b.listB);
        flip = !flip;
        benchmark::DoNotOptimize(b.state->filteredProfiles());
    }
}

// The member's own profile joins a long list: the index takes the one entry in.
void BM_OwnProfileJoins(benchmark::State &run)
{
    Bench &b = bench(run.range(0));
    b.state->updateMapRegion(10, 0, 100, 200);
    b.state->setFilters(filtersFor(Visible, ProfileSortOrder(run.range(1)), false));
    TradeloomProfile own = b.listA.first();
    own.id = 0;
    own.displayName = QStringLiteral("Zelda Newcomer");
    own.city = QStringLiteral("Reykjavík");
    for (auto _ : run) {
        run.PauseTiming();
        {
            // The state's list is its own, as after a refresh.
            QList<TradeloomProfile> list = b.listA;
            list.detach();
            b.state->setProfiles(list);
        }
        benchmark::DoNotOptimize(b.state->filteredProfiles());
        run.ResumeTiming();
        b.state->upsertProfile(own);
        benchmark::DoNotOptimize(b.state->filteredProfiles());
    }
}

// The member changed a filter: the derived texts are reused.
void BM_AfterFilterChange(benchmark::State &run)
{
    Bench &b = bench(run.range(0));
    const auto c = Case(run.range(1));
    const auto order = ProfileSortOrder(run.range(2));
    b.state->updateMapRegion(10, 0, 100, 200);
    b.state->setProfiles(b.listA);
    b.state->setFilters(filtersFor(c, order, true));
    benchmark::DoNotOptimize(b.state->filteredProfiles());
    bool flip = false;
    for (auto _ : run) {
        b.state->setFilters(filtersFor(c, order, flip));
        flip = !flip;
        benchmark::DoNotOptimize(b.state->filteredProfiles());
    }
}

// A filter change while a view holds the list shown until it reads the next one, as the sidebar and the
// map do: the state cannot reuse that list's storage. Like them, it lets a worker take the old list apart.
// In the background case the new list is made on worker threads, as the application does for a long list,
// while the GUI thread keeps answering with the list shown: wall time until the new list lands, and
// gui_thread_ms, the GUI thread's own CPU time in that while.
void changeWhileShown(benchmark::State &run, bool background)
{
    Bench &b = bench(run.range(0), background);
    const auto c = Case(run.range(1));
    const auto order = ProfileSortOrder(run.range(2));
    b.state->updateMapRegion(10, 0, 100, 200);
    b.state->setProfiles(b.listA);
    b.state->setFilters(filtersFor(c, order, true));
    ProfileListing shown = b.state->filteredProfiles();
    bool flip = false;
    double guiSeconds = 0;
    for (auto _ : run) {
        const double before = threadCpuSeconds();
        b.state->setFilters(filtersFor(c, order, flip));
        flip = !flip;
        while (b.state->isFilteredListPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ProfileListing previous = std::exchange(shown, b.state->filteredProfiles());
        ProfileListIndex::release(previous);
        guiSeconds += threadCpuSeconds() - before;
    }
    if (background)
        run.counters["gui_thread_ms"] =
            benchmark::Counter(guiSeconds * 1000, benchmark::Counter::kAvgIterations);
}

void BM_AfterFilterChangeShown(benchmark::State &run)
{
    changeWhileShown(run, false);
}

void BM_AfterFilterChangeInBackground(benchmark::State &run)
{
    changeWhileShown(run, true);
}

// Views read the list again without any change.
void BM_RepeatedRead(benchmark::State &run)
{
    Bench &b = bench(run.range(0));
    b.state->setProfiles(b.listA);
    b.state->setFilters(filtersFor(Everything, ProfileSortOrder::City, false));
    benchmark::DoNotOptimize(b.state->filteredProfiles());
    for (auto _ : run)
        benchmark::DoNotOptimize(b.state->filteredProfiles());
}

void cases(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"profiles", "case", "sort"});
    for (int count : {10'000, 100'000}) {
        for (int c = Visible; c <= Everything; ++c)
            b->Args({count, c, int(ProfileSortOrder::NameAscending)});
        for (int order = 1; order < int(caseCount<ProfileSortOrder>()); ++order)
            b->Args({count, Visible, order});
    }
}

} // namespace

// Wall time, and the CPU time of every thread of the process (the work is spread over the cores).
// Each iteration prepares an index untimed, many times the timed part: a fixed count keeps the run short.
BENCHMARK(BM_AfterNewList)
    ->Apply(cases)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_PrepareIndex)
    ->Apply(cases)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_AfterNewListUnprepared)
    ->Apply(cases)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_AfterFilterChange)
    ->Apply(cases)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_AfterFilterChangeShown)
    ->Apply(cases)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_AfterFilterChangeInBackground)
    ->Apply([](benchmark::internal::Benchmark *b) {
        b->ArgNames({"profiles", "case", "sort"});
        for (int c = Visible; c <= Everything; ++c)
            b->Args({100'000, c, int(ProfileSortOrder::NameAscending)});
        for (int order = 1; order < int(caseCount<ProfileSortOrder>()); ++order)
            b->Args({100'000, Visible, order});
    })
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OwnProfileJoins)
    ->ArgsProduct({{100'000}, {int(ProfileSortOrder::NameAscending), int(ProfileSortOrder::City)}})
    ->ArgNames({"profiles", "sort"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RepeatedRead)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
