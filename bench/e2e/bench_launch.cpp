// A session over a directory, end to end: the sample service with N generated members on a port of its
// own, then the application (bench_launch_app, the real window and state with a watch on the GUI thread's
// event loop) from its launch until the list shows and a few seconds after, a sort, and then the member's
// own actions: signing in (the own profile joins the list, the signed-in refresh follows), one friend
// request, blocking a member and signing out. Reports launch -> list shown, the time from the reply's last
// byte to the list, the longest wait of the GUI thread from the request until the list shows (the list's own
// work) and until the sort (the map's pins too), the application's resident memory when the list shows, its
// peak through the sort and over the whole session, and every stage's figures.
//
// A million members need several GB between service and application; run that case on its own:
//   bench_launch --benchmark_filter=members:100000/    bench_launch --benchmark_filter=members:1000000/
// (members:1000/ is the shown window with a directory next to empty, the cost that does not grow with it).
// all_listed:N/ runs the same over a directory whose N members are all listed with texts of their own,
// all_listed_shared:N/ over one whose N members are all listed with the texts members share.
// The platform is offscreen unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb); bench_launch_x runs it
// under Xvfb with a window manager, the shipped way. Stages and parts: see bench_launch_app.
//
// Two runs can go side by side: --port P puts the service on port P (0, the default, takes a free one),
// and --app PATH runs another build's bench_launch_app (an older one, against this build's service,
// which serves every directory above) instead of this build's.
#include <cstdio>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kServiceStartMs = 180'000;
constexpr int kRunMs = 300'000;

// Set by the options of our own, taken out of the command line before the benchmark library reads it.
int servicePort = 0;
QString launchApp = QStringLiteral(LAUNCH_APP);

// The service's API base once it answers, or an empty text.
QString startService(QProcess &service, int members, const QStringList &directory)
{
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList arguments = QStringList{QStringLiteral("--port"), QString::number(servicePort),
                                              QStringLiteral("--profiles"), QString::number(members)} +
                                  directory;
    service.start(QStringLiteral(SAMPLE_SERVICE), arguments);
    QByteArray output;
    // It prints its address once the members are ready.
    while (!output.contains("api base ") || !output.endsWith('\n')) {
        if (!service.waitForReadyRead(kServiceStartMs))
            return {};
        output += service.readAll();
    }
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("api base "))
            return QString::fromUtf8(line.mid(9).trimmed());
    }
    return {};
}

// `directory`: the service's options for the members it makes.
void runSession(benchmark::State &state, const QStringList &directory)
{
    const int members = int(state.range(0));
    QProcess service;
    const QString api = startService(service, members, directory);
    if (api.isEmpty()) {
        state.SkipWithError("the sample service did not start");
        return;
    }
    QTemporaryDir home;
    for (auto _ : state) {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(launchApp, {QStringLiteral("--api"), api});
        if (!app.waitForFinished(kRunMs)) {
            app.kill();
            app.waitForFinished();
            state.SkipWithError("the application did not show the list in time");
            break;
        }
        const QList<QByteArray> lines = app.readAllStandardOutput().trimmed().split('\n');
        const QJsonObject report = QJsonDocument::fromJson(lines.last()).object();
        if (!report.value(u"complete").toBool()) {
            state.SkipWithError("the list was not shown");
            break;
        }
        state.SetIterationTime(report.value(u"launch_to_list_ms").toDouble() / 1000.0);
        for (const char *key :
             {"rows", "reply_end_to_list_ms", "longest_stall_until_list_ms", "longest_stall_after_request_ms",
              "longest_stall_after_sort_ms", "longest_stall_ms", "peak_rss_before_sort_MiB",
              "peak_rss_before_actions_MiB", "peak_rss_MiB", "rss_at_list_MiB", "list_requested_ms",
              "reply_first_bytes_ms", "reply_end_ms", "rss_window_MiB", "bytes_per_listed_member"})
            state.counters[key] = report.value(QLatin1StringView(key)).toDouble();
        // Stage by stage (window, listed, pinned, sorted) and part by part.
        const QJsonObject stages = report.value(u"stages").toObject();
        for (auto stage = stages.begin(); stage != stages.end(); ++stage) {
            const QJsonObject figures = stage.value().toObject();
            for (auto figure = figures.begin(); figure != figures.end(); ++figure)
                state.counters[QString(stage.key() + u'.' + figure.key()).toStdString()] =
                    figure.value().toDouble();
        }
        const QJsonObject parts = report.value(u"parts").toObject();
        for (auto part = parts.begin(); part != parts.end(); ++part) {
            if (!part.value().isObject()) {
                state.counters[QString(u"part." + part.key()).toStdString()] = part.value().toDouble();
                continue;
            }
            const QJsonObject figures = part.value().toObject();
            for (auto figure = figures.begin(); figure != figures.end(); ++figure)
                state.counters[QString(u"part." + part.key() + u'.' + figure.key()).toStdString()] =
                    figure.value().toDouble();
        }
    }
    service.terminate();
    service.waitForFinished();
}

void BM_FirstListArrival(benchmark::State &state)
{
    runSession(state, {});
}

void BM_AllListedDistinctTexts(benchmark::State &state)
{
    runSession(state, {QStringLiteral("--distinct-texts")});
}

void BM_AllListedSharedTexts(benchmark::State &state)
{
    runSession(state, {QStringLiteral("--all-listed")});
}

} // namespace

BENCHMARK(BM_FirstListArrival)
    ->ArgName("members")
    // A directory next to empty: what the shown window costs whatever the number of members.
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllListedDistinctTexts)
    ->ArgName("all_listed")
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllListedSharedTexts)
    ->ArgName("all_listed_shared")
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Takes --port and --app (as "--name value" or "--name=value") out of argv; false on a bad value.
bool takeOwnOptions(int &argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        QString value;
        QString name;
        for (const QString &option : {QStringLiteral("--port"), QStringLiteral("--app")}) {
            if (argument == option && i + 1 < argc) {
                name = option;
                value = QString::fromLocal8Bit(argv[++i]);
            } else if (argument.startsWith(option + u'=')) {
                name = option;
                value = argument.mid(option.size() + 1);
            }
        }
        if (name == u"--port") {
            bool ok = false;
            servicePort = value.toInt(&ok);
            if (!ok || servicePort < 0 || servicePort > 65535) {
                std::fprintf(stderr, "bench_launch: --port takes a port from 0 to 65535\n");
                return false;
            }
        } else if (name == u"--app") {
            launchApp = value;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

int main(int argc, char **argv)
{
    if (!takeOwnOptions(argc, argv))
        return 1;
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
