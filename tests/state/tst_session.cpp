/*
 * Exercises how TradeloomAppState keeps, restores, announces and drops a sign-in session, using a
 * StateFixture that supplies a fake secret store (secrets), a settings store (defaults), a fixture
 * clock and a scripted server. Each test builds the state with f.make(), or directly from
 * f.services(), seeds or inspects the two stores, and checks what the state reports. Data-driven
 * tests pair a _data method with a test of the same name that fetches the columns in the same
 * order. Secret-store writes finish later, so checks on them poll with QTRY_* and
 * testsupport::kEventNetMs instead of asserting at once.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "StateFixture.h"
#include "support/EventNet.h"

// Registers std::shared_ptr<APIError> with the meta-type system so errorHandler_data can carry it
// in a QVariant column and errorHandler can take it back out with value<>().
Q_DECLARE_METATYPE(std::shared_ptr<APIError>)

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row describes what sits in the stores before the state is built, and what the state
    // must look like once it has read them.
    void restore_data()
    {
        QTest::addColumn<QVariant>("token");    // invalid: no secret stored
        QTest::addColumn<QVariant>("role");     // invalid: key absent
        QTest::addColumn<QVariant>("days");     // invalid: key absent
        QTest::addColumn<QVariant>("issuedAt"); // invalid: key absent
        QTest::addColumn<bool>("available");    // the secret store answers
        QTest::addColumn<bool>("restored");
        QTest::addColumn<qint64>("restoredDays");
        QTest::addColumn<bool>("keysKept"); // the settings keys are still there afterwards

        // Issue times are offsets from this instant. Issued 29 days before with 30 days to run
        // restores; issued exactly 30 days before does not, so the expiry boundary itself counts
        // as expired.
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        const QVariant token(QStringLiteral("tok"));
        const QVariant user(QStringLiteral("user"));
        QTest::newRow("valid") << token << QVariant(QStringLiteral("admin")) << QVariant(30)
                               << QVariant(now.addDays(-29)) << true << true << qint64(30) << true;
        QTest::newRow("expired") << token << user << QVariant(30) << QVariant(now.addDays(-30)) << true
                                 << false << qint64(0) << false;
        // A day count of zero, a negative count or no count at all restores as one day. Each row's
        // issue time is an hour back, so the session is still inside that day.
        QTest::newRow("zero days last one day")
            << token << user << QVariant(0) << QVariant(now.addSecs(-3600)) << true << true << qint64(1)
            << true;
        QTest::newRow("negative days") << token << user << QVariant(-4) << QVariant(now.addSecs(-3600))
                                       << true << true << qint64(1) << true;
        QTest::newRow("days absent") << token << user << QVariant() << QVariant(now.addSecs(-3600)) << true
                                     << true << qint64(1) << true;
        // A missing or non-date issue time is taken as the current time, so two days still lie
        // ahead.
        QTest::newRow("issue time absent is now")
            << token << user << QVariant(2) << QVariant() << true << true << qint64(2) << true;
        QTest::newRow("issue time not a date is now")
            << token << user << QVariant(2) << QVariant(QStringLiteral("yesterday")) << true << true
            << qint64(2) << true;
        // A day count so large that the expiry cannot be placed is treated like an expired
        // session: not restored, and its keys removed.
        QTest::newRow("days beyond the calendar")
            << token << user << QVariant(Q_INT64_C(900000000000)) << QVariant(now.addSecs(-1)) << true
            << false << qint64(0) << false;
        // The role is matched with its exact letters: "Admin" is refused, but the keys are left in
        // place.
        QTest::newRow("role in other letters") << token << QVariant(QStringLiteral("Admin")) << QVariant(30)
                                               << QVariant(now) << true << false << qint64(0) << true;
        // A missing role, a missing token or an unavailable secret store all leave the state
        // signed out without deleting anything.
        QTest::newRow("role absent") << token << QVariant() << QVariant(30) << QVariant(now) << true << false
                                     << qint64(0) << true;
        QTest::newRow("token missing")
            << QVariant() << user << QVariant(30) << QVariant(now) << true << false << qint64(0) << true;
        QTest::newRow("no secret store")
            << token << user << QVariant(30) << QVariant(now) << false << false << qint64(0) << true;
    }

    void restore()
    {
        QFETCH(QVariant, token);
        QFETCH(QVariant, role);
        QFETCH(QVariant, days);
        QFETCH(QVariant, issuedAt);
        QFETCH(bool, available);
        QFETCH(bool, restored);
        QFETCH(qint64, restoredDays);
        QFETCH(bool, keysKept);

        StateFixture f;
        // Only valid values are written, so a row's absent key is really missing rather than
        // stored as a null.
        if (token.isValid())
            f.secrets->setEntry(TradeloomAppState::kSessionTokenKey, token.toString());
        if (role.isValid())
            f.defaults->setValue(TradeloomAppState::kSessionRoleKey, role);
        if (days.isValid())
            f.defaults->setValue(TradeloomAppState::kSessionExpiresInDaysKey, days);
        if (issuedAt.isValid())
            f.defaults->setValue(TradeloomAppState::kSessionIssuedAtKey, issuedAt);
        f.secrets->setAvailable(available);

        // Unlike the direct construction in signInDuringRestoreWins, these checks follow make() at
        // once, so they rely on the restore being finished when it returns.
        TradeloomAppState &state = f.make();
        QCOMPARE(state.isSignedIn(), restored);
        // The role key is still present only when the row seeded it and keeps keys, e.g. "role
        // absent" expects false because nothing was ever written.
        QCOMPARE(f.defaults->contains(TradeloomAppState::kSessionRoleKey), keysKept && role.isValid());
        if (restored) {
            const TradeloomSession session = *state.session();
            QCOMPARE(session.accessToken, QStringLiteral("tok"));
            // The token type is not stored; a restored session always reports "Bearer".
            QCOMPARE(session.tokenType, QStringLiteral("Bearer"));
            QCOMPARE(session.expiresInDays, restoredDays);
            // The keys are written back from the restored session.
            QCOMPARE(f.defaults->integer(TradeloomAppState::kSessionExpiresInDaysKey), restoredDays);
            // Rows that gave a real QDateTime expect it back unchanged. The others, with the time
            // absent or given as a string, expect the fixture clock, and that value is also
            // written back to the settings.
            const QDateTime expectedIssue =
                issuedAt.typeId() == QMetaType::QDateTime ? issuedAt.toDateTime() : f.clock;
            QCOMPARE(session.issuedAt, expectedIssue);
            QCOMPARE(f.defaults->date(TradeloomAppState::kSessionIssuedAtKey), expectedIssue);
        } else if (!keysKept) {
            QVERIFY(!f.defaults->contains(TradeloomAppState::kSessionExpiresInDaysKey));
            QVERIFY(!f.defaults->contains(TradeloomAppState::kSessionIssuedAtKey));
            QTRY_VERIFY_WITH_TIMEOUT(!f.secrets->entries().contains(TradeloomAppState::kSessionTokenKey),
                                     testsupport::kEventNetMs);
        }
    }

    // The token lives in the secret store only; the settings file never holds it.
    void tokenStaysOutOfTheSettings()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        QSignalSpy spy(&state, &TradeloomAppState::sessionChanged);
        // Judging by the checks below, this session carries token "tok-1", 30 days and an issue
        // time of f.clock.
        const TradeloomSession session = f.session(UserRole::Moderator);
        state.setSession(session);
        state.setSession(session); // equal: stored again, not announced
        QCOMPARE(spy.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.secrets->entries().value(TradeloomAppState::kSessionTokenKey),
                                  QStringLiteral("tok-1"), testsupport::kEventNetMs);
        // The role is written to the settings in lower case.
        QCOMPARE(f.defaults->string(TradeloomAppState::kSessionRoleKey), QStringLiteral("moderator"));
        QCOMPARE(f.defaults->integer(TradeloomAppState::kSessionExpiresInDaysKey), 30);
        QCOMPARE(f.defaults->date(TradeloomAppState::kSessionIssuedAtKey), f.clock);
        QVERIFY(!f.defaults->contains(TradeloomAppState::kSessionTokenKey));
        // Flushes the settings so the raw file on disk is what gets searched, not just memory.
        f.defaults->sync();
        QFile file(f.defaults->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searching the raw bytes catches the token under any key, not only kSessionTokenKey.
        QVERIFY(!file.readAll().contains("tok-1"));

        // A second state in the same place signs in from what was stored.
        f.state.reset();
        // reset() destroys the first state before make() builds another on the same stores, so the
        // session can only come from what was persisted.
        QCOMPARE(f.make().session(), session);

        // Clearing the session removes both the secret entry, which is polled, and the settings
        // keys.
        f.state->setSession(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(f.secrets->entries().isEmpty(), testsupport::kEventNetMs);
        QVERIFY(!f.defaults->contains(TradeloomAppState::kSessionRoleKey));
    }

    // With the store refusing writes, the sign-in works in memory but nothing is persisted for a
    // later state.
    void withoutSecretStoreTheSessionLastsForTheProcess()
    {
        StateFixture f;
        f.secrets->setAvailable(false);
        TradeloomAppState &state = f.make();
        state.setSession(f.session());
        QVERIFY(state.isSignedIn());
        // The state offers the token to the store, which turns it down.
        QTRY_VERIFY_WITH_TIMEOUT(f.secrets->changeCount() > 0 && f.secrets->callsUnderWay() == 0,
                                 testsupport::kEventNetMs);
        // The refused write leaves no entry, so the store has nothing for the next state even
        // after it becomes available again.
        QVERIFY(f.secrets->entries().isEmpty());
        f.state.reset();
        f.secrets->setAvailable(true);
        // A fresh state with the store now answering still finds no token and starts signed out.
        QVERIFY(!f.make().isSignedIn());
    }

    // In every row untilQuit is the inverse of atSignIn; atStart only sets the value the state
    // reports before the sign-in.
    void whetherASignInLastsUntilQuit_data()
    {
        QTest::addColumn<bool>("atStart");   // whether the store answers when the state starts
        QTest::addColumn<bool>("atSignIn");  // and when the member signs in
        QTest::addColumn<bool>("untilQuit"); // what the state says after the sign-in
        QTest::newRow("a keyring throughout") << true << true << false;
        QTest::newRow("no keyring") << false << false << true;
        QTest::newRow("the keyring went away") << true << false << true;
        QTest::newRow("the keyring came up") << false << true << false;
    }
    // The state knows from the first read whether a sign-in will outlive the process, and learns it again
    // from every write.
    void whetherASignInLastsUntilQuit()
    {
        QFETCH(bool, atStart);
        QFETCH(bool, atSignIn);
        QFETCH(bool, untilQuit);
        StateFixture f;
        f.secrets->setAvailable(atStart);
        TradeloomAppState &state = f.make();
        // The first read decides the starting value: an unanswering store means a sign-in would
        // last only until quit.
        QCOMPARE(state.signInLastsUntilQuit(), !atStart);
        QSignalSpy changes(&state, &TradeloomAppState::signInLastsUntilQuitChanged);
        f.secrets->setAvailable(atSignIn);
        state.setSession(f.session());
        QTRY_VERIFY_WITH_TIMEOUT(f.secrets->changeCount() > 0 && f.secrets->callsUnderWay() == 0,
                                 testsupport::kEventNetMs);
        QCOMPARE(state.signInLastsUntilQuit(), untilQuit);
        // The signal fires only when the value flips from its start, !atStart, to untilQuit, which
        // happens exactly when atStart == untilQuit. E.g. "the keyring went away" starts at false,
        // ends at true and expects one change.
        QCOMPARE(changes.size(), atStart == untilQuit ? 1 : 0);
    }

    // The last of quick successive changes wins in the secret store, whatever order the writes finish in.
    void quickChangesEndWithTheLatestToken()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        TradeloomSession first = f.session();
        TradeloomSession second = first;
        second.accessToken = QStringLiteral("tok-2");
        state.setSession(first);
        // Clearing between the two sign-ins puts three secret-store calls in flight at once, so
        // their answers may arrive in any order.
        state.setSession(std::nullopt);
        state.setSession(second);
        QTRY_COMPARE_WITH_TIMEOUT(f.secrets->entries().value(TradeloomAppState::kSessionTokenKey),
                                  QStringLiteral("tok-2"), testsupport::kEventNetMs);
        // Every write has been answered; none that finishes late can follow.
        QTRY_COMPARE_WITH_TIMEOUT(f.secrets->callsUnderWay(), 0, testsupport::kEventNetMs);
        // Checked again after every call has been answered, so a late clear or a late first write
        // cannot have replaced "tok-2".
        QCOMPARE(f.secrets->entries().value(TradeloomAppState::kSessionTokenKey), QStringLiteral("tok-2"));
    }

    // A sign-in that completes while the stored session is still being read is not overwritten by it.
    void signInDuringRestoreWins()
    {
        StateFixture f;
        // Seeds a stored session with token "old" that the restore will find.
        f.storeSession(QStringLiteral("old"), QStringLiteral("user"), 30, f.clock);
        // Built directly rather than through make(), so the restore is still pending when the
        // sign-in happens.
        TradeloomAppState state(f.services());
        QVERIFY(!state.isSessionRestored());
        state.setSession(f.session(UserRole::Admin));
        // Blocks until the restore coroutine finishes. The session must still hold the sign-in's
        // "tok-1", not the restored "old".
        QCoro::waitFor(state.sessionRestored());
        QCOMPARE(state.session()->accessToken, QStringLiteral("tok-1"));
    }

    void errorHandler_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("kind"); // 0 APIError, 1 NetworkError
        QTest::addColumn<QVariant>("error");
        QTest::addColumn<bool>("signsOut");
        QTest::addColumn<bool>("maintenance");
        QTest::addColumn<QString>("message"); // errorMessage, or the maintenance message

        // Wraps each APIError in a shared_ptr inside a QVariant so rows of any error kind fit one
        // column.
        const auto api = [](const APIError &e) { return QVariant::fromValue(std::make_shared<APIError>(e)); };
        const QString expired = QStringLiteral("Your session has expired. Please sign in again.");
        QTest::newRow("expired session")
            << true << 0 << api(APIError::unauthorized(std::nullopt, false)) << true << false << expired;
        QTest::newRow("expired with message")
            << true << 0 << api(APIError::unauthorized(QStringLiteral("Token revoked."), false)) << true
            << false << QStringLiteral("Token revoked.");
        // With the second argument true, a 401 keeps the session and shows the server's message
        // instead of signing out.
        QTest::newRow("credentials refused")
            << true << 0 << api(APIError::unauthorized(QStringLiteral("Wrong password."), true)) << false
            << false << QStringLiteral("Wrong password.");
        // Calling handleError directly while signed out still yields the expiry text, unlike the
        // request-driven visitor rows in unauthorizedWithoutMessage.
        QTest::newRow("unauthorized while signed out")
            << false << 0 << api(APIError::unauthorized(std::nullopt, false)) << false << false << expired;
        QTest::newRow("maintenance") << true << 0
                                     << api(APIError::maintenance(QStringLiteral("Back at noon."))) << false
                                     << true << QStringLiteral("Back at noon.");
        QTest::newRow("server message") << true << 0 << api(APIError::server(QStringLiteral("Nope.")))
                                        << false << false << QStringLiteral("Nope.");
        // With no message from the server, the text is built from the status code, here 500.
        QTest::newRow("bare status") << false << 0 << api(APIError::httpStatus(500)) << false << false
                                     << QStringLiteral("The Knackmap API returned HTTP 500.");
        // A network failure shows the error's own description.
        QTest::newRow("network") << false << 1 << QVariant() << false << false
                                 << NetworkError(NetworkError::Code::CannotConnectToHost).description();
    }

    void errorHandler()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, kind);
        QFETCH(QVariant, error);
        QFETCH(bool, signsOut);
        QFETCH(bool, maintenance);
        QFETCH(QString, message);

        StateFixture f;
        TradeloomAppState &state = f.make();
        if (signedIn) {
            f.signIn();
            state.setMyProfile(makeProfile(1, QStringLiteral("Me")));
        }
        // A filled login draft shows whether an outcome empties the sign-in form.
        LoginDraft draft;
        draft.email = QStringLiteral("me@example.com");
        state.setLoginDraft(draft);
        // An earlier maintenance state is left by every outcome but a new maintenance answer.
        state.setIsMaintenance(true);
        state.setMaintenanceMessage(QStringLiteral("old"));
        state.setErrorMessage(QStringLiteral("old error"));

        // Kind 0 unwraps the shared_ptr from the row; kind 1 builds the network error here, since
        // it needs no column.
        if (kind == 0)
            state.handleError(*error.value<std::shared_ptr<APIError>>());
        else
            state.handleError(NetworkError(NetworkError::Code::CannotConnectToHost));

        QCOMPARE(state.isSignedIn(), signedIn && !signsOut);
        QCOMPARE(state.myProfile().has_value(), signedIn && !signsOut);
        // Only a sign-out empties the draft's email.
        QCOMPARE(state.loginDraft().email.isEmpty(), signsOut);
        QCOMPARE(state.isMaintenance(), maintenance);
        // Exactly one of the two messages is set afterwards: the maintenance message for a
        // maintenance answer, the error message otherwise.
        if (maintenance) {
            QCOMPARE(state.maintenanceMessage(), message);
            QCOMPARE(state.errorMessage(), std::nullopt);
        } else {
            QCOMPARE(state.maintenanceMessage(), std::nullopt);
            QCOMPARE(state.errorMessage(), message);
        }
    }

    // A 401 that carries no readable message, to each kind of request: a member's means that the session
    // ended; a visitor's, sent without a session, that the service wants a sign-in first.
    void unauthorizedWithoutMessage_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("message");

        const QString expired = QStringLiteral("Your session has expired. Please sign in again.");
        const QString signInFirst = QStringLiteral("Please sign in first.");
        QTest::newRow("visitor, refresh") << false << QStringLiteral("refresh") << QByteArray("GET")
                                          << QStringLiteral("skills") << signInFirst;
        QTest::newRow("visitor, directory") << false << QStringLiteral("refresh") << QByteArray("GET")
                                            << QStringLiteral("profiles/map") << signInFirst;
        // Even a visitor's failed sign-in request gets the sign-in-first text, not the expiry
        // text.
        QTest::newRow("visitor, sign-in") << false << QStringLiteral("login") << QByteArray("POST")
                                          << QStringLiteral("auth/login") << signInFirst;
        QTest::newRow("member, refresh")
            << true << QStringLiteral("refresh") << QByteArray("GET") << QStringLiteral("skills") << expired;
        QTest::newRow("member, own profile") << true << QStringLiteral("refresh") << QByteArray("GET")
                                             << QStringLiteral("me/profile") << expired;
        QTest::newRow("member, save")
            << true << QStringLiteral("save") << QByteArray("PUT") << QStringLiteral("me/profile") << expired;
        QTest::newRow("member, friend request") << true << QStringLiteral("friend") << QByteArray("POST")
                                                << QStringLiteral("friends/request") << expired;
    }

    void unauthorizedWithoutMessage()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, action);
        QFETCH(QByteArray, method);
        QFETCH(QString, endpoint);
        QFETCH(QString, message);

        StateFixture f;
        // Successful answers are scripted first; replyError then makes the endpoint under test
        // answer 401.
        f.scriptRefresh({profileJson(2, QStringLiteral("Bo"))});
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(1, QStringLiteral("Me")));
        f.replyError(method, endpoint, 401);
        TradeloomAppState &state = f.make();
        if (signedIn) {
            f.signIn();
            state.setMyProfile(makeProfile(1, QStringLiteral("Me")));
        }
        LoginDraft draft;
        draft.email = QStringLiteral("me@example.com");
        draft.password = QStringLiteral("a password");
        state.setLoginDraft(draft);

        if (action == u"refresh") {
            QCoro::waitFor(state.refresh());
        } else if (action == u"login") {
            QCOMPARE(QCoro::waitFor(state.login()), false);
        } else if (action == u"save") {
            state.beginEditingProfile();
            QCOMPARE(QCoro::waitFor(state.saveProfile()), false);
        } else {
            QCoro::waitFor(state.sendFriendRequest(makeProfile(2, QStringLiteral("Bo"))));
        }

        // Exactly one request goes to the endpoint, so a 401 is not retried; it carries an
        // Authorization header only for a member.
        const QList<testsupport::RecordedRequest> sent = f.requestsTo(endpoint);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, method);
        QCOMPARE(sent.first().header("Authorization").isEmpty(), !signedIn);
        QCOMPARE(state.errorMessage(), message);
        // A visitor starts signed out, and a member ends signed out here, so this holds for every
        // row.
        QVERIFY(!state.isSignedIn());
        QCOMPARE(state.myProfile().has_value(), false);
        // Only an ended session empties the sign-in form.
        QCOMPARE(state.loginDraft().email.isEmpty(), signedIn);
    }

    void signOutSendsLogoutOnlyWithASession()
    {
        StateFixture f;
        f.replyStatus("POST", QStringLiteral("auth/logout"));
        TradeloomAppState &state = f.make();
        state.setProfiles({makeProfile(1, QStringLiteral("Ana"))});
        state.setSelectedProfileID(1);
        // Signing out with no session must not contact the server; roundTrip() gives any stray
        // request time to arrive before the count is taken.
        state.signOut();
        f.roundTrip();
        QCOMPARE(f.server.count("POST", StateFixture::path(QStringLiteral("auth/logout"))), 0);

        f.signIn();
        state.setMyProfile(makeProfile(2, QStringLiteral("Me")));
        // Signing out a member keeps the loaded profiles and the selection of profile 1, which has
        // no friendship attached.
        state.signOut();
        QVERIFY(!state.isSignedIn());
        QVERIFY(!state.myProfile());
        QCOMPARE(state.profiles().size(), 1);
        QCOMPARE(state.selectedProfileID(), 1);
        // The logout request is sent after the local state is cleared, still carrying the old
        // session's token.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("POST", StateFixture::path(QStringLiteral("auth/logout"))),
                                  1, testsupport::kEventNetMs);
        QCOMPARE(f.requestsTo(QStringLiteral("auth/logout")).first().header("Authorization"),
                 QByteArrayLiteral("Bearer tok-1"));
    }

    // Whoever is at the computer after a sign-out sees what a visitor may see: no friends-only member,
    // and nobody is anyone's friend any more. The same holds when an expired session signs out.
    void signOutLeavesWhatAVisitorMaySee_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::newRow("sign-out") << false;
        QTest::newRow("expired session") << true;
    }

    void signOutLeavesWhatAVisitorMaySee()
    {
        QFETCH(bool, expired);
        StateFixture f;
        f.replyStatus("POST", QStringLiteral("auth/logout"));
        TradeloomAppState &state = f.make();
        f.signIn();
        const auto status = [](const char *raw) { return QJsonValue(QString::fromLatin1(raw)); };
        // Profile 1 is a friend, profile 2 is shown only to friends and is a friend, profile 3 has
        // a pending request, and profile 4 has neither.
        state.setProfiles({
            makeProfile(1, QStringLiteral("Ana"), {{QStringLiteral("friendship_status"), status("friends")}}),
            makeProfile(2, QStringLiteral("Lena Okafor"),
                        {{QStringLiteral("map_visibility"), status("friends")},
                         {QStringLiteral("friendship_status"), status("friends")}}),
            makeProfile(3, QStringLiteral("Bo"),
                        {{QStringLiteral("friendship_status"), status("pendingReceived")}}),
            makeProfile(4, QStringLiteral("Cy")),
        });
        state.setSelectedProfileID(2);
        ProfileFilters filters;
        filters.query = QStringLiteral("okafor");
        state.setFilters(filters);
        // The query matches only profile 2, the friends-only member, which is also the selected
        // one.
        QCOMPARE(state.filteredProfiles().size(), 1);

        // An unauthorized error with no message and no refused credentials is the expired-session
        // path and must clear the same things as a sign-out.
        if (expired)
            state.handleError(APIError::unauthorized(std::nullopt, false));
        else
            state.signOut();

        QVERIFY(!state.isSignedIn());
        // Profile 2 is gone, so the query matches nothing and the selection of it is cleared.
        QVERIFY(state.filteredProfiles().isEmpty());
        QVERIFY(!state.lookupProfile(2));
        QCOMPARE(state.selectedProfileID(), std::nullopt);
        state.setFilters(ProfileFilters{});
        // Profiles 1, 3 and 4 remain under empty filters.
        QCOMPARE(state.filteredProfiles().size(), 3);
        for (const TradeloomProfile &profile : state.profiles())
            QCOMPARE(profile.friendshipStatus, FriendshipStatus::None);
        // With every friendship reset to None, no pending request is left and the friends scope
        // matches nobody.
        QVERIFY(state.pendingFriendRequests().isEmpty());
        filters = ProfileFilters{};
        filters.scope = ProfileScopeFilter::Friends;
        state.setFilters(filters);
        QVERIFY(state.filteredProfiles().isEmpty());
    }

    // Pins which setters announce a repeated value: the error message emits only on a real change,
    // while the map region and the login draft each emit once even when set to their current
    // value.
    void stateIsEquallyNotified()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        QSignalSpy error(&state, &TradeloomAppState::errorMessageChanged);
        QSignalSpy region(&state, &TradeloomAppState::mapRegionChanged);
        QSignalSpy draft(&state, &TradeloomAppState::loginDraftChanged);
        // Setting no error on a fresh state emits nothing; only the first "x" counts toward the
        // single emission.
        state.setErrorMessage(std::nullopt);
        state.setErrorMessage(QStringLiteral("x"));
        state.setErrorMessage(QStringLiteral("x"));
        state.setMapRegion(state.mapRegion());
        state.setLoginDraft(state.loginDraft());
        QCOMPARE(error.count(), 1);
        QCOMPARE(region.count(), 1);
        QCOMPARE(draft.count(), 1);
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop that the QTRY checks and
// QCoro::waitFor need.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
