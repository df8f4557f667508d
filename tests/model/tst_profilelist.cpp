#include <atomic>
#include <memory>

#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "JsonFixtures.h"
#include "model/ProfileList.h"
#include "model/ProfileListStream.h"
#include "support/EventNet.h"

namespace {

TradeloomProfile member(qint64 id, const QString &name)
{
    TradeloomProfile profile;
    profile.id = id;
    profile.displayName = name;
    profile.city = QStringLiteral("City %1").arg(id % 7);
    return profile;
}

QList<TradeloomProfile> members(qint64 firstID, int count)
{
    QList<TradeloomProfile> list;
    for (int i = 0; i < count; ++i)
        list.append(member(firstID + i, QStringLiteral("Member %1").arg(firstID + i)));
    return list;
}

QList<qint64> idsOf(const ProfileList &list)
{
    QList<qint64> ids;
    for (const TradeloomProfile &profile : list)
        ids.append(profile.id);
    return ids;
}

// Whether the profile lies in one of the list's blocks.
bool liesIn(const TradeloomProfile *profile, const QList<TradeloomProfile> &block)
{
    return profile >= block.constData() && profile < block.constData() + block.size();
}

} // namespace

class TestProfileList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Random changes, checked after each against a QList that gets the same changes: the same profiles
    // in the same order by every way of reading them; the copy taken before the change as it was; and
    // every profile the change did not touch where it was before.
    void behavesLikeAListAndCopiesNothingElse()
    {
        QRandomGenerator random(5);
        QList<TradeloomProfile> expected = members(1, 500);
        ProfileList list = expected;
        qint64 nextID = 10'000;
        for (int round = 0; round < 400; ++round) {
            const ProfileList before = list;
            const QList<TradeloomProfile> expectedBefore = expected;
            const int kind = int(random.bounded(list.isEmpty() ? 1 : 4));
            qsizetype touched = -1; // the position changed, added or removed
            if (kind == 0) {
                const TradeloomProfile added = member(nextID++, QStringLiteral("Added"));
                if (random.bounded(2) == 0) {
                    list.append(added);
                    expected.append(added);
                } else {
                    // A list appended shares its blocks.
                    const ProfileList tail{added};
                    list.append(tail);
                    expected.append(added);
                    QCOMPARE(&list.constLast(), &tail.at(0));
                }
                touched = expected.size() - 1;
            } else if (kind == 1) {
                touched = random.bounded(list.size());
                list.removeAt(touched);
                expected.removeAt(touched);
            } else {
                touched = random.bounded(list.size());
                TradeloomProfile changed = list.at(touched);
                changed.displayName += QStringLiteral(" again");
                list.replace(touched, changed);
                expected[touched] = changed;
            }

            QCOMPARE(list.size(), expected.size());
            QCOMPARE(list.toList(), expected);
            QVERIFY(list == ProfileList(expected));
            for (qsizetype i = 0; i < expected.size(); ++i)
                QCOMPARE(list.at(i).id, expected.at(i).id);
            QCOMPARE(idsOf(list), idsOf(ProfileList(expected)));
            QCOMPARE(std::distance(list.begin(), list.end()), expected.size());
            QCOMPARE(before.toList(), expectedBefore);
            if (!before.isEmpty() && !list.isEmpty())
                QCOMPARE(list == before, expected == expectedBefore);

            for (qsizetype i = 0, j = 0; i < before.size(); ++i, ++j) {
                if (kind == 1 && i == touched) {
                    --j;
                    continue;
                }
                if (kind >= 2 && i == touched)
                    continue;
                QVERIFY2(&list.at(j) == &before.at(i), qPrintable(QStringLiteral("round %1").arg(round)));
            }
        }
        // However it came about, a list is equal to one decoded whole with the same profiles.
        QVERIFY(list.spanCount() > 1);
        QVERIFY(list == ProfileList(list.toList()));
        QVERIFY(!(list == ProfileList(expected.mid(1))));
    }

    // The runs a list shares with the list it was made from are exactly its profiles that are the other's
    // very own, at the other's positions.
    void sharedRunsFindTheOtherListsProfiles()
    {
        const ProfileList original = members(1, 3000);
        ProfileList list = original;
        list.replace(10, member(10'000, QStringLiteral("Changed")));
        list.removeAt(500);
        list.append(member(10'001, QStringLiteral("Added")));
        list.append(original); // the same storage twice
        list.replace(1500, member(10'002, QStringLiteral("Changed too")));
        ProfileListBuilder builder(original);
        builder.append(members(20'000, 3) + original.toList().mid(100, 600));
        list.append(builder.take());
        list.append(ProfileList(original.toList().mid(0, 50))); // equal, not the same

        QSet<const TradeloomProfile *> inOriginal;
        for (const TradeloomProfile &profile : original)
            inOriginal.insert(&profile);
        std::vector<bool> covered(size_t(list.size()), false);
        qsizetype last = -1;
        for (const ProfileList::SharedRun &run : list.sharedRuns(original)) {
            QVERIFY(run.start > last);
            for (qsizetype k = 0; k < run.length; ++k) {
                QCOMPARE(&list.at(run.start + k), &original.at(run.otherStart + k));
                covered[size_t(run.start + k)] = true;
            }
            last = run.start + run.length - 1;
        }
        for (qsizetype i = 0; i < list.size(); ++i)
            QCOMPARE(covered[size_t(i)], inOriginal.contains(&list.at(i)));
        QVERIFY(ProfileList(members(1, 10)).sharedRuns(original).empty());
        QVERIFY(ProfileList().sharedRuns(original).empty());
    }

    // The runs a list shares with another, however both changed since one was made from the other (a
    // friend action on the list shown while a refresh builds the next from its storage): every run lies
    // within both lists and is the very same profiles in both, and every profile of the one that the other
    // holds lies in a run.
    void sharedRunsStayWithinBothLists()
    {
        constexpr quint32 kSeed = 61;
        QRandomGenerator random(kSeed);
        for (int round = 0; round < 400; ++round) {
            const ProfileList original = members(1, 20 + int(random.bounded(300)));
            qint64 nextID = 100'000;
            // Only our list takes a part of the original's storage again: their pieces stay apart, so that
            // each profile they hold has one place.
            const auto change = [&](ProfileList &list, int changes, bool repeatStorage) {
                for (int c = 0; c < changes && !list.isEmpty(); ++c) {
                    const qsizetype at = random.bounded(list.size());
                    switch (random.bounded(repeatStorage ? 4 : 3)) {
                    case 0:
                        list.replace(at, member(nextID++, QStringLiteral("Changed")));
                        break;
                    case 1:
                        list.removeAt(at);
                        break;
                    case 2:
                        list.append(member(nextID++, QStringLiteral("Added")));
                        break;
                    default: {
                        // A part of the original's storage again.
                        ProfileList part = original;
                        for (qsizetype n = random.bounded(part.size()); n > 0; --n)
                            part.removeAt(part.size() - 1);
                        list.append(part);
                        break;
                    }
                    }
                }
            };
            ProfileList ours = original;
            ProfileList theirs = original;
            change(ours, int(random.bounded(3)), true);
            change(theirs, 1 + int(random.bounded(3)), false);

            const QByteArray where =
                "seed " + QByteArray::number(kSeed) + ", round " + QByteArray::number(round);
            QSet<const TradeloomProfile *> inTheirs;
            for (const TradeloomProfile &profile : theirs)
                inTheirs.insert(&profile);
            std::vector<bool> covered(size_t(ours.size()), false);
            for (const ProfileList::SharedRun &run : ours.sharedRuns(theirs)) {
                QVERIFY2(run.length > 0 && run.start >= 0 && run.start + run.length <= ours.size(),
                         where.constData());
                QVERIFY2(run.otherStart >= 0 && run.otherStart + run.length <= theirs.size(),
                         where.constData());
                for (qsizetype k = 0; k < run.length; ++k) {
                    QVERIFY2(&ours.at(run.start + k) == &theirs.at(run.otherStart + k), where.constData());
                    QVERIFY2(!covered[size_t(run.start + k)], where.constData());
                    covered[size_t(run.start + k)] = true;
                }
            }
            for (qsizetype i = 0; i < ours.size(); ++i)
                QVERIFY2(covered[size_t(i)] == inTheirs.contains(&ours.at(i)), where.constData());
        }
    }

    // Many changes at once (a sign-out forgets what the session showed): the list is what the changes
    // make of it, the list copied before is as it was, long unchanged runs keep their storage and short
    // ones between changes join the changed profiles, so the list does not break into short pieces.
    void editSharesLongUnchangedRuns_data()
    {
        QTest::addColumn<QList<qsizetype>>("changed");
        QTest::addColumn<QList<qsizetype>>("removed");
        QTest::addColumn<qsizetype>("shared");
        QTest::addColumn<qsizetype>("mostPieces");

        // The list: pieces of 1000, 1000, 1 and 1000 profiles.
        QTest::newRow("none") << QList<qsizetype>{} << QList<qsizetype>{} << qsizetype(3001) << qsizetype(4);
        QTest::newRow("one changed, one gone, far apart")
            << QList<qsizetype>{500} << QList<qsizetype>{1500} << qsizetype(2999) << qsizetype(7);
        QTest::newRow("changed beside a piece's end")
            << QList<qsizetype>{998} << QList<qsizetype>{} << qsizetype(2999) << qsizetype(5);
        QTest::newRow("the piece of one gone")
            << QList<qsizetype>{} << QList<qsizetype>{2000} << qsizetype(3000) << qsizetype(3);
        QList<qsizetype> everyTenth;
        for (qsizetype i = 0; i < 3001; i += 10)
            everyTenth.append(i);
        QTest::newRow("every tenth changed")
            << everyTenth << QList<qsizetype>{} << qsizetype(0) << qsizetype(1);
        QTest::newRow("every tenth gone") << QList<qsizetype>{} << everyTenth << qsizetype(0) << qsizetype(1);
        QList<qsizetype> all;
        for (qsizetype i = 0; i < 3001; ++i)
            all.append(i);
        QTest::newRow("all gone") << QList<qsizetype>{} << all << qsizetype(0) << qsizetype(0);
    }
    void editSharesLongUnchangedRuns()
    {
        QFETCH(QList<qsizetype>, changed);
        QFETCH(QList<qsizetype>, removed);
        QFETCH(qsizetype, shared);
        QFETCH(qsizetype, mostPieces);
        ProfileList list = members(1, 1000);
        list.append(ProfileList(members(5000, 1000)));
        list.append(member(6000, QStringLiteral("Alone")));
        list.append(ProfileList(members(7000, 1000)));
        const ProfileList before = list;
        const QList<TradeloomProfile> expectedBefore = list.toList();

        std::vector<ProfileList::Edit> edits;
        QList<TradeloomProfile> expected;
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (removed.contains(i)) {
                edits.push_back({i, std::nullopt});
            } else if (changed.contains(i)) {
                TradeloomProfile profile = before.at(i);
                profile.headline = QStringLiteral("Changed");
                edits.push_back({i, profile});
                expected.append(profile);
            } else {
                expected.append(before.at(i));
            }
        }
        list.edit(edits);

        QCOMPARE(list.toList(), expected);
        QCOMPARE(before.toList(), expectedBefore);
        QVERIFY(list.spanCount() <= mostPieces);
        QSet<const TradeloomProfile *> inBefore;
        for (const TradeloomProfile &profile : before)
            inBefore.insert(&profile);
        qsizetype inPlace = 0;
        for (const TradeloomProfile &profile : list)
            inPlace += inBefore.contains(&profile) ? 1 : 0;
        QCOMPARE(inPlace, shared);
        if (edits.empty())
            QVERIFY(list.isSameList(before));
    }

    // A decoded list put together against the list shown: always equal to what was decoded; long runs that
    // came back unchanged lie in the shown list's blocks, short ones and changed profiles do not; a block
    // the new list would use less than half of is left to the old list alone.
    void builderSharesLongUnchangedRuns_data()
    {
        QTest::addColumn<QList<TradeloomProfile>>("decoded");
        QTest::addColumn<qsizetype>("shared");

        const QList<TradeloomProfile> shown = members(1, 2000);
        QTest::newRow("the same") << shown << qsizetype(2000);
        QList<TradeloomProfile> changed = shown;
        changed[700].headline = QStringLiteral("New");
        changed.insert(1200, member(5000, QStringLiteral("Newcomer")));
        changed.removeAt(1700);
        QTest::newRow("one changed, one added, one gone") << changed << qsizetype(1998);
        QList<TradeloomProfile> shortRuns = shown;
        for (qsizetype i = 0; i < shortRuns.size(); i += 100)
            shortRuns[i].headline = QStringLiteral("Changed");
        QTest::newRow("runs too short to share") << shortRuns << qsizetype(0);
        QList<TradeloomProfile> reordered = shown.mid(1000) + shown.mid(0, 1000);
        QTest::newRow("halves swapped") << reordered << qsizetype(2000);
        QTest::newRow("a third of it comes again") << shown.mid(0, 600) + members(9000, 100) << qsizetype(0);
        QTest::newRow("none the same") << members(20'000, 1500) << qsizetype(0);
        QTest::newRow("empty") << QList<TradeloomProfile>{} << qsizetype(0);
    }
    void builderSharesLongUnchangedRuns()
    {
        QFETCH(QList<TradeloomProfile>, decoded);
        QFETCH(qsizetype, shared);
        const ProfileList shown = members(1, 2000);
        const QList<TradeloomProfile> &block = shown.spanBlock(0);

        ProfileListBuilder builder(shown);
        // In batches of the decoders' sizes, each a list of its own.
        QRandomGenerator random(9);
        for (qsizetype at = 0; at < decoded.size();) {
            const qsizetype length = std::min<qsizetype>(1 + random.bounded(300), decoded.size() - at);
            builder.append(decoded.mid(at, length));
            at += length;
        }
        const ProfileList built = builder.take();
        QCOMPARE(built.toList(), decoded);
        qsizetype inShown = 0;
        for (const TradeloomProfile &profile : built)
            inShown += liesIn(&profile, block) ? 1 : 0;
        QCOMPARE(inShown, shared);
        QCOMPARE(builder.sharedCount(), shared);
        for (qsizetype piece = 0; piece < built.spanCount(); ++piece)
            QVERIFY(shared > 0 || built.spanBlock(piece).constData() != block.constData());
        QCOMPARE(shown.toList(), members(1, 2000));
    }

    // With a sink the stream hands over the profiles in list order, batch by batch, and keeps none; the
    // entries it could not read are still counted.
    void sinkTakesTheProfilesInOrder()
    {
        QByteArray json = "[";
        QList<qint64> expected;
        for (int id = 1; id <= 6000; ++id) {
            const QByteArray role = id % 1000 == 0 ? "Admin" : "user";
            json += (id > 1 ? "," : "") + jsonText("{'id': ") + QByteArray::number(id) +
                    jsonText(", 'display_name': 'M', 'bio': '") + QByteArray(200, 'b') +
                    jsonText("', 'role': '") + role + "\"}";
            if (role == "user")
                expected.append(id);
        }
        json += ']';
        QVERIFY(json.size() > 4 * ProfileListStream::kBatchBytes);
        ProfileListStream stream;
        ProfileListBuilder builder;
        QList<qint64> batches;
        stream.setProfileSink([&](QList<TradeloomProfile> &&profiles) {
            batches.append(profiles.size());
            builder.append(std::move(profiles));
        });
        for (qsizetype at = 0; at < json.size(); at += 4096)
            stream.append(QByteArrayView(json).sliced(at, std::min<qsizetype>(4096, json.size() - at)));
        const ProfileListDecoding list = stream.finish().result();
        QVERIFY(list.profiles.isEmpty());
        QCOMPARE(list.skipped, 6);
        QVERIFY(batches.size() > 1);
        QCOMPARE(idsOf(builder.take()), expected);
    }

    // Profiles decoded for a sink slower than the decoders (a builder that compares each with the list
    // shown) count in the backlog until it takes them: the reading is held back instead of decoded batches
    // piling up beside the list they equal.
    void slowSinkHoldsTheReadingBack()
    {
        constexpr qsizetype kBound = 512 * 1024;
        QByteArray json = "[";
        for (int id = 1; id <= 6000; ++id)
            json += (id > 1 ? "," : "") + jsonText("{'id': ") + QByteArray::number(id) +
                    jsonText(", 'display_name': 'M', 'bio': '") + QByteArray(400, 'b') + "\"}";
        json += ']';
        QVERIFY(json.size() > 4 * kBound);
        // One thread for the sink, one that cuts the entries out and decodes them all.
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        ProfileListStream stream(&pool, kBound);
        QSemaphore entered;
        QSemaphore open;
        std::atomic<qsizetype> taken{0};
        stream.setProfileSink([&](QList<TradeloomProfile> &&profiles) {
            entered.release();
            open.acquire();
            taken += profiles.size();
        });
        QSemaphore caughtUp;
        stream.setCaughtUpCallback([&caughtUp] { caughtUp.release(); });
        // However the test ends, the sink is let go of before the pool waits for its jobs.
        auto letGo = qScopeGuard([&open] { open.release(1 << 20); });
        // Every byte is given at once, as a reader that did not stop would; the sink takes nothing yet.
        stream.append(json);
        QVERIFY(stream.isBehind());
        QVERIFY(entered.tryAcquire(1, testsupport::kEventNetMs));
        // Once every batch is decoded, only the job waiting in the sink is left.
        QTRY_COMPARE_WITH_TIMEOUT(pool.activeThreadCount(), 1, testsupport::kEventNetMs);
        QVERIFY(stream.isBehind());
        QCOMPARE(caughtUp.available(), 0);

        letGo.dismiss();
        open.release(1 << 20);
        QVERIFY(caughtUp.tryAcquire(1, testsupport::kEventNetMs));
        const ProfileListDecoding list = stream.finish().result();
        QCOMPARE(taken.load(), 6000);
        QCOMPARE(list.skipped, 0);
    }

    // An attempt cut off in the middle of a long list lets go of what it decoded on a worker thread, not
    // on the thread that gives it up.
    void cutOffAttemptIsLetGoOffThisThread_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("a new attempt starts") << true;
        QTest::newRow("the stream goes away") << false;
    }
    void cutOffAttemptIsLetGoOffThisThread()
    {
        QFETCH(bool, restart);
        // Holds what the attempt decoded, and notes the thread that lets go of it.
        struct Decoded
        {
            QMutex mutex;
            QList<TradeloomProfile> profiles;
            std::atomic<QThread *> releasedOn{nullptr};
            QSemaphore released;
        };
        struct Holder
        {
            std::shared_ptr<Decoded> decoded;
            ~Holder()
            {
                decoded->releasedOn = QThread::currentThread();
                decoded->released.release();
            }
        };
        const auto decoded = std::make_shared<Decoded>();
        QSemaphore received;
        QThreadPool pool;
        auto stream = std::make_unique<ProfileListStream>(&pool);
        auto holder = std::shared_ptr<Holder>(new Holder{decoded});
        stream->setProfileSink([holder, &received](QList<TradeloomProfile> &&profiles) {
            QMutexLocker lock(&holder->decoded->mutex);
            holder->decoded->profiles += profiles;
            received.release();
        });
        holder.reset();

        QByteArray json = "[";
        for (int id = 1; id <= 3000; ++id)
            json += (id > 1 ? "," : "") + jsonText("{'id': ") + QByteArray::number(id) +
                    jsonText(", 'display_name': 'M', 'bio': '") + QByteArray(400, 'b') + "\"}";
        // Cut off: the list never ends. Once its jobs are done, the stream alone holds what they decoded.
        stream->append(json);
        QVERIFY(received.tryAcquire(1, testsupport::kEventNetMs));
        QVERIFY(pool.waitForDone(testsupport::kEventNetMs));
        if (restart)
            stream->restart();
        else
            stream.reset();
        QVERIFY(decoded->released.tryAcquire(1, testsupport::kEventNetMs));
        QVERIFY(decoded->releasedOn.load() != nullptr);
        QVERIFY(decoded->releasedOn.load() != QThread::currentThread());
        if (restart) {
            stream->append(jsonText("[{'id': 7, 'display_name': 'A'}]"));
            QCOMPARE(idsOf(stream->finish().result().profiles), QList<qint64>{7});
        }
    }
};

QTEST_GUILESS_MAIN(TestProfileList)
#include "tst_profilelist.moc"
