/*
 * Exercises the sample service's authentication endpoints directly over HTTP through
 * ServiceTestClient, without the application's client. It covers sign-in, how seed passwords are
 * stored, registration with a proof-of-work challenge, validation of registration fields, session
 * expiry and sign-out, password change and account deletion. Each test function starts a fresh
 * service in init. Several tests use the control channel to move the service clock or raise the
 * difficulty, so time- and configuration-dependent rules can be checked in one run. Nonces are
 * computed locally with ProofOfWork::solve and ProofOfWork::meets, so tests can build both passing
 * and deliberately failing answers.
 */
#include <QFile>
#include <QTest>

#include "ProofOfWork.h"
#include "ServiceTestClient.h"

using namespace knackmap::sample;
using namespace knackmap::sample::testing;

namespace {

// Builds the register body. The defaults are a valid password, a valid display name and accepted
// terms, so a data row can break one field at a time.
QJsonObject registration(const QString &challenge, const QString &nonce, const QString &email,
                         const QString &password = QStringLiteral("correct horse battery"),
                         const QString &displayName = QStringLiteral("Nadia Ferreira"), bool terms = true)
{
    return {{"challenge", challenge},
            {"display_name", displayName},
            {"email", email},
            {"nonce", nonce},
            {"password", password},
            {"terms_accepted", terms},
            {"terms_version", "2026-07-10"}};
}

// The smallest nonce that does not reach the difficulty.
quint64 failingNonce(const QString &challenge, int difficulty)
{
    // Counts up from 0 and returns the first nonce that ProofOfWork::meets rejects.
    quint64 nonce = 0;
    while (ProofOfWork::meets(challenge, nonce, difficulty))
        ++nonce;
    return nonce;
}

} // namespace

// Sign-in, registration with its proof of work, sessions, password change and account deletion.
class TestSampleServiceAuth : public QObject
{
    Q_OBJECT

    RunningService m_running;
    // The client is owned by m_running; the pointer stays valid until init replaces the service.
    ServiceTestClient *client() { return m_running.client.get(); }

private Q_SLOTS:
    void init()
    {
        // A fresh service per test function, so accounts registered or passwords changed in one
        // test do not affect the next.
        m_running = RunningService::start();
        QVERIFY(m_running);
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("role");
        QTest::newRow("admin") << "admin@knackmap.test"
                               << "admin-demo-password" << 200 << "admin";
        QTest::newRow("moderator") << "moderator@knackmap.test"
                                   << "moderator-demo-password" << 200 << "moderator";
        QTest::newRow("member") << "member@knackmap.test"
                                << "member-demo-password" << 200 << "user";
        // Emails are trimmed and compared without regard to case, so the padded, capitalised
        // address signs in as the member.
        QTest::newRow("e-mail in capitals with blanks") << "  Member@KnackMap.test "
                                                        << "member-demo-password" << 200 << "user";
        // Passwords are compared exactly: one changed letter or a different case gives 401, the
        // same status as an unknown account.
        QTest::newRow("wrong password") << "member@knackmap.test"
                                        << "member-demo-passwort" << 401 << "";
        QTest::newRow("password in other case") << "member@knackmap.test"
                                                << "MEMBER-DEMO-PASSWORD" << 401 << "";
        QTest::newRow("unknown account") << "nobody@knackmap.test"
                                         << "member-demo-password" << 401 << "";
    }

    void signIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, role);
        // The login body carries terms acceptance and version alongside the credentials.
        const HttpResult result =
            client()->post(QStringLiteral("auth/login"), {{"email", email},
                                                          {"password", password},
                                                          {"terms_accepted", true},
                                                          {"terms_version", "2026-07-10"}});
        QCOMPARE(result.status, status);
        // Every refusal must still carry an error message; nothing else in the body is checked.
        if (status != 200) {
            QVERIFY(!result.errorMessage().isEmpty());
            return;
        }
        const QJsonObject session = result.object().value(u"session").toObject();
        QCOMPARE(session.value(u"role").toString(), role);
        QCOMPARE(session.value(u"token_type").toString(), QStringLiteral("Bearer"));
        // Sessions last 30 days; sessionsEndByExpiryAndSignOut checks that boundary.
        QCOMPARE(session.value(u"expires_in_days").toInt(), 30);
        QVERIFY(session.value(u"issued_at").toDouble() > 8e8); // seconds since 2001, some time after 2026
        const QString token = session.value(u"access_token").toString();
        QVERIFY(token.size() >= 32);
        // The token is shown to be usable by a request that needs a session.
        QCOMPARE(client()->get(QStringLiteral("me/profile"), token).status, 200);
    }

    void passwordsAreStoredAsSaltedHashes()
    {
        // Reads the seed file from the Qt resource system.
        QFile seed(QStringLiteral(":/knackmap-sample-service/members.json"));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        const QByteArray text = seed.readAll();
        // The seed uses the pbkdf2-sha256 scheme and contains none of the demo passwords in plain
        // text, including the shared sample password.
        QVERIFY(text.contains("pbkdf2-sha256"));
        for (const char *password :
             {kAdmin.password, kModerator.password, kMember.password, "knackmap-sample-password"})
            QVERIFY2(!text.contains(password), password);

        const QString token = client()->signIn(kMember);
        // The export of a member's own data includes the email but no password or salt field.
        const QByteArray exported = client()->get(QStringLiteral("me/export"), token).body;
        QVERIFY(exported.contains("member@knackmap.test"));
        QVERIFY(!exported.contains("password"));
        QVERIFY(!exported.contains("salt"));
    }

    void proofOfWork_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Each row names a way to answer the challenge; proofOfWork sets that case up and then
        // registers the same way for every row.
        QTest::newRow("solved") << "solved" << 201 << "";
        QTest::newRow("nonce below the difficulty") << "weak" << 422 << "difficulty";
        QTest::newRow("challenge used twice") << "reused" << 400 << "already used";
        QTest::newRow("challenge never issued") << "unknown" << 400 << "unknown";
        QTest::newRow("challenge too old") << "expired" << 400 << "expired";
        // The difficulty is raised to 40 bits after the challenge is issued, yet a nonce solved at
        // 12 bits is still accepted, so the service judges it by the difficulty in force when the
        // challenge was issued.
        QTest::newRow("difficulty raised after the challenge") << "raised" << 201 << "";
        // Rows whose answer is not a keyword are sent verbatim as the nonce. The service accepts
        // only plain decimal digits, with no sign and no leading zero, that fit in 64 bits;
        // 18446744073709551616 is 2^64, one past the largest quint64.
        QTest::newRow("negative nonce") << "-1" << 400 << "decimal";
        QTest::newRow("nonce with leading zero") << "01" << 400 << "decimal";
        QTest::newRow("nonce with a letter") << "12a" << 400 << "decimal";
        QTest::newRow("nonce beyond 64 bits") << "18446744073709551616" << 400 << "decimal";
    }

    void proofOfWork()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(QString, message);

        const HttpResult issued = client()->post(QStringLiteral("auth/challenge"), {});
        QCOMPARE(issued.status, 200);
        QString challenge = issued.object().value(u"challenge").toString();
        const int difficulty = issued.object().value(u"difficulty").toInt();
        QCOMPARE(difficulty, 12);
        QVERIFY(challenge.size() >= 16);

        // The solved nonce is the default; only the weak, unknown and verbatim rows replace it.
        QString nonce = QString::number(ProofOfWork::solve(challenge, difficulty));
        if (answer == u"weak") {
            nonce = QString::number(failingNonce(challenge, difficulty));
        } else if (answer == u"reused") {
            // Spends the challenge on a first registration under another email, so the main
            // registration below reuses it.
            QCOMPARE(client()
                         ->post(QStringLiteral("auth/register"),
                                registration(challenge, nonce, QStringLiteral("first@example.org")))
                         .status,
                     201);
        } else if (answer == u"unknown") {
            // A correctly solved nonce for a challenge the service never issued is still refused.
            challenge = QStringLiteral("made-up-challenge");
            nonce = QString::number(ProofOfWork::solve(challenge, difficulty));
        } else if (answer == u"expired") {
            // Moves the service clock 601 seconds forward, past the challenge's lifetime.
            QCOMPARE(client()->control("POST", QStringLiteral("clock"), {{"advance_seconds", 601}}).status,
                     200);
        } else if (answer == u"raised") {
            QCOMPARE(client()->control("POST", QStringLiteral("difficulty"), {{"bits", 40}}).status, 200);
        } else if (answer != u"solved") {
            nonce = answer;
        }

        const HttpResult result =
            client()->post(QStringLiteral("auth/register"),
                           registration(challenge, nonce, QStringLiteral("nadia@example.org")));
        QCOMPARE(result.status, status);
        // A refused registration must not create the account: signing in with its email and
        // password returns an empty token.
        if (status != 201) {
            QVERIFY2(result.errorMessage().contains(message), qPrintable(result.errorMessage()));
            QVERIFY(client()
                        ->signIn(QStringLiteral("nadia@example.org"), QStringLiteral("correct horse battery"))
                        .isEmpty());
            return;
        }
        const QJsonObject session = result.object().value(u"session").toObject();
        QCOMPARE(session.value(u"role").toString(), QStringLiteral("user"));
        const QJsonObject own =
            client()->get(QStringLiteral("me/profile"), session.value(u"access_token").toString()).object();
        QCOMPARE(own.value(u"display_name").toString(), QStringLiteral("Nadia Ferreira"));
        // The initials come from the display name, and a new member starts hidden from the map.
        QCOMPARE(own.value(u"avatar_initials").toString(), QStringLiteral("NF"));
        QCOMPARE(own.value(u"is_visible_on_map").toBool(), false);
        // Case in the email is ignored at sign-in for newly registered accounts too.
        QVERIFY(!client()
                     ->signIn(QStringLiteral("NADIA@example.org"), QStringLiteral("correct horse battery"))
                     .isEmpty());
    }

    void challengeCarriesConfiguredDifficulty()
    {
        // A separate service with difficulty 3 runs alongside m_running and stops when easy leaves
        // scope.
        SampleServiceOptions options;
        options.difficulty = 3;
        RunningService easy = RunningService::start(options);
        QVERIFY(easy);
        QCOMPARE(
            easy.client->post(QStringLiteral("auth/challenge"), {}).object().value(u"difficulty").toInt(), 3);
        // registerMember fetches and solves a challenge itself; registration succeeds at the lower
        // difficulty.
        QCOMPARE(easy.client
                     ->registerMember(QStringLiteral("easy@example.org"), QStringLiteral("a long password"),
                                      QStringLiteral("Easy Rider"))
                     .status,
                 201);
    }

    void registrationChecks_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("terms");
        QTest::addColumn<int>("status");
        // Passwords need at least 12 characters, so "twelve chars" passes and "eleven char" gives
        // 422. The padded display name is stored trimmed.
        QTest::newRow("accepted, name trimmed") << "new@example.org"
                                                << "twelve chars"
                                                << "  Hanna Berg  " << true << 201;
        QTest::newRow("password of 11 characters") << "new@example.org"
                                                   << "eleven char"
                                                   << "Hanna Berg" << true << 422;
        // Once trimmed to four letters, the display name is too short.
        QTest::newRow("display name of 4 letters") << "new@example.org"
                                                   << "twelve chars"
                                                   << " Hann " << true << 422;
        QTest::newRow("e-mail without domain") << "new@example"
                                               << "twelve chars"
                                               << "Hanna Berg" << true << 422;
        // The email differs only in case from a seeded account and gives 409, a conflict rather
        // than a validation error.
        QTest::newRow("e-mail already taken, other case") << "MEMBER@knackmap.test"
                                                          << "twelve chars"
                                                          << "Hanna Berg" << true << 409;
        QTest::newRow("terms not accepted") << "new@example.org"
                                            << "twelve chars"
                                            << "Hanna Berg" << false << 422;
    }

    void registrationChecks()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, displayName);
        QFETCH(bool, terms);
        QFETCH(int, status);
        const QJsonObject issued = client()->post(QStringLiteral("auth/challenge"), {}).object();
        const QString challenge = issued.value(u"challenge").toString();
        // Each row solves its own challenge, so only the row's fields decide the outcome.
        const QString nonce =
            QString::number(ProofOfWork::solve(challenge, issued.value(u"difficulty").toInt()));
        const HttpResult result =
            client()->post(QStringLiteral("auth/register"),
                           registration(challenge, nonce, email, password, displayName, terms));
        QCOMPARE(result.status, status);
        if (status == 201) {
            const QString token =
                result.object().value(u"session").toObject().value(u"access_token").toString();
            // The stored display name is the trimmed one.
            QCOMPARE(
                client()->get(QStringLiteral("me/profile"), token).object().value(u"display_name").toString(),
                QStringLiteral("Hanna Berg"));
        } else {
            QVERIFY(!result.errorMessage().isEmpty());
        }
    }

    void sessionsEndByExpiryAndSignOut()
    {
        // Two sessions of the same member: ending one must not end the other.
        const QString kept = client()->signIn(kMember);
        const QString signedOut = client()->signIn(kMember);
        QCOMPARE(
            client()->post(QStringLiteral("auth/logout"), {}, signedOut).object().value(u"status").toString(),
            QStringLiteral("signed_out"));
        QCOMPARE(client()->get(QStringLiteral("me/profile"), signedOut).status, 401);
        QCOMPARE(client()->get(QStringLiteral("me/profile"), kept).status, 200);

        // A token that is no longer valid is refused everywhere, also where a session is optional.
        QCOMPARE(client()->control("POST", QStringLiteral("clock"), {{"advance_seconds", 29 * 86400}}).status,
                 200);
        QCOMPARE(client()->get(QStringLiteral("me/profile"), kept).status, 200);
        QCOMPARE(client()->control("POST", QStringLiteral("clock"), {{"advance_seconds", 2 * 86400}}).status,
                 200);
        // profiles/map works without a session, yet an expired token sent to it is still refused
        // with 401.
        const HttpResult expired = client()->get(QStringLiteral("profiles/map"), kept);
        QCOMPARE(expired.status, 401);
        QVERIFY(!expired.errorMessage().isEmpty());
        QCOMPARE(client()->get(QStringLiteral("profiles/map")).status, 200);
        // Expiry ends only the session; the account can sign in again.
        QVERIFY(!client()->signIn(kMember).isEmpty());
    }

    void passwordChange_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("status");
        QTest::newRow("changed") << "member-demo-password"
                                 << "a brand new passphrase" << 200;
        // 403, not 401: a wrong password must not look like an ended session.
        QTest::newRow("wrong current password") << "not-my-password"
                                                << "a brand new passphrase" << 403;
        // "short pass" has 10 characters, under the 12 that registration also requires.
        QTest::newRow("new password too short") << "member-demo-password"
                                                << "short pass" << 422;
        // Reusing the current password is refused as well.
        QTest::newRow("new password unchanged") << "member-demo-password"
                                                << "member-demo-password" << 422;
    }

    void passwordChange()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(int, status);
        // The session that changes the password keeps working; the other session ends only when
        // the change succeeds.
        const QString token = client()->signIn(kMember);
        const QString otherDevice = client()->signIn(kMember);
        const HttpResult result = client()->post(
            QStringLiteral("me/password"), {{"current_password", current}, {"new_password", next}}, token);
        QCOMPARE(result.status, status);
        const bool changed = status == 200;
        // Skipped when the new password equals the old one, since signing in with it would then
        // say nothing about the change.
        if (next != QLatin1StringView(kMember.password))
            QCOMPARE(client()->signIn(QString::fromLatin1(kMember.email), next).isEmpty(), !changed);
        // The old password stops working only after a successful change.
        QCOMPARE(client()->signIn(kMember).isEmpty(), changed);
        QCOMPARE(client()->get(QStringLiteral("me/profile"), token).status, 200);
        QCOMPARE(client()->get(QStringLiteral("me/profile"), otherDevice).status, changed ? 401 : 200);
    }

    void accountDeletion()
    {
        const QString token = client()->signIn(kMember);
        // kFriend starts as a friend of kMember in the seed, which the next check confirms.
        const QString friendToken = client()->signIn(kFriend);
        QCOMPARE(client()->profileInList(kMember.id, friendToken).value(u"friendship_status").toString(),
                 QStringLiteral("friends"));

        // Deletion needs the current password; a wrong one gives 403 and the session survives.
        QCOMPARE(client()->post(QStringLiteral("me/delete"), {{"password", "wrong password"}}, token).status,
                 403);
        QCOMPARE(client()->get(QStringLiteral("me/profile"), token).status, 200);

        const HttpResult deleted = client()->post(
            QStringLiteral("me/delete"), {{"password", QString::fromLatin1(kMember.password)}}, token);
        QCOMPARE(deleted.status, 200);
        QCOMPARE(deleted.object().value(u"status").toString(), QStringLiteral("deleted"));
        // After deletion the session, the sign-in and the profile in the friend's list are all
        // gone.
        QCOMPARE(client()->get(QStringLiteral("me/profile"), token).status, 401);
        QVERIFY(client()->signIn(kMember).isEmpty());
        QVERIFY(client()->profileInList(kMember.id, friendToken).isEmpty());
        const QJsonObject friendExport = client()->get(QStringLiteral("me/export"), friendToken).object();
        // The friend's export no longer lists the deleted member among its friends.
        for (const QJsonValue &entry : friendExport.value(u"friends").toArray())
            QVERIFY(entry.toObject().value(u"id").toInteger() != kMember.id);
    }
};

// Runs the tests without a GUI application object; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSampleServiceAuth)
#include "tst_sampleservice_auth.moc"
