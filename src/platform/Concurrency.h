#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

// The one way work leaves the GUI thread.
//
// Every job says who waits for it, and that sets its priority:
// - Background: nobody at this moment (indexes, clustering, the proof of work, letting long lists go). Its
//   threads run below the GUI thread (nice 10 on Linux), so it never keeps the window waiting for a core;
//   what a thread caches for itself (collators) serves its next jobs.
// - Awaited: a member waits for it while a time bound races it (a list arriving against its attempt's
//   15 seconds). Its threads keep the priority the application runs at: with a busy loop on every core, a
//   million members arrive within that bound, and at the background priority they never did (the README
//   gives the figures).
// Each priority has a pool of its own, as a thread once lowered never gets its priority back (an ordinary
// process may not raise it). A pool makes a new thread on the thread that starts a job, and the new thread
// takes that thread's priority; so awaited work that background work starts is handed to a starter thread
// of the application's priority, which starts it instead.
// A parallel loop splits a range between the calling thread and helpers of the caller's priority (the
// background pool's threads when called from one of them, else Qt's global pool). The caller takes chunks
// itself until none is left, so a loop never waits for a busy pool and cannot deadlock on one.
// Exceptions: a job's reaches its future. A loop's first one reaches its caller once every range that had
// begun has ended; the ranges not begun by then are skipped. A job nobody waits for (start) has no one to
// give its exception to: it ends the process through std::terminate, whose handler reports it.
// Every thread that takes a job or a loop's range first runs the thread preparation, when one is set: the
// crash reporter's gives it an alternate signal stack of its own, so that a stack overflow on it is
// reported too (the crash path itself never depends on a pool).
// Work that may become outdated takes a StopToken and gives up between steps once it is set.
// A result reaches the GUI thread as a QFuture, awaited by a QCoro task, or through whenFinished.
namespace Concurrency {

// Whether the work holding it should give up. A default-made token never asks.
class StopToken
{
public:
    StopToken() = default;
    bool stopRequested() const { return m_flag && m_flag->load(std::memory_order_relaxed); }

private:
    friend class StopSource;
    explicit StopToken(std::shared_ptr<const std::atomic<bool>> flag) : m_flag(std::move(flag)) {}

    std::shared_ptr<const std::atomic<bool>> m_flag;
};

// Asks the work holding its tokens to stop; copies share one flag, which the work keeps alive itself.
class StopSource
{
public:
    StopSource() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    void requestStop() const { m_flag->store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return m_flag->load(std::memory_order_relaxed); }
    StopToken token() const { return StopToken(m_flag); }
    // Copies are the same source.
    bool operator==(const StopSource &) const = default;

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

// Who waits for a job; see above.
enum class Priority
{
    Background,
    Awaited,
};

// The pools of each priority; each finishes its jobs before the application object is gone.
QThreadPool &backgroundPool();
QThreadPool &awaitedPool();
QThreadPool &pool(Priority priority);

// Readies a thread for the work it is about to take. It runs before every job and loop range, so it must be
// cheap once the thread is ready, and must not throw. Set at start-up; nullptr for none.
using ThreadPreparation = void (*)();
void setThreadPreparation(ThreadPreparation prepare);

namespace detail {
// Readies the calling pool thread for a job of this priority: the thread preparation, and the background
// priority once, for good.
void enter(Priority priority);
// Starts a job of this priority on the pool, from a thread of the application's priority where the job is
// awaited.
void startOn(QThreadPool &pool, Priority priority, std::function<void()> job);
} // namespace detail

// Runs a job on the pool of its priority; its result, or its exception, in the future. Unlike a task of
// QtConcurrent::run, the job is never taken over by a thread that waits for the future: that thread
// would not have the job's priority.
template <typename Function>
auto run(Function &&function, Priority priority = Priority::Background)
{
    using Result = std::invoke_result_t<std::decay_t<Function>>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    detail::startOn(pool(priority), priority,
                    [promise, priority, function = std::forward<Function>(function)]() mutable {
                        detail::enter(priority);
                        try {
                            if constexpr (std::is_void_v<Result>)
                                function();
                            else
                                promise->addResult(function());
                        } catch (...) {
                            promise->setException(std::current_exception());
                        }
                        promise->finish();
                    });
    return future;
}

// A job nobody waits for, such as taking a long list apart, or one that hands its result over itself. It
// must not throw: nobody would hear of it, so an exception ends the process with a crash report. `on`, when
// given, is the caller's own pool (tests wait for the jobs through it); by default the priority's.
void start(std::function<void()> job, Priority priority = Priority::Background, QThreadPool *on = nullptr);

// Lets go of `doomed` on a worker: where it holds the last reference to a long list or many objects, taking
// them apart would hold the caller's thread up.
template <typename T>
void releaseOnWorker(std::shared_ptr<T> doomed)
{
    if (doomed)
        start([doomed = std::move(doomed)]() mutable { doomed.reset(); });
}

// Calls done(future) on the receiver's thread once the future has finished; not at all once the receiver
// is gone.
template <typename T, typename Done>
void whenFinished(const QFuture<T> &future, QObject *receiver, Done done)
{
    auto *watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->future());
                     });
    watcher->setFuture(future);
}

// The most chunks a loop is split into: one per core.
qsizetype maximumChunks();
// Chunks of at least `minimumChunk` items, at most one per core; 1 for a short range.
qsizetype chunkCount(qsizetype n, qsizetype minimumChunk);

// Runs body(chunk, begin, end) over [0, n) split into `chunks` consecutive ranges, on the calling thread
// and helpers; returns when every range is done. Ranges not begun once `stop` is set are skipped. When a
// range throws, the ranges not begun are skipped too, and the first exception is rethrown here once every
// range that had begun has ended.
void parallelChunks(qsizetype n, qsizetype chunks,
                    const std::function<void(qsizetype chunk, qsizetype begin, qsizetype end)> &body,
                    const StopToken &stop = {});

// body(begin, end) over [0, n), in chunks of at least `minimumChunk` items.
template <typename Body>
void parallelFor(qsizetype n, qsizetype minimumChunk, Body &&body, const StopToken &stop = {})
{
    parallelChunks(
        n, chunkCount(n, minimumChunk),
        [&body](qsizetype, qsizetype begin, qsizetype end) { body(begin, end); }, stop);
}

// Runs both, the second on a helper when one is free.
template <typename First, typename Second>
void parallelInvoke(First &&first, Second &&second)
{
    parallelChunks(2, 2, [&](qsizetype chunk, qsizetype, qsizetype) { chunk == 0 ? first() : second(); });
}

// The parts of a loop's result, one after the other.
template <typename T>
std::vector<T> concatenated(std::vector<std::vector<T>> &&parts)
{
    if (parts.size() == 1)
        return std::move(parts.front());
    std::vector<T> result;
    size_t total = 0;
    for (const std::vector<T> &part : parts)
        total += part.size();
    result.reserve(total);
    for (const std::vector<T> &part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

// valueAt(i) for every i in [0, n) for which keep(i) holds, in order; tested in `chunks` ranges.
template <typename T, typename Keep, typename ValueAt>
std::vector<T> parallelFilter(qsizetype n, qsizetype chunks, Keep &&keep, ValueAt &&valueAt,
                              const StopToken &stop = {})
{
    chunks = std::max<qsizetype>(1, chunks);
    std::vector<std::vector<T>> kept(static_cast<size_t>(chunks));
    parallelChunks(
        n, chunks,
        [&](qsizetype chunk, qsizetype begin, qsizetype end) {
            std::vector<T> &mine = kept[size_t(chunk)];
            for (qsizetype i = begin; i < end; ++i)
                if (keep(i))
                    mine.push_back(valueAt(i));
        },
        stop);
    return concatenated(std::move(kept));
}

// Sorts in chunks of at least `minimumChunk` items, then merges neighbouring runs; not stable. Once
// `stop` is set the order is left unfinished.
template <typename T, typename Less>
void parallelSort(std::vector<T> &items, Less less, qsizetype minimumChunk, const StopToken &stop = {})
{
    const qsizetype n = qsizetype(items.size());
    const qsizetype chunks = chunkCount(n, minimumChunk);
    if (chunks <= 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const qsizetype step = (n + chunks - 1) / chunks;
    parallelChunks(
        n, chunks,
        [&](qsizetype, qsizetype begin, qsizetype end) {
            std::sort(items.begin() + begin, items.begin() + end, less);
        },
        stop);
    for (qsizetype width = step; width < n && !stop.stopRequested(); width *= 2) {
        const qsizetype pairs = (n + 2 * width - 1) / (2 * width);
        parallelChunks(
            pairs, pairs,
            [&](qsizetype pair, qsizetype, qsizetype) {
                const qsizetype begin = pair * 2 * width;
                const qsizetype middle = std::min(n, begin + width);
                const qsizetype end = std::min(n, begin + 2 * width);
                if (middle < end)
                    std::inplace_merge(items.begin() + begin, items.begin() + middle, items.begin() + end,
                                       less);
            },
            stop);
    }
}

} // namespace Concurrency
