/*
 * Tests how the app state's refresh loads its data from a scripted server: options, then skills,
 * then the profile list, then the own profile. Each test builds a StateFixture, scripts the
 * replies, makes the state, signs in where it matters and blocks on a refresh with QCoro::waitFor.
 * It then checks the requests the fixture recorded, the signals a QSignalSpy counted and what the
 * state now lists. The cases cover unreadable list entries, lists that come back unchanged, shared
 * storage, a busy thread pool, a required update, failing endpoints, a sign-out during a request
 * and map-area queries.
 */
#include <algorithm>
#include <memory>

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include "StateFixture.h"
#include "model/MacModelCatalog.h"
#include "platform/Concurrency.h"
#include "support/EventNet.h"

namespace {

// Builds a body of the form {"error":{"message":…}}; errorPaths expects this message back as the
// error or the maintenance message.
QJsonObject errorBody(const QString &message)
{
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}};
}

// Builds an options body that names a minimum supported app version; updateRequiredStopsEverything
// passes a version high enough that the running app falls below it.
QJsonObject versionPolicy(const QString &minimum)
{
    return QJsonObject{
        {QStringLiteral("app_version"), QJsonObject{{QStringLiteral("minimum_supported"), minimum}}}};
}

} // namespace

class TestRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsInOrderAndMergesTheOwnProfile()
    {
        StateFixture f;
        // The first list is what profiles/map returns and the second is what skills returns; the
        // one skill named Swift is checked below.
        f.scriptRefresh(
            {profileJson(1, QStringLiteral("Ana")), profileJson(2, QStringLiteral("Bo"))},
            {QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("name"), QStringLiteral("Swift")}}});
        // The own profile has id 7, which the list does not hold, so the refresh has to append it.
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(7, QStringLiteral("Me")));
        TradeloomAppState &state = f.make();
        f.signIn();
        QSignalSpy loading(&state, &TradeloomAppState::isLoadingChanged);
        // Seeds an old error so the test can show that a successful refresh clears it.
        state.setErrorMessage(QStringLiteral("old"));

        QCoro::waitFor(state.refresh());
        QCOMPARE(f.calls(),
                 (QStringList{QStringLiteral("GET options"), QStringLiteral("GET skills"),
                              QStringLiteral("GET profiles/map"), QStringLiteral("GET me/profile")}));
        // Two changes: loading turns on when the refresh starts and off when it ends.
        QCOMPARE(loading.count(), 2);
        QVERIFY(!state.isLoading());
        QCOMPARE(state.errorMessage(), std::nullopt);
        QCOMPARE(state.databaseSkillNames(), QStringList{QStringLiteral("Swift")});
        // Two listed members plus the appended own profile make 3, and the own profile comes last.
        QCOMPARE(state.profiles().size(), 3);
        QCOMPARE(state.profiles().last().displayName, QStringLiteral("Me"));
        QCOMPARE(state.myProfile()->id, 7);
        // Every request carries the session.
        for (const auto &request : f.server.requests())
            QCOMPARE(request.header("Authorization"), QByteArrayLiteral("Bearer tok-1"));
    }

    // One profile the client cannot read, whatever the reason, leaves every other one listed.
    void unreadableProfileLeavesTheOthersListed_data()
    {
        // Each row's entry goes between two valid profiles (ids 1 and 3), so only that entry can
        // be unreadable.
        QTest::addColumn<QByteArray>("entry");
        // An unfinished object: every row adds one odd field and closes the brace.
        const QByteArray start = "{\"id\":2,\"display_name\":\"Bo\",\"is_visible_on_map\":true,";
        QTest::newRow("an unknown account type") << start + "\"account_type\":\"Business\"}";
        // 1e400 exceeds the largest double.
        QTest::newRow("a number beyond a double") << start + "\"latitude\":1e400,\"longitude\":2}";
        // An integer of 400 digits.
        QTest::newRow("400 digits") << start + "\"x\":" + QByteArray(400, '4') + "}";
        // A lone 0xFF byte inside a string, which UTF-8 does not allow.
        QTest::newRow("a byte that is not UTF-8") << start + "\"bio\":\"\xFF\"}";
        // 2,000 nested empty arrays.
        QTest::newRow("2,000 levels of nesting")
            << start + "\"x\":" + QByteArray(2000, '[') + QByteArray(2000, ']') + "}";
    }
    void unreadableProfileLeavesTheOthersListed()
    {
        QFETCH(QByteArray, entry);
        StateFixture f;
        f.scriptRefresh({});
        // Compacts a profile object to bytes so it can be joined with the raw entry into one array
        // body.
        const auto json = [](const QJsonObject &object) {
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        };
        // Scripted after scriptRefresh, so this hand-built body is what profiles/map returns.
        f.server.script("GET", StateFixture::path(QStringLiteral("profiles/map")),
                        testsupport::ScriptedReply::json(
                            200, "[" + json(profileJson(1, QStringLiteral("Ana"))) + "," + entry + "," +
                                     json(profileJson(3, QStringLiteral("Cy"))) + "]"));
        TradeloomAppState &state = f.make();
        QCoro::waitFor(state.refresh());
        // A bad entry is dropped rather than failing the refresh, so no error is shown.
        QCOMPARE(state.errorMessage(), std::nullopt);
        QList<qint64> listed;
        for (const TradeloomProfile &profile : state.filteredProfiles())
            listed.append(profile.id);
        // The readable neighbours remain, in their original order.
        QCOMPARE(listed, (QList<qint64>{1, 3}));
    }

    // A refresh that brings the list already shown changes nothing; a changed one replaces it, listed.
    void sameListChangesNothing()
    {
        StateFixture f;
        f.scriptRefresh({profileJson(1, QStringLiteral("Ana")), profileJson(2, QStringLiteral("Bo"))});
        TradeloomAppState &state = f.make();
        QCoro::waitFor(state.refresh());
        // The spy is created after the first refresh, so it counts only what the second refresh
        // does.
        QSignalSpy profilesChanged(&state, &TradeloomAppState::profilesChanged);
        QCoro::waitFor(state.refresh());
        QCOMPARE(profilesChanged.count(), 0);

        // Only member 2's name changes, from Bo to Al.
        f.scriptRefresh({profileJson(1, QStringLiteral("Ana")), profileJson(2, QStringLiteral("Al"))});
        QCoro::waitFor(state.refresh());
        // Exactly one emission for the changed list.
        QCOMPARE(profilesChanged.count(), 1);
        QCOMPARE(state.filteredProfiles().first().displayName, QStringLiteral("Al"));
        QCOMPARE(state.filteredProfiles().size(), 2);
    }

    void signedInRefreshOfTheSameListKeepsIt_data()
    {
        QTest::addColumn<bool>("ownListed");   // a listed member shares its id with the own profile
        QTest::addColumn<bool>("ownAsListed"); // and the own profile reads as that member does
        QTest::newRow("own profile listed, with what only its member sees") << true << false;
        QTest::newRow("own profile listed as others see it") << true << true;
        QTest::newRow("own profile not listed") << false << false;
    }

    // The list shown holds the own profile; a signed-in refresh that brings the same list again keeps the
    // list shown and its index instead of holding a second one and indexing it.
    void signedInRefreshOfTheSameListKeepsIt()
    {
        QFETCH(bool, ownListed);
        QFETCH(bool, ownAsListed);
        StateFixture f;
        // Own profile id; the list loop below either includes or skips it.
        constexpr qint64 kOwnID = 7;
        QJsonArray list;
        // When ownListed is false, id 7 is skipped, giving 299 members; merging the own profile
        // makes 300 again, which the check below expects in every row.
        for (qint64 id = 1; id <= 300; ++id) {
            if (id != kOwnID || ownListed)
                list.append(profileJson(id, QStringLiteral("Member %1").arg(id)));
        }
        // Unless ownAsListed, the own profile carries a street address that the listed member
        // lacks, so the two versions differ.
        const QJsonObject own = profileJson(
            kOwnID, QStringLiteral("Member %1").arg(kOwnID),
            ownAsListed ? QJsonObject{}
                        : QJsonObject{{QStringLiteral("street_address"), QStringLiteral("Home 1")}});
        f.scriptRefresh(list);
        f.reply("GET", QStringLiteral("me/profile"), 200, own);
        TradeloomAppState &state = f.make();
        f.signIn();
        QCoro::waitFor(state.refresh());
        const ProfileList shown = state.profiles();
        QCOMPARE(shown.size(), 300);
        // The lookup returns the own profile as fetched, not the listed version of id 7.
        QCOMPARE(*state.lookupProfile(kOwnID), TradeloomProfile::fromJson(own));

        QSignalSpy profilesChanged(&state, &TradeloomAppState::profilesChanged);
        QSignalSpy filteredChanged(&state, &TradeloomAppState::filteredProfilesChanged);
        QCoro::waitFor(state.refresh());
        QCOMPARE(profilesChanged.count(), 0);
        QCOMPARE(filteredChanged.count(), 0);
        // The state still holds the very list that was captured before, not an equal copy.
        QVERIFY(state.profiles().isSameList(shown));

        // A list that did change is taken once, the own profile already in it: the list and its pins never
        // show the member as others see them.
        list.replace(0, profileJson(1, QStringLiteral("Renamed")));
        // The list now differs only in its first member's name.
        f.scriptRefresh(list);
        QList<std::optional<TradeloomProfile>> ownAsShown;
        // Records what the lookup returns at each emission, so the test sees the state at the
        // moment listeners are told.
        const QMetaObject::Connection watching =
            connect(&state, &TradeloomAppState::profilesChanged, this,
                    [&] { ownAsShown.append(state.lookupProfile(kOwnID)); });
        QCoro::waitFor(state.refresh());
        disconnect(watching);
        // One emission, and at that moment id 7 already reads as the own profile, never as the
        // listed member.
        QCOMPARE(ownAsShown.size(), 1);
        QCOMPARE(ownAsShown.first(), TradeloomProfile::fromJson(own));
        QCOMPARE(state.profiles().first().displayName, QStringLiteral("Renamed"));
        QCOMPARE(*state.lookupProfile(kOwnID), TradeloomProfile::fromJson(own));
        QCOMPARE(state.profiles().size(), 300);
    }

    // A list that comes again shares with the one shown the storage of every member who came back as they
    // were: the two together cost about one list, and the one shown stays as it was.
    void refreshKeepsTheStorageOfUnchangedMembers()
    {
        StateFixture f;
        // 3,000 members, each with a headline, so every entry has some size.
        constexpr int kMembers = 3000;
        QJsonArray first;
        for (int id = 1; id <= kMembers; ++id)
            first.append(profileJson(id, QStringLiteral("Member %1").arg(id),
                                     {{QStringLiteral("headline"), QStringLiteral("Headline %1").arg(id)}}));
        f.scriptRefresh(first);
        TradeloomAppState &state = f.make();
        QCoro::waitFor(state.refresh());
        // Keeps a copy of the first list so it can be compared after the second refresh.
        const ProfileList shown = state.profiles();
        QCOMPARE(shown.size(), kMembers);

        // One member joins, one changes, one leaves; between them long runs come back unchanged.
        QJsonArray second = first;
        // Id 3001 goes in at index 600, shifting later entries up by one; index 1500 then holds id
        // 1500, which gets renamed, and index 2500 holds id 2500, which is removed. That leaves
        // 3,000 entries.
        second.insert(600, profileJson(kMembers + 1, QStringLiteral("Newcomer")));
        second.replace(1500, profileJson(1500, QStringLiteral("Renamed")));
        second.removeAt(2500);
        f.scriptRefresh(second);
        QCoro::waitFor(state.refresh());

        const ProfileList loaded = state.profiles();
        QCOMPARE(loaded.size(), second.size());
        // Maps each id to the address of its entry in the first list.
        QHash<qint64, const TradeloomProfile *> before;
        for (const TradeloomProfile &profile : shown)
            before.insert(profile.id, &profile);
        qsizetype shared = 0;
        for (qsizetype i = 0; i < loaded.size(); ++i) {
            const TradeloomProfile &profile = loaded.at(i);
            QCOMPARE(profile, TradeloomProfile::fromJson(second.at(i)));
            const TradeloomProfile *earlier = before.value(profile.id);
            // The same address means the new list reuses that member's storage.
            if (earlier == &profile)
                ++shared;
            else
                QVERIFY2(!earlier || *earlier != profile, qPrintable(QString::number(profile.id)));
        }
        // 3,000 originals, minus renamed id 1500 and removed id 2500, gives 2,998 shared entries.
        QCOMPARE(shared, kMembers - 2);
        // The first list still reads exactly as loaded, so sharing did not alter it.
        for (qsizetype i = 0; i < shown.size(); ++i)
            QCOMPARE(shown.at(i), TradeloomProfile::fromJson(first.at(i)));
    }

    // Nothing is shown until the first list is indexed: its work is not queued behind background jobs,
    // here every background thread held until the list shows.
    void firstListIsNotQueuedBehindBackgroundWork()
    {
        StateFixture f;
        QJsonArray list;
        for (qint64 id = 1; id <= 50; ++id)
            list.append(profileJson(id, QStringLiteral("Member %1").arg(id)));
        f.scriptRefresh(list);
        TradeloomAppState &state = f.make();
        // One blocking job per pool thread fills the pool completely.
        const int threads = Concurrency::backgroundPool().maxThreadCount();
        // The jobs share the semaphores, which outlive the test: a job let go of may reach its last step
        // only after the test has returned (a busy machine).
        struct Gate
        {
            QSemaphore holding;
            QSemaphore held;
            // Each job releases this on its last step, so the test can tell when every thread is
            // free.
            QSemaphore finished;
        };
        const auto gate = std::make_shared<Gate>();
        for (int i = 0; i < threads; ++i)
            Concurrency::start([gate] {
                // Tells the test that this job has taken a thread.
                gate->holding.release();
                // Blocks the thread until the test lets it go.
                gate->held.acquire();
                gate->finished.release();
            });
        // If a check fails and the test returns early, this guard still unblocks every job.
        auto letGo = qScopeGuard([gate, threads] { gate->held.release(threads); });
        // Waits until all jobs are running, so no pool thread is idle when the refresh starts.
        gate->holding.acquire(threads);

        // Started but not awaited, so the list can be watched while the pool is still blocked.
        QCoro::Task<> refreshing = state.refresh();
        // The list must show within the event timeout even though no background thread is free.
        QTRY_COMPARE_WITH_TIMEOUT(state.filteredProfiles().size(), 50, testsupport::kEventNetMs);
        QVERIFY(!state.isFilteredListPending());
        // The guard is dismissed and the jobs are released by hand, so the rest of the test runs
        // with a free pool.
        letGo.dismiss();
        gate->held.release(threads);
        QCoro::waitFor(std::move(refreshing));
        QCOMPARE(state.profiles().size(), 50);
        // The pool is free again for the tests after this one.
        QVERIFY(gate->finished.tryAcquire(threads, testsupport::kEventNetMs));
    }

    void firstRefreshWaitsForTheStoredSession()
    {
        StateFixture f;
        // Only a stored session exists; the test never calls signIn.
        f.storeSession(QStringLiteral("stored"), QStringLiteral("user"), 30, f.clock);
        f.scriptRefresh({});
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(7, QStringLiteral("Me")));
        // Built directly from the fixture's services instead of with make().
        TradeloomAppState state(f.services());
        QCoro::waitFor(state.refresh());
        // The first request already carries the stored token, so refresh waited until the session
        // was read from storage.
        QCOMPARE(f.requestsTo(QStringLiteral("options")).first().header("Authorization"),
                 QByteArrayLiteral("Bearer stored"));
        QCOMPARE(state.myProfile()->id, 7);
    }

    void updateRequiredStopsEverything()
    {
        StateFixture f;
        f.scriptRefresh({profileJson(1, QStringLiteral("Ana"))});
        // Replaces the scripted options reply with a policy that requires an update.
        f.reply("GET", QStringLiteral("options"), 200, versionPolicy(QStringLiteral("999.0")));
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(7, QStringLiteral("Me")));
        TradeloomAppState &state = f.make();
        f.signIn();
        // Seeds a list, skills, a selection and an open inspector, so the test can show that all
        // of them are cleared.
        state.setProfiles({makeProfile(1, QStringLiteral("Ana"))});
        state.setDatabaseSkills({TradeloomSkill{1, QStringLiteral("Swift"), SkillLevel::Working}});
        state.setSelectedProfileID(1);
        state.setShowsProfileInspector(true);

        QCoro::waitFor(state.refresh());
        // Only options is requested; skills, the list and the own profile are never asked for.
        QCOMPARE(f.calls(), QStringList{QStringLiteral("GET options")});
        QVERIFY(state.profiles().isEmpty());
        QVERIFY(state.databaseSkills().isEmpty());
        QCOMPARE(state.selectedProfileID(), std::nullopt);
        QVERIFY(!state.showsProfileInspector());
        QVERIFY(!state.isLoading());
        // The version policy stays in the config while everything else is cleared.
        QVERIFY(state.config().appVersion);

        // While the update is required, the own profile is not reloaded either.
        QCoro::waitFor(state.reloadMyProfile());
        // Still the single options call from before.
        QCOMPARE(f.calls().size(), 1);
    }

    void errorPaths_data()
    {
        QTest::addColumn<QString>("failing"); // the endpoint that fails
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("maintenance");
        QTest::addColumn<QString>("message");

        // A 503 on options counts as maintenance: the message goes to the maintenance message,
        // skills and the list are skipped, and the own profile is still fetched.
        QTest::newRow("options in maintenance")
            << QStringLiteral("options") << 503
            << QStringList{QStringLiteral("GET options"), QStringLiteral("GET me/profile")} << true
            << QStringLiteral("Down for an upgrade.");
        // A 500 on skills is an ordinary error: the list is skipped, and the own profile is still
        // fetched.
        QTest::newRow("skills fail") << QStringLiteral("skills") << 500
                                     << QStringList{QStringLiteral("GET options"),
                                                    QStringLiteral("GET skills"),
                                                    QStringLiteral("GET me/profile")}
                                     << false << QStringLiteral("Down for an upgrade.");
        // A 404 on the list comes after every other request, so only the list itself is missing.
        QTest::newRow("profiles fail")
            << QStringLiteral("profiles/map") << 404
            << QStringList{QStringLiteral("GET options"), QStringLiteral("GET skills"),
                           QStringLiteral("GET profiles/map"), QStringLiteral("GET me/profile")}
            << false << QStringLiteral("Down for an upgrade.");
    }

    // After any failing request the rest is skipped, the error is shown and the closing step still runs.
    void errorPaths()
    {
        QFETCH(QString, failing);
        QFETCH(int, status);
        QFETCH(QStringList, calls);
        QFETCH(bool, maintenance);
        QFETCH(QString, message);

        StateFixture f;
        // This member is a pending friend request; the empty posted list below shows that a failed
        // refresh raises no notification for it.
        f.scriptRefresh(
            {profileJson(3, QStringLiteral("Pending"),
                         {{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")}})});
        f.reply("GET", failing, status, errorBody(message));
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(7, QStringLiteral("Me")));
        TradeloomAppState &state = f.make();
        f.signIn();
        // The seeded list must survive because no new list was taken.
        state.setProfiles({makeProfile(1, QStringLiteral("Kept"))});

        QCoro::waitFor(state.refresh());
        QCOMPARE(f.calls(), calls);
        QCOMPARE(state.isMaintenance(), maintenance);
        QCOMPARE(state.errorMessage(), maintenance ? std::nullopt : std::optional<QString>(message));
        QCOMPARE(state.maintenanceMessage(), maintenance ? std::optional<QString>(message) : std::nullopt);
        QCOMPARE(state.profiles().first().displayName, QStringLiteral("Kept"));
        // The own profile loads even though an earlier request failed.
        QCOMPARE(state.myProfile()->id, 7);
        QVERIFY(!state.isLoading());
        QVERIFY(f.notifier->posted().isEmpty());
    }

    void expiredSessionDuringReloadSignsOut()
    {
        StateFixture f;
        f.scriptRefresh({});
        // The own profile request answers 401.
        f.replyError("GET", QStringLiteral("me/profile"), 401);
        TradeloomAppState &state = f.make();
        f.signIn();
        QCoro::waitFor(state.refresh());
        QVERIFY(!state.isSignedIn());
        QCOMPARE(state.errorMessage(), QStringLiteral("Your session has expired. Please sign in again."));
        // Signing out also removes the stored session role from the defaults.
        QVERIFY(!f.defaults->contains(TradeloomAppState::kSessionRoleKey));
        QVERIFY(!state.isLoading());
    }

    void selectionSurvivesOnlyInTheList_data()
    {
        QTest::addColumn<qint64>("selected");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<qint64>>("after");
        // A visible listed member stays selected.
        QTest::newRow("listed") << qint64(1) << false << std::optional<qint64>(1);
        // Member 2 is hidden from the map, so it is filtered out and the selection is cleared.
        QTest::newRow("filtered out") << qint64(2) << false << std::optional<qint64>();
        QTest::newRow("gone") << qint64(9) << false << std::optional<qint64>();
        // The own profile is hidden on the map but stays selectable when signed in; signed out it
        // would not be fetched.
        QTest::newRow("own profile though hidden") << qint64(7) << true << std::optional<qint64>(7);
    }

    void selectionSurvivesOnlyInTheList()
    {
        QFETCH(qint64, selected);
        QFETCH(bool, signedIn);
        QFETCH(std::optional<qint64>, after);
        StateFixture f;
        f.scriptRefresh(
            {profileJson(1, QStringLiteral("Ana")),
             profileJson(2, QStringLiteral("Hidden"), {{QStringLiteral("is_visible_on_map"), false}})});
        f.reply("GET", QStringLiteral("me/profile"), 200,
                profileJson(7, QStringLiteral("Me"),
                            {{QStringLiteral("map_visibility"), QStringLiteral("hidden")}}));
        TradeloomAppState &state = f.make();
        if (signedIn)
            f.signIn();
        state.setSelectedProfileID(selected);
        QCoro::waitFor(state.refresh());
        QCOMPARE(state.selectedProfileID(), after);
    }

    // A list asked for with the session that has since signed out arrives for a visitor.
    void listLoadedForASignedOutMemberShowsWhatAVisitorMaySee()
    {
        StateFixture f;
        f.scriptRefresh({});
        const QJsonArray profiles{
            profileJson(1, QStringLiteral("Ana")),
            profileJson(2, QStringLiteral("Lena Okafor"),
                        {{QStringLiteral("map_visibility"), QStringLiteral("friends")},
                         {QStringLiteral("friendship_status"), QStringLiteral("friends")}})};
        // The list reply is held until releaseHeld, so the sign-out can happen while the request
        // is still open.
        f.server.script("GET", StateFixture::path(QStringLiteral("profiles/map")),
                        testsupport::ScriptedReply::json(200, QJsonDocument(profiles).toJson()).heldBack());
        f.replyStatus("POST", QStringLiteral("auth/logout"));
        TradeloomAppState &state = f.make();
        f.signIn();
        auto refreshing = state.refresh();
        // Waits until the list request has actually been sent.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("GET", StateFixture::path(QStringLiteral("profiles/map"))),
                                  1, testsupport::kEventNetMs);
        state.signOut();
        f.server.releaseHeld();
        QCoro::waitFor(std::move(refreshing));
        // Only Ana remains: member 2 is shown to friends only, and the viewer is no longer signed
        // in.
        QCOMPARE(state.filteredProfiles().size(), 1);
        QVERIFY(!state.lookupProfile(2));
        // The remaining entry carries no friendship, as a visitor would see it.
        QCOMPARE(state.profiles().first().friendshipStatus, FriendshipStatus::None);
    }

    void signedOutLeftoverOwnProfileIsMergedWithoutRequest()
    {
        StateFixture f;
        f.scriptRefresh({profileJson(1, QStringLiteral("Ana"))});
        TradeloomAppState &state = f.make();
        // An own profile left over without a session.
        state.setMyProfile(makeProfile(7, QStringLiteral("Me")));
        QCoro::waitFor(state.refresh());
        // It is merged from memory and never requested.
        QVERIFY(!f.calls().contains(QStringLiteral("GET me/profile")));
        QCOMPARE(state.profiles().size(), 2);
        // It is appended after the single listed member.
        QCOMPARE(state.profiles().at(1).id, 7);
    }

    void mapAreaQuerySendsTheVisibleBoxOnly()
    {
        StateFixture f;
        f.scriptRefresh({});
        TradeloomAppState &state = f.make();
        ProfileFilters filters;
        filters.scope = ProfileScopeFilter::MapArea;
        state.setFilters(filters);
        QCoro::waitFor(state.refresh());
        // Before any map region is known, the search goes out without a query.
        QVERIFY(!f.requestsTo(QStringLiteral("profiles/search")).first().hasQuery);

        f.server.clearRequests();
        // Centre 48,11 with spans 2 and 4 gives latitudes 48±1 and longitudes 11±2, that is 47–49
        // and 9–13, as the next check shows.
        state.updateMapRegion(48, 11, 2, 4);
        QCoro::waitFor(state.refresh());
        QCOMPARE(f.requestsTo(QStringLiteral("profiles/search")).first().rawQuery,
                 QByteArrayLiteral("min_lat=47.0&max_lat=49.0&min_lon=9.0&max_lon=13.0"));
    }

    // A map area across the 180th meridian asks the service for every longitude of its latitudes, a box the
    // service reads, and lists the members in view on both sides.
    void mapAreaAcrossTheMeridianListsBothSides()
    {
        StateFixture f;
        const auto at = [](qint64 id, double longitude) {
            return profileJson(id, QStringLiteral("Member %1").arg(id),
                               {{QStringLiteral("latitude"), 0.5}, {QStringLiteral("longitude"), longitude}});
        };
        f.scriptRefresh({at(1, 179.5), at(2, -179.5), at(3, 0), at(4, 177.9), at(5, -177.9)});
        TradeloomAppState &state = f.make();
        ProfileFilters filters;
        filters.scope = ProfileScopeFilter::MapArea;
        state.setFilters(filters);
        // Centre longitude 180 with span 4 covers 178 to 182, which crosses the meridian.
        state.updateMapRegion(0, 180, 2, 4);
        QCoro::waitFor(state.refresh());
        // Longitudes beyond ±180 cannot be sent, so the request asks for every longitude in
        // latitudes -1 to 1.
        QCOMPARE(f.requestsTo(QStringLiteral("profiles/search")).first().rawQuery,
                 QByteArrayLiteral("min_lat=-1.0&max_lat=1.0&min_lon=-180.0&max_lon=180.0"));
        QList<qint64> listed;
        for (const TradeloomProfile &profile : state.filteredProfiles())
            listed.append(profile.id);
        // Sorted so the check does not depend on the order across the two sides.
        std::sort(listed.begin(), listed.end());
        // In view are 179.5 and -179.5 (that is, 180.5). Member 3 at 0, member 4 at 177.9 (below
        // 178) and member 5 at -177.9 (that is, 182.1) fall outside.
        QCOMPARE(listed, (QList<qint64>{1, 2}));
    }

    void serverCatalogReplacesTheShippedOneWhenNotEmpty()
    {
        const QJsonObject model{{QStringLiteral("friendly_name"), QStringLiteral("Test Mac (2030)")},
                                {QStringLiteral("family"), QStringLiteral("Test Mac")},
                                {QStringLiteral("year"), 2030},
                                {QStringLiteral("chip"), QStringLiteral("T1")},
                                {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("Test1,1")}},
                                {QStringLiteral("aliases"), QJsonArray{}}};
        // Wraps a list of models into options under catalogs → mac_models, with a version.
        const auto catalogs = [](const QJsonArray &models) {
            return QJsonObject{
                {QStringLiteral("catalogs"), QJsonObject{{QStringLiteral("mac_models"),
                                                          QJsonObject{{QStringLiteral("version"), 2},
                                                                      {QStringLiteral("models"), models}}}}}};
        };
        StateFixture f;
        f.scriptRefresh({});
        f.reply("GET", QStringLiteral("options"), 200, catalogs({}));
        TradeloomAppState &state = f.make();
        // Captured before the refresh to show that an empty server catalog leaves it unchanged.
        const QList<MacModel> shipped = MacModelCatalog::all();
        QCoro::waitFor(state.refresh());
        QCOMPARE(MacModelCatalog::all(), shipped);

        // A catalog that is not empty replaces the whole shipped one, leaving exactly its single
        // model.
        f.reply("GET", QStringLiteral("options"), 200, catalogs({model}));
        QCoro::waitFor(state.refresh());
        QCOMPARE(MacModelCatalog::all().size(), 1);
        QCOMPARE(MacModelCatalog::all().first().friendlyName, QStringLiteral("Test Mac (2030)"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRefresh)
#include "tst_refresh.moc"
