/*
 * Tests the API client against a local scripted HTTP server. Each case scripts the reply for a
 * method and path, runs client calls through waitForOutcome, and then checks either what the
 * server recorded (method, path, exact body, Content-Type, Authorization) or what the client
 * decoded. The server starts once in initTestCase and is shared by every test function. init
 * clears its recorded requests and builds a fresh client before each function. Table-driven
 * functions store each endpoint as a Call lambda, so one function can exercise many endpoints.
 * Further functions cover decoding failures, streamed profile lists with retries and bad entries,
 * the announced-size cap, logout that does not fail, and a task that outlives its client.
 */
#include <functional>

#include <QJsonDocument>
#include <QTest>

#include "api/TradeloomAPIClient.h"
#include "model/ChangePasswordPayload.h"
#include "model/DeleteAccountPayload.h"
#include "model/EmptyBody.h"
#include "model/ModerationPayload.h"
#include "model/RolePayload.h"
#include "support/EventNet.h"
#include "support/ScriptedHttpServer.h"
#include "support/TaskOutcome.h"

using namespace std::chrono_literals;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;
using testsupport::waitForOutcome;

namespace {

using Call = std::function<QCoro::Task<void>(const TradeloomAPIClient &, const TradeloomSession &)>;

// Turns a task with a result into a Task<void>, so that every endpoint fits the one Call
// signature. The value is thrown away, but a failure still reaches the outcome;
// mismatchedReplyFailsDecoding relies on that to see DecodingError through this wrapper.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await task;
}

// The token and type give the exact "Bearer tok-9" header that request() expects for authorized
// rows.
TradeloomSession session()
{
    TradeloomSession made;
    made.accessToken = QStringLiteral("tok-9");
    made.tokenType = QStringLiteral("Bearer");
    made.expiresInDays = 30;
    return made;
}

// Carries an id and zero coordinates. profileSaveSendsCoordinatesOnlyWhenAsked checks that the id
// never appears in the body, and that the coordinates appear only when they are asked for.
TradeloomProfile profile()
{
    TradeloomProfile made;
    made.id = 5;
    made.displayName = QStringLiteral("Ann Example");
    made.latitude = 0;
    made.longitude = 0;
    return made;
}

const QByteArray kStatusReply = "{\"status\":\"ok\"}";
const QByteArray kProfileReply = "{\"id\":5,\"display_name\":\"Ann Example\"}";
// Adjacent literals join, so the key split across the two lines reads expires_in_days.
const QByteArray kSessionReply = "{\"session\":{\"access_token\":\"t\",\"token_type\":\"Bearer\",\"expires_"
                                 "in_days\":30,\"role\":\"user\"}}";

} // namespace

// Lets QTest::addColumn<Call> and QFETCH store and read lambdas in data rows.
Q_DECLARE_METATYPE(Call)

class TestEndpoints : public QObject
{
    Q_OBJECT

private:
    // Shared by all test functions. Scripts and recorded requests persist across them unless init
    // clears the requests.
    ScriptedHttpServer m_server;
    // Rebuilt by init for each test function. callsInFlightOutliveTheClient destroys it while a
    // call is still running.
    std::unique_ptr<TradeloomAPIClient> m_client;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        m_server.clearRequests();
        // The scripted server answers every request: the bounds of a transfer are only nets.
        TransportTimings timings;
        timings.attemptTimeout = testsupport::kEventNet;
        timings.idleTimeout = testsupport::kEventNet;
        timings.resourceTimeout = testsupport::kEventNet;
        // A short wait keeps the retrying rows in profileListsSurviveRetriesAndBadEntries fast.
        timings.retryWait = 10ms;
        // The base ends in /api/v110, so rows give paths relative to it and the test functions
        // prefix "/api/v110/" when scripting.
        m_client =
            std::make_unique<TradeloomAPIClient>(m_server.url(QStringLiteral("/api/v110")), nullptr, timings);
    }

    // Each row gives a call, the method and relative path it must use, the exact body (empty
    // meaning none), whether an Authorization header is expected, and the JSON the server answers
    // with.
    void request_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body"); // exact text; empty: no body
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<QByteArray>("reply");

        QTest::newRow("options") << Call([](auto &c, auto &s) { return discard(c.fetchOptions(s)); })
                                 << QByteArray("GET") << "options" << QByteArray() << true
                                 << QByteArray("{}");
        // Passing std::nullopt instead of the session must leave out the Authorization header.
        QTest::newRow("options signed out")
            << Call([](auto &c, auto &) { return discard(c.fetchOptions(std::nullopt)); })
            << QByteArray("GET") << "options" << QByteArray() << false << QByteArray("{}");
        QTest::newRow("skills") << Call([](auto &c, auto &s) { return discard(c.fetchSkills(s)); })
                                << QByteArray("GET") << "skills" << QByteArray() << true
                                << QByteArray("{\"skills\":[]}");
        QTest::newRow("profiles") << Call([](auto &c, auto &s) {
            return discard(c.queryProfiles(ProfileFilters{}, std::nullopt, s));
        }) << QByteArray("GET") << "profiles/map"
                                  << QByteArray() << true << QByteArray("[]");
        // The client sends this call signed out and adds terms_version itself. The non-ASCII
        // password appears unescaped in the expected body. As in the other POST rows, the expected
        // keys are listed alphabetically.
        QTest::newRow("login")
            << Call([](auto &c, auto &) {
                   return discard(c.login(QStringLiteral("a@b.example"), QStringLiteral("pässword"), true));
               })
            << QByteArray("POST") << "auth/login"
            << QByteArray("{\"email\":\"a@b.example\",\"password\":\"pässword\",\"terms_accepted\":true,"
                          "\"terms_version\":\"2026-07-10\"}")
            << false << kSessionReply;
        // An EmptyBody is still sent as "{}" with a Content-Type, unlike the bodiless GET rows.
        QTest::newRow("challenge") << Call([](auto &c, auto &) {
            return discard(c.template post<ChallengeResponse>(QStringLiteral("auth/challenge"), EmptyBody{},
                                                              std::nullopt));
        }) << QByteArray("POST") << "auth/challenge"
                                   << QByteArray("{}") << false
                                   << QByteArray("{\"challenge\":\"c\",\"difficulty\":3}");
        // logout already yields Task<void>, so it needs no discard.
        QTest::newRow("logout") << Call([](auto &c, auto &s) { return c.logout(s); }) << QByteArray("POST")
                                << "auth/logout" << QByteArray("{}") << true << kStatusReply;
        QTest::newRow("my profile") << Call([](auto &c, auto &s) { return discard(c.fetchMyProfile(s)); })
                                    << QByteArray("GET") << "me/profile" << QByteArray() << true
                                    << kProfileReply;
        QTest::newRow("export") << Call([](auto &c, auto &s) { return discard(c.exportMyData(s)); })
                                << QByteArray("GET") << "me/export" << QByteArray() << true
                                << QByteArray("{\"x\":1}");
        QTest::newRow("password") << Call([](auto &c, auto &s) {
            return discard(c.template post<StatusResponse>(
                QStringLiteral("me/password"),
                ChangePasswordPayload{QStringLiteral("old"), QStringLiteral("new")}, s));
        }) << QByteArray("POST") << "me/password"
                                  << QByteArray("{\"current_password\":\"old\",\"new_password\":\"new\"}")
                                  << true << kStatusReply;
        QTest::newRow("delete account") << Call([](auto &c, auto &s) {
            return discard(c.template post<StatusResponse>(QStringLiteral("me/delete"),
                                                           DeleteAccountPayload{QStringLiteral("pw")}, s));
        }) << QByteArray("POST") << "me/delete"
                                        << QByteArray("{\"password\":\"pw\"}") << true << kStatusReply;
        // An empty details string is still sent as "details":"" rather than left out.
        QTest::newRow("report") << Call([](auto &c, auto &s) {
            return discard(c.template post<StatusResponse>(
                QStringLiteral("reports"), ModerationPayload{12, ModerationReason::SexualContent, QString()},
                s));
        }) << QByteArray("POST") << "reports"
                                << QByteArray(
                                       "{\"details\":\"\",\"reason\":\"sexual_content\",\"user_id\":12}")
                                << true << kStatusReply;
        QTest::newRow("block") << Call([](auto &c, auto &s) {
            return discard(c.template post<StatusResponse>(
                QStringLiteral("friends/block"), ModerationPayload{3, ModerationReason::Spam, "x"}, s));
        }) << QByteArray("POST")
                               << "friends/block"
                               << QByteArray("{\"details\":\"x\",\"reason\":\"spam\",\"user_id\":3}") << true
                               << kStatusReply;
        QTest::newRow("role") << Call([](auto &c, auto &s) {
            return discard(c.template post<StatusResponse>(QStringLiteral("users/role"),
                                                           RolePayload{7, UserRole::Moderator}, s));
        }) << QByteArray("POST")
                              << "users/role" << QByteArray("{\"role\":\"moderator\",\"user_id\":7}") << true
                              << kStatusReply;
        QTest::newRow("user action") << Call([](auto &c, auto &s) {
            return c.postUserAction(QStringLiteral("friends/request"), 42, s);
        }) << QByteArray("POST") << "friends/request"
                                     << QByteArray("{\"user_id\":42}") << true << kStatusReply;
        // The length is passed explicitly so the embedded zero byte stays in the data. The
        // expected body carries these six bytes base64-encoded as "iVBORwAB", next to the
        // extension "jpg".
        QTest::newRow("avatar") << Call([](auto &c, auto &s) {
            return discard(c.uploadAvatar(QByteArray("\x89PNG\x00\x01", 6), s));
        }) << QByteArray("POST") << "me/avatar"
                                << QByteArray("{\"file_extension\":\"jpg\",\"image_data\":\"iVBORwAB\"}")
                                << true << QByteArray("{\"avatar_url\":\"https://cdn.example/a.jpg\"}");
    }

    // Scripts a single 200 reply and runs the row's call with a signed-in session. It then checks
    // that exactly one request arrived and that it matched the row field by field.
    void request()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, authorized);
        QFETCH(QByteArray, reply);

        const QString fullPath = QStringLiteral("/api/v110/") + path;
        m_server.script(method, fullPath, ScriptedReply::json(200, reply));
        const auto outcome = waitForOutcome(call(*m_client, session()));
        QVERIFY(outcome.succeeded());

        // Exactly one request shows that a successful call makes no retry or extra request.
        QCOMPARE(m_server.requests().size(), 1);
        const auto received = m_server.requests().first();
        QCOMPARE(received.method, method);
        QCOMPARE(received.path, fullPath);
        QCOMPARE(received.body, body);
        // Content-Type is present exactly when a body is sent, so GET rows must have none.
        QCOMPARE(received.hasHeader("Content-Type"), !body.isEmpty());
        // For rows that ignore the session, the header must be absent, which header() reports as
        // an empty array.
        QCOMPARE(received.header("Authorization"), authorized ? QByteArray("Bearer tok-9") : QByteArray());
    }

    void profileSaveSendsCoordinatesOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("includeCoordinates");
        QTest::newRow("with") << true;
        QTest::newRow("without") << false;
    }

    // Runs once per row, saving the same profile with or without coordinates. It checks both the
    // decoded reply and the JSON body the server received.
    void profileSaveSendsCoordinatesOnlyWhenAsked()
    {
        QFETCH(bool, includeCoordinates);
        m_server.script("PUT", QStringLiteral("/api/v110/me/profile"),
                        ScriptedReply::json(200, kProfileReply));
        const auto outcome =
            waitForOutcome(m_client->updateMyProfile(profile(), includeCoordinates, session()));
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->displayName, QStringLiteral("Ann Example"));

        const QJsonObject sent = m_server.requests().first().jsonObject();
        QCOMPARE(sent.value(QStringLiteral("display_name")).toString(), QStringLiteral("Ann Example"));
        QCOMPARE(sent.contains(QStringLiteral("latitude")), includeCoordinates);
        QCOMPARE(sent.contains(QStringLiteral("longitude")), includeCoordinates);
        // The profile's id, 5, must not travel in the body.
        QVERIFY(!sent.contains(QStringLiteral("id")));
    }

    // Scripts four endpoints up front and then calls each once. export must hand back the raw
    // bytes even when they are not JSON, and fetchSkills runs signed out.
    void repliesAreDecoded()
    {
        m_server.script(
            "GET", QStringLiteral("/api/v110/skills"),
            ScriptedReply::json(200, "{\"skills\":[{\"id\":1,\"name\":\"Swift\",\"level\":\"expert\"}]}"));
        m_server.script("POST", QStringLiteral("/api/v110/me/avatar"),
                        ScriptedReply::json(200, "{\"avatar_url\":\"https://cdn.example/a.jpg\"}"));
        m_server.script("GET", QStringLiteral("/api/v110/me/export"),
                        ScriptedReply::text(200, "not even JSON"));
        m_server.script("POST", QStringLiteral("/api/v110/auth/login"),
                        ScriptedReply::json(200, kSessionReply));

        const auto skills = waitForOutcome(m_client->fetchSkills(std::nullopt));
        QVERIFY(skills.succeeded());
        QCOMPARE(skills.value->size(), 1);
        QCOMPARE(skills.value->first().level, SkillLevel::Expert);

        // The avatar reply is decoded into a QUrl, not kept as a string.
        const auto avatar = waitForOutcome(m_client->uploadAvatar("x", session()));
        QCOMPARE(avatar.value, QUrl(QStringLiteral("https://cdn.example/a.jpg")));

        const auto exported = waitForOutcome(m_client->exportMyData(session()));
        QCOMPARE(exported.value, QByteArray("not even JSON"));

        const auto login = waitForOutcome(m_client->login("a", "b", true));
        QVERIFY(login.succeeded());
        QCOMPARE(login.value->session.accessToken, QStringLiteral("t"));
    }

    // 2xx bodies that do not match fail with the decoder's error; nothing is retried.
    void mismatchedReplyFailsDecoding_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("reply");

        // A user action needs a status in its reply, so "{}" must fail to decode.
        QTest::newRow("user action without status") << Call([](auto &c, auto &s) {
            return c.postUserAction(QStringLiteral("profiles/delete"), 1, s);
        }) << QByteArray("POST") << "profiles/delete"
                                                    << QByteArray("{}");
        // An empty 200 body cannot be read as a StatusResponse.
        QTest::newRow("empty body for a status") << Call([](auto &c, auto &s) {
            return discard(c.template post<StatusResponse>(QStringLiteral("reports"), EmptyBody{}, s));
        }) << QByteArray("POST") << "reports" << QByteArray();
        QTest::newRow("skills reply without skills")
            << Call([](auto &c, auto &s) { return discard(c.fetchSkills(s)); }) << QByteArray("GET")
            << "skills" << QByteArray("{}");
        // Both entries are unreadable: one has a numeric display_name, the other spells its
        // account type "Business". The whole reply fails instead of yielding an empty list.
        QTest::newRow("profile list without a readable entry")
            << Call([](auto &c, auto &s) {
                   return discard(c.queryProfiles(ProfileFilters{}, std::nullopt, s));
               })
            << QByteArray("GET") << "profiles/map"
            << QByteArray("[{\"id\":1,\"display_name\":7},{\"id\":2,\"display_name\":\"B\",\"account_"
                          "type\":\"Business\"}]");
        // The unclosed bracket makes the URL invalid, so the upload fails with a decoding error.
        QTest::newRow("avatar URL rejected")
            << Call([](auto &c, auto &s) { return discard(c.uploadAvatar("x", s)); }) << QByteArray("POST")
            << "me/avatar" << QByteArray("{\"avatar_url\":\"http://[::1\"}");
    }

    void mismatchedReplyFailsDecoding()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, reply);

        m_server.script(method, QStringLiteral("/api/v110/") + path, ScriptedReply::json(200, reply));
        const auto outcome = waitForOutcome(call(*m_client, session()));
        QVERIFY(outcome.errorAs<DecodingError>());
        // Still one request: a 2xx reply that fails to decode is not retried.
        QCOMPARE(m_server.requests().size(), 1);
    }

    // The list is decoded while it arrives: what a failed attempt delivered is forgotten by the next one,
    // and an entry that cannot be read leaves the others listed.
    void profileListsSurviveRetriesAndBadEntries_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<QList<qint64>>("ids");
        QByteArray list = "[";
        QList<qint64> all;
        // Builds 4000 entries, each with a 200-byte bio. At 241 bytes plus the id digits per
        // entry, the body is well over 960,000 bytes, enough to arrive in many pieces.
        for (int id = 1; id <= 4000; ++id) {
            list += (id > 1 ? "," : "") + QByteArray("{\"id\":") + QByteArray::number(id) +
                    ",\"display_name\":\"Member " + QByteArray::number(id) + "\",\"bio\":\"" +
                    QByteArray(200, 'b') + "\"}";
            all.append(id);
        }
        list += ']';
        // The first attempt delivers half the list, then the connection breaks.
        ScriptedReply cutOff = ScriptedReply::json(200, list.left(list.size() / 2));
        cutOff.action = ScriptedReply::Action::Truncate;
        QTest::newRow("long list in pieces") << QList<ScriptedReply>{ScriptedReply::json(200, list)} << all;
        QTest::newRow("cut off, then again")
            << QList<ScriptedReply>{cutOff, ScriptedReply::json(200, list)} << all;
        // A 502 is followed by a retry; profileListsSurviveRetriesAndBadEntries checks that both
        // scripted replies were used.
        QTest::newRow("bad gateway, then the list")
            << QList<ScriptedReply>{ScriptedReply::json(502, "{}"), ScriptedReply::json(200, list)} << all;
        // Entries no parser reads: each is left out alone, also among several of the stream's batches.
        QByteArray notUtf8 = list;
        // Only entry 2000 gets the invalid byte; every other entry keeps its text.
        notUtf8.replace("\"display_name\":\"Member 2000\"", "\"display_name\":\"Member \xFF\"");
        QTest::newRow("a byte that is not UTF-8 among thousands")
            << QList<ScriptedReply>{ScriptedReply::json(200, notUtf8)} << all.mid(0, 1999) + all.mid(2000);
        // 1e400 overflows a double, so entry 1 is dropped and entry 2 is kept.
        QTest::newRow("a number beyond a double")
            << QList<ScriptedReply>{ScriptedReply::json(
                   200, "[{\"id\":1,\"display_name\":\"A\",\"latitude\":1e400,\"longitude\":2},"
                        "{\"id\":2,\"display_name\":\"B\",\"latitude\":1,\"longitude\":2}]")}
            << QList<qint64>{2};
        // The 2000 nested arrays sit in an unrelated key, yet they still make entry 1 unreadable
        // while entry 2 survives.
        QTest::newRow("2,000 levels of nesting")
            << QList<ScriptedReply>{ScriptedReply::json(
                   200, "[{\"id\":1,\"display_name\":\"A\",\"x\":" + QByteArray(2000, '[') +
                            QByteArray(2000, ']') + "},{\"id\":2,\"display_name\":\"B\"}]")}
            << QList<qint64>{2};
        // The space in the host makes the URLs invalid, so entry 2 is dropped and entries 1 and 3
        // stay in order.
        QTest::newRow("one unreadable entry")
            << QList<ScriptedReply>{ScriptedReply::json(
                   200, "[{\"id\":1,\"display_name\":\"A\"},{\"id\":2,\"display_name\":\"B\",\"website\":"
                        "\"https://exa mple.com/\",\"social_links\":[{\"url\":\"https://exa mple.com/\"}]},"
                        "{\"id\":3,\"display_name\":\"C\"}]")}
            << QList<qint64>{1, 3};
    }

    void profileListsSurviveRetriesAndBadEntries()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(QList<qint64>, ids);
        m_server.script("GET", QStringLiteral("/api/v110/profiles/map"), replies);
        const auto outcome =
            waitForOutcome(m_client->queryProfiles(ProfileFilters{}, std::nullopt, session()));
        QVERIFY(outcome.succeeded());
        QList<qint64> received;
        for (const TradeloomProfile &profile : *outcome.value)
            received.append(profile.id);
        QCOMPARE(received, ids);
        // The request count equals the number of scripted replies, so each failure was retried
        // exactly once and the final success ended the calls.
        QCOMPARE(m_server.count("GET", QStringLiteral("/api/v110/profiles/map")), replies.size());
    }

    // A list announced above the list cap is refused before any of it is read; one announced within the cap
    // is read as it comes (here it then breaks off, as the server sends far less than it announced).
    void profileListCap_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<bool>("refusedAsTooLong");
        // 1280 × 1024 × 1024 + 1 = 1,342,177,281 bytes are announced.
        QTest::newRow("1.25 GiB and a byte") << qint64(1280) * 1024 * 1024 + 1 << true;
        QTest::newRow("2 GiB") << qint64(2) * 1024 * 1024 * 1024 << true;
        QTest::newRow("at the cap") << TradeloomAPIClient::kMaximumProfileListBytes << false;
    }

    void profileListCap()
    {
        QFETCH(qint64, announced);
        QFETCH(bool, refusedAsTooLong);
        // The body ends after its first byte, so that a list within the cap fails at once, as cut short.
        ScriptedReply reply =
            ScriptedReply::json(200, "[").withHeader("Content-Length", QByteArray::number(announced));
        // Only "[" is sent before the connection breaks, so a list within the cap fails as cut
        // short, with no wait.
        reply.action = ScriptedReply::Action::Truncate;
        m_server.script("GET", QStringLiteral("/api/v110/profiles/map"), reply);
        const auto outcome =
            waitForOutcome(m_client->queryProfiles(ProfileFilters{}, std::nullopt, session()));
        QVERIFY(!outcome.succeeded());
        const auto error = outcome.errorAs<APIError>();
        // Only a refusal for size counts as an APIError of kind BadResponse. The failure of a
        // cut-short list within the cap must be something else.
        QCOMPARE(error && error->kind() == APIError::Kind::BadResponse, refusedAsTooLong);
    }

    // A server error, a 200 without a status and a dropped connection each must still leave logout
    // succeeding.
    void logoutSwallowsEveryFailure_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::newRow("server error") << ScriptedReply::json(500, "{\"error\":{\"message\":\"x\"}}");
        QTest::newRow("no status") << ScriptedReply::json(200, "{}");
        QTest::newRow("dropped") << ScriptedReply::dropped();
    }

    void logoutSwallowsEveryFailure()
    {
        QFETCH(ScriptedReply, reply);
        m_server.script("POST", QStringLiteral("/api/v110/auth/logout"), reply);
        QVERIFY(waitForOutcome(m_client->logout(session())).succeeded());
    }

    // The server is stopped before the call, so the connection fails, yet logout still succeeds.
    // This client is built without the short test timings.
    void logoutAgainstUnreachableServerReturns()
    {
        ScriptedHttpServer gone;
        QVERIFY(gone.start());
        const TradeloomAPIClient client(gone.url(QStringLiteral("/api/v110")));
        gone.stop();
        QVERIFY(waitForOutcome(client.logout(session())).succeeded());
    }

    // The 50 ms delay makes the reply arrive after m_client has been destroyed. The task must
    // still complete successfully on its own.
    void callsInFlightOutliveTheClient()
    {
        m_server.script("GET", QStringLiteral("/api/v110/options"),
                        ScriptedReply::json(200, "{}").withDelay(50ms));
        auto task = m_client->fetchOptions(std::nullopt);
        m_client.reset();
        QVERIFY(waitForOutcome(std::move(task)).succeeded());
    }
};

// A QCoreApplication without a GUI runs the slots. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
