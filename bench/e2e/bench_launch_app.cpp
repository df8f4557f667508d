// The application as `knackmap` starts it, against a given service, with a watch on the GUI thread's event
// loop: run by bench_launch, never shipped. It reports on its last line, as JSON, when the directory list was
// shown, when the profile list's reply ended, the longest wait of the GUI thread and its memory, stage by
// stage and part by part (see MemoryCensus).
//
//   bench_launch_app --api http://127.0.0.1:PORT/api/v110 [--settle-ms 3000] [--timeout-ms 300000]
//                    [--no-tiles] [--no-actions] [--email E --password P]
// The map's tile layer is on as shipped (offline it draws the outline); --no-tiles leaves it out.
// Stages: "window" (the list requested), "listed" (its rows painted), "pinned" (every pin on the map and
// clustered), then the list is sorted by city: "sorted" (the sorted list shown and pinned again). Then the
// member's own actions, each measured from the moment it starts: "signed_in" (signing in, the own profile
// joining the list, until the refresh that follows asks for the list), "refreshed" (that signed-in list
// shown and pinned, and the settling time after it), "refreshed_again" (the Refresh command at once after
// it: the same list comes back, and the settling time after it), "friend_request" (Add Friend on a listed
// member, until the list and pins show it, and the settling time after it), "blocked" (Block on another
// listed member, the same way), "signed_out" (signing out, until the visitor's list is shown and pinned, and
// the settling time after it). Then two clicks on rows of the list, each measured from the click: "selected"
// (a member a quarter down the list: the map goes to the pin and shows the card, and the settling time after
// it), "selected_other" (another member three quarters down, the same way); --no-actions goes from the sort
// to the clicks. Each stage gives the resident memory, its peak since the stage before, the heap in use, its
// longest GUI-thread wait, the GUI thread's CPU time and the whole process's (every thread); an action's
// stage its peak above the resident memory at its start too; a click's stage its CPU until the card shows,
// and that net of what the process spent a millisecond in the quiet before the click (the click waits for
// 350 ms in which the process used under a twentieth of a core). The waits until the list shows are the
// list's own (decoding, indexing, the sidebar); the map's pins are made after it.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include <QAbstractEventDispatcher>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <QCoroTask>

#include <glib.h>

#include "KnackmapConfig.h"
#include "MemoryCensus.h"
#include "api/TradeloomAPIClient.h"
#include "app/ContentView.h"
#include "app/ProfileListModel.h"
#include "app/TradeloomApp.h"
#include "app/TradeloomRootView.h"
#include "app/TradeloomSidebarView.h"
#include "map/ProfileMapAnnotation.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinator.h"
#include "map/TradeloomMapWorkspaceView.h"
#include "platform/HeapRelease.h"
#include "platform/MemorySecretStore.h"
#include "platform/map/ClusterIndex.h"
#include "platform/map/MapGeometry.h"
#include "platform/map/MapViewPrivate.h"
#include "state/TradeloomAppState.h"
#include "windows/WebEngineSetup.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point when = Clock::now())
{
    return std::chrono::duration<double, std::milli>(when - start).count();
}

// Notes when the profile list's request went out and when its reply ended.
class WatchingNetworkManager : public QNetworkAccessManager
{
public:
    // The first list's request and reply.
    std::optional<Clock::time_point> listRequested;
    std::optional<Clock::time_point> listReplyEnded;
    std::optional<Clock::time_point> listFirstBytes;
    std::function<void()> listRequestStarted;
    // Called once, on the next list request after the first (a refresh's).
    std::function<void()> laterListRequestStarted;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, data);
        if (!request.url().path().contains(QLatin1StringView("/profiles/")))
            return reply;
        if (listRequested) {
            if (const std::function<void()> started = std::exchange(laterListRequestStarted, nullptr))
                started();
            return reply;
        }
        listRequested = Clock::now();
        if (listRequestStarted)
            listRequestStarted();
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            if (!listFirstBytes)
                listFirstBytes = Clock::now();
        });
        connect(reply, &QNetworkReply::finished, this, [this] { listReplyEnded = Clock::now(); });
        return reply;
    }
};

// The longest time the GUI thread did not come back to wait for events: from glib's poll on the main
// context returning to its next call. Nothing wakes the thread for it, so the quiet costs nothing here, where
// a timer ticking every 2 ms cost the process 14 to 44 ms a second.
class LoopWatch
{
public:
    explicit LoopWatch(Clock::time_point start) : m_start(start), m_last(Clock::now())
    {
        GMainContext *context = g_main_context_default();
        s_watch = this;
        s_poll = g_main_context_get_poll_func(context);
        g_main_context_set_poll_func(context, &LoopWatch::poll);
    }
    ~LoopWatch()
    {
        g_main_context_set_poll_func(g_main_context_default(), s_poll);
        s_watch = nullptr;
    }
    LoopWatch(const LoopWatch &) = delete;
    LoopWatch &operator=(const LoopWatch &) = delete;

    // Only waits that end after `from` count for longestSince (until a change) and until `until` for
    // longestUntil; those after `change` for longestAfterChange.
    void watchFrom(Clock::time_point from) { m_from = from; }
    void watchUntil(Clock::time_point until) { m_until = until; }
    void watchChange(Clock::time_point change) { m_change = change; }

    double longest = 0, longestAt = 0;
    double longestSince = 0, longestSinceAt = 0;
    double longestUntil = 0;
    double longestAfterChange = 0;
    // The longest wait since the last call of takeStageLongest.
    double stageLongest = 0;
    double takeStageLongest() { return std::exchange(stageLongest, 0.0); }
    // The benchmark's own work on the GUI thread (a stage's census) ends here: no wait counts it.
    void restartWait() { m_last = Clock::now(); }
    // Every wait above a frame of 60 Hz: when it ended and how long it was, for finding its cause.
    QList<std::pair<double, double>> longWaits;

private:
    static gint poll(GPollFD *fds, guint count, gint timeout)
    {
        if (s_watch)
            s_watch->waited(Clock::now());
        const gint ready = s_poll(fds, count, timeout);
        if (s_watch)
            s_watch->m_last = Clock::now();
        return ready;
    }

    void waited(Clock::time_point now)
    {
        const double gap = msSince(m_last, now);
        stageLongest = std::max(stageLongest, gap);
        if (gap > longest) {
            longest = gap;
            longestAt = msSince(m_start, now);
        }
        if (m_from && now > *m_from && !m_change && gap > longestSince) {
            longestSince = gap;
            longestSinceAt = msSince(m_start, now);
        }
        if (m_from && now > *m_from && !m_until && gap > longestUntil)
            longestUntil = gap;
        if (m_change && now > *m_change && gap > longestAfterChange)
            longestAfterChange = gap;
        if (gap > 16)
            longWaits.append({msSince(m_start, now), gap});
    }

    static inline LoopWatch *s_watch = nullptr;
    static inline GPollFunc s_poll = nullptr;
    Clock::time_point m_start;
    Clock::time_point m_last;
    std::optional<Clock::time_point> m_from;
    std::optional<Clock::time_point> m_until;
    std::optional<Clock::time_point> m_change;
};

// Runs `done` once the action has ended, whatever its outcome.
template <typename T>
QCoro::Task<> whenDone(QCoro::Task<T> action, std::function<void()> done)
{
    co_await std::move(action);
    done();
}

} // namespace

int main(int argc, char *argv[])
{
    const Clock::time_point launched = Clock::now();
    knackmap::windows::prepareWebEngine();
    HeapRelease::keepLargeBlocksApart();
    HeapRelease::keepFewArenas();
    QApplication application(argc, argv);
    // Settings of their own, apart from a real installation's.
    QApplication::setApplicationName(QStringLiteral("knackmap-bench"));
    QApplication::setOrganizationName(QStringLiteral("knackmap-bench"));
    QApplication::setApplicationVersion(QString::fromUtf8(knackmap::config::kVersion));

    QCommandLineParser options;
    options.addOption({QStringLiteral("api"), QStringLiteral("REST base URL"), QStringLiteral("url")});
    options.addOption({QStringLiteral("settle-ms"), QStringLiteral("run on after the list shows"),
                       QStringLiteral("ms"), QStringLiteral("3000")});
    options.addOption({QStringLiteral("timeout-ms"), QStringLiteral("give up"), QStringLiteral("ms"),
                       QStringLiteral("300000")});
    options.addOption({QStringLiteral("no-tiles"), QStringLiteral("leave the map's tile layer out")});
    options.addOption({QStringLiteral("no-actions"), QStringLiteral("stop after the sort")});
    options.addOption({QStringLiteral("email"), QStringLiteral("the member who signs in"),
                       QStringLiteral("email"), QStringLiteral("member@knackmap.test")});
    options.addOption({QStringLiteral("password"), QStringLiteral("their password"),
                       QStringLiteral("password"), QStringLiteral("member-demo-password")});
    options.process(application);
    const int settleMs = options.value(QStringLiteral("settle-ms")).toInt();

    // The waits are read from GLib's poll: under any other event loop they would all read nothing.
    if (!QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib")) {
        std::fprintf(stderr, "bench_launch_app: the event loop does not run on GLib (is QT_NO_GLIB set?)\n");
        return 1;
    }
    LoopWatch waits(launched);
    QList<census::Stage> stages;
    QJsonObject stageWaits;
    const auto takeStage = [&](const QString &name) {
        stages.append(census::Stage::take(name, msSince(launched)));
        stageWaits.insert(name, waits.takeStageLongest());
    };
    // An action's stage counts from the action on: what came before it (settling) belongs to no stage.
    const auto startAction = [&] {
        waits.takeStageLongest();
        census::resetPeak();
        waits.restartWait();
    };
    QJsonObject actionCpu;
    QJsonObject actionProcessCpu;
    QJsonObject actionRss;
    // What an action's stage counts from: the CPU times and the resident memory now.
    const auto markAction = [&](const QString &name) {
        actionCpu.insert(name, census::threadCpuMs());
        actionProcessCpu.insert(name, census::processCpuMs());
        actionRss.insert(name, census::statusMiB("VmRSS:"));
    };
    // From a click until the card it opens shows and the map has settled, before the settling time: its
    // wall time and the process's CPU time.
    QJsonObject actionUntilDone;
    QJsonObject actionCpuUntilDone;
    // What the process spends while nothing happens, measured just before a click: a click's CPU net of it
    // is what the click itself costs.
    QJsonObject idleCpuPerMs;
    WatchingNetworkManager network;
    network.listRequestStarted = [&] {
        waits.watchFrom(*network.listRequested);
        takeStage(QStringLiteral("window"));
    };
    TradeloomAppStateServices services;
    services.apiClient = std::make_unique<TradeloomAPIClient>(
        QUrl(options.value(QStringLiteral("api")), QUrl::StrictMode), &network);
    services.secretStore = std::make_shared<MemorySecretStore>();
    TradeloomAppState state(std::move(services));

    TradeloomApp app;
    TradeloomRootView::MapServices mapServices;
    // As shipped, the tile layer is on; offline its requests fail and the map draws the outline.
    if (options.isSet(QStringLiteral("no-tiles")))
        mapServices.networkTiles = false;
    app.launch(&state, std::move(mapServices));

    TradeloomSidebarView *sidebar = app.contentView()->rootView()->sidebar();
    const bool actions = !options.isSet(QStringLiteral("no-actions"));
    double peakBeforeActionsMiB = 0;
    std::optional<qint64> befriended;
    QListView *list = sidebar->profileList();
    TradeloomMapWorkspaceView *workspace = app.contentView()->rootView()->mapWorkspace();
    std::optional<Clock::time_point> shown;
    double rssAtShownMiB = 0;
    double peakBeforeSortMiB = 0;
    int rows = 0;
    QJsonObject parts;

    // Whether every pin is on the map and clustered.
    const auto pinned = [&] {
        mapview::MapView *map = workspace->mapView();
        TradeloomMapCoordinator *coordinator = workspace->coordinator();
        return map && coordinator && !coordinator->isUpdatingAnnotations() && map->annotationCount() > 0 &&
               !map->isClusteringPending();
    };
    // The bytes each part owns, counted once the run is over (the count itself takes a while).
    const auto countParts = [&] {
        const auto stage = [&](const QString &name) {
            for (const census::Stage &s : stages)
                if (s.name == name)
                    return s;
            return census::Stage{};
        };
        census::BlockCounter counter;
        QMap<QString, double> byField;
        counter.countByField(&byField);
        const double decoded = census::toMiB(double(counter.profiles(state.profiles())));
        counter.countByField(nullptr);
        // The decoded profiles' own bytes, then their texts and lists field by field.
        QJsonObject decodedByField{
            {QStringLiteral("profiles_own_MiB"),
             census::toMiB(double(state.profiles().size()) * sizeof(TradeloomProfile))}};
        for (auto field = byField.cbegin(); field != byField.cend(); ++field)
            decodedByField.insert(field.key() + QStringLiteral("_MiB"), census::toMiB(field.value()));
        parts.insert(QStringLiteral("decoded"), decodedByField);
        // The list shown: its positions into the decoded profiles, and whatever the state, the sidebar or
        // the map still holds of an earlier decoded list.
        double listed = census::toMiB(double(counter.profiles(state.filteredProfiles())));
        listed += census::toMiB(double(counter.profiles(sidebar->profileModel()->profiles())));
        listed += census::toMiB(double(counter.profiles(workspace->coordinator()->lastProfiles())));
        parts.insert(QStringLiteral("decoded_profiles_MiB"), decoded);
        parts.insert(QStringLiteral("listed_MiB"), listed);
        // The listing stage holds the decoded profiles, the listed positions, and the index with its sort
        // keys.
        const double listedStorage = census::toMiB(double(rows) * sizeof(qsizetype));
        parts.insert(QStringLiteral("index_and_sort_keys_MiB"), stage(QStringLiteral("listed")).heapMiB -
                                                                    stage(QStringLiteral("window")).heapMiB -
                                                                    decoded - listedStorage);

        mapview::MapView *map = workspace->mapView();
        const QList<mapview::MapAnnotationPtr> annotations = map->annotations();
        const double fixed = double(census::mallocSize(sizeof(ProfileMapAnnotation) + 16)); // make_shared
        double annotationBytes = 0;
        for (const mapview::MapAnnotationPtr &annotation : annotations) {
            const auto *pin = dynamic_cast<const ProfileMapAnnotation *>(annotation.get());
            if (!pin)
                continue;
            annotationBytes += fixed + double(counter.profileBlocks(pin->profile()) +
                                              counter.text(pin->title()) + counter.text(pin->subtitle()));
        }
        parts.insert(QStringLiteral("map_annotations_MiB"), census::toMiB(annotationBytes));
        parts.insert(QStringLiteral("map_entries_MiB"),
                     census::toMiB(double(annotations.size()) * sizeof(mapview::MapViewPrivate::Entry)));
        // The coordinator's pins by profile id, weighed like the cluster index below: a table of the same
        // shape.
        const double beforePinIndex = census::heapInUseMiB();
        {
            QHash<qint64, ProfileMapAnnotationPtr> pinIndex;
            pinIndex.reserve(annotations.size());
            for (const mapview::MapAnnotationPtr &annotation : annotations) {
                if (auto pin = std::dynamic_pointer_cast<ProfileMapAnnotation>(annotation))
                    pinIndex.insert(pin->profileID(), pin);
            }
            parts.insert(QStringLiteral("map_pin_index_MiB"), census::heapInUseMiB() - beforePinIndex);
        }
        // A cluster index like the map's, over the same points, built here to weigh it: what it keeps of
        // its inputs included.
        const double beforeIndex = census::heapInUseMiB();
        {
            std::vector<mapview::ClusterInput> inputs;
            inputs.reserve(size_t(annotations.size()));
            for (const mapview::MapAnnotationPtr &annotation : annotations) {
                const auto *pin = dynamic_cast<const ProfileMapAnnotation *>(annotation.get());
                if (!pin)
                    continue;
                const mapview::MapPoint point = mapview::mapPointForCoordinate(pin->coordinate());
                inputs.push_back({point.x / mapview::kMapWorldSize, point.y / mapview::kMapWorldSize,
                                  annotation, quint64(pin->profileID())});
            }
            auto snapshot =
                mapview::ClusterSnapshot::build(std::move(inputs), 30.0, QStringLiteral("census"));
            parts.insert(QStringLiteral("cluster_index_MiB"), census::heapInUseMiB() - beforeIndex);
        }
        // Tile and outline images: a bounded amount, drawn for the first time while the pins arrive.
        parts.insert(QStringLiteral("map_images_MiB"), census::toMiB(double(map->cachedImageBytes())));
        parts.insert(
            QStringLiteral("pinning_other_MiB"),
            stage(QStringLiteral("pinned")).heapMiB - stage(QStringLiteral("listed")).heapMiB -
                parts.value(u"map_annotations_MiB").toDouble() - parts.value(u"map_entries_MiB").toDouble() -
                parts.value(u"cluster_index_MiB").toDouble() - parts.value(u"map_pin_index_MiB").toDouble() -
                parts.value(u"map_images_MiB").toDouble());
        parts.insert(QStringLiteral("sort_kept_MiB"),
                     stage(QStringLiteral("sorted")).heapMiB - stage(QStringLiteral("pinned")).heapMiB);
        parts.insert(QStringLiteral("sort_transient_rss_MiB"),
                     stage(QStringLiteral("sorted")).peakMiB - stage(QStringLiteral("pinned")).rssMiB);
        parts.insert(QStringLiteral("profile_bytes"), double(sizeof(TradeloomProfile)));
        parts.insert(QStringLiteral("annotation_bytes"), double(sizeof(ProfileMapAnnotation)));
    };

    const auto finish = [&](bool complete) {
        double peakMiB = census::statusMiB("VmHWM:");
        QJsonObject stageReport;
        double cpuBefore = 0;
        double processCpuBefore = 0;
        for (const census::Stage &stage : stages) {
            QJsonObject entry = stage.toJson();
            entry.insert(QStringLiteral("longest_wait_ms"), stageWaits.value(stage.name));
            // An action's CPU time counts from the action on, the others' from the stage before.
            entry.insert(QStringLiteral("gui_cpu_ms"),
                         actionCpu.contains(stage.name)
                             ? stage.threadCpuMs - actionCpu.value(stage.name).toDouble()
                             : stage.threadCpuMs - cpuBefore);
            entry.insert(QStringLiteral("process_cpu_ms"),
                         actionProcessCpu.contains(stage.name)
                             ? stage.processCpuMs - actionProcessCpu.value(stage.name).toDouble()
                             : stage.processCpuMs - processCpuBefore);
            if (actionRss.contains(stage.name))
                entry.insert(QStringLiteral("peak_above_start_MiB"),
                             stage.peakMiB - actionRss.value(stage.name).toDouble());
            if (actionUntilDone.contains(stage.name)) {
                entry.insert(QStringLiteral("until_done_ms"), actionUntilDone.value(stage.name));
                const double cpuUntilDone = actionCpuUntilDone.value(stage.name).toDouble() -
                                            actionProcessCpu.value(stage.name).toDouble();
                entry.insert(QStringLiteral("process_cpu_until_done_ms"), cpuUntilDone);
                if (idleCpuPerMs.contains(stage.name)) {
                    const double idle = idleCpuPerMs.value(stage.name).toDouble();
                    entry.insert(QStringLiteral("idle_process_cpu_ms_per_s"), 1000 * idle);
                    entry.insert(QStringLiteral("process_cpu_until_done_net_ms"),
                                 cpuUntilDone - idle * actionUntilDone.value(stage.name).toDouble());
                }
            }
            cpuBefore = stage.threadCpuMs;
            processCpuBefore = stage.processCpuMs;
            stageReport.insert(stage.name, entry);
            peakMiB = std::max(peakMiB, stage.peakMiB);
        }
        if (peakBeforeActionsMiB == 0)
            peakBeforeActionsMiB = peakMiB;
        const double windowMiB = stages.isEmpty() ? 0 : stages.first().rssMiB;
        if (complete)
            countParts();
        QJsonObject report{{QStringLiteral("complete"), complete},
                           {QStringLiteral("tiles"), !options.isSet(QStringLiteral("no-tiles"))},
                           {QStringLiteral("rows"), rows},
                           {QStringLiteral("longest_stall_ms"), waits.longest},
                           {QStringLiteral("longest_stall_at_ms"), waits.longestAt},
                           {QStringLiteral("longest_stall_after_request_ms"), waits.longestSince},
                           {QStringLiteral("longest_stall_after_request_at_ms"), waits.longestSinceAt},
                           {QStringLiteral("longest_stall_until_list_ms"), waits.longestUntil},
                           {QStringLiteral("longest_stall_after_sort_ms"), waits.longestAfterChange},
                           {QStringLiteral("rss_at_list_MiB"), rssAtShownMiB},
                           {QStringLiteral("peak_rss_before_sort_MiB"), peakBeforeSortMiB},
                           {QStringLiteral("rss_end_MiB"), census::statusMiB("VmRSS:")},
                           // The peak of the whole session, the member's actions included.
                           {QStringLiteral("peak_rss_MiB"), peakMiB},
                           // The peak through arrival, pinning and the sort.
                           {QStringLiteral("peak_rss_before_actions_MiB"), peakBeforeActionsMiB},
                           {QStringLiteral("rss_window_MiB"), windowMiB},
                           // What the list adds at its peak through the sort, per listed member.
                           {QStringLiteral("bytes_per_listed_member"),
                            rows > 0 ? (peakBeforeActionsMiB - windowMiB) * 1024.0 * 1024.0 / rows : 0.0},
                           {QStringLiteral("stages"), stageReport},
                           {QStringLiteral("parts"), parts}};
        if (shown)
            report.insert(QStringLiteral("launch_to_list_ms"), msSince(launched, *shown));
        if (network.listRequested)
            report.insert(QStringLiteral("list_requested_ms"), msSince(launched, *network.listRequested));
        if (network.listFirstBytes)
            report.insert(QStringLiteral("reply_first_bytes_ms"), msSince(launched, *network.listFirstBytes));
        if (network.listReplyEnded) {
            report.insert(QStringLiteral("reply_end_ms"), msSince(launched, *network.listReplyEnded));
            if (shown)
                report.insert(QStringLiteral("reply_end_to_list_ms"),
                              msSince(*network.listReplyEnded, *shown));
        }
        for (const auto &[at, length] : waits.longWaits)
            std::fprintf(stderr, "GUI thread waited %.1f ms, until %.1f ms after launch\n", length, at);
        std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        QApplication::exit(complete ? 0 : 1);
    };

    // Polls until the map holds every pin, clustered; then runs `then`.
    QTimer poll;
    poll.setInterval(20);
    std::function<void()> whenPinned;
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        if (!pinned())
            return;
        poll.stop();
        whenPinned();
    });
    bool sortShown = false;
    QObject::connect(&state, &TradeloomAppState::filteredProfilesChanged, &application,
                     [&] { sortShown = stages.size() >= 3; });

    // The member's actions, one after the other. Each ends once its list is shown and pinned, and the
    // settling time after it has passed.
    bool listChanged = false;
    QObject::connect(&state, &TradeloomAppState::filteredProfilesChanged, &application,
                     [&] { listChanged = true; });
    const auto settled = [&] { return listChanged && !state.isFilteredListPending() && pinned(); };
    const auto endAction = [&](const QString &name, std::function<void()> next) {
        whenPinned = [&, name, next] {
            if (!settled()) {
                poll.start();
                return;
            }
            QTimer::singleShot(settleMs, &application, [&, name, next] {
                takeStage(name);
                next();
            });
        };
        poll.start();
    };
    // Runs `then` with the process's CPU a millisecond over the last 350 ms, once that is under a twentieth
    // of a core (after the first 150 ms), or after 10 s at the most: work left over from the action before,
    // such as a list that came back late, is then not counted as the next action's.
    const auto afterQuiet = [&application](std::function<void(double)> then) {
        constexpr double kQuietCpuPerMs = 0.05;
        constexpr int kMostStretches = 28;
        struct Stretch
        {
            Clock::time_point from;
            double cpuMs = 0;
            int count = 0;
        };
        auto stretch = std::make_shared<Stretch>();
        const auto begin = [stretch] {
            stretch->from = Clock::now();
            stretch->cpuMs = census::processCpuMs();
        };
        QTimer::singleShot(150, &application, begin);
        auto check = std::make_shared<std::function<void()>>();
        *check = [&application, stretch, begin, then = std::move(then), self = std::weak_ptr(check)] {
            const double rate = (census::processCpuMs() - stretch->cpuMs) / msSince(stretch->from);
            if (rate > kQuietCpuPerMs && ++stretch->count < kMostStretches) {
                begin();
                if (const auto again = self.lock())
                    QTimer::singleShot(350, &application, [again] { (*again)(); });
                return;
            }
            then(rate);
        };
        QTimer::singleShot(500, &application, [check] { (*check)(); });
    };
    // A click on a row, as the member makes it: the map goes to the member's pin and opens the card. The
    // list is scrolled to the row first; the click is the stage.
    std::optional<qint64> selectionTarget;
    const auto selectRow = [&](double where, const QString &name, std::function<void()> next) {
        const int row = std::min(int(list->model()->rowCount() * where), list->model()->rowCount() - 1);
        const QModelIndex index = list->model()->index(row, 0);
        const TradeloomProfile *profile = sidebar->profileModel()->profileAt(row);
        if (!index.isValid() || !profile) {
            finish(false);
            return;
        }
        selectionTarget = profile->id;
        list->scrollTo(index, QAbstractItemView::PositionAtCenter);
        // Once the scrolled list has been drawn and the process is quiet, the click.
        afterQuiet([&, index, name, next](double quietCpuPerMs) {
            idleCpuPerMs.insert(name, quietCpuPerMs);
            startAction();
            markAction(name);
            const Clock::time_point clicked = Clock::now();
            const QPoint at = list->visualRect(index).center();
            const QPoint global = list->viewport()->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &release);
            if (state.selectedProfileID() != selectionTarget) {
                std::fprintf(stderr, "bench_launch_app: the click on row %d selected no member\n", row);
                finish(false);
                return;
            }
            // Done once the card is open on the member's pin and the map has settled.
            whenPinned = [&, name, next, clicked] {
                TradeloomMapCoordinator *coordinator = workspace->coordinator();
                const mapview::MapPopover *card = coordinator->popover();
                if (!card || !card->isShown() || coordinator->lastSelectedProfileID() != selectionTarget) {
                    poll.start();
                    return;
                }
                actionUntilDone.insert(name, msSince(clicked));
                actionCpuUntilDone.insert(name, census::processCpuMs());
                QTimer::singleShot(settleMs, &application, [&, name, next] {
                    takeStage(name);
                    next();
                });
            };
            poll.start();
        });
    };
    const auto selectMembers = [&] {
        selectRow(0.25, QStringLiteral("selected"),
                  [&] { selectRow(0.75, QStringLiteral("selected_other"), [&] { finish(true); }); });
    };
    std::function<void()> signOut = [&] {
        // What the session showed goes (friendships, friends-only members); the visitor's list stays.
        startAction();
        markAction(QStringLiteral("signed_out"));
        listChanged = false;
        state.signOut();
        endAction(QStringLiteral("signed_out"), selectMembers);
    };
    std::function<void()> blockMember = [&] {
        // Another listed member, after the one befriended.
        const ProfileListing listed = state.filteredProfiles();
        const std::optional<TradeloomProfile> own = state.myProfile();
        std::optional<qint64> blocked;
        for (qsizetype i = listed.size() / 3; i < listed.size() && !blocked; ++i) {
            const TradeloomProfile &profile = listed.at(i);
            if (profile.id != befriended && (!own || own->id != profile.id))
                blocked = profile.id;
        }
        if (!blocked) {
            finish(false);
            return;
        }
        const TradeloomProfile target = *state.lookupProfile(*blocked);
        startAction();
        markAction(QStringLiteral("blocked"));
        listChanged = false;
        whenDone(state.blockProfile(target, ModerationReason::Spam, QString()),
                 [&] { endAction(QStringLiteral("blocked"), signOut); });
    };
    std::function<void()> sendFriendRequest = [&] {
        // A listed member in the middle of the list who is nobody's friend yet.
        const ProfileListing listed = state.filteredProfiles();
        const std::optional<TradeloomProfile> own = state.myProfile();
        for (qsizetype i = listed.size() / 2; i < listed.size() && !befriended; ++i) {
            const TradeloomProfile &profile = listed.at(i);
            if (profile.friendshipStatus == FriendshipStatus::None && (!own || own->id != profile.id))
                befriended = profile.id;
        }
        if (!befriended) {
            finish(false);
            return;
        }
        const TradeloomProfile target = *state.lookupProfile(*befriended);
        startAction();
        markAction(QStringLiteral("friend_request"));
        listChanged = false;
        whenDone(state.sendFriendRequest(target),
                 [&] { endAction(QStringLiteral("friend_request"), blockMember); });
    };
    // The Refresh command right after: the very same list comes back, and nothing changes on screen.
    std::function<void()> refreshAgain = [&] {
        startAction();
        markAction(QStringLiteral("refreshed_again"));
        whenDone(state.refresh(), [&] {
            QTimer::singleShot(settleMs, &application, [&] {
                takeStage(QStringLiteral("refreshed_again"));
                sendFriendRequest();
            });
        });
    };
    bool refreshRequested = false;
    std::function<void()> signIn = [&] {
        peakBeforeActionsMiB = census::statusMiB("VmHWM:");
        for (const census::Stage &stage : stages)
            peakBeforeActionsMiB = std::max(peakBeforeActionsMiB, stage.peakMiB);
        // The own profile joins the list at once; the refresh that follows asks for the list again.
        network.laterListRequestStarted = [&] {
            refreshRequested = true;
            takeStage(QStringLiteral("signed_in"));
            markAction(QStringLiteral("refreshed"));
            listChanged = false;
        };
        LoginDraft draft;
        draft.email = options.value(QStringLiteral("email"));
        draft.password = options.value(QStringLiteral("password"));
        state.setLoginDraft(draft);
        startAction();
        markAction(QStringLiteral("signed_in"));
        whenDone(state.login(), [&] {
            if (!state.isSignedIn() || !refreshRequested) {
                finish(false);
                return;
            }
            endAction(QStringLiteral("refreshed"), refreshAgain);
        });
    };

    // The list counts as shown when its viewport paints rows.
    class PaintWatcher : public QObject
    {
    public:
        std::function<void()> painted;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted();
            return false;
        }
    } watcher;
    watcher.painted = [&] {
        if (shown || list->model()->rowCount() == 0)
            return;
        shown = Clock::now();
        waits.watchUntil(*shown);
        rows = list->model()->rowCount();
        rssAtShownMiB = census::statusMiB("VmRSS:");
        takeStage(QStringLiteral("listed"));
        whenPinned = [&] {
            takeStage(QStringLiteral("pinned"));
            // Then the member sorts the list by city, as the sidebar's sort menu does.
            QTimer::singleShot(settleMs, &application, [&] {
                waits.watchChange(Clock::now());
                peakBeforeSortMiB = census::statusMiB("VmHWM:");
                for (const census::Stage &stage : stages)
                    peakBeforeSortMiB = std::max(peakBeforeSortMiB, stage.peakMiB);
                // Waits while settling belong to no stage.
                waits.takeStageLongest();
                ProfileFilters filters = state.filters();
                filters.sortOrder = ProfileSortOrder::City;
                state.setFilters(filters);
                whenPinned = [&] {
                    if (!sortShown) {
                        poll.start();
                        return;
                    }
                    takeStage(QStringLiteral("sorted"));
                    QTimer::singleShot(settleMs, &application, [&] {
                        if (actions)
                            signIn();
                        else
                            selectMembers();
                    });
                };
                poll.start();
            });
        };
        poll.start();
    };
    list->viewport()->installEventFilter(&watcher);
    QTimer::singleShot(options.value(QStringLiteral("timeout-ms")).toInt(), &application,
                       [&] { finish(false); });
    return application.exec();
}
