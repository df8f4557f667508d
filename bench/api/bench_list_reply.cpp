// What a profile list reply costs the process while it arrives, from a loopback server as fast as the
// machine allows: the peak resident memory (VmHWM, reset before each run) for a reply of nothing but space
// after "[", which holds no profile at all. Bytes the decoders have not reached yet are all that can pile
// up, so the peak shows whether the reply waits for them. Beside it, what reading the reply costs the
// calling (GUI) thread: its CPU time and its longest stretch without returning to the event loop (a 1 ms
// heartbeat timer). Run with --benchmark_repetitions=3.
//
// The reply's length is not announced, so that one above the list cap is read up to the cap and then
// refused ("listed" 0): the most such a reply can make the process hold.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include "api/TradeloomAPIClient.h"

namespace {

// A figure of /proc/self/status in bytes: "VmHWM:" (the peak resident memory since the last reset) or
// "VmRSS:".
double statusBytes(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) * 1024.0;
    }
    return 0;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Answers one request on 127.0.0.1 with "[", `spaces` spaces and "]", written in blocking 1 MiB pieces so
// that the server itself holds next to nothing and goes as fast as the client reads.
class SpaceServer
{
public:
    explicit SpaceServer(qint64 spaces) : m_spaces(spaces)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SpaceServer()
    {
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }

private:
    void serve()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, std::size_t(got));
        }
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[";
        bool open = sendAll(connection, head.data(), head.size());
        const std::vector<char> spaces(1024 * 1024, ' ');
        for (qint64 left = m_spaces; open && left > 0; left -= qint64(spaces.size()))
            open = sendAll(connection, spaces.data(),
                           std::size_t(std::min<qint64>(left, qint64(spaces.size()))));
        if (open)
            sendAll(connection, "]", 1);
        ::close(connection);
    }

    static bool sendAll(int connection, const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= std::size_t(sent);
        }
        return true;
    }

    qint64 m_spaces;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Whether the list arrived (empty, as it holds no profile); false when it was refused.
QCoro::Task<bool> listed(const TradeloomAPIClient &client)
{
    try {
        auto query = client.queryProfiles({}, std::nullopt, std::nullopt);
        const QList<TradeloomProfile> profiles = co_await query;
        co_return profiles.isEmpty();
    } catch (...) {
        co_return false;
    }
}

// The reply's size in MiB, "[" and "]" included.
void BM_SpaceReplyPeakMemory(benchmark::State &state)
{
    const qint64 replyBytes = state.range(0) * 1024 * 1024;
    TransportTimings timings;
    timings.attemptTimeout = std::chrono::minutes(5);
    timings.resourceTimeout = std::chrono::minutes(5);
    for (auto _ : state) {
        SpaceServer server(replyBytes - 2);
        TradeloomAPIClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v110").arg(server.port())),
                                  nullptr, timings);
        const double before = statusBytes("VmRSS:");
        resetPeakResident();
        QElapsedTimer clock;
        QElapsedTimer sinceBeat;
        qint64 longestStallNs = 0;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longestStallNs = std::max(longestStallNs, sinceBeat.nsecsElapsed());
            sinceBeat.restart();
        });
        const double cpuBefore = threadCpuMs();
        clock.start();
        sinceBeat.start();
        heartbeat.start();
        const bool arrived = QCoro::waitFor(listed(client));
        heartbeat.stop();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["gui_cpu_ms"] = threadCpuMs() - cpuBefore;
        state.counters["gui_longest_stall_ms"] = double(longestStallNs) / 1e6;
        state.counters["peak_rss_MiB"] = statusBytes("VmHWM:") / (1024.0 * 1024.0);
        state.counters["rss_before_MiB"] = before / (1024.0 * 1024.0);
        state.counters["listed"] = arrived ? 1 : 0;
    }
    state.counters["reply_MiB"] = double(state.range(0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * replyBytes);
}

} // namespace

BENCHMARK(BM_SpaceReplyPeakMemory)
    ->Arg(2048)
    ->Arg(TradeloomAPIClient::kMaximumProfileListBytes / (1024 * 1024))
    ->Arg(256)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
