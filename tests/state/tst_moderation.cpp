/*
 * Exercises the moderation actions of TradeloomAppState through scripted replies from a
 * StateFixture: hiding and restoring profiles, changing roles, blocking and reporting. The tests
 * check which roles may send each action, and how hiding flags entries. They also check how
 * blocking removes every entry of a member and moves the selection and inspector, how a 401 ends
 * the session, and when a success clears the message left by an earlier failure. As in the friends
 * tests, replies are scripted before make(), and each coroutine is awaited with QCoro::waitFor
 * before the state is inspected.
 */
#include <QSignalSpy>
#include <QTest>

#include "StateFixture.h"

class TestModeration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rights_data()
    {
        // An empty role means signed out. In these rows, hiding needs at least a moderator and
        // restoring passes as an admin. Role changes are refused to a moderator and allowed to an
        // admin, while block and report go out for a plain member.
        QTest::addColumn<std::optional<UserRole>>("role");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("sent");
        const std::optional<UserRole> none;
        const std::optional<UserRole> user(UserRole::User);
        const std::optional<UserRole> moderator(UserRole::Moderator);
        const std::optional<UserRole> admin(UserRole::Admin);
        QTest::newRow("hide signed out") << none << QStringLiteral("hide") << false;
        QTest::newRow("hide as member") << user << QStringLiteral("hide") << false;
        QTest::newRow("hide as moderator") << moderator << QStringLiteral("hide") << true;
        QTest::newRow("restore as member") << user << QStringLiteral("restore") << false;
        QTest::newRow("restore as admin") << admin << QStringLiteral("restore") << true;
        QTest::newRow("role as moderator") << moderator << QStringLiteral("role") << false;
        QTest::newRow("role as admin") << admin << QStringLiteral("role") << true;
        QTest::newRow("block as member") << user << QStringLiteral("block") << true;
        QTest::newRow("report as member") << user << QStringLiteral("report") << true;
    }

    // Missing rights end an action silently: no request and no message.
    void rights()
    {
        QFETCH(std::optional<UserRole>, role);
        QFETCH(QString, action);
        QFETCH(bool, sent);
        StateFixture f;
        // Every moderation endpoint gets a success reply, so only the rights check decides whether
        // a call is recorded.
        for (const QString &path :
             {QStringLiteral("profiles/delete"), QStringLiteral("profiles/restore"),
              QStringLiteral("users/role"), QStringLiteral("friends/block"), QStringLiteral("reports")})
            f.replyStatus("POST", path);
        TradeloomAppState &state = f.make();
        if (role)
            f.signIn(*role);
        const TradeloomProfile profile =
            makeProfile(5, QStringLiteral("Ana"), {{QStringLiteral("moderation_hidden"), true}});
        state.setProfiles({profile});

        if (action == u"hide")
            QCoro::waitFor(state.deleteProfile(profile));
        else if (action == u"restore")
            QCoro::waitFor(state.restoreProfile(profile));
        else if (action == u"role")
            QCoro::waitFor(state.setUserRole(profile, UserRole::Moderator));
        else if (action == u"block")
            QCoro::waitFor(state.blockProfile(profile, ModerationReason::Spam, QStringLiteral(" spam ")));
        else
            QCOMPARE(QCoro::waitFor(state.reportProfile(profile, ModerationReason::SexualContent,
                                                        QStringLiteral(" d "))),
                     true);
        QCOMPARE(f.calls().size(), sent ? 1 : 0);
        // No row sets a message, not even the signed-out one; this contrasts with the friend
        // actions.
        QCOMPARE(state.errorMessage(), std::nullopt);
        // A refused action leaves the profile list exactly as it was set.
        if (!sent)
            QCOMPARE(state.profiles(), QList<TradeloomProfile>{profile});
    }

    void hidingFlagsTheFirstEntryAndRestoringClearsIt()
    {
        StateFixture f;
        f.replyStatus("POST", QStringLiteral("profiles/delete"));
        f.replyStatus("POST", QStringLiteral("profiles/restore"));
        TradeloomAppState &state = f.make();
        f.signIn(UserRole::Moderator);
        const TradeloomProfile profile = makeProfile(5, QStringLiteral("Ana"));
        // The same profile is listed twice; hiding flags only the first entry with id 5, and it
        // keeps the selection and the open inspector.
        state.setProfiles({profile, profile});
        state.setSelectedProfileID(5);
        state.setShowsProfileInspector(true);

        QCoro::waitFor(state.deleteProfile(profile));
        // The delete request body holds only the member id.
        QCOMPARE(f.requestsTo(QStringLiteral("profiles/delete")).first().jsonObject(),
                 (QJsonObject{{QStringLiteral("user_id"), 5}}));
        QVERIFY(state.profiles().at(0).moderationHidden);
        QVERIFY(!state.profiles().at(1).moderationHidden);
        QCOMPARE(state.selectedProfileID(), 5);
        QVERIFY(state.showsProfileInspector());

        // Restoring clears the flag on that same first entry.
        QCoro::waitFor(state.restoreProfile(profile));
        QVERIFY(!state.profiles().at(0).moderationHidden);
    }

    void reports_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        // Signed out, the report resolves false with a sign-in message and no call; a 200 resolves
        // true with no message; a 429 resolves false and surfaces the server's message.
        QTest::newRow("signed out") << false << 200 << false << QStringLiteral("Please sign in first.");
        QTest::newRow("accepted") << true << 200 << true << QString();
        QTest::newRow("rejected") << true << 429 << false << QStringLiteral("Too many reports.");
    }

    void reports()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(bool, result);
        QFETCH(QString, message);
        StateFixture f;
        if (status == 200)
            f.replyStatus("POST", QStringLiteral("reports"));
        else
            f.replyError("POST", QStringLiteral("reports"), status, QStringLiteral("Too many reports."));
        TradeloomAppState &state = f.make();
        if (signedIn)
            f.signIn();
        const TradeloomProfile profile = makeProfile(9, QStringLiteral("Eve"));
        // The details go out as typed, with leading and trailing spaces kept, and the reason is
        // sent as "sexual_content".
        QCOMPARE(QCoro::waitFor(state.reportProfile(profile, ModerationReason::SexualContent,
                                                    QStringLiteral(" as typed "))),
                 result);
        // value_or turns an absent message into an empty QString, so the accepted row compares
        // equal to its empty expected text.
        QCOMPARE(state.errorMessage().value_or(QString()), message);
        QCOMPARE(f.calls().size(), signedIn ? 1 : 0);
        if (signedIn)
            QCOMPARE(f.requestsTo(QStringLiteral("reports")).first().jsonObject(),
                     (QJsonObject{{QStringLiteral("user_id"), 9},
                                  {QStringLiteral("reason"), QStringLiteral("sexual_content")},
                                  {QStringLiteral("details"), QStringLiteral(" as typed ")}}));
    }

    void blocking_data()
    {
        // Each row gives the listed ids, the selection before the block, the ids left afterwards,
        // the selection and inspector state expected afterwards, and whether a lookup runs first.
        QTest::addColumn<QList<qint64>>("listed");
        QTest::addColumn<std::optional<qint64>>("selected");
        QTest::addColumn<QList<qint64>>("remaining");
        QTest::addColumn<std::optional<qint64>>("selectedAfter");
        QTest::addColumn<bool>("inspectorAfter");
        QTest::addColumn<bool>("lookedUp"); // the index has worked out where each id stands
        // Traced: with 5, 2, 5, 3 and 5 selected, both entries of 5 go and 2, 3 remain; the
        // selection moves to 2, the first left, and the inspector closes.
        QTest::newRow("selected one moves to the first of the list")
            << QList<qint64>{5, 2, 5, 3} << std::optional<qint64>(5) << QList<qint64>{2, 3}
            << std::optional<qint64>(2) << false << false;
        QTest::newRow("other selection stays")
            << QList<qint64>{5, 2} << std::optional<qint64>(2) << QList<qint64>{2} << std::optional<qint64>(2)
            << true << false;
        // Blocking the only profile empties the list, clears the selection and closes the
        // inspector.
        QTest::newRow("only profile") << QList<qint64>{5} << std::optional<qint64>(5) << QList<qint64>{}
                                      << std::optional<qint64>() << false << false;
        // Id 5 appears three times and every entry is removed; the unrelated selection 2 and the
        // open inspector stay.
        QTest::newRow("repeated id, positions known")
            << QList<qint64>{3, 5, 2, 5, 5} << std::optional<qint64>(2) << QList<qint64>{3, 2}
            << std::optional<qint64>(2) << true << true;
        QTest::newRow("one of several, positions known")
            << QList<qint64>{3, 5, 2, 4} << std::optional<qint64>(5) << QList<qint64>{3, 2, 4}
            << std::optional<qint64>(3) << false << true;
        // The blocked member is not listed, so nothing is removed and the selection 4 and the
        // inspector are kept.
        QTest::newRow("not listed, positions known")
            << QList<qint64>{3, 4} << std::optional<qint64>(4) << QList<qint64>{3, 4}
            << std::optional<qint64>(4) << true << true;
    }

    void blocking()
    {
        QFETCH(QList<qint64>, listed);
        QFETCH(std::optional<qint64>, selected);
        QFETCH(QList<qint64>, remaining);
        QFETCH(std::optional<qint64>, selectedAfter);
        QFETCH(bool, inspectorAfter);
        QFETCH(bool, lookedUp);
        StateFixture f;
        f.replyStatus("POST", QStringLiteral("friends/block"));
        TradeloomAppState &state = f.make();
        f.signIn();
        QList<TradeloomProfile> profiles;
        // The first remaining profile is hidden by moderation: the selection still goes to it.
        for (qint64 id : listed)
            profiles.append(makeProfile(id, QStringLiteral("P%1").arg(id),
                                        {{QStringLiteral("moderation_hidden"), id == 2}}));
        state.setProfiles(profiles);
        state.setSelectedProfileID(selected);
        state.setShowsProfileInspector(true);
        // The lookup is asserted to find the last listed id before blocking, so these rows check
        // removal against a list whose positions have already been worked out.
        if (lookedUp)
            QCOMPARE(state.lookupProfile(listed.constLast())->id, listed.constLast());
        // Blocks a newly built profile with id 5 rather than an entry from the list, so removal
        // matches entries by id.
        QCoro::waitFor(
            state.blockProfile(makeProfile(5, QStringLiteral("P5")), ModerationReason::Threat, QString()));
        QList<qint64> ids;
        for (const TradeloomProfile &p : state.profiles())
            ids.append(p.id);
        QCOMPARE(ids, remaining);
        QCOMPARE(state.selectedProfileID(), selectedAfter);
        QCOMPARE(state.showsProfileInspector(), inspectorAfter);
    }

    void roleChanges()
    {
        StateFixture f;
        f.replyStatus("POST", QStringLiteral("users/role"));
        TradeloomAppState &state = f.make();
        f.signIn(UserRole::Admin);
        const TradeloomProfile own = makeProfile(1, QStringLiteral("Me"));
        state.setMyProfile(own);
        // An admin changing the role of the own profile sends nothing.
        QCoro::waitFor(state.setUserRole(own, UserRole::User));
        QVERIFY(f.calls().isEmpty());

        const TradeloomProfile other = makeProfile(7, QStringLiteral("Bo"));
        state.setProfiles({other});
        // The body carries the role as "moderator" next to user_id; the listed profile takes the
        // new role, while the session's own role stays Admin.
        QCoro::waitFor(state.setUserRole(other, UserRole::Moderator));
        QCOMPARE(f.requestsTo(QStringLiteral("users/role")).first().jsonObject(),
                 (QJsonObject{{QStringLiteral("role"), QStringLiteral("moderator")},
                              {QStringLiteral("user_id"), 7}}));
        QCOMPARE(state.profiles().first().role, UserRole::Moderator);
        QCOMPARE(state.session()->role, UserRole::Admin);
    }

    void expiredSessionDuringAnActionSignsOut()
    {
        StateFixture f;
        // A 401 reply with no message: the state signs out, leaves the profile unflagged and shows
        // the session-expired text.
        f.replyError("POST", QStringLiteral("profiles/delete"), 401);
        TradeloomAppState &state = f.make();
        f.signIn(UserRole::Admin);
        const TradeloomProfile profile = makeProfile(5, QStringLiteral("Ana"));
        state.setProfiles({profile});
        QCoro::waitFor(state.deleteProfile(profile));
        QVERIFY(!state.isSignedIn());
        QVERIFY(!state.profiles().first().moderationHidden);
        QCOMPARE(state.errorMessage(), QStringLiteral("Your session has expired. Please sign in again."));
    }

    void successClearsTheMessageOfItsOwnFailure_data()
    {
        QTest::addColumn<QString>("failed");    // the action that fails first; empty: a message of the view's
        QTest::addColumn<qint64>("failedOn");   // the member it concerned
        QTest::addColumn<QString>("succeeded"); // the action that then succeeds, on member 5
        QTest::addColumn<bool>("cleared");
        // Each action that fails on member 5 and then succeeds there clears the message; the
        // remaining rows keep it when the success concerns another member or action, or when the
        // message came from the view.
        for (const char *action : {"reports", "friends/block", "friends/request", "friends/accept",
                                   "friends/remove", "profiles/delete", "profiles/restore", "users/role"})
            QTest::addRow("%s again", action) << action << qint64(5) << action << true;
        QTest::newRow("a report on another member")
            << QStringLiteral("reports") << qint64(6) << QStringLiteral("reports") << false;
        QTest::newRow("a block after a failed report")
            << QStringLiteral("reports") << qint64(5) << QStringLiteral("friends/block") << false;
        QTest::newRow("a friend request after a failed removal")
            << QStringLiteral("friends/remove") << qint64(5) << QStringLiteral("friends/request") << false;
        QTest::newRow("a message that no action left")
            << QString() << qint64(5) << QStringLiteral("reports") << false;
    }

    // The member who sees "(HTTP 500)" after trying again would try a third time.
    void successClearsTheMessageOfItsOwnFailure()
    {
        QFETCH(QString, failed);
        QFETCH(qint64, failedOn);
        QFETCH(QString, succeeded);
        QFETCH(bool, cleared);
        StateFixture f;
        const QByteArray status = R"({"status":"ok"})";
        const QByteArray error = R"({"error":{"message":"The service broke."}})";
        // When the same action fails and then succeeds, its endpoint is scripted with a 500
        // followed by a 200, which the two calls receive in turn.
        if (failed == succeeded) {
            f.server.script("POST", f.path(succeeded),
                            QList{testsupport::ScriptedReply::json(500, error),
                                  testsupport::ScriptedReply::json(200, status)});
        } else {
            if (!failed.isEmpty())
                f.server.script("POST", f.path(failed), testsupport::ScriptedReply::json(500, error));
            f.replyStatus("POST", succeeded);
        }
        TradeloomAppState &state = f.make();
        // Signed in as an admin, so every action, including the role change, passes the rights
        // check.
        f.signIn(UserRole::Admin);
        const QList<TradeloomProfile> profiles{makeProfile(5, QStringLiteral("Ana")),
                                               makeProfile(6, QStringLiteral("Bo"))};
        state.setProfiles(profiles);
        const auto act = [&state](const QString &action, const TradeloomProfile &profile) {
            if (action == u"reports")
                QCoro::waitFor(state.reportProfile(profile, ModerationReason::Spam, QString()));
            else if (action == u"friends/block")
                QCoro::waitFor(state.blockProfile(profile, ModerationReason::Spam, QString()));
            else if (action == u"friends/request")
                QCoro::waitFor(state.sendFriendRequest(profile));
            else if (action == u"friends/accept")
                QCoro::waitFor(state.acceptFriendRequest(profile));
            else if (action == u"friends/remove")
                QCoro::waitFor(state.removeFriend(profile));
            else if (action == u"profiles/delete")
                QCoro::waitFor(state.deleteProfile(profile));
            else if (action == u"profiles/restore")
                QCoro::waitFor(state.restoreProfile(profile));
            else
                QCoro::waitFor(state.setUserRole(profile, UserRole::Moderator));
        };

        // With no failing action, the message is set directly, as a view would set it.
        if (failed.isEmpty())
            state.setErrorMessage(QStringLiteral("Choose a photo first."));
        else
            act(failed, failedOn == 5 ? profiles.at(0) : profiles.at(1));
        const std::optional<QString> left = state.errorMessage();
        // Each failing path must leave a message, or the clearing check below would prove nothing.
        QVERIFY(left.has_value());
        // The spy is attached after the failure, so it counts only the change made by the success.
        QSignalSpy changes(&state, &TradeloomAppState::errorMessageChanged);
        act(succeeded, profiles.at(0));
        // The succeeding action reached its endpoint, twice when the same action failed first.
        QCOMPARE(f.requestsTo(succeeded).size(), failed == succeeded ? 2 : 1);
        QCOMPARE(state.errorMessage(), cleared ? std::nullopt : left);
        // A cleared message emits errorMessageChanged exactly once; a kept one emits nothing.
        QCOMPARE(changes.size(), cleared ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestModeration)
#include "tst_moderation.moc"
