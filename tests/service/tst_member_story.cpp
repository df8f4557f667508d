/*
 * Starts a sample service before each test function and points the application's REST client at
 * it. It then walks one newly registered member through configuration, proof-of-work registration,
 * sign-in, profile editing, avatar upload, friendship, moderation, data export and sign-out,
 * checking each answer as the client decodes it. Client calls are asynchronous tasks: the AWAIT
 * macros block on each one with waitForOutcome and end the test with a readable error description
 * when a call fails. Besides the client, the test uses the service's control channel to read its
 * state and request log, to inject dropped connections and to clear the log, so it can check what
 * actually reached the service. Each test function gets its own service, so registrations, faults
 * and log entries do not carry over between them.
 */
#include <QJsonDocument>
#include <QTest>

#include "ServiceTestClient.h"
#include "api/TradeloomAPIClient.h"
#include "model/EmptyBody.h"
#include "model/ModerationPayload.h"
#include "model/RegistrationPayload.h"
#include "support/EventNet.h"
#include "support/TaskOutcome.h"

namespace sample = knackmap::sample;
using sample::testing::kAdmin;
using sample::testing::kMember;
using testsupport::TaskFailure;
using testsupport::waitForOutcome;

namespace {

// Turns a failed outcome into text for QVERIFY2. The client's API and network errors give their
// own description, and any other std::exception gives what(). An outcome with no matching error,
// which includes a success, gives "no error".
QByteArray describe(const TaskFailure &outcome)
{
    if (const auto api = outcome.errorAs<APIError>())
        return api->description().toUtf8();
    if (const auto network = outcome.errorAs<NetworkError>())
        return network->description().toUtf8();
    if (const auto other = outcome.errorAs<std::exception>())
        return other->what();
    return "no error";
}

// Linear search by id; null means the id is absent. The returned pointer points into the list
// itself, so it is valid only while that list is alive and unchanged.
const TradeloomProfile *findProfile(const QList<TradeloomProfile> &profiles, qint64 id)
{
    const auto it =
        std::find_if(profiles.cbegin(), profiles.cend(), [id](const auto &p) { return p.id == id; });
    return it == profiles.cend() ? nullptr : &*it;
}

} // namespace

// Awaits a client call in a plain test slot; fails the test with the error's description.
#define AWAIT(name, task)                                                                                    \
    auto name##Outcome = waitForOutcome(task);                                                               \
    QVERIFY2(name##Outcome.succeeded(), describe(name##Outcome).constData());                                \
    auto name = std::move(*name##Outcome.value)

// Same check as AWAIT, for calls whose value is not needed. The do/while(false) makes the
// expansion a single statement, and the outcome stays local to it, so the macro can appear several
// times in one slot. Like AWAIT, the QVERIFY2 inside returns from the enclosing function, so both
// work only in functions returning void.
#define AWAIT_VOID(task)                                                                                     \
    do {                                                                                                     \
        const auto outcome = waitForOutcome(task);                                                           \
        QVERIFY2(outcome.succeeded(), describe(outcome).constData());                                        \
    } while (false)

// A new member's whole story, told by the application's REST client to the sample service.
class TestMemberStory : public QObject
{
    Q_OBJECT

    sample::testing::RunningService m_running;
    // Created in init against the service's base URL. droppedConnections replaces it with a client
    // using other timings, and cleanup destroys it after each test function.
    std::unique_ptr<TradeloomAPIClient> m_client;

private Q_SLOTS:
    // QtTest calls init before each test function, so every test gets a newly started service with
    // its seed data and no faults or log entries from earlier tests.
    void init()
    {
        m_running = sample::testing::RunningService::start();
        // RunningService converts to false when the service did not start; QVERIFY then aborts the
        // test before any client is built.
        QVERIFY(m_running);
        m_client =
            std::make_unique<TradeloomAPIClient>(m_running.service->apiBaseUrl(), nullptr, netTimings());
    }

    // The service answers every request: the bounds of a transfer are only nets.
    static TransportTimings netTimings()
    {
        // All three transfer limits take the same event net. droppedConnections starts from these
        // values and only adds a short retry wait.
        TransportTimings timings;
        timings.attemptTimeout = testsupport::kEventNet;
        timings.idleTimeout = testsupport::kEventNet;
        timings.resourceTimeout = testsupport::kEventNet;
        return timings;
    }

    // Runs after each test function, releasing the client before the next init replaces m_running,
    // so it does not outlive the service it was built for.
    void cleanup() { m_client.reset(); }

    void memberStory()
    {
        // Fixed credentials reused for registration, for sign-in and for the final check that the
        // password does not appear in the request log.
        const QString email = QStringLiteral("ines.calloway@example.org");
        const QString password = QStringLiteral("sunny porto evenings");

        // Options are fetched without a session (std::nullopt), as before any sign-in. The version
        // check expects an app at 1.10.0 not to be told to update.
        AWAIT(config, m_client->fetchOptions(std::nullopt));
        QVERIFY(config.activeMapBanner());
        QVERIFY(config.appVersion);
        QVERIFY(!config.appVersion->requiresUpdate(QStringLiteral("1.10.0")));

        // Registration: challenge, proof of work, register.
        AWAIT(challenge, (m_client->post<ChallengeResponse>(QStringLiteral("auth/challenge"), EmptyBody{},
                                                            std::nullopt)));
        // Twelve is the difficulty a service started without options issues, as the auth tests
        // also expect.
        QCOMPARE(challenge.difficulty, qint64(12));
        // The solver yields an optional; an empty one means no nonce was found and registration
        // cannot proceed.
        AWAIT(nonce, m_client->solveProofOfWork(challenge.challenge, challenge.difficulty));
        QVERIFY(nonce);
        // The nonce is sent as a decimal string, the form the service insists on in the auth
        // tests' decimal rows. The terms version comes from the client's own constant.
        RegistrationPayload registration{email,
                                         password,
                                         QStringLiteral("Ines Calloway"),
                                         challenge.challenge,
                                         QString::number(*nonce),
                                         true,
                                         QString::fromLatin1(TradeloomAPIClient::kTermsVersion)};
        // Captures registration by reference, so each call encodes the payload as it is at that
        // moment. The second call below re-sends the same challenge and nonce with only the email
        // changed.
        const auto registrationRequest = [&] {
            return m_client->makeRequest(QStringLiteral("auth/register"), QByteArrayLiteral("POST"),
                                         TradeloomAPIClient::makeJSONEncoder().encode(registration));
        };
        // The raw response body is decoded by hand with decodeJson, because the request was built
        // with makeRequest rather than a typed call.
        AWAIT(registered, m_client->send(registrationRequest()));
        const AuthResponse created = decodeJson<AuthResponse>(registered);
        QCOMPARE(created.session.role, UserRole::User);
        QCOMPARE(created.session.tokenType, QStringLiteral("Bearer"));

        // The same answer again is refused with the service's message.
        registration.email = QStringLiteral("someone.else@example.org");
        // waitForOutcome is used directly because this call is expected to fail, and AWAIT would
        // abort the test.
        const auto again = waitForOutcome(m_client->send(registrationRequest()));
        const auto refused = again.errorAs<APIError>();
        QVERIFY(refused);
        QCOMPARE(refused->kind(), APIError::Kind::Server);
        // A fresh email does not help: the challenge was already spent, so the service refuses the
        // second registration as a server-kind API error whose description carries its message.
        QVERIFY(refused->description().contains(QStringLiteral("already used")));

        // Sign in; a wrong password is a rejected credential, not an ended session.
        const auto wrong = waitForOutcome(m_client->login(email, QStringLiteral("not the password"), true));
        // The Unauthorized kind is shared with an ended session. isCredentialRejection is what
        // separates a mistyped password from a sign-out, as the check after logout shows.
        QVERIFY(wrong.errorAs<APIError>());
        QCOMPARE(wrong.errorAs<APIError>()->kind(), APIError::Kind::Unauthorized);
        QVERIFY(wrong.errorAs<APIError>()->isCredentialRejection());
        AWAIT(signedIn, m_client->login(email, password, true));
        // Kept so the same session can be passed to every later call and, after logout, to show
        // that it no longer works.
        const TradeloomSession session = signedIn.session;

        // Read and update the own profile.
        AWAIT(own, m_client->fetchMyProfile(session));
        QCOMPARE(own.displayName, QStringLiteral("Ines Calloway"));
        // The service derives the initials from the display name given at registration.
        QCOMPARE(own.avatarInitials, QStringLiteral("IC"));
        // Starts from the fetched profile so that fields not set here keep their stored values.
        TradeloomProfile edited = own;
        edited.headline = QStringLiteral("Final Cut Pro editor");
        edited.streetAddress = QStringLiteral("12 Rua das Flores");
        edited.city = QStringLiteral("Porto");
        edited.country = QStringLiteral("Portugal");
        edited.latitude = 41.1579;
        edited.longitude = -8.6291;
        edited.isVisibleOnMap = true;
        edited.mapVisibility = MapVisibility::Public;
        edited.locationPrecision = LocationPrecision::Approximate;
        edited.website = QUrl(QStringLiteral("https://ines.example"));
        // An id of 0 marks a new entry; the service assigns real ids, which the check below
        // expects to be positive.
        edited.skills = {TradeloomSkill{0, QStringLiteral("Final Cut Pro"), SkillLevel::Expert}};
        edited.socialLinks = {
            SocialLink{0, QStringLiteral("GitHub"), QUrl(QStringLiteral("https://github.com/ines"))}};
        edited.spokenLanguages = {QStringLiteral("Portuguese"), QStringLiteral("English")};
        // The returned profile is what the service stored, so the checks compare it with the
        // edited values.
        AWAIT(saved, m_client->updateMyProfile(edited, true, session));
        QCOMPARE(saved.headline, edited.headline);
        QCOMPARE(saved.latitude, 41.1579);
        QCOMPARE(saved.streetAddress, edited.streetAddress);
        QCOMPARE(saved.website, edited.website);
        QCOMPARE(saved.skills.size(), 1);
        QVERIFY(saved.skills.first().id > 0);
        QCOMPARE(saved.socialLinks.first().url, edited.socialLinks.first().url);
        AWAIT(reloaded, m_client->fetchMyProfile(session));
        // Reloading and comparing the whole profile shows that the saved answer matches what the
        // service keeps.
        QCOMPARE(reloaded, saved);

        // An explicit length of 12 covers the four escaped bytes and the eight characters after
        // them. The returned URL points back at the local service.
        AWAIT(uploadedAvatar, m_client->uploadAvatar(QByteArray("\xFF\xD8\xFF\xE0 picture", 12), session));
        QCOMPARE(uploadedAvatar.host(), QStringLiteral("127.0.0.1"));

        // Others see the new member with a rounded location and no street address.
        AWAIT(jonas, m_client->login(QString::fromLatin1(kMember.email),
                                     QString::fromLatin1(kMember.password), true));
        // Queried with the seeded member's session, not the newcomer's, to see what other members
        // are shown.
        AWAIT(seenByJonas, m_client->queryProfiles(ProfileFilters{}, std::nullopt, jonas.session));
        const TradeloomProfile *newcomer = findProfile(seenByJonas, own.id);
        QVERIFY(newcomer);
        // Approximate precision rounds coordinates to one decimal for others: 41.1579 becomes 41.2
        // and -8.6291 becomes -8.6, while the owner's own saved profile kept 41.1579.
        QCOMPARE(newcomer->latitude, 41.2);
        QCOMPARE(newcomer->longitude, -8.6);
        // The street address is withheld entirely from other members.
        QCOMPARE(newcomer->streetAddress, QString());
        QCOMPARE(newcomer->avatarURL, std::optional<QUrl>(uploadedAvatar));
        QCOMPARE(newcomer->friendshipStatus, FriendshipStatus::None);

        // Friend request and accept.
        AWAIT_VOID(m_client->postUserAction(QStringLiteral("friends/request"), kMember.id, session));
        AWAIT(requested, m_client->queryProfiles(ProfileFilters{}, std::nullopt, jonas.session));
        QCOMPARE(findProfile(requested, own.id)->friendshipStatus, FriendshipStatus::PendingReceived);
        // The request is accepted with the newcomer's id from the seeded member's session.
        // Afterwards the friends scope, queried as the newcomer, holds exactly that one member.
        AWAIT_VOID(m_client->postUserAction(QStringLiteral("friends/accept"), own.id, jonas.session));
        ProfileFilters friendsOnly;
        friendsOnly.scope = ProfileScopeFilter::Friends;
        AWAIT(friends, m_client->queryProfiles(friendsOnly, std::nullopt, session));
        QCOMPARE(friends.size(), 1);
        QCOMPARE(friends.first().id, kMember.id);
        QCOMPARE(friends.first().friendshipStatus, FriendshipStatus::Friends);

        // Report one member, block another.
        AWAIT(everyone, m_client->queryProfiles(ProfileFilters{}, std::nullopt, session));
        QList<qint64> strangers;
        for (const TradeloomProfile &profile : everyone) {
            if (profile.id != own.id && profile.friendshipStatus == FriendshipStatus::None)
                strangers.append(profile.id);
        }
        // Two distinct strangers are needed: one to report and one to block.
        QVERIFY(strangers.size() >= 2);
        AWAIT(reported,
              (m_client->post<StatusResponse>(
                  QStringLiteral("reports"),
                  ModerationPayload{strangers.at(0), ModerationReason::Spam, QStringLiteral("Sells watches")},
                  session)));
        QCOMPARE(reported.status, QStringLiteral("reported"));
        AWAIT(blocked,
              (m_client->post<StatusResponse>(
                  QStringLiteral("friends/block"),
                  ModerationPayload{strangers.at(1), ModerationReason::Harassment, QString()}, session)));
        QCOMPARE(blocked.status, QStringLiteral("blocked"));
        AWAIT(afterBlock, m_client->queryProfiles(ProfileFilters{}, std::nullopt, session));
        // A blocked member disappears from the blocker's listing, while a member who is only
        // reported stays.
        QVERIFY(findProfile(afterBlock, strangers.at(1)) == nullptr);
        QVERIFY(findProfile(afterBlock, strangers.at(0)) != nullptr);
        // Read through the control channel, not the client. The service state records both the
        // report and the block as moderation entries, with the report and its details text first.
        const QJsonArray moderation =
            m_running.client->control("GET", QStringLiteral("state")).object().value(u"moderation").toArray();
        QCOMPARE(moderation.size(), 2);
        QCOMPARE(moderation.at(0).toObject().value(u"details").toString(), QStringLiteral("Sells watches"));

        // The export comes back as raw bytes and is parsed here; it carries the account email and
        // the one friend made above.
        AWAIT(exported, m_client->exportMyData(session));
        const QJsonObject document = QJsonDocument::fromJson(exported).object();
        QCOMPARE(document.value(u"account").toObject().value(u"email").toString(), email);
        QCOMPARE(document.value(u"friends").toArray().size(), 1);

        // Sign out: the session is gone, and a request with it is an ended session.
        AWAIT_VOID(m_client->logout(session));
        const auto afterLogout = waitForOutcome(m_client->fetchMyProfile(session));
        QVERIFY(afterLogout.errorAs<APIError>());
        QCOMPARE(afterLogout.errorAs<APIError>()->kind(), APIError::Kind::Unauthorized);
        // After sign-out the kind is still Unauthorized but not a credential rejection, the
        // opposite of the wrong-password case above.
        QVERIFY(!afterLogout.errorAs<APIError>()->isCredentialRejection());

        // Every request carried the application header; no password reached the log.
        const HttpResultLog log = requestLog();
        // The story makes at least 20 requests, so the header loop below checks real traffic
        // rather than an empty log.
        QVERIFY(log.entries.size() >= 20);
        for (const QJsonValue &entry : log.entries)
            QCOMPARE(entry.toObject().value(u"headers").toObject().value(u"x-tradeloom-app").toString(),
                     QStringLiteral("unwua-akykgakxe-3"));
        // log.text is the raw body of the log response, so this looks for the password anywhere
        // the log stored it, not only in parsed fields.
        QVERIFY(!log.text.contains(password.toUtf8()));
    }

    void everySeedProfileDecodes()
    {
        // The administrator receives every member; the client's strict decoder must take the whole list.
        AWAIT(admin,
              m_client->login(QString::fromLatin1(kAdmin.email), QString::fromLatin1(kAdmin.password), true));
        QCOMPARE(admin.session.role, UserRole::Admin);
        AWAIT(profiles, m_client->queryProfiles(ProfileFilters{}, std::nullopt, admin.session));
        // 320 is the full seed count, all of it visible to the administrator.
        QCOMPARE(profiles.size(), 320);
        AWAIT(skills, m_client->fetchSkills(admin.session));
        QVERIFY(skills.size() > 20);
        AWAIT(config, m_client->fetchOptions(admin.session));
        // The catalogs and their models entry are optional in the decoded options, so each level
        // is checked before the list is read.
        QVERIFY(config.catalogs && config.catalogs->macModels &&
                !config.catalogs->macModels->models.isEmpty());
    }

    // The service closes the connection after reading the request: the client's attempts reach it once
    // each, a POST only ever once, where Qt alone would have sent each of them again.
    void droppedConnections_data()
    {
        // The service path the fault applies to.
        QTest::addColumn<QString>("path");
        // How many requests on that path the service drops; a count larger than the client's
        // attempts makes every attempt fail.
        QTest::addColumn<int>("drops");
        QTest::addColumn<QStringList>("outcomes"); // the service's log, in order
        // Whether the client call should finally succeed.
        QTest::addColumn<bool>("succeeds");

        const QString dropped = QStringLiteral("dropped");
        const QString answered = QStringLiteral("answered");
        // A POST is sent once: one dropped entry, no retry, and the sign-in fails.
        QTest::newRow("sign-in dropped once")
            << QStringLiteral("auth/login") << 1 << QStringList{dropped} << false;
        // The GET is retried after one drop, and the second attempt is answered.
        QTest::newRow("map dropped once, then answered")
            << QStringLiteral("profiles/map") << 1 << QStringList{dropped, answered} << true;
        // Three drops but only two log entries: the client stops after its second attempt, and one
        // drop is left unused.
        QTest::newRow("map dropped on both attempts")
            << QStringLiteral("profiles/map") << 3 << QStringList{dropped, dropped} << false;
    }

    void droppedConnections()
    {
        QFETCH(QString, path);
        QFETCH(int, drops);
        QFETCH(QStringList, outcomes);
        QFETCH(bool, succeeds);
        // A 10 ms retry wait keeps the retry rows fast; this client replaces the one made in init.
        TransportTimings timings = netTimings();
        timings.retryWait = std::chrono::milliseconds(10);
        m_client = std::make_unique<TradeloomAPIClient>(m_running.service->apiBaseUrl(), nullptr, timings);
        // Installs the drop fault through the control channel before any client request.
        QCOMPARE(m_running.client
                     ->control("POST", QStringLiteral("faults"),
                               {{"path", path}, {"action", "drop"}, {"count", drops}})
                     .status,
                 200);
        // Clears the log so that it holds only the requests made below.
        QCOMPARE(m_running.client->control("DELETE", QStringLiteral("log")).status, 200);

        TaskFailure outcome;
        // Sign-in exercises a POST; any other path is the map query, made without a session.
        if (path == u"auth/login")
            outcome = waitForOutcome(m_client->login(QString::fromLatin1(kMember.email),
                                                     QString::fromLatin1(kMember.password), true));
        else
            outcome = waitForOutcome(m_client->queryProfiles(ProfileFilters{}, std::nullopt, std::nullopt));

        QStringList seen;
        // Each log entry records whether the service dropped or answered that request, in arrival
        // order.
        for (const QJsonValue &entry : requestLog().entries)
            seen.append(entry.toObject().value(u"outcome").toString());
        QCOMPARE(seen, outcomes);
        QCOMPARE(outcome.succeeded(), succeeds);
        if (!succeeds) {
            // A drop the client gives up on surfaces as a network error with the connection-lost
            // code, not as an API error.
            const auto error = outcome.errorAs<NetworkError>();
            QVERIFY(error);
            QCOMPARE(error->code(), NetworkError::Code::NetworkConnectionLost);
        }
    }

private:
    // Pairs the parsed log entries with the raw response body, which is kept for substring
    // searches.
    struct HttpResultLog
    {
        QJsonArray entries;
        QByteArray text;
    };

    HttpResultLog requestLog()
    {
        // The log is read through the control channel, so reading it does not pass through the
        // client under test.
        const auto result = m_running.client->control("GET", QStringLiteral("log"));
        return {result.object().value(u"entries").toArray(), result.body};
    }
};

// Runs the tests without a GUI application object. The moc include below is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestMemberStory)
#include "tst_member_story.moc"
