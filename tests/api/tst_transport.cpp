/*
 * Exercises APITransport against a ScriptedHttpServer that plays back scripted replies per method
 * and path and records each request it receives. init builds a fresh transport before each test,
 * with bounds that serve only as a safety net. An attempt observer hands the test the latest
 * attempt's expiry, so a request the server reports as stalled is timed out at once instead of
 * after the net. The tests cover which methods and failures are retried, timeouts, how statuses
 * and bodies map to APIError, the headers sent, redirects kept within the request's origin, reply
 * size caps, bodies streamed into a ReplyBodyConsumer with back-pressure, and how Qt reply errors
 * map to NetworkError codes.
 */
#include <atomic>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "KnackmapConfig.h"
#include "api/APIError.h"
#include "api/APITransport.h"
#include "api/NetworkError.h"
#include "model/ProfileListStream.h"
#include "support/EventNet.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHttpServer.h"
#include "support/TaskOutcome.h"

using namespace std::chrono_literals;
using testsupport::kEventNet;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;
using testsupport::waitForOutcome;

namespace {

// Name of the header identifying the app; headers checks that the server receives it with the
// configured value.
constexpr auto kAppHeader = "X-Tradeloom-App";

// Every bound of a transfer is only a net: a stalled attempt is ended as soon as the server holds it
// (see init), and every other attempt ends with the server's answer, however long the machine takes.
TransportTimings netTimings()
{
    TransportTimings timings;
    timings.attemptTimeout = kEventNet;
    // Kept short so rows that retry add little time; tests that probe one bound override only that
    // field.
    timings.retryWait = 20ms;
    timings.idleTimeout = kEventNet;
    timings.resourceTimeout = kEventNet;
    return timings;
}

QByteArray errorBody(const QByteArray &message)
{
    // Builds the server's error shape around the message without escaping it, so a message must
    // not contain quotes or backslashes.
    return "{\"error\":{\"message\":\"" + message + "\"}}";
}

} // namespace

// Qt Test cases for APITransport, sharing one scripted server across all tests and one transport
// that init rebuilds before each.
class TestTransport : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and kept across tests; init clears what it recorded.
    ScriptedHttpServer m_server;
    // Replaced in init so each test starts with a new transport.
    std::unique_ptr<APITransport> m_transport;
    APITransport::AttemptExpiry m_expireAttempt; // ends m_transport's latest attempt as its timeout would

    // Builds a request to the scripted server; every method except empty, GET, HEAD, DELETE and
    // OPTIONS gets the body {} so the transport treats it as carrying one.
    APIRequest request(const QString &path, const QByteArray &method = {}) const
    {
        APIRequest made;
        made.url = m_server.url(path);
        made.method = method;
        // Compared upper-cased, so "delete" also gets no body.
        if (!method.isEmpty() && method.toUpper() != "GET" && method.toUpper() != "HEAD" &&
            method.toUpper() != "DELETE" && method.toUpper() != "OPTIONS")
            made.body = QByteArrayLiteral("{}");
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // A stalled request never gets an answer: its attempt can only time out, so it does so at once.
        connect(&m_server, &ScriptedHttpServer::requestStalled, this, [this] {
            // Null until the transport starts an attempt after init has cleared it.
            if (m_expireAttempt)
                m_expireAttempt();
        });
    }

    void init()
    {
        // The expiry is cleared before the old transport is replaced, so a stall reported
        // meanwhile cannot call into an attempt of the destroyed transport.
        m_server.clearRequests();
        m_expireAttempt = nullptr;
        m_transport = std::make_unique<APITransport>(kAppHeader, knackmap::config::kAppHeaderValue, nullptr,
                                                     netTimings());
        // Each attempt hands over its expiry here, so the member refers to the latest attempt.
        m_transport->setAttemptObserver(
            [this](APITransport::AttemptExpiry expire) { m_expireAttempt = std::move(expire); });
    }

    // Attempts made and the final answer: a status, or a network failure when the status is 0.
    void retryPolicy_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QList<ScriptedReply>>("script");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<int>("failure");

        const auto status = [](int code) { return ScriptedReply::empty(code); };
        // -1 marks rows that end with a status; otherwise the column holds the expected
        // NetworkError code.
        const int none = -1;
        const int timedOut = int(NetworkError::Code::TimedOut);
        const int lost = int(NetworkError::Code::NetworkConnectionLost);

        // An empty method is sent as GET, as headers checks.
        QTest::newRow("GET ok") << QByteArray() << QList{status(200)} << 1 << 200 << none;
        QTest::newRow("GET 408 then ok")
            << QByteArray("GET") << QList{status(408), status(200)} << 2 << 200 << none;
        // Rows may expect more attempts than replies they script; the server then repeats the last
        // reply, as "OPTIONS timeout twice" shows with one reply and two attempts.
        QTest::newRow("GET 502 twice") << QByteArray() << QList{status(502), status(502)} << 2 << 502 << none;
        QTest::newRow("GET 502 then 404")
            << QByteArray() << QList{status(502), status(404)} << 2 << 404 << none;
        // A retryable status gets one more attempt, and a network failure on that attempt one more
        // still: 504, timeout, then 200 takes three.
        QTest::newRow("GET 504, timeout, ok")
            << QByteArray() << QList{status(504), ScriptedReply::stalled(), status(200)} << 3 << 200 << none;
        QTest::newRow("GET 504, connection lost, ok")
            << QByteArray() << QList{status(504), ScriptedReply::truncated(), status(200)} << 3 << 200
            << none;
        // The second stall is served again on the third attempt, and its timeout is the final
        // failure.
        QTest::newRow("GET 408, timeout, timeout")
            << QByteArray() << QList{status(408), ScriptedReply::stalled()} << 3 << 0 << timedOut;
        // A network failure first and a retryable status after ends at two attempts, before the
        // scripted 200.
        QTest::newRow("GET timeout then 502")
            << QByteArray() << QList{ScriptedReply::stalled(), status(502), status(200)} << 2 << 502 << none;
        QTest::newRow("GET connection lost then ok")
            << QByteArray() << QList{ScriptedReply::truncated(), status(200)} << 2 << 200 << none;
        // 500 is final even for GET, unlike 408, 502 and 504.
        QTest::newRow("GET 500 is final")
            << QByteArray() << QList{status(500), status(200)} << 1 << 500 << none;
        QTest::newRow("HEAD 504 then ok")
            << QByteArray("HEAD") << QList{status(504), status(200)} << 2 << 200 << none;
        QTest::newRow("OPTIONS timeout twice")
            << QByteArray("OPTIONS") << QList{ScriptedReply::stalled()} << 2 << 0 << timedOut;
        // PUT is retried like GET, while POST and PATCH below get one attempt whatever the
        // failure.
        QTest::newRow("PUT connection lost twice")
            << QByteArray("PUT") << QList{ScriptedReply::truncated()} << 2 << 0 << lost;
        QTest::newRow("lower-case delete 502 then ok")
            << QByteArray("delete") << QList{status(502), status(200)} << 2 << 200 << none;
        QTest::newRow("POST 502 once")
            << QByteArray("POST") << QList{status(502), status(200)} << 1 << 502 << none;
        QTest::newRow("POST timeout once")
            << QByteArray("POST") << QList{ScriptedReply::stalled(), status(200)} << 1 << 0 << timedOut;
        QTest::newRow("POST connection lost once")
            << QByteArray("POST") << QList{ScriptedReply::truncated(), status(200)} << 1 << 0 << lost;
        QTest::newRow("PATCH 504 once")
            << QByteArray("PATCH") << QList{status(504), status(200)} << 1 << 504 << none;
        // A connection closed after the request was read, before any answer: Qt would send it again by
        // itself; each attempt must reach the server exactly once.
        const ScriptedReply dropped = ScriptedReply::dropped();
        QTest::newRow("GET dropped twice") << QByteArray() << QList{dropped} << 2 << 0 << lost;
        QTest::newRow("GET dropped then ok")
            << QByteArray("GET") << QList{dropped, status(200)} << 2 << 200 << none;
        QTest::newRow("GET 504, dropped, ok")
            << QByteArray() << QList{status(504), dropped, status(200)} << 3 << 200 << none;
        QTest::newRow("GET 502, dropped, dropped")
            << QByteArray() << QList{status(502), dropped} << 3 << 0 << lost;
        QTest::newRow("PUT dropped twice") << QByteArray("PUT") << QList{dropped} << 2 << 0 << lost;
        QTest::newRow("DELETE dropped then ok")
            << QByteArray("DELETE") << QList{dropped, status(200)} << 2 << 200 << none;
        QTest::newRow("POST dropped once")
            << QByteArray("POST") << QList{dropped, status(200)} << 1 << 0 << lost;
        // The drop is never reached: POST stops at its first answer.
        QTest::newRow("POST 502 is final, even before a drop")
            << QByteArray("POST") << QList{status(502), dropped} << 1 << 502 << none;
    }

    void retryPolicy()
    {
        QFETCH(QByteArray, method);
        QFETCH(QList<ScriptedReply>, script);
        QFETCH(int, attempts);
        QFETCH(int, finalStatus);
        QFETCH(int, failure);

        // Scripted with an empty method so every row's method receives it.
        m_server.script({}, QStringLiteral("/thing"), script);
        const auto outcome =
            waitForOutcome(m_transport->dataWithRetry(request(QStringLiteral("/thing"), method)));

        // Counting what the server received, rather than what the transport reports, also catches
        // resends Qt makes on its own.
        QCOMPARE(m_server.count({}, QStringLiteral("/thing")), attempts);
        if (failure >= 0) {
            const auto error = outcome.errorAs<NetworkError>();
            QVERIFY(error);
            QCOMPARE(int(error->code()), failure);
        } else {
            QVERIFY(outcome.succeeded());
            QCOMPARE(outcome.value->statusCode, finalStatus);
        }
    }

    // Without anyone ending it early, the attempt's own timeout ends a stalled attempt, not sooner. How
    // far the request got by then is up to how busy the machine is; it is never sent twice.
    void attemptTimeoutEndsAStalledAttempt()
    {
        // A transport of its own with no attempt observer, so nothing but its 100 ms timeout can
        // end the stall.
        TransportTimings timings = netTimings();
        timings.attemptTimeout = 100ms;
        APITransport transport(kAppHeader, "v", nullptr, timings);
        m_server.script("POST", QStringLiteral("/stalls"), ScriptedReply::stalled());

        QElapsedTimer clock;
        clock.start();
        const auto outcome =
            waitForOutcome(transport.send(request(QStringLiteral("/stalls"), "POST"), std::nullopt));
        QVERIFY2(clock.elapsed() >= 95,
                 qPrintable(QString::number(clock.elapsed()))); // a coarse timer may fire 5% early
        const auto error = outcome.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->code(), NetworkError::Code::TimedOut);
        QVERIFY(m_server.count("POST", QStringLiteral("/stalls")) <= 1);
    }

    void refusedConnectionFailsAsCannotConnect()
    {
        // Gives a URL on a port that refuses connections.
        testsupport::RefusingPort closed;
        QVERIFY(closed.isValid());

        APIRequest made;
        made.url = closed.url(QStringLiteral("/options"));
        const auto outcome = waitForOutcome(m_transport->send(made, std::nullopt));
        const auto error = outcome.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->code(), NetworkError::Code::CannotConnectToHost);
        // A refused connection counts as transient, unlike a refused redirect.
        QVERIFY(error->isTransient());
    }

    void idleLimitEndsTransferAsTimeout()
    {
        TransportTimings timings = netTimings();
        timings.idleTimeout = 150ms;
        APITransport transport(kAppHeader, "v", nullptr, timings);
        // The answer is held back an hour, so only the 150 ms idle bound can end the transfer well
        // before the attempt timeout.
        m_server.script("POST", QStringLiteral("/slow"), ScriptedReply::empty(200).withDelay(1h));

        const auto outcome =
            waitForOutcome(transport.send(request(QStringLiteral("/slow"), "POST"), std::nullopt));
        const auto error = outcome.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->code(), NetworkError::Code::TimedOut);
    }

    void statusMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("rejection");
        QTest::addColumn<QString>("description");

        const auto kind = [](APIError::Kind k) { return int(k); };
        const QString expired = QStringLiteral("Your session has expired. Please sign in again.");
        const QString maintenance =
            QStringLiteral("Knackmap is undergoing maintenance. Please check back shortly.");

        // For 401 the session decides: without one the failure is a rejection of what was sent,
        // with one it is not, and each side has its own fallback text.
        QTest::newRow("401 message, no session")
            << 401 << errorBody("Wrong password") << false << kind(APIError::Kind::Unauthorized) << true
            << QStringLiteral("Wrong password");
        QTest::newRow("401 message, session")
            << 401 << errorBody("Token revoked") << true << kind(APIError::Kind::Unauthorized) << false
            << QStringLiteral("Token revoked");
        QTest::newRow("401 empty body, session")
            << 401 << QByteArray() << true << kind(APIError::Kind::Unauthorized) << false << expired;
        // Sent without a session: a visitor's request, refused until someone signs in.
        QTest::newRow("401 not JSON, no session")
            << 401 << QByteArray("nope") << false << kind(APIError::Kind::Unauthorized) << true
            << QStringLiteral("Please sign in first.");
        QTest::newRow("401 empty body, no session")
            << 401 << QByteArray() << false << kind(APIError::Kind::Unauthorized) << true
            << QStringLiteral("Please sign in first.");
        QTest::newRow("401 not JSON, session")
            << 401 << QByteArray("nope") << true << kind(APIError::Kind::Unauthorized) << false << expired;
        // An empty message is kept as empty rather than replaced by a fallback.
        QTest::newRow("401 empty message")
            << 401 << errorBody("") << true << kind(APIError::Kind::Unauthorized) << false << QString();
        QTest::newRow("503 message") << 503 << errorBody("Back at noon") << true
                                     << kind(APIError::Kind::Maintenance) << false
                                     << QStringLiteral("Back at noon");
        // 503 is always Maintenance, with the fixed maintenance text when no message is usable.
        QTest::newRow("503 error without message")
            << 503 << QByteArray("{\"error\":{}}") << false << kind(APIError::Kind::Maintenance) << false
            << maintenance;
        QTest::newRow("503 HTML") << 503 << QByteArray("<html></html>") << false
                                  << kind(APIError::Kind::Maintenance) << false << maintenance;
        // A status with no usable message becomes HttpStatus, naming the status in its text.
        QTest::newRow("500 HTML") << 500 << QByteArray("<html>oops</html>") << true
                                  << kind(APIError::Kind::HttpStatus) << false
                                  << QStringLiteral("The Knackmap API returned HTTP 500.");
        // A string message under error gives the kind Server for statuses other than 401 and 503.
        QTest::newRow("404 message") << 404 << errorBody("No such member") << true
                                     << kind(APIError::Kind::Server) << false
                                     << QStringLiteral("No such member");
        // A message that is not a string counts as no message, as does an error value that is not
        // an object.
        QTest::newRow("422 numeric message")
            << 422 << QByteArray("{\"error\":{\"message\":7}}") << true << kind(APIError::Kind::HttpStatus)
            << false << QStringLiteral("The Knackmap API returned HTTP 422.");
        QTest::newRow("400 error is a string")
            << 400 << QByteArray("{\"error\":\"bad\"}") << false << kind(APIError::Kind::HttpStatus) << false
            << QStringLiteral("The Knackmap API returned HTTP 400.");
        // Keys beyond error.message are ignored.
        QTest::newRow("409 extra keys ignored")
            << 409 << QByteArray("{\"error\":{\"message\":\"Taken\",\"code\":3},\"x\":1}") << false
            << kind(APIError::Kind::Server) << false << QStringLiteral("Taken");
    }

    void statusMapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, withSession);
        QFETCH(int, kind);
        QFETCH(bool, rejection);
        QFETCH(QString, description);

        m_server.script("GET", QStringLiteral("/mapped"), ScriptedReply::json(status, body));
        const std::optional<QByteArray> authorization =
            withSession ? std::optional<QByteArray>("Bearer abc") : std::nullopt;
        const auto outcome =
            waitForOutcome(m_transport->send(request(QStringLiteral("/mapped")), authorization));

        const auto error = outcome.errorAs<APIError>();
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        QCOMPARE(error->description(), description);
        // Credential rejection and status code are only checked for the kinds they belong to.
        if (error->kind() == APIError::Kind::Unauthorized)
            QCOMPARE(error->isCredentialRejection(), rejection);
        if (error->kind() == APIError::Kind::HttpStatus)
            QCOMPARE(error->statusCode(), status);
    }

    void successReturnsBodyAsIs_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Any 2xx, even 299, is success, and the body is returned as received, empty or not JSON.
        QTest::newRow("204 empty") << 204 << QByteArray();
        QTest::newRow("200 not JSON") << 200 << QByteArray("plain");
        QTest::newRow("299 JSON") << 299 << QByteArray("{\"a\":1}");
    }

    void successReturnsBodyAsIs()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server.script("GET", QStringLiteral("/ok"), ScriptedReply::json(status, body));
        const auto outcome = waitForOutcome(m_transport->send(request(QStringLiteral("/ok")), std::nullopt));
        QVERIFY(outcome.succeeded());
        QCOMPARE(*outcome.value, body);
    }

    void answerThatIsNotHttpIsBadResponse()
    {
        // A local file URL gives a reply without an HTTP status, which must surface as a bad
        // response although the file holds valid JSON.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("options")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.close();

        APIRequest made;
        made.url = QUrl::fromLocalFile(file.fileName());
        const auto outcome = waitForOutcome(m_transport->send(made, std::nullopt));
        const auto error = outcome.errorAs<APIError>();
        const auto networkError = outcome.errorAs<NetworkError>();
        // On failure, prints the network error instead, to show why no APIError came.
        QVERIFY2(error, networkError ? qPrintable(networkError->description()) : "no API error");
        QCOMPARE(error->kind(), APIError::Kind::BadResponse);
        QCOMPARE(error->description(), QStringLiteral("The Knackmap API did not return a valid response."));
    }

    void headers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<bool>("withSession");

        QTest::newRow("GET, signed out") << QByteArray() << false << false;
        QTest::newRow("GET, signed in") << QByteArray("GET") << false << true;
        QTest::newRow("POST, signed out") << QByteArray("POST") << true << false;
        QTest::newRow("PUT, signed in") << QByteArray("PUT") << true << true;
        // A body of zero bytes is still a body: Content-Type is expected and the empty body
        // arrives.
        QTest::newRow("POST with empty body") << QByteArray("POST") << true << true;
    }

    void headers()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, withBody);
        QFETCH(bool, withSession);

        m_server.script({}, QStringLiteral("/h"), ScriptedReply::json(200, "{}"));
        APIRequest made;
        made.url = m_server.url(QStringLiteral("/h"));
        made.method = method;
        if (withBody)
            made.body =
                QTest::currentDataTag() == QByteArray("POST with empty body") ? QByteArray() : "{\"a\":1}";
        made.setHeader("accept", "text/html"); // replaced, not added to
        const std::optional<QByteArray> authorization =
            withSession ? std::optional<QByteArray>("Bearer tok-123") : std::nullopt;

        const auto outcome = waitForOutcome(m_transport->send(made, authorization));
        QVERIFY(outcome.succeeded());
        QCOMPARE(m_server.requests().size(), 1);
        const auto received = m_server.requests().first();

        // No method means GET.
        QCOMPARE(received.method, method.isEmpty() ? QByteArray("GET") : method);
        QCOMPARE(received.header(kAppHeader), QByteArray(knackmap::config::kAppHeaderValue));
        QCOMPARE(received.header("Accept"), QByteArray("application/json"));
        // Content-Type is sent only when the request has a body.
        QCOMPARE(received.hasHeader("Content-Type"), withBody);
        if (withBody) {
            QCOMPARE(received.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(received.body, *made.body);
        }
        QCOMPARE(received.hasHeader("Authorization"), withSession);
        if (withSession)
            QCOMPARE(received.header("Authorization"), QByteArray("Bearer tok-123"));
    }

    // Redirects are followed within the request's origin only, token or not, each hop sent once.
    void redirects_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<QString>("target");        // "same", "relative", "other port" or "other scheme"
        QTest::addColumn<QByteArray>("followedAs"); // empty: refused

        const QString same = QStringLiteral("same");
        const QString otherPort = QStringLiteral("other port");
        // Another server on another port is another origin, so the redirect is refused with or
        // without a token.
        QTest::newRow("token, other origin: refused")
            << QByteArray() << 302 << true << otherPort << QByteArray();
        QTest::newRow("no token, other origin: refused")
            << QByteArray() << 302 << false << otherPort << QByteArray();
        QTest::newRow("sign-in POST 307 to another port: refused")
            << QByteArray("POST") << 307 << false << otherPort << QByteArray();
        QTest::newRow("POST 308 to another port: refused")
            << QByteArray("POST") << 308 << true << otherPort << QByteArray();
        // Same host and port with only the scheme changed is still another origin.
        QTest::newRow("to https on the same host and port: refused")
            << QByteArray() << 301 << true << QStringLiteral("other scheme") << QByteArray();
        QTest::newRow("token, same origin: followed")
            << QByteArray() << 302 << true << same << QByteArray("GET");
        QTest::newRow("relative location: followed")
            << QByteArray("GET") << 301 << true << QStringLiteral("relative") << QByteArray("GET");
        QTest::newRow("POST 307 same origin: body sent on")
            << QByteArray("POST") << 307 << false << same << QByteArray("POST");
        QTest::newRow("PUT 308 same origin: body sent on")
            << QByteArray("PUT") << 308 << true << same << QByteArray("PUT");
        // 303 and 302 turn POST into GET without body, 307 and 308 keep method and body, and 301
        // keeps PUT as it is.
        QTest::newRow("POST 303: fetched with GET")
            << QByteArray("POST") << 303 << true << same << QByteArray("GET");
        QTest::newRow("POST 302: fetched with GET")
            << QByteArray("POST") << 302 << true << same << QByteArray("GET");
        QTest::newRow("PUT 301 keeps its method")
            << QByteArray("PUT") << 301 << true << same << QByteArray("PUT");
    }

    void redirects()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, withSession);
        QFETCH(QString, target);
        QFETCH(QByteArray, followedAs);

        // A second server stands for another origin.
        ScriptedHttpServer other;
        QVERIFY(other.start());
        ScriptedHttpServer &destination = target == u"other port" ? other : m_server;
        destination.script({}, QStringLiteral("/moved"), ScriptedReply::json(200, "{}"));
        QUrl location = destination.url(QStringLiteral("/moved"));
        // A relative location resolves against /old, giving /moved on the same server.
        if (target == u"relative")
            location = QUrl(QStringLiteral("moved"));
        else if (target == u"other scheme")
            location.setScheme(QStringLiteral("https"));
        m_server.script({}, QStringLiteral("/old"), ScriptedReply::redirect(status, location));

        APIRequest made = request(QStringLiteral("/old"), method);
        // request gave a body only to methods that carry one; a password replaces it so that a
        // body passed to a wrong hop would show.
        if (made.body)
            made.body = QByteArrayLiteral("{\"password\":\"secret\"}");
        const std::optional<QByteArray> authorization =
            withSession ? std::optional<QByteArray>("Bearer secret") : std::nullopt;
        const auto outcome = waitForOutcome(m_transport->send(made, authorization));

        // The first hop reaches the server exactly once, followed or not.
        QCOMPARE(m_server.count({}, QStringLiteral("/old")), 1);
        const bool followed = !followedAs.isEmpty();
        QCOMPARE(outcome.succeeded(), followed);
        // The other server sees a request only if a redirect to it is followed, which no row
        // expects.
        QCOMPARE(other.requests().size(), target == u"other port" && followed ? 1 : 0);
        if (!followed) {
            const auto error = outcome.errorAs<NetworkError>();
            QVERIFY(error);
            QCOMPARE(error->code(), NetworkError::Code::RedirectRefused);
            // A refused redirect is not transient, so it is not worth retrying.
            QVERIFY(!error->isTransient());
            return;
        }
        QCOMPARE(destination.count({}, QStringLiteral("/moved")), 1);
        const auto received = destination.requests().last();
        QCOMPARE(received.method, followedAs);
        // The token goes along with each redirect that is followed.
        QCOMPARE(received.hasHeader("Authorization"), withSession);
        // The body goes on only when the method is not changed to GET.
        const bool keepsBody = made.body && followedAs != "GET";
        QCOMPARE(received.body, keepsBody ? *made.body : QByteArray());
        QCOMPARE(received.hasHeader("Content-Type"), keepsBody);
    }

    void redirectLoopEnds()
    {
        m_server.script({}, QStringLiteral("/loop"),
                        ScriptedReply::redirect(302, m_server.url(QStringLiteral("/loop"))));
        const auto outcome =
            waitForOutcome(m_transport->send(request(QStringLiteral("/loop")), std::nullopt));
        const auto error = outcome.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->code(), NetworkError::Code::HTTPTooManyRedirects);
        // The first request plus kMaximumRedirects followed hops reach the server, and the
        // transport then gives up.
        QCOMPARE(m_server.count({}, QStringLiteral("/loop")), APITransport::kMaximumRedirects + 1);
    }

    // A body larger than the cap, announced or streamed, ends the attempt as a bad response and is never
    // kept whole; one at the cap passes.
    void replySizeCap_data()
    {
        QTest::addColumn<qint64>("cap"); // 0: the production cap
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("accepted");

        const qint64 small = 64 * 1024;
        const QByteArray atCap(small, 'x');
        // Content-Length 2147483648 announces 2 GiB against the 256 MiB production cap while the
        // body is one byte, so only the announcement can fail it.
        QTest::newRow("2 GiB announced, production cap")
            << qint64(0) << ScriptedReply::json(200, "[").withHeader("Content-Length", "2147483648") << false;
        // 65537 bytes against a cap of 65536.
        QTest::newRow("one byte above, announced") << small << ScriptedReply::json(200, atCap + 'x') << false;
        // Chunked with no length announced, so the cap can only stop it while it streams.
        QTest::newRow("endless chunked body") << small << ScriptedReply::endless("[{},") << false;
        QTest::newRow("exactly the cap") << small << ScriptedReply::json(200, atCap) << true;
        // Error answers are capped too.
        QTest::newRow("error answer above the cap")
            << small << ScriptedReply::json(500, atCap + atCap) << false;
    }

    void replySizeCap()
    {
        QFETCH(qint64, cap);
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, accepted);

        APITransport transport(kAppHeader, "v", nullptr, netTimings());
        if (cap > 0)
            transport.setMaximumReplyBytes(cap);
        // 256 MiB is the production default, 268435456 bytes.
        QCOMPARE(transport.maximumReplyBytes(), cap > 0 ? cap : qint64(256) * 1024 * 1024);
        m_server.script("GET", QStringLiteral("/big"), reply);

        const auto outcome = waitForOutcome(transport.send(request(QStringLiteral("/big")), std::nullopt));
        // One attempt: an oversized reply is not retried, even for GET.
        QCOMPARE(m_server.count("GET", QStringLiteral("/big")), 1);
        if (accepted) {
            QVERIFY(outcome.succeeded());
            QCOMPARE(outcome.value->size(), reply.body.size());
            return;
        }
        const auto error = outcome.errorAs<APIError>();
        const auto networkError = outcome.errorAs<NetworkError>();
        QVERIFY2(error, networkError ? qPrintable(networkError->description()) : "no API error");
        QCOMPARE(error->kind(), APIError::Kind::BadResponse);
        QCOMPARE(error->description(), QStringLiteral("The Knackmap API did not return a valid response."));
    }

    // A 2xx body can go to a consumer as it arrives, under the consumer's own cap instead of the reply cap;
    // other answers keep their body for the error.
    void consumedBodiesHaveTheConsumersCap_data()
    {
        QTest::addColumn<qint64>("consumerCap");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("consumed");

        const qint64 replyCap = 64 * 1024;
        const QByteArray large(4 * replyCap, 'x');
        // 256 KiB is four times the 64 KiB reply cap yet passes under a 512 KiB consumer cap.
        QTest::newRow("above the reply cap, within the consumer's")
            << 8 * replyCap << ScriptedReply::json(200, large) << true << large;
        QTest::newRow("above the consumer's cap")
            << replyCap << ScriptedReply::json(200, large) << false << QByteArray();
        QTest::newRow("endless chunked body")
            << replyCap << ScriptedReply::endless("[{},") << false << QByteArray();
        // A 500 body goes to the error, not the consumer, so its message can be read.
        QTest::newRow("error answer kept for its message")
            << 8 * replyCap << ScriptedReply::json(500, "{\"error\":{\"message\":\"No.\"}}") << false
            << QByteArray();
    }

    void consumedBodiesHaveTheConsumersCap()
    {
        QFETCH(qint64, consumerCap);
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, consumed);

        APITransport transport(kAppHeader, "v", nullptr, netTimings());
        transport.setMaximumReplyBytes(64 * 1024);
        m_server.script("GET", QStringLiteral("/list"), reply);
        QByteArray received;
        int attempts = 0;
        // The first callback starts an attempt: it drops bytes from any earlier one and counts
        // attempts; the second appends each piece as it arrives; the third value is the consumer's
        // cap.
        ReplyBodyConsumer consumer{[&] {
                                       received.clear();
                                       ++attempts;
                                   },
                                   [&](QByteArray bytes) { received += bytes; }, consumerCap};

        const auto outcome =
            waitForOutcome(transport.send(request(QStringLiteral("/list")), std::nullopt, &consumer));
        // The start callback ran once, so there was no retry.
        QCOMPARE(attempts, 1);
        QCOMPARE(outcome.succeeded(), accepted);
        if (accepted) {
            // With a consumer the returned body is empty; the bytes went to the consumer instead.
            QVERIFY(outcome.value->isEmpty());
            QCOMPARE(received, consumed);
            return;
        }
        const auto error = outcome.errorAs<APIError>();
        QVERIFY(error);
        if (reply.status == 500)
            QCOMPARE(error->description(), QStringLiteral("No."));
        else
            QCOMPARE(error->kind(), APIError::Kind::BadResponse);
    }

    // A consumer that falls behind holds the reply back: its body waits in Qt's read buffer, which stalls the
    // connection, until the consumer has caught up. The decoder waits at its first bytes until it is behind,
    // however slowly the bytes come, and is then slowed down to a few dozen MB/s; the bytes waiting for it
    // stay near its bound, and the whole body still arrives. On a connection kept from an earlier request the
    // answer can start before a read buffer limit set with the request reaches Qt's HTTP thread, which then
    // read the whole body in.
    void slowConsumerHoldsTheReplyBack_data()
    {
        QTest::addColumn<bool>("connectionKept");
        QTest::addColumn<bool>("handedOnSlowly");
        QTest::newRow("new connection") << false << false;
        QTest::newRow("connection kept from an earlier request") << true << false;
        // As on a busy machine: the bytes reach the decoder slower than it reads them.
        QTest::newRow("bytes handed on slowly") << false << true;
    }

    void slowConsumerHoldsTheReplyBack()
    {
        QFETCH(bool, connectionKept);
        QFETCH(bool, handedOnSlowly);
        // The stream's backlog bound, 2 MiB.
        constexpr qsizetype kBound = 2 * 1024 * 1024;
        // 48 MiB of spaces inside brackets, an empty list that is slow only to read.
        const QByteArray body = "[" + QByteArray(48 * 1024 * 1024, ' ') + "]";
        APITransport transport(kAppHeader, "v", nullptr, netTimings());
        m_server.script("GET", QStringLiteral("/spaces"), ScriptedReply::json(200, body));
        if (connectionKept) {
            m_server.script("GET", QStringLiteral("/first"), ScriptedReply::json(200, "{}"));
            QVERIFY(
                waitForOutcome(transport.send(request(QStringLiteral("/first")), std::nullopt)).succeeded());
        }

        // Starts with no permits, so the decoder's first read blocks until a permit is released.
        QSemaphore open;
        std::atomic<int> caughtUp = 0;
        QThreadPool pool;
        ProfileListStream stream(&pool, kBound);
        // Once open has a permit every read passes, taking and returning it; each read then sleeps
        // one microsecond per 48 bytes, about 48 MB/s, so 1 MiB takes about 21845 µs.
        stream.setReadHook([&open](qsizetype bytes) {
            open.acquire();
            open.release();
            QThread::usleep(quint64(bytes) / 48);
        });
        // However the test ends, the decoder is let go of before the pool waits for its jobs.
        auto letGo = qScopeGuard([&open] { open.release(); });
        bool opened = false;
        // What waits in Qt's buffer while the stream is behind is handed over in one piece when it catches
        // up.
        qsizetype largestPiece = 0;
        // Each attempt starts the stream afresh.
        ReplyBodyConsumer consumer{[&] { stream.restart(); },
                                   [&](QByteArray bytes) {
                                       largestPiece = std::max(largestPiece, bytes.size());
                                       if (handedOnSlowly)
                                           QThread::usleep(quint64(bytes.size()) / 24);
                                       // The first time append returns false the decoder is let
                                       // go; std::exchange makes sure open is released only once.
                                       if (!stream.append(std::move(bytes)) && !std::exchange(opened, true))
                                           open.release();
                                   },
                                   qint64(body.size()), [&] { return stream.isBehind(); },
                                   [&](std::function<void()> resume) {
                                       // A null resume clears any pending callback.
                                       if (!resume)
                                           return stream.setCaughtUpCallback({});
                                       // Counts each catch-up before resuming the transfer.
                                       stream.setCaughtUpCallback([&caughtUp, resume] {
                                           ++caughtUp;
                                           resume();
                                       });
                                   }};

        const auto outcome =
            waitForOutcome(transport.send(request(QStringLiteral("/spaces")), std::nullopt, &consumer));
        QVERIFY(outcome.succeeded());
        // An array of spaces decodes to no profiles.
        QVERIFY(stream.finish().result().profiles.isEmpty());
        // The backlog may exceed its bound by at most 2 MiB, so Qt's buffer did not pour the whole
        // body in.
        QVERIFY2(stream.peakBacklog() <= kBound + 2 * 1024 * 1024,
                 qPrintable(QString::number(stream.peakBacklog())));
        // The transport held back at least once and was resumed by the stream.
        QVERIFY(caughtUp > 0);
        // No single piece handed over exceeds 2 MiB, so the body waited in Qt's buffer in bounded
        // amounts.
        QVERIFY2(largestPiece <= 2 * 1024 * 1024, qPrintable(QString::number(largestPiece)));
    }

    // TCP to a broadcast address fails at once with "Network unreachable", without sending anything.
    void unreachableNetworkIsOffline()
    {
        APIRequest made;
        // Port 9 on the broadcast address.
        made.url = QUrl(QStringLiteral("http://255.255.255.255:9/api/v110/options"));
        const auto outcome = waitForOutcome(m_transport->send(made, std::nullopt));
        const auto error = outcome.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->code(), NetworkError::Code::NotConnectedToInternet);
        QVERIFY(error->isTransient());
        // The offline error has a fixed description.
        QCOMPARE(error->description(), QStringLiteral("The Internet connection appears to be offline."));
    }

    void replyErrorCodes_data()
    {
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<NetworkError::Code>("code");

        using E = QNetworkReply::NetworkError;
        using C = NetworkError::Code;
        // An unknown Qt error is told apart by its text: an unreachable host or network means
        // offline, and any other text stays Unknown.
        QTest::newRow("host unreachable")
            << E::UnknownNetworkError << QStringLiteral("Host unreachable") << C::NotConnectedToInternet;
        QTest::newRow("network unreachable")
            << E::UnknownNetworkError << QStringLiteral("Network unreachable") << C::NotConnectedToInternet;
        QTest::newRow("other unknown failure")
            << E::UnknownNetworkError << QStringLiteral("Permission denied") << C::Unknown;
        // A resend Qt refuses counts as a lost connection, like a closed one.
        QTest::newRow("resend refused") << E::ContentReSendError << QString() << C::NetworkConnectionLost;
        QTest::newRow("closed") << E::RemoteHostClosedError << QString() << C::NetworkConnectionLost;
        QTest::newRow("refused") << E::ConnectionRefusedError << QString() << C::CannotConnectToHost;
    }

    void replyErrorCodes()
    {
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(QString, detail);
        QFETCH(NetworkError::Code, code);
        // The mapping is static, so it is tested without making a request.
        QCOMPARE(NetworkError::codeFor(error, detail), code);
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
