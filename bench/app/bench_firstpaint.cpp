// Launch → first paint of the main window: the real application against the smallest Qt Widgets program
// showing a window of the same size (900 x 800). Each iteration starts both, one after the other, as new
// processes and measures from just before the start to the moment the first frame was handed to the
// display. The iteration's time is Knackmap's; the counters give both medians and their ratio.
//
// Runs on the display the environment names (an X server such as `xvfb-run -a`, or Wayland); without
// one, on the offscreen platform. When the build talks to a loopback sample service, the benchmark starts
// that service first, so the window shows the seed directory as in a normal start.

#include <algorithm>
#include <ctime>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include "KnackmapConfig.h"

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Settings, caches and runtime files of the started programs, apart from the member's own.
QTemporaryDir &sandbox()
{
    static QTemporaryDir dir;
    return dir;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = sandbox().path();
    for (const char *name : {"config", "cache", "data", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(name));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")) &&
        !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Milliseconds from just before the program starts to its first painted frame; negative on failure.
double launchToFirstPaint(const QString &program)
{
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(childEnvironment());
    process.setStandardErrorFile(QProcess::nullDevice());
    const long long started = monotonicNs();
    process.start();
    QByteArray output;
    static const QRegularExpression line(QStringLiteral("first-paint (\\d+)"));
    QRegularExpressionMatch match;
    while (!(match = line.match(QString::fromLatin1(output))).hasMatch()) {
        if (!process.waitForReadyRead(30000))
            break;
        output += process.readAllStandardOutput();
    }
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!match.hasMatch())
        return -1;
    return double(match.captured(1).toLongLong() - started) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_LaunchToFirstPaint(benchmark::State &state)
{
    const QString knackmap = QStringLiteral(FIRSTPAINT_KNACKMAP);
    const QString minimal = QStringLiteral(FIRSTPAINT_MINIMAL);
    // The first starts fill the file cache and write the first-run settings; they are not counted.
    if (launchToFirstPaint(minimal) < 0 || launchToFirstPaint(knackmap) < 0) {
        state.SkipWithError("a program did not paint its window (no display?)");
        return;
    }
    std::vector<double> minimalTimes;
    std::vector<double> knackmapTimes;
    for (auto _ : state) {
        const double base = launchToFirstPaint(minimal);
        const double app = launchToFirstPaint(knackmap);
        if (base < 0 || app < 0) {
            state.SkipWithError("a program did not paint its window");
            return;
        }
        minimalTimes.push_back(base);
        knackmapTimes.push_back(app);
        state.SetIterationTime(app / 1000);
    }
    const double minimalMedian = median(minimalTimes);
    const double knackmapMedian = median(knackmapTimes);
    state.counters["minimal_ms"] = minimalMedian;
    state.counters["knackmap_ms"] = knackmapMedian;
    state.counters["ratio"] = minimalMedian > 0 ? knackmapMedian / minimalMedian : 0;
}
BENCHMARK(BM_LaunchToFirstPaint)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sample service the build talks to, when that is a loopback address and nothing answers there yet.
class SampleService
{
public:
    SampleService()
    {
#ifdef FIRSTPAINT_SAMPLE_SERVICE
        const QString base = QString::fromUtf8(knackmap::config::kApiBaseUrl);
        static const QRegularExpression loopback(QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/"));
        const QRegularExpressionMatch match = loopback.match(base);
        if (!match.hasMatch() || answers(match.captured(1).toUShort()))
            return;
        const quint16 port = match.captured(1).toUShort();
        m_process.setProgram(QStringLiteral(FIRSTPAINT_SAMPLE_SERVICE));
        m_process.setArguments({QStringLiteral("--port"), QString::number(port)});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        for (int i = 0; i < 100 && !answers(port); ++i)
            QThread::msleep(50);
#endif
    }
    ~SampleService()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    static bool answers(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(200);
    }
    QProcess m_process;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SampleService service;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
