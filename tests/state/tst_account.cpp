/*
 * Tests the account flows of the application state against a scripted loopback server: sign-in,
 * the registration checks made on this computer, registration with its proof of work, cancelling
 * an attempt, password change, data export and account deletion. Each test scripts the server's
 * replies before the fixture builds the state, drives one state call to completion with
 * QCoro::waitFor, then checks the requests the server recorded, the secret store and the settings
 * file. The helpers in the anonymous namespace build the JSON a session reply carries, login
 * forms, and an independent check of a proof-of-work digest.
 */
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include "StateFixture.h"
#include "api/ProofOfWork.h"
#include "platform/Concurrency.h"
#include "support/EventNet.h"
#include "support/TaskOutcome.h"

namespace {

// The body the login and register endpoints answer with: the session sits under a "session" key,
// issued_at is a plain number, and the role defaults to "user".
QJsonObject sessionJson(const QString &token, const QString &role = QStringLiteral("user"))
{
    return QJsonObject{
        {QStringLiteral("session"), QJsonObject{{QStringLiteral("access_token"), token},
                                                {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                                {QStringLiteral("expires_in_days"), 30},
                                                {QStringLiteral("role"), role},
                                                {QStringLiteral("issued_at"), 7.9e8}}}};
}

// Fills only the four form fields the tests vary; every other field of the draft keeps its
// default.
LoginDraft draft(const QString &name, const QString &email, const QString &password, const QString &confirm)
{
    LoginDraft d;
    d.displayName = name;
    d.email = email;
    d.password = password;
    d.confirmPassword = confirm;
    return d;
}

// A registration form that passes every check made on this computer.
LoginDraft validRegistration()
{
    // The password is exactly twelve characters counting the blank, the shortest length the checks
    // accept (the "eleven characters" row fails); "Annabel" has seven, above the five a display
    // name needs.
    const QString password = QStringLiteral("twelve chars");
    return draft(QStringLiteral("Annabel"), QStringLiteral("anna@example.com"), password, password);
}

// Counts zero bits from the most significant bit of the first byte: each whole zero byte adds 8,
// the first non-zero byte adds its own leading zeros and ends the count. For 0x00 0x1F … the
// result is 8 + 3 = 11; an empty digest gives 0.
int leadingZeroBits(const QByteArray &digest)
{
    int bits = 0;
    for (char c : digest) {
        const auto byte = quint8(c);
        if (byte == 0) {
            bits += 8;
            continue;
        }
        for (int bit = 7; bit >= 0 && !(byte & (1 << bit)); --bit)
            ++bits;
        break;
    }
    return bits;
}

} // namespace

class TestAccount : public QObject
{
    Q_OBJECT

private:
    // The replies a successful sign-in or registration goes on to use: the member's own profile
    // (id 7) and a refresh whose directory lists one other profile.
    static void scriptSignInCompletion(StateFixture &f)
    {
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(7, QStringLiteral("Me")));
        f.scriptRefresh({profileJson(1, QStringLiteral("Ana"))});
    }

    // The fixture's state, with a client that searches proofs of work up to this difficulty.
    static TradeloomAppState &makeWithCeiling(StateFixture &f, int ceiling)
    {
        // The client must be capped before it is moved into the state; after the move
        // services.apiClient no longer holds it.
        TradeloomAppStateServices services = f.services();
        services.apiClient->setMaximumDifficulty(ceiling);
        f.state = std::make_unique<TradeloomAppState>(std::move(services));
        // Waits for the restore as make() does, so a test starts from a settled state.
        QCoro::waitFor(f.state->sessionRestored());
        return *f.state;
    }

private Q_SLOTS:
    void signIn()
    {
        StateFixture f;
        f.reply("POST", QStringLiteral("auth/login"), 200, sessionJson(QStringLiteral("fresh")));
        scriptSignInCompletion(f);
        TradeloomAppState &state = f.make();
        state.setLoginDraft(
            draft({}, QStringLiteral(" Me@Example.com "), QStringLiteral("correct horse"), {}));
        // Set beforehand so the test can see that a successful sign-in clears it.
        state.setIsMaintenance(true);

        QCOMPARE(QCoro::waitFor(state.login()), true);
        // The expected order: the login, the member's profile, the refresh, and then a second
        // profile request.
        QCOMPARE(f.calls(),
                 (QStringList{QStringLiteral("POST auth/login"), QStringLiteral("GET me/profile"),
                              QStringLiteral("GET options"), QStringLiteral("GET skills"),
                              QStringLiteral("GET profiles/map"), QStringLiteral("GET me/profile")}));
        const auto login = f.requestsTo(QStringLiteral("auth/login")).first();
        QVERIFY(!login.hasHeader("Authorization"));
        // Sign-in sends the e-mail exactly as typed, blanks and capitals included; registration,
        // by contrast, trims it.
        QCOMPARE(login.jsonObject().value(QStringLiteral("email")).toString(),
                 QStringLiteral(" Me@Example.com "));
        QCOMPARE(login.jsonObject().value(QStringLiteral("terms_accepted")).toBool(), true);
        QCOMPARE(state.session()->accessToken, QStringLiteral("fresh"));
        // The token reaches the secret store asynchronously, so this polls instead of comparing
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(f.secrets->entries().value(TradeloomAppState::kSessionTokenKey),
                                  QStringLiteral("fresh"), testsupport::kEventNetMs);
        QCOMPARE(state.myProfile()->id, 7);
        QCOMPARE(state.selectedProfileID(), 7);
        // One scripted directory profile plus the member's own profile make the two.
        QCOMPARE(state.profiles().size(), 2);
        QVERIFY(state.loginDraft().email.isEmpty());
        QVERIFY(!state.isLoading());
        QVERIFY(!state.isMaintenance());
    }

    // A refused sign-in keeps the password in the form so the member can correct and retry.
    void refusedSignInKeepsTheForm()
    {
        StateFixture f;
        f.replyError("POST", QStringLiteral("auth/login"), 401, QStringLiteral("Wrong email or password."));
        TradeloomAppState &state = f.make();
        state.setLoginDraft(draft({}, QStringLiteral("me@example.com"), QStringLiteral("nope"), {}));
        QCOMPARE(QCoro::waitFor(state.login()), false);
        QVERIFY(!state.isSignedIn());
        QCOMPARE(state.errorMessage(), QStringLiteral("Wrong email or password."));
        QCOMPARE(state.loginDraft().password, QStringLiteral("nope"));
        QVERIFY(!state.isLoading());
    }

    void registrationChecks_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<LoginDraft>("form");
        // count is the number of accounts already made on this computer, read from the settings
        // file before the state is built.
        QTest::addColumn<QString>("message"); // empty: the checks pass and the server is asked

        const QString limit =
            QStringLiteral("This computer has reached the account creation limit. Please use an "
                           "existing account or contact support.");
        const QString password = QStringLiteral("twelve chars");
        const LoginDraft good =
            draft(QStringLiteral("Annabel"), QStringLiteral("anna@example.com"), password, password);
        const LoginDraft bad =
            draft(QStringLiteral("An"), QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b"));
        // With five accounts the limit message wins even over a form that breaks every other
        // check, so the limit is tested first; four accounts (the last row) still passes.
        QTest::newRow("limit comes first") << qint64(5) << bad << limit;
        QTest::newRow("above the limit") << qint64(9) << good << limit;
        // Blanks and the newline are trimmed before counting, leaving four letters.
        QTest::newRow("four letters in blanks")
            << qint64(0) << draft(QStringLiteral("  Anna \n"), QStringLiteral("x"), {}, {})
            << QStringLiteral("Display name must be at least 5 characters.");
        // "Rene" plus a combining accent is five code units but four characters, so the length is
        // counted in characters.
        QTest::newRow("name counted in characters")
            << qint64(0) << draft(QStringLiteral("Rene\u0301"), QStringLiteral("x"), {}, {})
            << QStringLiteral("Display name must be at least 5 characters.");
        QTest::newRow("e-mail without domain")
            << qint64(0) << draft(QStringLiteral("Annabel"), QStringLiteral("anna@example"), {}, {})
            << QStringLiteral("Enter a valid email address.");
        // Passwords are compared without trimming, so one trailing blank makes them differ.
        QTest::newRow("passwords differ by a blank")
            << qint64(4)
            << draft(QStringLiteral("Annabel"), QStringLiteral("anna@example.com"), password, password + u' ')
            << QStringLiteral("Passwords do not match.");
        QTest::newRow("eleven characters")
            << qint64(0)
            << draft(QStringLiteral("Annabel"), QStringLiteral("anna@example.com"),
                     QStringLiteral("elevenchars"), QStringLiteral("elevenchars"))
            << QStringLiteral("Password must be at least 12 characters.");
        // The precomposed é and e plus combining accent compare equal, and the padded name and
        // e-mail pass after trimming; only the server's 409 stops this form.
        QTest::newRow("canonically equal passwords pass")
            << qint64(4)
            << draft(QStringLiteral("  Annabel  "), QStringLiteral(" ANNA@Example.COM "),
                     QStringLiteral("caf\u00e9-password"), QStringLiteral("cafe\u0301-password"))
            << QString();
    }

    void registrationChecks()
    {
        QFETCH(qint64, count);
        QFETCH(LoginDraft, form);
        QFETCH(QString, message);
        StateFixture f;
        // Difficulty 1 keeps the proof of work trivial, so a form that passes reaches the register
        // endpoint at once.
        f.reply("POST", QStringLiteral("auth/challenge"), 200,
                QJsonObject{{QStringLiteral("challenge"), QStringLiteral("abc")},
                            {QStringLiteral("difficulty"), 1}});
        // A 409 makes every passing form end in a known server message, letting the test tell a
        // local refusal from one made by the server.
        f.replyError("POST", QStringLiteral("auth/register"), 409, QStringLiteral("E-mail taken."));
        f.defaults->setInteger(TradeloomAppState::kAccountCountKey, count);
        TradeloomAppState &state = f.make();
        state.setLoginDraft(form);
        QCOMPARE(QCoro::waitFor(state.registerAccount()), false);
        QVERIFY(!state.isLoading());
        if (message.isEmpty()) {
            QCOMPARE(state.errorMessage(), QStringLiteral("E-mail taken."));
            QCOMPARE(f.calls(), (QStringList{QStringLiteral("POST auth/challenge"),
                                             QStringLiteral("POST auth/register")}));
            // The draft keeps the name as typed, untrimmed, after a server refusal.
            QCOMPARE(state.loginDraft().displayName, form.displayName);
        } else {
            QCOMPARE(state.errorMessage(), message);
            QVERIFY(f.calls().isEmpty());
        }
        // No account was created in any row, so the stored count never moves.
        QCOMPARE(f.defaults->integer(TradeloomAppState::kAccountCountKey), count);
    }

    void registration()
    {
        StateFixture f;
        // Difficulty 8 means the digest of "c-42:" plus the nonce must start with a whole zero
        // byte.
        f.reply("POST", QStringLiteral("auth/challenge"), 200,
                QJsonObject{{QStringLiteral("challenge"), QStringLiteral("c-42")},
                            {QStringLiteral("difficulty"), 8}});
        f.reply("POST", QStringLiteral("auth/register"), 200, sessionJson(QStringLiteral("new")));
        scriptSignInCompletion(f);
        f.defaults->setInteger(TradeloomAppState::kAccountCountKey, 4);
        TradeloomAppState &state = f.make();
        const QString password = QStringLiteral("twelve chars");
        state.setLoginDraft(
            draft(QStringLiteral(" Annabel "), QStringLiteral(" ANNA@Example.com\n"), password, password));

        QList<TradeloomAppState::RegistrationStep> steps;
        // Records the step each time it changes, so the sequence and its return to None can be
        // compared afterwards.
        connect(&state, &TradeloomAppState::registrationStepChanged, this,
                [&] { steps.append(state.registrationStep()); });
        QCOMPARE(QCoro::waitFor(state.registerAccount()), true);
        using Step = TradeloomAppState::RegistrationStep;
        QCOMPARE(steps, (QList<Step>{Step::CheckingComputer, Step::CreatingAccount, Step::None}));
        const auto request = f.requestsTo(QStringLiteral("auth/register")).first();
        QVERIFY(!request.hasHeader("Authorization"));
        const QJsonObject body = request.jsonObject();
        // Registration trims the e-mail's blanks and newline but keeps its capitals; the name is
        // trimmed too.
        QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("ANNA@Example.com"));
        QCOMPARE(body.value(QStringLiteral("display_name")).toString(), QStringLiteral("Annabel"));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), password);
        QCOMPARE(body.value(QStringLiteral("challenge")).toString(), QStringLiteral("c-42"));
        QCOMPARE(body.value(QStringLiteral("terms_accepted")).toBool(), true);
        QCOMPARE(body.value(QStringLiteral("terms_version")).toString(), QStringLiteral("2026-07-10"));
        const QString nonce = body.value(QStringLiteral("nonce")).toString();
        QVERIFY(!nonce.isEmpty());
        // Recomputes the proof apart from the client: SHA-256 over the challenge, a colon and the
        // nonce in UTF-8.
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray(QByteArrayLiteral("c-42:") + nonce.toUtf8()), QCryptographicHash::Sha256);
        QVERIFY(leadingZeroBits(digest) >= 8);

        // The accepted registration raises the count from 4 to 5.
        QCOMPARE(f.defaults->integer(TradeloomAppState::kAccountCountKey), 5);
        QCOMPARE(state.session()->accessToken, QStringLiteral("new"));
        QCOMPARE(state.selectedProfileID(), 7);
        QVERIFY(state.loginDraft().email.isEmpty());
        QVERIFY(f.calls().contains(QStringLiteral("GET profiles/map")));
    }

    // The server created the account, so it counts toward the limit even though loading it failed.
    void acceptedRegistrationCountsWhenTheProfileLoadFails()
    {
        StateFixture f;
        // Difficulty 0 accepts any nonce, so the test goes straight to the register request.
        f.reply("POST", QStringLiteral("auth/challenge"), 200,
                QJsonObject{{QStringLiteral("challenge"), QStringLiteral("c")},
                            {QStringLiteral("difficulty"), 0}});
        f.reply("POST", QStringLiteral("auth/register"), 200, sessionJson(QStringLiteral("new")));
        f.replyError("GET", QStringLiteral("me/profile"), 500, QStringLiteral("Profile store down."));
        f.defaults->setInteger(TradeloomAppState::kAccountCountKey, 2);
        TradeloomAppState &state = f.make();
        state.setLoginDraft(validRegistration());
        // The call reports failure because the profile load failed, yet the session from the
        // register answer stays and the count rises from 2 to 3.
        QCOMPARE(QCoro::waitFor(state.registerAccount()), false);
        QCOMPARE(f.defaults->integer(TradeloomAppState::kAccountCountKey), 3);
        QVERIFY(state.isSignedIn());
        QCOMPARE(state.errorMessage(), QStringLiteral("Profile store down."));
        QCOMPARE(state.loginDraft().displayName, QStringLiteral("Annabel"));
        QVERIFY(!state.isLoading());
    }

    // Cancelling the sheet abandons the attempt at any point before its answer is accepted: a registration
    // not yet sent is never sent, and nobody is signed in by an answer that comes later.
    void cancelledAttemptSignsNobodyIn_data()
    {
        QTest::addColumn<bool>("registers");
        // "search" matches no endpoint, so in that row no reply is held and the cancel happens
        // while the proof of work runs.
        QTest::addColumn<QString>("cancelAfter"); // the endpoint the server has just received, or "search"
        QTest::addColumn<int>("loginStatus");     // the delayed sign-in answer
        QTest::addColumn<QStringList>("calls");
        // Only when the register request already reached the server does the stored count rise.
        QTest::addColumn<int>("accountsAdded");

        const QString login = QStringLiteral("POST auth/login");
        const QString challenge = QStringLiteral("POST auth/challenge");
        const QString registration = QStringLiteral("POST auth/register");
        QTest::newRow("sign-in answered after the cancel")
            << false << QStringLiteral("auth/login") << 200 << QStringList{login} << 0;
        QTest::newRow("sign-in refused after the cancel")
            << false << QStringLiteral("auth/login") << 401 << QStringList{login} << 0;
        QTest::newRow("registration cancelled while the challenge is pending")
            << true << QStringLiteral("auth/challenge") << 200 << QStringList{challenge} << 0;
        QTest::newRow("registration cancelled during the proof of work")
            << true << QStringLiteral("search") << 200 << QStringList{challenge} << 0;
        // The server has the registration: the account exists and counts, but nobody is signed in.
        QTest::newRow("registration cancelled after it was sent")
            << true << QStringLiteral("auth/register") << 200 << QStringList{challenge, registration} << 1;
    }

    void cancelledAttemptSignsNobodyIn()
    {
        QFETCH(bool, registers);
        QFETCH(QString, cancelAfter);
        QFETCH(int, loginStatus);
        QFETCH(QStringList, calls);
        QFETCH(int, accountsAdded);

        using testsupport::ScriptedReply;
        StateFixture f;
        // Holds back the reply to the endpoint named by cancelAfter, so the state is still waiting
        // on it when the test cancels; every other reply goes out at once.
        const auto answer = [&](const QString &endpoint, int status, const QJsonObject &body) {
            ScriptedReply reply =
                ScriptedReply::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
            if (endpoint == cancelAfter)
                reply = reply.heldBack();
            f.server.script("POST", StateFixture::path(endpoint), reply);
        };
        const QJsonObject refusal{
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("No.")}}}};
        answer(QStringLiteral("auth/login"), loginStatus,
               loginStatus == 200 ? sessionJson(QStringLiteral("late")) : refusal);
        answer(QStringLiteral("auth/challenge"), 200,
               QJsonObject{{QStringLiteral("challenge"), QStringLiteral("c")},
                           {QStringLiteral("difficulty"), cancelAfter == u"search" ? 60 : 0}});
        answer(QStringLiteral("auth/register"), 200, sessionJson(QStringLiteral("late")));
        scriptSignInCompletion(f);
        // A count of 1 makes an added account show as 2.
        f.defaults->setInteger(TradeloomAppState::kAccountCountKey, 1);
        // The higher ceiling keeps the difficulty-60 challenge within what the client is allowed
        // to search.
        TradeloomAppState &state = makeWithCeiling(f, 64);
        const LoginDraft form = validRegistration();
        state.setLoginDraft(form);

        auto attempt = registers ? state.registerAccount() : state.login();
        QVERIFY(state.isLoading());
        // Cancels only once the state is in the phase the row names: searching, or waiting on the
        // held request.
        if (cancelAfter == u"search")
            QTRY_VERIFY_WITH_TIMEOUT(state.isSolvingProofOfWork(), testsupport::kEventNetMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(f.requestsTo(cancelAfter).size(), 1, testsupport::kEventNetMs);
        state.cancelSignIn();
        QVERIFY(!state.isLoading());
        QVERIFY(!state.isSolvingProofOfWork());
        QCOMPARE(state.registrationStep(), TradeloomAppState::RegistrationStep::None);
        // Releasing after the cancel proves a late answer is ignored, whether it is a session or a
        // refusal.
        f.server.releaseHeld(); // the answer comes after the cancel

        // waitForOutcome hands back the attempt's value; an abandoned attempt is expected to end
        // with false.
        const auto outcome = testsupport::waitForOutcome(std::move(attempt));
        QCOMPARE(outcome.value, std::optional<bool>(false));
        // Waiting for the worker pool ensures an abandoned search has stopped before the recorded
        // requests are checked.
        QVERIFY(Concurrency::backgroundPool().waitForDone(testsupport::kEventNetMs));
        QCOMPARE(f.calls(), calls);
        QVERIFY(!state.isSignedIn());
        // No token was persisted, so a restart would not sign anyone in either.
        QVERIFY(!f.secrets->entries().contains(TradeloomAppState::kSessionTokenKey));
        QCOMPARE(state.errorMessage(), std::nullopt);
        QVERIFY(!state.isLoading());
        // The form stays filled so the member can try again.
        QCOMPARE(state.loginDraft().email, form.email);
        QCOMPARE(state.loginDraft().password, form.password);
        QCOMPARE(f.defaults->integer(TradeloomAppState::kAccountCountKey), 1 + accountsAdded);
    }

    // Once the answer is accepted the member is signed in; a late cancel undoes nothing.
    void cancelAfterTheAnswerChangesNothing()
    {
        StateFixture f;
        // The login answers at once; the state counts as signed in as soon as that answer is
        // taken.
        f.reply("POST", QStringLiteral("auth/login"), 200, sessionJson(QStringLiteral("fresh")));
        // The sign-in's own profile request is held back; any later one is answered at once.
        const auto profile = testsupport::ScriptedReply::json(
            200, QJsonDocument(profileJson(7, QStringLiteral("Me"))).toJson(QJsonDocument::Compact));
        // The first profile reply is held and a second is answered immediately, so the refresh's
        // own profile request does not wait.
        f.server.script("GET", StateFixture::path(QStringLiteral("me/profile")),
                        {profile.heldBack(), profile});
        f.scriptRefresh({});
        TradeloomAppState &state = f.make();
        auto attempt = state.login();
        QTRY_VERIFY_WITH_TIMEOUT(state.isSignedIn(), testsupport::kEventNetMs);
        // Cancelling now leaves loading on: the attempt is past the point a cancel can undo.
        state.cancelSignIn();
        QVERIFY(state.isLoading());
        f.server.releaseHeld();
        // The attempt still succeeds and the profile arrives once the held reply is released.
        QCOMPARE(QCoro::waitFor(std::move(attempt)), true);
        QCOMPARE(state.session()->accessToken, QStringLiteral("fresh"));
        QCOMPARE(state.myProfile()->id, 7);
        QVERIFY(!state.isLoading());
    }

    // The proof of work holds every core; the state going away (a closed window, a quit) ends it.
    void destroyingTheStateStopsTheSearch()
    {
        StateFixture f;
        f.reply("POST", QStringLiteral("auth/challenge"), 200,
                QJsonObject{{QStringLiteral("challenge"), QStringLiteral("c")},
                            {QStringLiteral("difficulty"), 60}});
        f.reply("POST", QStringLiteral("auth/register"), 200, sessionJson(QStringLiteral("new")));
        // Difficulty 60 under a ceiling of 64 keeps the search busy until something stops it.
        TradeloomAppState &state = makeWithCeiling(f, 64);
        state.setLoginDraft(validRegistration());
        // Other work on the workers meanwhile does not count as the search.
        QSemaphore otherWork;
        // Occupies one worker with a task blocked on the semaphore, so the wait on the pool below
        // also depends on that task being released.
        Concurrency::start([&otherWork] { otherWork.acquire(); });
        // Releases the blocked task if a check fails early, so the pool is not left with a task
        // that never ends.
        auto letGo = qScopeGuard([&otherWork] { otherWork.release(); });
        auto attempt = state.registerAccount();
        QTRY_VERIFY_WITH_TIMEOUT(state.isSolvingProofOfWork(), testsupport::kEventNetMs);
        QCOMPARE(state.registrationStep(), TradeloomAppState::RegistrationStep::CheckingComputer);

        // Destroying the state must end the search; the pool wait below only finishes once the
        // search and the released task are both done.
        f.state.reset();
        letGo.dismiss();
        otherWork.release();
        QVERIFY(Concurrency::backgroundPool().waitForDone(testsupport::kEventNetMs));
        QCOMPARE(testsupport::waitForOutcome(std::move(attempt)).value, std::optional<bool>(false));
        // The register request is never sent once the state is gone.
        QCOMPARE(f.calls(), QStringList{QStringLiteral("POST auth/challenge")});
    }

    // A challenge beyond the practical ceiling is refused at once with a clear message; nothing is sent.
    void impracticalChallengeIsRefused()
    {
        StateFixture f;
        f.reply("POST", QStringLiteral("auth/challenge"), 200,
                QJsonObject{{QStringLiteral("challenge"), QStringLiteral("c")},
                            {QStringLiteral("difficulty"), proofofwork::kPracticalDifficulty + 1}});
        TradeloomAppState &state = f.make();
        state.setLoginDraft(validRegistration());
        QCOMPARE(QCoro::waitFor(state.registerAccount()), false);
        QCOMPARE(state.errorMessage(),
                 QStringLiteral("The server asked for a registration check that cannot be "
                                "solved. Please try again later."));
        // Only the challenge was fetched; nothing was registered.
        QCOMPARE(f.calls(), QStringList{QStringLiteral("POST auth/challenge")});
        QVERIFY(!state.isLoading());
        QCOMPARE(state.registrationStep(), TradeloomAppState::RegistrationStep::None);
    }

    void changePassword_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sent");
        const QString twelve = QStringLiteral("twelve chars");
        // The signed-in check comes before any check of the passwords.
        QTest::newRow("signed out") << false << twelve << QStringLiteral("another pass") << 200 << false
                                    << QStringLiteral("Please sign in first.") << false;
        // Both passwords are eleven characters and equal, yet the length message is the one shown,
        // so length is checked before equality.
        QTest::newRow("short before equal")
            << true << QStringLiteral("elevenchars") << QStringLiteral("elevenchars") << 200 << false
            << QStringLiteral("New password must be at least 12 characters.") << false;
        QTest::newRow("equal") << true << twelve << twelve << 200 << false
                               << QStringLiteral("New password must be different from the current password.")
                               << false;
        QTest::newRow("accepted") << true << twelve << QStringLiteral("another pass") << 200 << true
                                  << QString() << true;
        // The server refuses with 422; the request was sent and its message becomes the error.
        QTest::newRow("refused") << true << twelve << QStringLiteral("another pass") << 422 << false
                                 << QStringLiteral("Current password is wrong.") << true;
    }

    void changePassword()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(int, status);
        QFETCH(bool, result);
        QFETCH(QString, message);
        QFETCH(bool, sent);
        StateFixture f;
        if (status == 200)
            f.replyStatus("POST", QStringLiteral("me/password"));
        else
            f.replyError("POST", QStringLiteral("me/password"), status,
                         QStringLiteral("Current password is wrong."));
        TradeloomAppState &state = f.make();
        if (signedIn)
            f.signIn();
        // The first three rows are refused locally and send nothing; the last two send one
        // request.
        QCOMPARE(QCoro::waitFor(state.changePassword(current, fresh)), result);
        QCOMPARE(state.errorMessage().value_or(QString()), message);
        QCOMPARE(f.calls().size(), sent ? 1 : 0);
        if (sent) {
            const QJsonObject body = f.requestsTo(QStringLiteral("me/password")).first().jsonObject();
            QCOMPARE(body.value(QStringLiteral("current_password")).toString(), current);
            QCOMPARE(body.value(QStringLiteral("new_password")).toString(), fresh);
        }
        // Neither a refusal nor a success signs the member out.
        QCOMPARE(state.isSignedIn(), signedIn);
    }

    void exportReturnsTheBodyAsIs()
    {
        StateFixture f;
        // A body that is not JSON and holds a control byte shows the export is passed through
        // unparsed.
        f.server.script("GET", StateFixture::path(QStringLiteral("me/export")),
                        testsupport::ScriptedReply::text(200, QByteArrayLiteral("not even json \x01")));
        TradeloomAppState &state = f.make();
        // Signed out, the export is refused locally with a sign-in message.
        QCOMPARE(QCoro::waitFor(state.exportData()), std::nullopt);
        QCOMPARE(state.errorMessage(), QStringLiteral("Please sign in first."));
        f.signIn();
        QCOMPARE(QCoro::waitFor(state.exportData()), QByteArrayLiteral("not even json \x01"));

        // A 401 answer to the export ends the session.
        f.replyError("GET", QStringLiteral("me/export"), 401);
        QCOMPARE(QCoro::waitFor(state.exportData()), std::nullopt);
        QVERIFY(!state.isSignedIn());
    }

    void deleteAccount()
    {
        StateFixture f;
        f.replyStatus("POST", QStringLiteral("me/delete"));
        f.defaults->setInteger(TradeloomAppState::kAccountCountKey, 3);
        TradeloomAppState &state = f.make();
        f.signIn();
        // Fills the profile, directory, selection and editing draft so the deletion can be seen to
        // clear each one.
        state.setMyProfile(makeProfile(7, QStringLiteral("Me")));
        state.setProfiles({makeProfile(7, QStringLiteral("Me"))});
        state.setSelectedProfileID(7);
        state.beginEditingProfile();

        // An empty password is refused locally and nothing is sent.
        QCOMPARE(QCoro::waitFor(state.deleteAccount(QString())), false);
        QCOMPARE(state.errorMessage(), QStringLiteral("Enter your password to delete your account."));
        QVERIFY(f.calls().isEmpty());

        // Only an empty password is refused: three blanks are accepted and sent exactly as typed.
        QCOMPARE(QCoro::waitFor(state.deleteAccount(QStringLiteral("   "))), true);
        QCOMPARE(
            f.requestsTo(QStringLiteral("me/delete")).first().jsonObject().value(QStringLiteral("password")),
            QStringLiteral("   "));
        QVERIFY(!state.isSignedIn());
        QVERIFY(!state.myProfile());
        QVERIFY(state.profiles().isEmpty());
        QCOMPARE(state.selectedProfileID(), std::nullopt);
        QCOMPARE(state.currentProfileDraft(), ProfileDraft{});
        // After deletion the draft is back to its default, whose latitude is 37.3349.
        QCOMPARE(state.currentProfileDraft().latitude, 37.3349);
        QCOMPARE(state.errorMessage(), std::nullopt);
        // Deleting an account does not lower the count, so it still weighs against the creation
        // limit.
        QCOMPARE(f.defaults->integer(TradeloomAppState::kAccountCountKey), 3);
        // Deletion signs the member out locally; the only request sent is the delete itself.
        QCOMPARE(f.calls().size(), 1); // no sign-out request
    }
};

QTEST_GUILESS_MAIN(TestAccount)
#include "tst_account.moc"
