// The application as `knackmap` starts it, against a given service, with a heartbeat on the GUI thread:
// run by bench_launch, never shipped. It reports on its last line, as JSON, when the directory list was
// shown, when the profile list's reply ended, the longest wait of the GUI thread and its peak memory.
//
//   bench_launch_app --api http://127.0.0.1:PORT/api/v110 [--settle-ms 3000] [--timeout-ms 300000]
// The waits until the list shows are the list's own (decoding, indexing, the sidebar); the map's pins are
// mostly made after it, during the settling time. Then the list is sorted by city and settles once more.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "KnackmapConfig.h"
#include "api/TradeloomAPIClient.h"
#include "app/ContentView.h"
#include "app/TradeloomApp.h"
#include "app/TradeloomSidebarView.h"
#include "platform/MemorySecretStore.h"
#include "state/TradeloomAppState.h"
#include "windows/WebEngineSetup.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point when = Clock::now())
{
    return std::chrono::duration<double, std::milli>(when - start).count();
}

// Resident memory from the kernel: now and the peak, in MiB.
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Notes when the profile list's request went out and when its reply ended.
class WatchingNetworkManager : public QNetworkAccessManager
{
public:
    std::optional<Clock::time_point> listRequested;
    std::optional<Clock::time_point> listReplyEnded;
    std::optional<Clock::time_point> listFirstBytes;
    std::function<void()> listRequestStarted;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, data);
        if (request.url().path().contains(QLatin1StringView("/profiles/"))) {
            listRequested = Clock::now();
            if (listRequestStarted)
                listRequestStarted();
            connect(reply, &QNetworkReply::readyRead, this, [this] {
                if (!listFirstBytes)
                    listFirstBytes = Clock::now();
            });
            connect(reply, &QNetworkReply::finished, this, [this] { listReplyEnded = Clock::now(); });
        }
        return reply;
    }
};

// The longest time the GUI thread did not come back to its event loop: the gap between two ticks of a
// precise timer beyond its interval.
class Heartbeat : public QObject
{
public:
    static constexpr int kIntervalMs = 2;

    explicit Heartbeat(Clock::time_point start) : m_start(start), m_last(Clock::now())
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, &Heartbeat::tick);
        m_timer.start();
    }

    // Only waits that end after `from` count for longestSince (until a change) and until `until` for
    // longestUntil; those after `change` for longestAfterChange.
    void watchFrom(Clock::time_point from) { m_from = from; }
    void watchUntil(Clock::time_point until) { m_until = until; }
    void watchChange(Clock::time_point change) { m_change = change; }

    double longest = 0, longestAt = 0;
    double longestSince = 0, longestSinceAt = 0;
    double longestUntil = 0;
    double longestAfterChange = 0;
    // Every wait above a frame of 60 Hz: when it ended and how long it was, for finding its cause.
    QList<std::pair<double, double>> longWaits;

private:
    void tick()
    {
        const Clock::time_point now = Clock::now();
        const double gap = std::max(0.0, msSince(m_last, now) - kIntervalMs);
        m_last = now;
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

    QTimer m_timer;
    Clock::time_point m_start;
    Clock::time_point m_last;
    std::optional<Clock::time_point> m_from;
    std::optional<Clock::time_point> m_until;
    std::optional<Clock::time_point> m_change;
};

} // namespace

int main(int argc, char *argv[])
{
    const Clock::time_point launched = Clock::now();
    knackmap::windows::prepareWebEngine();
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
    options.process(application);
    const int settleMs = options.value(QStringLiteral("settle-ms")).toInt();

    Heartbeat heartbeat(launched);
    WatchingNetworkManager network;
    network.listRequestStarted = [&] { heartbeat.watchFrom(*network.listRequested); };
    TradeloomAppStateServices services;
    services.apiClient = std::make_unique<TradeloomAPIClient>(
        QUrl(options.value(QStringLiteral("api")), QUrl::StrictMode), &network);
    services.secretStore = std::make_shared<MemorySecretStore>();
    TradeloomAppState state(std::move(services));

    TradeloomApp app;
    TradeloomRootView::MapServices mapServices;
    mapServices.networkTiles = false; // no tile traffic to measure
    app.launch(&state, std::move(mapServices));

    QListView *list = app.contentView()->rootView()->sidebar()->profileList();
    std::optional<Clock::time_point> shown;
    double rssAtShownMiB = 0;
    double peakBeforeSortMiB = 0;
    int rows = 0;
    const auto finish = [&](bool complete) {
        QJsonObject report{{QStringLiteral("complete"), complete},
                           {QStringLiteral("rows"), rows},
                           {QStringLiteral("longest_stall_ms"), heartbeat.longest},
                           {QStringLiteral("longest_stall_at_ms"), heartbeat.longestAt},
                           {QStringLiteral("longest_stall_after_request_ms"), heartbeat.longestSince},
                           {QStringLiteral("longest_stall_after_request_at_ms"), heartbeat.longestSinceAt},
                           {QStringLiteral("longest_stall_until_list_ms"), heartbeat.longestUntil},
                           {QStringLiteral("longest_stall_after_sort_ms"), heartbeat.longestAfterChange},
                           {QStringLiteral("rss_at_list_MiB"), rssAtShownMiB},
                           {QStringLiteral("peak_rss_before_sort_MiB"), peakBeforeSortMiB},
                           {QStringLiteral("rss_end_MiB"), statusMiB("VmRSS:")},
                           {QStringLiteral("peak_rss_MiB"), statusMiB("VmHWM:")}};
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
        for (const auto &[at, length] : heartbeat.longWaits)
            std::fprintf(stderr, "GUI thread waited %.1f ms, until %.1f ms after launch\n", length, at);
        std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        QApplication::exit(complete ? 0 : 1);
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
        heartbeat.watchUntil(*shown);
        rows = list->model()->rowCount();
        rssAtShownMiB = statusMiB("VmRSS:");
        // Then the member sorts the list by city, as the sidebar's sort menu does, and it settles again.
        QTimer::singleShot(settleMs, &application, [&] {
            heartbeat.watchChange(Clock::now());
            // The list shown and the sorted one live side by side until the sidebar and map take the new one.
            peakBeforeSortMiB = statusMiB("VmHWM:");
            ProfileFilters filters = state.filters();
            filters.sortOrder = ProfileSortOrder::City;
            state.setFilters(filters);
            QTimer::singleShot(settleMs, &application, [&] { finish(true); });
        });
    };
    list->viewport()->installEventFilter(&watcher);
    QTimer::singleShot(options.value(QStringLiteral("timeout-ms")).toInt(), &application,
                       [&] { finish(false); });
    return application.exec();
}
