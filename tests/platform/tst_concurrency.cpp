#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

#include "platform/Concurrency.h"
#include "support/EventNet.h"

namespace {

// How many times each index of [0, n) was visited by a loop over `chunks` ranges.
std::vector<int> visits(qsizetype n, qsizetype chunks)
{
    std::unique_ptr<std::atomic<int>[]> counts(new std::atomic<int>[size_t(n)]());
    Concurrency::parallelChunks(n, chunks, [&](qsizetype, qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            counts[size_t(i)].fetch_add(1);
    });
    std::vector<int> result(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        result[size_t(i)] = counts[size_t(i)].load();
    return result;
}

// Counts a loop body's calls on entry and on leaving, however it leaves.
struct Inside
{
    explicit Inside(std::atomic<int> &counter) : m_counter(counter) { m_counter.fetch_add(1); }
    ~Inside() { m_counter.fetch_sub(1); }
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;

private:
    std::atomic<int> &m_counter;
};

// Set by the thread preparation below, on the thread it readied.
thread_local bool t_prepared = false;

void prepareThread()
{
    t_prepared = true;
}

// Whether every thread other than the caller that ran a range of a loop had been readied; a range on the
// calling thread waits until a helper's has begun, so that there is one.
bool loopHelpersArePrepared()
{
    const Qt::HANDLE caller = QThread::currentThreadId();
    QSemaphore helperBegun;
    std::atomic<int> helperRanges = 0;
    std::atomic<int> unprepared = 0;
    Concurrency::parallelChunks(2, 2, [&](qsizetype, qsizetype, qsizetype) {
        if (QThread::currentThreadId() == caller) {
            helperBegun.tryAcquire(1, testsupport::kEventNetMs);
            return;
        }
        helperRanges.fetch_add(1);
        if (!t_prepared)
            unprepared.fetch_add(1);
        helperBegun.release();
    });
    return helperRanges.load() > 0 && unprepared.load() == 0;
}

#ifdef Q_OS_LINUX
int niceValue()
{
    return getpriority(PRIO_PROCESS, 0);
}
#endif

} // namespace

class TestConcurrency : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyIndexOnce_data()
    {
        QTest::addColumn<qsizetype>("n");
        QTest::addColumn<qsizetype>("chunks");
        QTest::newRow("one chunk") << qsizetype(10) << qsizetype(1);
        QTest::newRow("more chunks than items") << qsizetype(3) << qsizetype(8);
        QTest::newRow("uneven split") << qsizetype(10'007) << qsizetype(7);
        QTest::newRow("more chunks than cores") << qsizetype(1000) << qsizetype(64);
        QTest::newRow("empty range") << qsizetype(0) << qsizetype(4);
    }

    void everyIndexOnce()
    {
        QFETCH(qsizetype, n);
        QFETCH(qsizetype, chunks);
        const std::vector<int> counts = visits(n, chunks);
        QVERIFY(std::all_of(counts.begin(), counts.end(), [](int c) { return c == 1; }));
    }

    // Every thread of the background pool runs a loop at once: no helper is free, and none may be waited for.
    void loopsOnABusyPoolFinish()
    {
        const int jobs = int(Concurrency::backgroundPool().maxThreadCount());
        QSemaphore started;
        QSemaphore release;
        std::vector<QFuture<qsizetype>> futures;
        for (int j = 0; j < jobs; ++j)
            futures.push_back(Concurrency::run([&started, &release] {
                started.release();
                // Hold every thread until all are taken, so that the loops find no free helper.
                release.acquire();
                std::atomic<qsizetype> sum = 0;
                Concurrency::parallelFor(100'000, 1000, [&sum](qsizetype begin, qsizetype end) {
                    for (qsizetype i = begin; i < end; ++i)
                        sum.fetch_add(i, std::memory_order_relaxed);
                });
                return sum.load();
            }));
        QVERIFY(started.tryAcquire(jobs, testsupport::kEventNetMs));
        release.release(jobs);
        for (QFuture<qsizetype> &future : futures)
            QCOMPARE(future.result(), qsizetype(100'000) * 99'999 / 2);
    }

    void stopSkipsWhatHasNotBegun()
    {
        Concurrency::StopSource source;
        std::atomic<int> ran = 0;
        // The first range to run asks for the stop; the ranges not begun yet are skipped. Each thread may
        // have begun one before it saw the stop, however many cores the machine has.
        const int threads = 1 + QThreadPool::globalInstance()->maxThreadCount();
        const qsizetype chunks = 4 * threads;
        Concurrency::parallelChunks(
            chunks, chunks,
            [&](qsizetype, qsizetype, qsizetype) {
                ran.fetch_add(1);
                source.requestStop();
            },
            source.token());
        QVERIFY(ran.load() >= 1);
        QVERIFY2(ran.load() <= threads, qPrintable(QString::number(ran.load())));

        ran = 0;
        Concurrency::parallelFor(
            100, 1, [&](qsizetype, qsizetype) { ran.fetch_add(1); }, source.token());
        QCOMPARE(ran.load(), 0);
        QVERIFY(!Concurrency::StopToken().stopRequested());
    }

    // An exception thrown by a range, on the calling thread or on a helper, reaches the caller once every
    // range that began has ended; ranges not begun by then are skipped.
    void aThrowReachesTheCaller_data()
    {
        QTest::addColumn<QString>("thrower");
        QTest::newRow("the calling thread's range") << "caller";
        QTest::newRow("a helper's range") << "helper";
        QTest::newRow("every range") << "every";
    }

    void aThrowReachesTheCaller()
    {
        QFETCH(QString, thrower);
        constexpr qsizetype kChunks = 64;
        const Qt::HANDLE caller = QThread::currentThreadId();
        QSemaphore helperBegun;
        std::atomic<bool> callerThrew = false;
        std::atomic<bool> returned = false;
        std::atomic<int> running = 0;
        std::atomic<int> calls = 0;
        std::atomic<int> callsAfterReturn = 0;
        const auto body = [&](qsizetype chunk, qsizetype, qsizetype) {
            if (returned.load())
                callsAfterReturn.fetch_add(1);
            const Inside inside(running);
            calls.fetch_add(1);
            const bool onCaller = QThread::currentThreadId() == caller;
            if (thrower == u"every")
                throw std::runtime_error("range " + std::to_string(chunk));
            if (onCaller) {
                // A helper is at work before the caller goes on.
                helperBegun.tryAcquire(1, testsupport::kEventNetMs);
                helperBegun.release();
                if (thrower == u"caller") {
                    callerThrew.store(true);
                    throw std::runtime_error("the caller's range");
                }
                return;
            }
            helperBegun.release();
            if (thrower == u"helper")
                throw std::length_error("a helper's range");
            // Still at work while the caller's exception is on its way.
            while (!callerThrew.load())
                QThread::yieldCurrentThread();
            for (int i = 0; i < 100; ++i)
                QThread::yieldCurrentThread();
        };

        QString caught;
        // Every thread of Qt's pool is free (earlier loops' helpers have ended), so the loop gets helpers.
        QThreadPool::globalInstance()->waitForDone();
        try {
            Concurrency::parallelChunks(kChunks, kChunks, body);
        } catch (const std::length_error &error) {
            caught = u"length_error: "_qs + QString::fromUtf8(error.what());
        } catch (const std::runtime_error &error) {
            caught = u"runtime_error: "_qs + QString::fromUtf8(error.what());
        }
        returned.store(true);
        const int runningAtReturn = running.load();
        // Helpers that outlived the loop would show in the counts once they have ended.
        QThreadPool::globalInstance()->waitForDone();

        QCOMPARE(runningAtReturn, 0);
        QCOMPARE(callsAfterReturn.load(), 0);
        if (thrower == u"caller") {
            QCOMPARE(caught, u"runtime_error: the caller's range");
        } else if (thrower == u"helper") {
            QCOMPARE(caught, u"length_error: a helper's range");
        } else {
            QVERIFY2(caught.startsWith(u"runtime_error: range "), qPrintable(caught));
            // A thread takes no range once one has thrown; here each thread's first one did.
            QVERIFY2(calls.load() <= 1 + QThreadPool::globalInstance()->maxThreadCount(),
                     qPrintable(QString::number(calls.load())));
        }
    }

    // A job's exception reaches its future.
    void aJobsExceptionReachesItsFuture()
    {
        QFuture<int> failing = Concurrency::run([]() -> int { throw std::invalid_argument("no result"); });
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, failing.result());
        QFuture<void> failingVoid = Concurrency::run([] { throw std::invalid_argument("nothing"); });
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, failingVoid.waitForFinished());
    }

    void sortsLikeTheStandardSort_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qsizetype>("minimumChunk");
        QTest::newRow("short, one run") << 100 << qsizetype(4096);
        QTest::newRow("runs of odd length") << 50'001 << qsizetype(777);
        QTest::newRow("many duplicates") << 30'000 << qsizetype(1000);
    }

    void sortsLikeTheStandardSort()
    {
        QFETCH(int, count);
        QFETCH(qsizetype, minimumChunk);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> value(0, count / 10);
        std::vector<int> items(static_cast<size_t>(count));
        for (int &item : items)
            item = value(random);
        std::vector<int> expected = items;
        std::sort(expected.begin(), expected.end());
        Concurrency::parallelSort(items, std::less<int>(), minimumChunk);
        QCOMPARE(items, expected);
    }

    void filterKeepsOrder()
    {
        const std::vector<qsizetype> kept = Concurrency::parallelFilter<qsizetype>(
            10'000, 6, [](qsizetype i) { return i % 3 == 0; }, [](qsizetype i) { return i * 2; });
        QCOMPARE(kept.size(), size_t(3334));
        for (size_t k = 0; k < kept.size(); ++k)
            QCOMPARE(kept[k], qsizetype(k) * 6);
    }

    // Background work and the helpers of its loops yield to the GUI thread. Work a member waits for, and the
    // helpers of its loops, keep the GUI thread's priority, also after background work has run.
    void eachJobRunsAtItsPriority()
    {
#ifndef Q_OS_LINUX
        QSKIP("Thread priorities are checked on Linux only");
#else
        const int own = niceValue();
        const int background = std::max(own, 10);

        // The lowest and highest nice value of the threads that ran a loop's ranges.
        struct Seen
        {
            std::atomic<int> lowest = 100;
            std::atomic<int> highest = -100;
            void operator()(qsizetype, qsizetype)
            {
                const int nice = niceValue();
                for (int seen = highest.load(); nice > seen && !highest.compare_exchange_weak(seen, nice);) {
                }
                for (int seen = lowest.load(); nice < seen && !lowest.compare_exchange_weak(seen, nice);) {
                }
            }
        };
        const auto loopOnJob = [](Concurrency::Priority priority) {
            auto seen = std::make_shared<Seen>();
            Concurrency::run([seen] { Concurrency::parallelFor(64, 1, std::ref(*seen)); }, priority)
                .waitForFinished();
            return std::pair(seen->lowest.load(), seen->highest.load());
        };

        QCOMPARE(Concurrency::run([] { return niceValue(); }).result(), background);
        QCOMPARE(loopOnJob(Concurrency::Priority::Background), std::pair(background, background));
        Seen fromHere;
        Concurrency::parallelFor(64, 1, std::ref(fromHere));
        QCOMPARE(fromHere.lowest.load(), own);
        QCOMPARE(fromHere.highest.load(), own);
        QCOMPARE(Concurrency::run([] { return niceValue(); }, Concurrency::Priority::Awaited).result(), own);
        QCOMPARE(loopOnJob(Concurrency::Priority::Awaited), std::pair(own, own));

        QSemaphore done;
        std::atomic<int> started = -100;
        Concurrency::start(
            [&] {
                started = niceValue();
                done.release();
            },
            Concurrency::Priority::Awaited);
        QVERIFY(done.tryAcquire(1, testsupport::kEventNetMs));
        QCOMPARE(started.load(), own);
#endif
    }

    // Awaited work started from background work runs at the application's priority too, also on threads that
    // its pool makes for it then: a thread made by a background thread would have the background priority,
    // for good. One job more than the pool had threads, each held until all have begun, so that the pool has
    // to make at least one.
    void awaitedWorkStartedFromBackgroundWorkKeepsItsPriority_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("job on the awaited pool") << "run";
        QTest::newRow("job nobody waits for, on the awaited pool") << "start";
        QTest::newRow("job nobody waits for, on a pool of the caller's") << "start on";
    }

    void awaitedWorkStartedFromBackgroundWorkKeepsItsPriority()
    {
#ifndef Q_OS_LINUX
        QSKIP("Thread priorities are checked on Linux only");
#else
        QFETCH(QString, how);
        const int own = niceValue();
        QThreadPool ownPool;
        ownPool.setMaxThreadCount(2);
        QThreadPool &target = how == u"start on" ? ownPool : Concurrency::awaitedPool();
        const int threads = target.maxThreadCount();
        const int jobs = threads + 1;
        target.setMaxThreadCount(jobs);
        QSemaphore started;
        QSemaphore release;
        // The jobs end, and the pool gets its size back, however the test ends.
        const auto restore = qScopeGuard([&] {
            release.release(jobs);
            target.waitForDone();
            target.setMaxThreadCount(threads);
        });
        std::unique_ptr<std::atomic<int>[]> nice(new std::atomic<int>[size_t(jobs)]);
        std::atomic<int> *const nices = nice.get();
        const auto job = [&started, &release, nices](int j) {
            return [&started, &release, nices, j] {
                nices[j] = niceValue();
                started.release();
                release.acquire();
            };
        };

        Concurrency::run([&] {
            for (int j = 0; j < jobs; ++j) {
                if (how == u"run")
                    Concurrency::run(job(j), Concurrency::Priority::Awaited);
                else
                    Concurrency::start(job(j), Concurrency::Priority::Awaited,
                                       how == u"start on" ? &ownPool : nullptr);
            }
        }).waitForFinished();
        QVERIFY(started.tryAcquire(jobs, testsupport::kEventNetMs));
        for (int j = 0; j < jobs; ++j)
            QCOMPARE(nices[j].load(), own);
#endif
    }

    // Every thread readies itself through the preparation it was given before it takes work.
    void threadsAreReadiedBeforeTheyTakeWork_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("background job") << "background";
        QTest::newRow("awaited job") << "awaited";
        QTest::newRow("job nobody waits for") << "start";
        QTest::newRow("loop helper from Qt's pool") << "loop";
        QTest::newRow("loop helper from the background pool") << "background loop";
    }

    void threadsAreReadiedBeforeTheyTakeWork()
    {
        QFETCH(QString, work);
        Concurrency::setThreadPreparation(prepareThread);
        const auto unset = qScopeGuard([] { Concurrency::setThreadPreparation(nullptr); });
        // Every thread of the pools is free, so that the loops get helpers.
        QThreadPool::globalInstance()->waitForDone();
        Concurrency::backgroundPool().waitForDone();

        bool prepared = false;
        if (work == u"background") {
            prepared = Concurrency::run([] { return t_prepared; }).result();
        } else if (work == u"awaited") {
            prepared = Concurrency::run([] { return t_prepared; }, Concurrency::Priority::Awaited).result();
        } else if (work == u"start") {
            QSemaphore done;
            std::atomic<bool> seen = false;
            Concurrency::start([&] {
                seen = t_prepared;
                done.release();
            });
            QVERIFY(done.tryAcquire(1, testsupport::kEventNetMs));
            prepared = seen;
        } else if (work == u"loop") {
            prepared = loopHelpersArePrepared();
        } else {
            prepared = Concurrency::run(loopHelpersArePrepared).result();
        }
        QVERIFY(prepared);
    }

    // A result lands on the receiver's thread, and not at all once the receiver is gone.
    void resultsReachOnlyLiveReceivers()
    {
        QSemaphore go;
        const QFuture<int> future = Concurrency::run([&go] {
            go.acquire();
            return 42;
        });
        auto gone = std::make_unique<QObject>();
        QObject live;
        bool goneCalled = false;
        int received = 0;
        Qt::HANDLE receivedOn = nullptr;
        Concurrency::whenFinished(future, gone.get(), [&](const QFuture<int> &) { goneCalled = true; });
        Concurrency::whenFinished(future, &live, [&](const QFuture<int> &done) {
            received = done.result();
            receivedOn = QThread::currentThreadId();
        });
        gone.reset();
        go.release();
        // Both watchers hear of the end at once; the live one's call shows the other's would have come.
        QTRY_COMPARE_WITH_TIMEOUT(received, 42, testsupport::kEventNetMs);
        QCOMPARE(receivedOn, QThread::currentThreadId());
        QVERIFY(!goneCalled);
    }
};

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
