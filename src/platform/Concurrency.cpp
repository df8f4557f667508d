#include "platform/Concurrency.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

namespace Concurrency {

namespace {

// Set on threads that took background work, whose loops then take their helpers from the same pool.
thread_local bool t_background = false;

std::atomic<ThreadPreparation> g_threadPreparation{nullptr};

struct Loop
{
    qsizetype n = 0;
    qsizetype chunks = 0;
    qsizetype step = 0;
    // Read only for a chunk claimed, which the caller waits for: it outlives every use.
    const std::function<void(qsizetype, qsizetype, qsizetype)> *body = nullptr;
    StopToken stop;
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> finished{0};
    // Set by the first range that throws; its exception is written by that thread alone, before it counts
    // the range as finished, and read by the caller once every range is.
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
};

// Claims chunks until none is left; a helper that starts late finds none and ends at once.
void runChunks(Loop &loop)
{
    for (;;) {
        const qsizetype chunk = loop.next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= loop.chunks)
            return;
        if (!loop.stop.stopRequested() && !loop.failed.load(std::memory_order_relaxed)) {
            try {
                (*loop.body)(chunk, std::min(loop.n, chunk * loop.step),
                             std::min(loop.n, (chunk + 1) * loop.step));
            } catch (...) {
                if (!loop.failed.exchange(true, std::memory_order_relaxed))
                    loop.failure = std::current_exception();
            }
        }
        if (loop.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == loop.chunks)
            loop.finished.notify_all();
    }
}

// Starts awaited jobs for background threads, on a thread of the application's priority, so that the
// threads their pools make for them have that priority too. It is made by the first thread to lower its own
// priority, just before it does: until then every thread has the application's. It lives as long as the
// process: a job may be started on it until the end.
class Starter
{
public:
    static Starter &instance()
    {
        static Starter *const starter = new Starter;
        return *starter;
    }

    void start(QThreadPool &pool, std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_starts.push_back({&pool, std::move(job)});
        }
        m_added.notify_one();
    }

private:
    struct Start
    {
        QThreadPool *pool;
        std::function<void()> job;
    };

    Starter() : m_thread([this] { startEach(); }) {}

    [[noreturn]] void startEach()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_added.wait(lock, [this] { return !m_starts.empty(); });
            Start next = std::move(m_starts.front());
            m_starts.pop_front();
            lock.unlock();
            next.pool->start(std::move(next.job));
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_added;
    std::deque<Start> m_starts;
    std::thread m_thread;
};

// A pool whose work is done before the application object is gone, like Qt's global pool.
struct Pool : QThreadPool
{
    Pool(int maximumThreads, QtCleanUpFunction waitForDone)
    {
        setMaxThreadCount(maximumThreads);
        qAddPostRoutine(waitForDone);
    }
};

} // namespace

QThreadPool &backgroundPool()
{
    // Room for a loop's helpers beside jobs that take long lists apart, as a loop of a job finds no helper
    // once every thread is taken.
    static Pool pool(int(2 * maximumChunks()), [] { backgroundPool().waitForDone(); });
    return pool;
}

QThreadPool &awaitedPool()
{
    // A list's reading job and its decoders, and those of an attempt given up a moment ago.
    static Pool pool(int(maximumChunks()), [] { awaitedPool().waitForDone(); });
    return pool;
}

QThreadPool &pool(Priority priority)
{
    return priority == Priority::Background ? backgroundPool() : awaitedPool();
}

void setThreadPreparation(ThreadPreparation prepare)
{
    g_threadPreparation.store(prepare, std::memory_order_release);
}

namespace detail {

void enter(Priority priority)
{
    if (const ThreadPreparation prepare = g_threadPreparation.load(std::memory_order_acquire))
        prepare();
    if (priority != Priority::Background || t_background)
        return;
    // Made, if it is not yet, while this thread still has the application's priority.
    Starter::instance();
    t_background = true;
#ifdef Q_OS_LINUX
    // Qt's thread priorities do not reach the Linux scheduler; the nice value is per thread, 0 names this
    // one.
    setpriority(PRIO_PROCESS, 0, 10);
#endif
}

void startOn(QThreadPool &pool, Priority priority, std::function<void()> job)
{
    if (priority == Priority::Awaited && t_background)
        Starter::instance().start(pool, std::move(job));
    else
        pool.start(std::move(job));
}

} // namespace detail

void start(std::function<void()> job, Priority priority, QThreadPool *on)
{
    QThreadPool &target = on != nullptr ? *on : pool(priority);
    // noexcept: an exception ends the process here, on the job's own thread, where it is reported.
    detail::startOn(target, priority, [job = std::move(job), priority]() noexcept {
        detail::enter(priority);
        job();
    });
}

qsizetype maximumChunks()
{
    return std::max(1, QThread::idealThreadCount());
}

qsizetype chunkCount(qsizetype n, qsizetype minimumChunk)
{
    minimumChunk = std::max<qsizetype>(1, minimumChunk);
    return std::clamp<qsizetype>((n + minimumChunk - 1) / minimumChunk, 1, maximumChunks());
}

void parallelChunks(qsizetype n, qsizetype chunks,
                    const std::function<void(qsizetype chunk, qsizetype begin, qsizetype end)> &body,
                    const StopToken &stop)
{
    if (chunks <= 1) {
        if (!stop.stopRequested())
            body(0, 0, n);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->n = n;
    loop->chunks = chunks;
    loop->step = (n + chunks - 1) / chunks;
    loop->body = &body;
    loop->stop = stop;
    const bool background = t_background;
    QThreadPool &helpers = background ? backgroundPool() : *QThreadPool::globalInstance();
    const Priority priority = background ? Priority::Background : Priority::Awaited;
    for (qsizetype helper = 1; helper < chunks; ++helper) {
        // A pool without a free thread gets no more helpers: the caller does their chunks.
        const bool started = helpers.tryStart([loop, priority] {
            detail::enter(priority);
            runChunks(*loop);
        });
        if (!started)
            break;
    }
    runChunks(*loop);
    for (qsizetype done = loop->finished.load(std::memory_order_acquire); done < chunks;
         done = loop->finished.load(std::memory_order_acquire))
        loop->finished.wait(done, std::memory_order_acquire);
    if (loop->failure)
        std::rethrow_exception(loop->failure);
}

} // namespace Concurrency
