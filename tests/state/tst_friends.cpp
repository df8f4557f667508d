/*
 * Exercises the friend actions and friend-request notifications of TradeloomAppState through a
 * StateFixture that scripts server replies, records each call sent, and holds the settings store,
 * a notifier and a clock. Each test scripts its replies before make() creates the state, signs in
 * where needed, seeds profiles with setProfiles, and then blocks on the coroutine actions with
 * QCoro::waitFor. The assertions cover the recorded calls, the resulting friendship status and
 * error message, and the set of actions in flight. They also cover the order of pending requests
 * and which request ids are announced and stored under kNotifiedFriendRequestIDsKey.
 */
#include <QSignalSpy>
#include <QTest>

#include "StateFixture.h"
#include "platform/EnglishPluralTranslator.h"

namespace {

// Builds the JSON of a profile that arrives as a received friend request, adding a city field next
// to the pendingReceived status.
QJsonObject pendingJson(qint64 id, const QString &name)
{
    return profileJson(id, name,
                       {{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")},
                        {QStringLiteral("city"), QStringLiteral("Lisbon")}});
}

} // namespace

class TestFriends : public QObject
{
    Q_OBJECT

private:
    // Scripts the profiles the next refresh will receive, then blocks until the refresh coroutine
    // has finished, so posted notifications and stored ids can be checked right afterwards.
    static void refreshWith(StateFixture &f, const QJsonArray &profiles)
    {
        f.scriptRefresh(profiles);
        QCoro::waitFor(f.state->refresh());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Pins the default locale and installs the English plural translator, so the singular and
        // plural notification texts compared below come out in a fixed wording.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        EnglishPluralTranslator::install();
    }

    void actions_data()
    {
        // Each row names the action to run, the endpoint it must POST to, and the friendship
        // status before and after a successful reply.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<FriendshipStatus>("before");
        QTest::addColumn<FriendshipStatus>("after");
        QTest::newRow("request") << QStringLiteral("send") << QStringLiteral("friends/request")
                                 << FriendshipStatus::None << FriendshipStatus::PendingSent;
        QTest::newRow("accept") << QStringLiteral("accept") << QStringLiteral("friends/accept")
                                << FriendshipStatus::PendingReceived << FriendshipStatus::Friends;
        QTest::newRow("remove") << QStringLiteral("remove") << QStringLiteral("friends/remove")
                                << FriendshipStatus::Friends << FriendshipStatus::None;
    }

    void actions()
    {
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(FriendshipStatus, before);
        QFETCH(FriendshipStatus, after);
        StateFixture f;
        f.replyStatus("POST", path);
        TradeloomAppState &state = f.make();
        TradeloomProfile profile = makeProfile(42, QStringLiteral("Ana"));
        profile.friendshipStatus = before;
        state.setProfiles({profile});
        // Seeds the announced list with 42 and an unrelated 5, so the last check shows that only
        // the id acted on is dropped.
        f.defaults->setIntegerList(TradeloomAppState::kNotifiedFriendRequestIDsKey, {5, 42});

        // Maps the row's action name to its coroutine and waits for it; anything other than send
        // or accept runs removeFriend.
        const auto run = [&] {
            if (action == u"send")
                QCoro::waitFor(state.sendFriendRequest(profile));
            else if (action == u"accept")
                QCoro::waitFor(state.acceptFriendRequest(profile));
            else
                QCoro::waitFor(state.removeFriend(profile));
        };
        // Signed out nothing is sent and nothing changes.
        run();
        // A signed-out friend action does set a message, unlike the refused moderation actions,
        // which end silently.
        QCOMPARE(state.errorMessage(), QStringLiteral("Please sign in first."));
        QCOMPARE(state.profiles().first().friendshipStatus, before);
        QVERIFY(f.calls().isEmpty());

        // After signing in, the same call sends exactly one POST whose body carries only the
        // member id, for example {"user_id": 42}, and the status moves to the row's after value.
        f.signIn();
        run();
        QCOMPARE(f.calls(), QStringList{QStringLiteral("POST ") + path});
        QCOMPARE(f.requestsTo(path).first().jsonObject(), (QJsonObject{{QStringLiteral("user_id"), 42}}));
        QCOMPARE(state.profiles().first().friendshipStatus, after);
        // Acting on a member forgets that its request was announced.
        QCOMPARE(state.notifiedFriendRequestIDs(), QList<qint64>{5});
    }

    void failedActionChangesNothing()
    {
        StateFixture f;
        // A 500 reply carrying a message: that text becomes errorMessage, and the status stays
        // pendingReceived, so the local status changes only after a successful reply.
        f.replyError("POST", QStringLiteral("friends/accept"), 500, QStringLiteral("Try later."));
        TradeloomAppState &state = f.make();
        f.signIn();
        const TradeloomProfile profile =
            makeProfile(3, QStringLiteral("Ana"),
                        {{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")}});
        state.setProfiles({profile});
        QCoro::waitFor(state.acceptFriendRequest(profile));
        QCOMPARE(state.errorMessage(), QStringLiteral("Try later."));
        QCOMPARE(state.profiles().first().friendshipStatus, FriendshipStatus::PendingReceived);
    }

    void secondActionWhileOneRunsSendsNothing_data()
    {
        // The overlap check runs once with a successful reply and once with a failing one, which
        // shows the in-flight mark is released on both paths.
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true;
        QTest::newRow("failed") << false;
    }

    void secondActionWhileOneRunsSendsNothing()
    {
        QFETCH(bool, answered);
        StateFixture f;
        if (answered)
            f.replyStatus("POST", QStringLiteral("friends/request"));
        else
            f.replyError("POST", QStringLiteral("friends/request"), 500, QStringLiteral("Try later."));
        TradeloomAppState &state = f.make();
        f.signIn();
        const TradeloomProfile profile = makeProfile(42, QStringLiteral("Ana"));
        state.setProfiles({profile, makeProfile(43, QStringLiteral("Bo"))});
        QSignalSpy inFlight(&state, &TradeloomAppState::friendActionsInFlightChanged);

        // Not awaited, so the first request stays pending: the second call then sees member 42 in
        // flight, while 43 is not.
        auto first = state.sendFriendRequest(profile);
        QVERIFY(state.isFriendActionRunning(42));
        QVERIFY(!state.isFriendActionRunning(43));
        // The card still offered "Add Friend": a second click.
        QCoro::waitFor(state.sendFriendRequest(profile));
        // The first request is finished only after the second call has returned, which shows the
        // second call never waited for a reply of its own.
        QCoro::waitFor(std::move(first));

        QCOMPARE(f.calls(), QStringList{QStringLiteral("POST friends/request")});
        QVERIFY(state.friendActionsInFlight().isEmpty());
        // Two signals: one when 42 enters the in-flight set and one when it leaves it; the ignored
        // second click emits none.
        QCOMPARE(inFlight.count(), 2);
        // Only a successful reply moves the status to PendingSent; after the failing reply it
        // stays None.
        QCOMPARE(state.profiles().first().friendshipStatus,
                 answered ? FriendshipStatus::PendingSent : FriendshipStatus::None);
        // Once the answer is in, the next action goes out again.
        QCoro::waitFor(state.sendFriendRequest(state.profiles().first()));
        QCOMPARE(f.calls().size(), 2);
    }

    void removingAFriendMovesTheSelectionInTheFriendsScope()
    {
        StateFixture f;
        f.replyStatus("POST", QStringLiteral("friends/remove"));
        TradeloomAppState &state = f.make();
        f.signIn();
        const QJsonObject friends{{QStringLiteral("friendship_status"), QStringLiteral("friends")}};
        // Zed, id 1, is first in the list and selected; once removed it leaves the Friends scope
        // and the selection lands on 2, which is next in list order and also first by name, so
        // this case does not tell those two orders apart.
        state.setProfiles({makeProfile(1, QStringLiteral("Zed"), friends),
                           makeProfile(2, QStringLiteral("Bo"), friends),
                           makeProfile(3, QStringLiteral("Cy"), friends)});
        ProfileFilters filters;
        filters.scope = ProfileScopeFilter::Friends;
        state.setFilters(filters);
        state.setSelectedProfileID(1);
        QCoro::waitFor(state.removeFriend(state.profiles().first()));
        QCOMPARE(state.selectedProfileID(), 2);
    }

    void pendingRequestsUseTheOwnProfileAndSortByName()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        // Four pending requests, one of them with id 3, the own profile's id; the expected order
        // is 2, 4, 1 (Ana, ana, zoe).
        state.setProfiles(
            {makeProfile(1, QStringLiteral("zoe"),
                         {{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")}}),
             makeProfile(2, QStringLiteral("Ana"),
                         {{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")}}),
             makeProfile(3, QStringLiteral("Me"),
                         {{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")}}),
             makeProfile(4, QStringLiteral("ana"),
                         {{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")}})});
        // The own profile is set after the list, so the pending requests drop id 3 even when the
        // own profile arrives later.
        state.setMyProfile(makeProfile(3, QStringLiteral("Me")));
        QList<qint64> ids;
        for (const TradeloomProfile &p : state.pendingFriendRequests())
            ids.append(p.id);
        QCOMPARE(ids, (QList<qint64>{2, 4, 1}));
    }

    // The requests are kept with the list's index; they follow every change of a profile in place.
    void pendingRequestsFollowChangesOfTheList()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        const QJsonObject pending{{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")}};
        state.setProfiles({makeProfile(1, QStringLiteral("Ana")),
                           makeProfile(2, QStringLiteral("Bo"), pending),
                           makeProfile(3, QStringLiteral("Cy"))});
        // Collects the ids of the current pending requests in the order the state returns them.
        const auto ids = [&state] {
            QList<qint64> found;
            for (const TradeloomProfile &p : state.pendingFriendRequests())
                found.append(p.id);
            return found;
        };
        QCOMPARE(ids(), QList<qint64>{2});
        // Traced: 3 turns pending and joins after 2 (Bo before Cy); 2 becomes Friends and leaves;
        // the upserted Al (4) goes ahead of Cy by name; the final setProfiles replaces everything,
        // so only 5 is left.
        state.applyFriendshipStatus(FriendshipStatus::PendingReceived, 3);
        QCOMPARE(ids(), (QList<qint64>{2, 3}));
        state.applyFriendshipStatus(FriendshipStatus::Friends, 2);
        QCOMPARE(ids(), QList<qint64>{3});
        state.upsertProfile(makeProfile(4, QStringLiteral("Al"), pending));
        QCOMPARE(ids(), (QList<qint64>{4, 3}));
        state.setProfiles({makeProfile(5, QStringLiteral("Di"), pending)});
        QCOMPARE(ids(), QList<qint64>{5});
    }

    void notificationsAnnounceEachRequestOnce()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        f.signIn();

        // Two new requests in one load give a single grouped notification, whose identifier ends
        // with the fixture clock in whole seconds after the integer division; both ids are stored
        // as announced.
        refreshWith(f, {pendingJson(1, QStringLiteral("Ana")), pendingJson(2, QStringLiteral("Bo"))});
        QCOMPARE(f.notifier->posted().size(), 1);
        const LocalNotification two = f.notifier->posted().first();
        QCOMPARE(two.title, QStringLiteral("New friend requests"));
        QCOMPARE(two.body, QStringLiteral("You have 2 new friend requests."));
        QVERIFY(two.playsDefaultSound);
        QCOMPARE(two.identifier, QStringLiteral("knackmap.friendRequests.") +
                                     QString::number(f.clock.toMSecsSinceEpoch() / 1000));
        QCOMPARE(state.notifiedFriendRequestIDs(), (QList<qint64>{1, 2}));

        // The same pending set again posts nothing, because both ids are already in the announced
        // list.
        refreshWith(f, {pendingJson(1, QStringLiteral("Ana")), pendingJson(2, QStringLiteral("Bo"))});
        QCOMPARE(f.notifier->posted().size(), 1);

        // A new one alone is announced by name; member text stays plain for the notifier to escape.
        f.clock = f.clock.addMSecs(1500);
        // Only id 3 is new here, so the single-request title and a body with that member's name
        // are used; id 2 stays stored even though it is no longer pending in this load.
        refreshWith(f, {pendingJson(1, QStringLiteral("Ana")), pendingJson(3, QStringLiteral("<b>Eve</b>"))});
        QCOMPARE(f.notifier->posted().size(), 2);
        QCOMPARE(f.notifier->posted().last().title, QStringLiteral("New friend request"));
        QCOMPARE(f.notifier->posted().last().body, QStringLiteral("<b>Eve</b> sent you a friend request."));
        // The expected suffix follows from the clock advanced by 1.5 s and then truncated to whole
        // seconds, so this identifier differs from the first one.
        QVERIFY(f.notifier->posted().last().identifier.endsWith(QStringLiteral(".5")));
        QCOMPARE(state.notifiedFriendRequestIDs(), (QList<qint64>{1, 2, 3}));
    }

    // A refresh whose filters leave the requester out must not make the request count as new again.
    void filteredRefreshKeepsTheAnnouncement()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        f.signIn();
        refreshWith(f, {pendingJson(1, QStringLiteral("Ana"))});
        QCOMPARE(f.notifier->posted().size(), 1);

        ProfileFilters filters;
        filters.city = QStringLiteral("Oslo");
        state.setFilters(filters);
        // A filtered refresh that returns no profiles still keeps id 1, so announced ids are
        // pruned only by unfiltered loads.
        refreshWith(f, {});
        QCOMPARE(state.notifiedFriendRequestIDs(), QList<qint64>{1});

        state.setFilters(ProfileFilters{});
        // With the filters cleared, Ana's request is already known and posts nothing.
        refreshWith(f, {pendingJson(1, QStringLiteral("Ana"))});
        QCOMPARE(f.notifier->posted().size(), 1);

        // An unfiltered load without requests forgets them, so a later request is announced again.
        refreshWith(f, {profileJson(1, QStringLiteral("Ana"))});
        QCOMPARE(state.notifiedFriendRequestIDs(), QList<qint64>{});
        // The forgotten ids leave the setting present as an empty list rather than removing it.
        QVERIFY(f.defaults->integerList(TradeloomAppState::kNotifiedFriendRequestIDsKey).has_value());
        refreshWith(f, {pendingJson(1, QStringLiteral("Ana"))});
        QCOMPARE(f.notifier->posted().size(), 2);
    }

    void damagedAnnouncedListCountsAsEmpty()
    {
        StateFixture f;
        // Stores a list with a non-integer entry; the state treats the whole list as empty, so id
        // 1 is announced even though the damaged list contains it.
        f.defaults->setValue(TradeloomAppState::kNotifiedFriendRequestIDsKey,
                             QVariantList{1, QStringLiteral("two")});
        TradeloomAppState &state = f.make();
        f.signIn();
        refreshWith(f, {pendingJson(1, QStringLiteral("Ana"))});
        QCOMPARE(f.notifier->posted().size(), 1);
        QCOMPARE(state.notifiedFriendRequestIDs(), QList<qint64>{1});
    }

    void signedOutRefreshAnnouncesNothing()
    {
        StateFixture f;
        f.make();
        refreshWith(f, {pendingJson(1, QStringLiteral("Ana"))});
        QVERIFY(f.notifier->posted().isEmpty());
        // Without a session nothing is posted, and the announced-ids setting is never written.
        QVERIFY(!f.defaults->contains(TradeloomAppState::kNotifiedFriendRequestIDsKey));
    }
};

QTEST_GUILESS_MAIN(TestFriends)
#include "tst_friends.moc"
