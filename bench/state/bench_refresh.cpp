// A refresh that brings a changed long directory from a loopback server: the time until the new list is
// shown, and the longest stretch the GUI thread worked without returning to the event loop meanwhile
// (the list is decoded, compared and indexed on workers, and the one it replaces is taken apart there).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include "api/TradeloomAPIClient.h"
#include "platform/LocalNotifier.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "state/TradeloomAppState.h"
#include "support/ScriptedHttpServer.h"

namespace {

// A directory of `count` members as the server sends it; `round` changes every name.
QByteArray directoryJson(int count, int round)
{
    QByteArray json = "[";
    json.reserve(qsizetype(count) * 200);
    for (int id = 1; id <= count; ++id) {
        if (id > 1)
            json += ',';
        const QByteArray n = QByteArray::number(id);
        json += "{\"id\":" + n + ",\"display_name\":\"Member " + n + " r" + QByteArray::number(round) +
                "\",\"headline\":\"Headline " + n + "\",\"bio\":\"Bio of member " + n +
                "\",\"city\":\"City " + QByteArray::number(id % 977) +
                "\",\"latitude\":" + QByteArray::number((id % 140) - 70) +
                ",\"longitude\":" + QByteArray::number((id % 360) - 180) +
                ",\"is_visible_on_map\":true,\"spoken_languages\":[\"English\"]}";
    }
    json += ']';
    return json;
}

QString apiPath(const char *endpoint)
{
    QString path = QStringLiteral("/api/v110/");
    path += QLatin1String(endpoint);
    return path;
}

struct Service
{
    QTemporaryDir dir;
    testsupport::ScriptedHttpServer server;
    UserDefaults defaults{dir.filePath(QStringLiteral("bench.conf"))};
    std::unique_ptr<TradeloomAppState> state;

    Service()
    {
        server.start();
        server.script("GET", apiPath("options"), testsupport::ScriptedReply::json(200, "{}"));
        server.script("GET", apiPath("skills"), testsupport::ScriptedReply::json(200, "{\"skills\":[]}"));
        TradeloomAppStateServices services;
        services.defaults = &defaults;
        services.secretStore = std::make_shared<MemorySecretStore>();
        services.notifier = std::make_shared<RecordingLocalNotifier>();
        services.apiClient = std::make_unique<TradeloomAPIClient>(server.url(QStringLiteral("/api/v110")));
        state = std::make_unique<TradeloomAppState>(std::move(services));
    }

    void serve(const QByteArray &list)
    {
        for (const char *endpoint : {"profiles/map", "profiles/search"})
            server.script("GET", apiPath(endpoint), testsupport::ScriptedReply::json(200, list));
    }
};

void BM_RefreshChangedList(benchmark::State &run)
{
    const int count = int(run.range(0));
    Service service;
    service.serve(directoryJson(count, 0));
    QCoro::waitFor(service.state->refresh());
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QElapsedTimer sinceBeat;
    qint64 longest = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceBeat.nsecsElapsed());
        sinceBeat.restart();
    });
    double stalls = 0;
    int round = 0;
    for (auto _ : run) {
        run.PauseTiming();
        service.serve(directoryJson(count, ++round));
        longest = 0;
        sinceBeat.start();
        heartbeat.start();
        run.ResumeTiming();
        QCoro::waitFor(service.state->refresh());
        run.PauseTiming();
        heartbeat.stop();
        // The heartbeat's own interval is not a stall.
        stalls += std::max<qint64>(0, longest - 1'000'000) / 1e6;
        if (service.state->profiles().size() != count)
            run.SkipWithError("the list was not shown");
        run.ResumeTiming();
    }
    run.counters["longest_stall_ms"] = benchmark::Counter(stalls, benchmark::Counter::kAvgIterations);
}

} // namespace

// CPU time is the GUI thread's alone.
BENCHMARK(BM_RefreshChangedList)->Arg(100'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
