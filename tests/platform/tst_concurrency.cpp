#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QSemaphore>
#include <QThread>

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
        // The first range to run asks for the stop; the ranges not begun yet are skipped.
        Concurrency::parallelChunks(
            64, 64,
            [&](qsizetype, qsizetype, qsizetype) {
                ran.fetch_add(1);
                source.requestStop();
            },
            source.token());
        QVERIFY(ran.load() >= 1);
        QVERIFY(ran.load() < 64);

        ran = 0;
        Concurrency::parallelFor(
            100, 1, [&](qsizetype, qsizetype) { ran.fetch_add(1); }, source.token());
        QCOMPARE(ran.load(), 0);
        QVERIFY(!Concurrency::StopToken().stopRequested());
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

    // The background pool's threads, and the helpers of loops they run, yield to the GUI thread; the GUI
    // thread's own loops keep its priority.
    void backgroundWorkRunsAtLowPriority()
    {
#ifndef Q_OS_LINUX
        QSKIP("Thread priorities are checked on Linux only");
#else
        const int own = niceValue();
        const int background = std::max(own, 10);
        QCOMPARE(Concurrency::run([] { return niceValue(); }).result(), background);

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
        Seen fromHere;
        Concurrency::parallelFor(64, 1, std::ref(fromHere));
        QCOMPARE(fromHere.lowest.load(), own);
        QCOMPARE(fromHere.highest.load(), own);
        Seen fromBackground;
        Concurrency::run([&fromBackground] {
            Concurrency::parallelFor(64, 1, std::ref(fromBackground));
        }).waitForFinished();
        QCOMPARE(fromBackground.lowest.load(), background);
        QCOMPARE(fromBackground.highest.load(), background);
#endif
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
