#include <QTest>

#include <atomic>
#include <climits>
#include <vector>

#include <QFuture>
#include <QSemaphore>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

#include "model/ProfileListStream.h"
#include "platform/Concurrency.h"
#include "support/EventNet.h"

class TestListStreamJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A list arriving is work a member waits for, against the attempt's time bound: the stream's jobs keep
    // the priority of the thread that appends, even once every background thread has gone low.
    void jobsKeepTheAppendingThreadsPriority()
    {
#ifndef Q_OS_LINUX
        QSKIP("Thread priorities are checked on Linux only");
#else
        const int own = getpriority(PRIO_PROCESS, 0);
        const int threads = Concurrency::backgroundPool().maxThreadCount();
        QSemaphore started;
        QSemaphore release;
        std::vector<QFuture<void>> jobs;
        for (int i = 0; i < threads; ++i)
            jobs.push_back(Concurrency::run([&started, &release] {
                started.release();
                release.acquire();
            }));
        QVERIFY(started.tryAcquire(threads, testsupport::kEventNetMs));
        release.release(threads);
        for (QFuture<void> &job : jobs)
            job.waitForFinished();

        std::atomic<int> seen = INT_MIN;
        ProfileListStream stream;
        stream.setReadHook([&seen](qsizetype) { seen.store(getpriority(PRIO_PROCESS, 0)); });
        stream.append(QByteArray(R"([{"id": 1, "display_name": "A"}])"));
        QCOMPARE(stream.finish().result().profiles.size(), 1);
        QCOMPARE(seen.load(), own);
#endif
    }
};

QTEST_GUILESS_MAIN(TestListStreamJobs)
#include "tst_liststreamjobs.moc"
