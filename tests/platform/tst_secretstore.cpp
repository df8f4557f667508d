/*
 * Exercises two implementations of the same asynchronous secret-store interface, driving each
 * coroutine to completion with QCoro::waitFor. MemorySecretStore is checked for a full write, read
 * and delete cycle, and for refusing reads and writes when marked unavailable. KeychainSecretStore
 * talks to whatever system secret service exists. Its test accepts either outcome, but requires
 * the reads to agree with whether the write succeeded.
 */
#include <QTest>
#include <QUuid>

#include <QCoroTask>

#include "platform/KeychainSecretStore.h"
#include "platform/MemorySecretStore.h"

class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A key starts as NotFound, reads back exactly after a write, and is gone again after a
    // successful delete.
    void memoryStoreRoundTrip()
    {
        MemorySecretStore store;
        QCOMPARE(QCoro::waitFor(store.readSecret(QStringLiteral("token"))).status,
                 SecretReadResult::Status::NotFound);
        QVERIFY(QCoro::waitFor(store.writeSecret(QStringLiteral("token"), QStringLiteral("s3cret"))));
        const SecretReadResult read = QCoro::waitFor(store.readSecret(QStringLiteral("token")));
        QCOMPARE(read, (SecretReadResult{SecretReadResult::Status::Found, QStringLiteral("s3cret")}));
        QVERIFY(QCoro::waitFor(store.deleteSecret(QStringLiteral("token"))));
        QVERIFY(!QCoro::waitFor(store.readSecret(QStringLiteral("token"))).found());
    }

    void unavailableMemoryStoreKeepsNothing()
    {
        MemorySecretStore store;
        // The entry is seeded before the store is made unavailable. The rejected write must then
        // leave the old value in the map untouched.
        store.setEntry(QStringLiteral("token"), QStringLiteral("old"));
        store.setAvailable(false);
        QCOMPARE(QCoro::waitFor(store.readSecret(QStringLiteral("token"))).status,
                 SecretReadResult::Status::Unavailable);
        QVERIFY(!QCoro::waitFor(store.writeSecret(QStringLiteral("token"), QStringLiteral("new"))));
        QCOMPARE(store.entries().value(QStringLiteral("token")), QStringLiteral("old"));
    }

    // The system store behaves consistently whatever the desktop offers: with a secret service a secret
    // round-trips, without one every read reports the store unavailable (never a stored plaintext copy).
    void keychainStoreIsConsistent()
    {
        // A fresh UUID in the service name keeps this run's entry apart from any left by earlier
        // or parallel runs.
        const QString service =
            QStringLiteral("knackmap-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        KeychainSecretStore store(service);
        const QString key = QStringLiteral("tradeloom.sessionToken");
        const bool written = QCoro::waitFor(store.writeSecret(key, QStringLiteral("t0ken")));
        const SecretReadResult read = QCoro::waitFor(store.readSecret(key));
        // Whether the write succeeds depends on the machine. A successful write must round-trip
        // and delete cleanly; a failed one must make the read report Unavailable with an empty
        // value.
        if (written) {
            QCOMPARE(read, (SecretReadResult{SecretReadResult::Status::Found, QStringLiteral("t0ken")}));
            QVERIFY(QCoro::waitFor(store.deleteSecret(key)));
            QCOMPARE(QCoro::waitFor(store.readSecret(key)).status, SecretReadResult::Status::NotFound);
        } else {
            QCOMPARE(read.status, SecretReadResult::Status::Unavailable);
            QVERIFY(read.value.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
