/*
 * Checks the proof-of-work search against a plain reference. meets hashes the challenge, a colon
 * and the decimal nonce with Qt's SHA-256 and tests the leading bits one at a time, and
 * referenceNonce counts up from zero to the first nonce that passes. The tests compare
 * proofofwork::search and the API client's solveProofOfWork with that reference for several thread
 * counts. They also check that a stop token ends a running search or prevents one, and that
 * difficulties at or below zero give nonce 0 while those above the ceiling or above 256 fail with
 * ProofOfWorkError before any search starts.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

#include <QCryptographicHash>
#include <QTest>
#include <QTimer>

#include "api/ProofOfWork.h"
#include "api/TradeloomAPIClient.h"
#include "platform/Concurrency.h"
#include "support/EventNet.h"
#include "support/TaskOutcome.h"

using namespace std::chrono_literals;
using testsupport::waitForOutcome;

namespace {

// Processor time this process has used so far, all its threads together.
std::chrono::nanoseconds processorTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Whole seconds and the nanosecond remainder are summed into one duration, so 2 s and
    // 500000000 ns give 2.5 s.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// An independent reference: Qt's SHA-256 over the whole text, bits read one at a time.
bool meets(const QString &challenge, quint64 nonce, int difficulty)
{
    // The hashed text is the UTF-8 challenge, a colon, then the nonce in decimal: challenge "abc"
    // with nonce 42 hashes "abc:42".
    const QByteArray text = challenge.toUtf8() + ':' + QByteArray::number(nonce);
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    for (int bit = 0; bit < difficulty; ++bit) {
        // Bit 0 is the most significant bit of byte 0, so bit 9 is byte 1 shifted right by 6; any
        // set bit before the difficulty fails the check.
        if ((static_cast<unsigned char>(digest.at(bit / 8)) >> (7 - bit % 8)) & 1)
            return false;
    }
    // A difficulty of zero or less tests no bits and so always passes.
    return true;
}

quint64 referenceNonce(const QString &challenge, int difficulty)
{
    // Counting up from zero makes the result the smallest qualifying nonce, which search must
    // return whatever its thread count; the loop has no bound, so it only suits small
    // difficulties.
    quint64 nonce = 0;
    while (!meets(challenge, nonce, difficulty))
        ++nonce;
    return nonce;
}

} // namespace

// Qt Test cases for the proof-of-work search, each _data slot giving rows that the slot of the
// same name runs once per row.
class TestProofOfWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void leadingZeroBits_data()
    {
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<int>("bits");

        // Pads each digest to 32 bytes with 0xff, so only the leading bytes given decide the
        // count.
        const auto digest = [](QByteArray start) {
            start.resize(32, '\xff');
            return start;
        };
        // Two zero bytes give 16 bits, and 0x1F begins with three zero bits: 19 in all.
        QTest::newRow("00 00 1F") << digest(QByteArray("\x00\x00\x1f", 3)) << 19;
        QTest::newRow("80") << digest("\x80") << 0;
        QTest::newRow("7F") << digest("\x7f") << 1;
        QTest::newRow("01") << digest("\x01") << 7;
        QTest::newRow("00 FF") << digest(QByteArray("\x00\xff", 2)) << 8;
        // 31 zero bytes give 248 bits and 0x01 adds seven more: 255.
        QTest::newRow("31 zero bytes then 01") << (QByteArray(31, '\0') + '\x01') << 255;
        // An all-zero digest counts all 256 bits, the top of the range.
        QTest::newRow("all zero") << QByteArray(32, '\0') << 256;
    }

    void leadingZeroBits()
    {
        QFETCH(QByteArray, digest);
        QFETCH(int, bits);
        QCOMPARE(TradeloomAPIClient::leadingZeroBits(digest), bits);
    }

    // The smallest qualifying nonce whatever the thread count, across block and digit-count boundaries.
    void smallestNonce_data()
    {
        QTest::addColumn<QString>("challenge");
        QTest::addColumn<int>("difficulty");

        QTest::newRow("difficulty 1") << QStringLiteral("abc") << 1;
        QTest::newRow("difficulty 8") << QStringLiteral("7f3a-challenge") << 8;
        QTest::newRow("empty challenge") << QString() << 10;
        QTest::newRow("non-ASCII challenge") << QStringLiteral("Grüße ✓ 東京") << 12;
        QTest::newRow("parallel, difficulty 16") << QStringLiteral("knackmap") << 16;
        QTest::newRow("parallel, difficulty 18") << QStringLiteral("Z2l2ZS1tZS1hLW5vbmNl") << 18;
    }

    void smallestNonce()
    {
        QFETCH(QString, challenge);
        QFETCH(int, difficulty);

        // The expected nonce is found once and every thread count must match it, so a parallel
        // search may not return a larger nonce that another thread happened to find first.
        const quint64 expected = referenceNonce(challenge, difficulty);
        for (const int threads : {1, 3, 8})
            QCOMPARE(proofofwork::search(challenge, difficulty, threads), expected);
    }

    void solvedAwayFromTheCaller()
    {
        const QString challenge = QStringLiteral("registration");
        // The finished task carries an optional nonce, set here because no stop is asked for.
        const auto outcome = waitForOutcome(TradeloomAPIClient().solveProofOfWork(challenge, 14));
        QVERIFY(outcome.succeeded());
        QCOMPARE(*outcome.value, std::optional<quint64>(referenceNonce(challenge, 14)));
    }

    // A stop asked for from another thread ends a search that would run for days, on one thread or many.
    void stopEndsTheSearch_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("every core") << proofofwork::defaultThreadCount();
    }

    void stopEndsTheSearch()
    {
        QFETCH(int, threads);
        const Concurrency::StopSource stop;
        // Doubly optional: the outer one shows the searcher stored a result at all, the inner one
        // is empty when the search was stopped.
        std::optional<std::optional<quint64>> result;
        const std::chrono::nanoseconds before = processorTime();
        std::thread searcher(
            [&] { result = proofofwork::search(QStringLiteral("far"), 64, threads, stop.token()); });
        // Stopped once the search has been at work (nothing else here keeps a processor busy), not before.
        QTRY_VERIFY_WITH_TIMEOUT(processorTime() - before >= 20ms, testsupport::kEventNetMs);
        stop.requestStop();
        // Joined before result is read, since the searcher thread writes it.
        searcher.join();
        QVERIFY(result);
        QCOMPARE(*result, std::optional<quint64>());
    }

    // A stop asked for before the search gives nothing; a token never stopped changes nothing.
    void stopBeforeStart()
    {
        const Concurrency::StopSource stopped;
        stopped.requestStop();
        QCOMPARE(proofofwork::search(QStringLiteral("x"), 16, 4, stopped.token()), std::optional<quint64>());
        const Concurrency::StopSource running;
        QCOMPARE(proofofwork::search(QStringLiteral("x"), 16, 4, running.token()),
                 std::optional<quint64>(referenceNonce(QStringLiteral("x"), 16)));
    }

    // The client's search gives nothing once its stop is asked for, and its worker threads are free again.
    void clientSearchStops()
    {
        TradeloomAPIClient client;
        // Raised to 64 so the client accepts this difficulty instead of refusing it at once.
        client.setMaximumDifficulty(64);
        const Concurrency::StopSource stop;
        auto solving = client.solveProofOfWork(QStringLiteral("far"), 64, stop.token());
        QTimer::singleShot(20, [stop] { stop.requestStop(); });
        const auto outcome = waitForOutcome(std::move(solving));
        QVERIFY(outcome.succeeded());
        QCOMPARE(*outcome.value, std::optional<quint64>());
        // The shared background pool must drain, showing the client's hashing jobs ended along
        // with the task.
        QVERIFY(Concurrency::backgroundPool().waitForDone(testsupport::kEventNetMs));
    }

    // Above the practical ceiling the member learns at once that the check cannot be solved.
    void impracticalDifficultyFailsAtOnce_data()
    {
        QTest::addColumn<int>("ceiling");
        QTest::addColumn<qint64>("difficulty");
        QTest::addColumn<bool>("refused");
        const int practical = proofofwork::kPracticalDifficulty;
        QTest::newRow("at the ceiling") << practical << qint64(practical) << false;
        QTest::newRow("one above") << practical << qint64(practical + 1) << true;
        QTest::newRow("44 bits") << practical << qint64(44) << true;
        // Even a ceiling of 1000 allows no more than 256 bits, the length of a SHA-256 digest.
        QTest::newRow("raised ceiling, still at most 256") << 1000 << qint64(257) << true;
    }

    void impracticalDifficultyFailsAtOnce()
    {
        QFETCH(int, ceiling);
        QFETCH(qint64, difficulty);
        QFETCH(bool, refused);
        TradeloomAPIClient client;
        QCOMPARE(client.maximumDifficulty(), proofofwork::kPracticalDifficulty);
        client.setMaximumDifficulty(ceiling);
        const Concurrency::StopSource stop;
        stop.requestStop(); // an accepted search ends at once
        auto task = client.solveProofOfWork(QStringLiteral("x"), difficulty, stop.token());
        // A search that is accepted may end before it is awaited; a refusal never waits for one.
        if (refused)
            QVERIFY(task.isReady());
        const auto outcome = waitForOutcome(std::move(task));
        // In these rows only a refusal carries ProofOfWorkError; an accepted search, stopped in
        // advance, succeeds with an empty nonce.
        QCOMPARE(bool(outcome.errorAs<proofofwork::ProofOfWorkError>()), refused);
        if (!refused)
            QCOMPARE(*outcome.value, std::optional<quint64>());
    }

    void trivialDifficultyIsZero_data()
    {
        QTest::addColumn<qint64>("difficulty");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-5);
        // A value outside int's range must still count as trivial, whatever conversion the client
        // applies.
        QTest::newRow("far below int") << std::numeric_limits<qint64>::min();
    }

    void trivialDifficultyIsZero()
    {
        QFETCH(qint64, difficulty);
        const auto outcome =
            waitForOutcome(TradeloomAPIClient().solveProofOfWork(QStringLiteral("x"), difficulty));
        // With no bits required, 0 is the smallest qualifying nonce, as meets also shows.
        QCOMPARE(outcome.value, std::optional<std::optional<quint64>>(0));
    }

    void impossibleDifficultyFailsAtOnce_data()
    {
        QTest::addColumn<qint64>("difficulty");
        QTest::newRow("257") << qint64(257);
        QTest::newRow("huge") << std::numeric_limits<qint64>::max();
    }

    void impossibleDifficultyFailsAtOnce()
    {
        QFETCH(qint64, difficulty);
        TradeloomAPIClient client;
        // The ceiling is lifted to int's maximum so only the 256-bit limit can cause the refusal.
        client.setMaximumDifficulty(std::numeric_limits<int>::max());
        auto task = client.solveProofOfWork(QStringLiteral("x"), difficulty);
        // Ready before it is awaited: the refusal comes from checks made before any search starts.
        QVERIFY(task.isReady());
        const auto outcome = waitForOutcome(std::move(task));
        const auto error = outcome.errorAs<proofofwork::ProofOfWorkError>();
        QVERIFY(error);
        QVERIFY(!error->description().isEmpty());
        // search itself throws for the same input; the difficulty is clamped to 1000 to fit in an
        // int, which still exceeds 256 for both rows.
        QVERIFY_THROWS_EXCEPTION(
            proofofwork::ProofOfWorkError,
            proofofwork::search(QStringLiteral("x"), int(std::min<qint64>(difficulty, 1000)), 2));
    }
};

QTEST_GUILESS_MAIN(TestProofOfWork)
#include "tst_proofofwork.moc"
