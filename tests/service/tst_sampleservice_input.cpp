/*
 * Sends the sample service malformed, unauthenticated, oversized and oddly framed requests, and
 * checks that each one gets the expected 4xx status with a JSON body whose error.message is
 * non-empty, and that the service still answers afterwards. initTestCase starts one shared service
 * and signs in the member once. Most tests reuse that service and token, and end by fetching
 * me/profile or options to show the service and the session survived. Some tests write raw HTTP
 * through QTcpSocket or a POSIX socket so that framing, head size and body length are fully
 * controlled. The last tests check the served configuration and the seed profiles.
 */
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; Debian ships its header only with clang.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

#include "ServiceTestClient.h"
#include "support/EventNet.h"

using namespace knackmap::sample;
using namespace knackmap::sample::testing;

namespace {

// Memory this process holds: the kernel's resident size, or under AddressSanitizer the bytes still
// allocated, since its quarantine keeps freed blocks resident for a while.
qint64 residentBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    // This counts the bytes the sanitizer allocator still holds, not resident pages, so the growth
    // check in refusedBodyIsNotKept measures live heap and is not skewed by freed blocks held in
    // quarantine.
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    QFile status(QStringLiteral("/proc/self/status"));
    // The -1 result makes the caller's QVERIFY(before > 0) fail instead of comparing against a
    // bogus baseline.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A matching line looks like "VmRSS:     2048 kB": mid(6) drops the label, trimmed and split
    // keep "2048", and 2048 * 1024 gives 2097152 bytes. A field that does not parse yields 0,
    // which also fails the caller's check.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    // The status file had no VmRSS line.
    return -1;
#endif
}

} // namespace

// Bad input of every kind gets the error body with a 4xx status, and the service keeps serving.
class TestSampleServiceInput : public QObject
{
    Q_OBJECT

    RunningService m_running;
    // This is the member's bearer token, obtained once. Every badInput row re-checks it, so a row
    // that ended the session would fail there and not in some later test.
    QString m_token;

private Q_SLOTS:
    // This runs once before all tests. Every test except seedPagesAreOnTheServiceItself uses
    // m_running and m_token.
    void initTestCase()
    {
        SampleServiceOptions options;
        // A refused client goes on sending until the test stops, however long that takes.
        options.refusedLingerMs = testsupport::kEventNetMs;
        m_running = RunningService::start(options);
        // If the service fails to start, the whole test case stops here instead of failing later
        // with confusing network errors.
        QVERIFY(m_running);
        m_token = m_running.client->signIn(kMember);
        QVERIFY(!m_token.isEmpty());
    }

    // Each row gives a method, a path below the API base with an optional query, a raw body, the
    // kind of authorization to send and the status the service must answer with.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("auth"); // "member", "none" or a literal Authorization value
        QTest::addColumn<int>("status");

        // These are the valid remaining login fields, so a row can break exactly one field.
        // Prefixing "{\"email\": 5, " and closing with "}" gives a full object whose only fault is
        // the numeric e-mail.
        const QByteArray login =
            R"("password": "member-demo-password", "terms_accepted": true, "terms_version": "x")";
        QTest::newRow("body not JSON")
            << QByteArray("POST") << "auth/login" << QByteArray("{email:") << "none" << 400;
        QTest::newRow("body a list") << QByteArray("POST") << "auth/login" << QByteArray("[]") << "none"
                                     << 400;
        // A POST with no body at all must be judged as bad input, not as an empty but valid
        // object.
        QTest::newRow("body empty") << QByteArray("POST") << "auth/login" << QByteArray() << "none" << 400;
        QTest::newRow("e-mail a number") << QByteArray("POST") << "auth/login"
                                         << QByteArray("{\"email\": 5, " + login + "}") << "none" << 400;
        QTest::newRow("terms a text") << QByteArray("POST") << "auth/login"
                                      << QByteArray(R"({"email": "member@knackmap.test", "password": "x",
                                                     "terms_accepted": "yes", "terms_version": "x"})")
                                      << "none" << 400;
        QTest::newRow("password missing")
            << QByteArray("POST") << "auth/login" << QByteArray(R"({"email": "member@knackmap.test"})")
            << "none" << 400;
        QTest::newRow("register without fields")
            << QByteArray("POST") << "auth/register" << QByteArray("{}") << "none" << 400;
        // The quoted "4" and the fractional 4.5 both get 400, so user_id must be an integral JSON
        // number.
        QTest::newRow("user id as text") << QByteArray("POST") << "friends/request"
                                         << QByteArray(R"({"user_id": "4"})") << "member" << 400;
        QTest::newRow("user id with fraction") << QByteArray("POST") << "friends/request"
                                               << QByteArray(R"({"user_id": 4.5})") << "member" << 400;
        QTest::newRow("user id missing")
            << QByteArray("POST") << "friends/remove" << QByteArray("{}") << "member" << 400;
        // The id is well formed but matches no member, so the answer is 404 rather than 400.
        QTest::newRow("unknown member") << QByteArray("POST") << "friends/request"
                                        << QByteArray(R"({"user_id": 987654})") << "member" << 404;
        QTest::newRow("report without reason")
            << QByteArray("POST") << "reports" << QByteArray(R"({"user_id": 4, "details": ""})") << "member"
            << 400;
        // The four 401 rows are: no header, an unknown bearer token, a different scheme, and the
        // scheme with no token.
        QTest::newRow("no session") << QByteArray("GET") << "me/profile" << QByteArray() << "none" << 401;
        QTest::newRow("unknown token")
            << QByteArray("GET") << "me/profile" << QByteArray() << "Bearer abc" << 401;
        QTest::newRow("other scheme")
            << QByteArray("GET") << "me/export" << QByteArray() << "Basic bWU6eW91" << 401;
        QTest::newRow("token type only")
            << QByteArray("GET") << "me/profile" << QByteArray() << "Bearer" << 401;
        QTest::newRow("empty profile")
            << QByteArray("PUT") << "me/profile" << QByteArray("{}") << "member" << 400;
        QTest::newRow("avatar data a number")
            << QByteArray("POST") << "me/avatar"
            << QByteArray(R"({"file_extension": "jpg", "image_data": 12})") << "member" << 400;
        QTest::newRow("password change, new missing")
            << QByteArray("POST") << "me/password" << QByteArray(R"({"current_password": "x"})") << "member"
            << 400;
        // Account types are matched case-sensitively; the accepted lowercase values appear in
        // seedMembersSpeakTheWireFormat.
        QTest::newRow("account type in capitals")
            << QByteArray("GET") << "profiles/search?account_type=Business" << QByteArray() << "none" << 400;
        // A map area needs all four bounds; giving two is refused, and so are four bounds that are
        // not numbers.
        QTest::newRow("half a map area")
            << QByteArray("GET") << "profiles/search?min_lat=1&max_lat=2" << QByteArray() << "none" << 400;
        QTest::newRow("map area not numbers")
            << QByteArray("GET") << "profiles/search?min_lat=a&max_lat=2&min_lon=3&max_lon=4" << QByteArray()
            << "none" << 400;
        QTest::newRow("unknown scope")
            << QByteArray("GET") << "profiles/search?scope=nearby" << QByteArray() << "none" << 400;
        // An unknown scope gets 400 regardless of session, but the friends scope without a session
        // gets 401.
        QTest::newRow("friends scope signed out")
            << QByteArray("GET") << "profiles/search?scope=friends" << QByteArray() << "none" << 401;
        QTest::newRow("unknown endpoint")
            << QByteArray("GET") << "profiles/everyone" << QByteArray() << "none" << 404;
        // Rows expecting 405 are also checked in badInput for a non-empty Allow header.
        QTest::newRow("wrong method") << QByteArray("DELETE") << "options" << QByteArray() << "none" << 405;
        QTest::newRow("read where a write is due")
            << QByteArray("GET") << "auth/login" << QByteArray() << "none" << 405;
        // Control paths are not served under the API base, so they get a plain 404.
        QTest::newRow("control below the API base")
            << QByteArray("GET") << "_control/log" << QByteArray() << "none" << 404;
    }

    // Builds one request from a row, checks the status, the JSON content type and the error
    // message, then proves the shared session still works.
    void badInput()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, auth);
        QFETCH(int, status);

        QNetworkAccessManager network;
        QUrl url = m_running.service->apiBaseUrl();
        // This splits off the query. For "profiles/search?min_lat=1&max_lat=2", question is 15,
        // "profiles/search" is appended to the base path, and "min_lat=1&max_lat=2" becomes the
        // query. With no '?', indexOf gives -1, left(-1) keeps the whole path, and no query is
        // set.
        const qsizetype question = path.indexOf(u'?');
        url.setPath(url.path() + u'/' + path.left(question));
        if (question >= 0)
            url.setQuery(path.mid(question + 1));
        QNetworkRequest request(url);
        // The application header always carries the accepted value, so each row hits its own fault
        // and not the 403 that applicationHeader covers.
        request.setRawHeader("X-Tradeloom-App", "unwua-akykgakxe-3");
        // "member" sends the shared token, "none" sends no header, and anything else is sent
        // verbatim as the Authorization value.
        if (auth == u"member")
            request.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
        else if (auth != u"none")
            request.setRawHeader("Authorization", auth.toLatin1());
        // Only requests that may carry a body declare JSON, so GET rows send neither a body type
        // nor a body.
        if (method != "GET")
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // sendCustomRequest lets rows use DELETE, PUT and other methods with a body through one
        // call.
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        // The QTRY macro spins the event loop, which is what lets the in-process service and the
        // reply make progress.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), testsupport::kEventNetMs);

        // The attribute converts to 0 when no HTTP answer arrived, so a dropped connection fails
        // here against any expected status.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        // Error answers must be JSON as well, not a plain-text or HTML error page.
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                 QStringLiteral("application/json"));
        // Missing keys yield empty objects along the chain, so a malformed answer fails the next
        // check instead of crashing.
        const QJsonObject error =
            QJsonDocument::fromJson(reply->readAll()).object().value(u"error").toObject();
        QVERIFY(error.value(u"message").isString());
        QVERIFY(!error.value(u"message").toString().isEmpty());
        // A 405 answer must also name the allowed methods.
        if (status == 405)
            QVERIFY(!reply->rawHeader("Allow").isEmpty());
        // The reply is deleted before the follow-up request goes out on the test client.
        delete reply;

        // Still serving, and the session survived.
        QCOMPARE(m_running.client->get(QStringLiteral("me/profile"), m_token).status, 200);
    }

    // The header value must match exactly: a missing header, another suffix or a different case
    // each get 403.
    void applicationHeader_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("expected") << QByteArray("unwua-akykgakxe-3") << 200;
        QTest::newRow("missing") << QByteArray() << 403;
        QTest::newRow("other value") << QByteArray("unwua-akykgakxe-2") << 403;
        QTest::newRow("other case") << QByteArray("UNWUA-AKYKGAKXE-3") << 403;
    }

    void applicationHeader()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, status);
        QNetworkAccessManager network;
        // options needs no session, so the application header is the only thing that can decide
        // the status.
        QNetworkRequest request(
            QUrl(m_running.service->apiBaseUrl().toString() + QStringLiteral("/options")));
        // An empty value in the row means the header is left out entirely.
        if (!value.isEmpty())
            request.setRawHeader("X-Tradeloom-App", value);
        QNetworkReply *reply = network.get(request);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), testsupport::kEventNetMs);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        // Success returns the configuration, which contains map_banner; a refusal must still carry
        // the JSON error body.
        if (status == 200)
            QVERIFY(body.contains(u"map_banner"));
        else
            QVERIFY(!body.value(u"error").toObject().value(u"message").toString().isEmpty());
        delete reply;
    }

    // Each row supplies the head lines that announce a body; no body ever follows them.
    void oversizedBodiesAreRefusedUnread_data()
    {
        QTest::addColumn<QByteArray>("framing"); // the head's lines that announce the body
        QTest::addColumn<int>("status");
        // 100 GiB is 107374182400 bytes, far above the limit.
        QTest::newRow("100 GB declared") << QByteArray("Content-Length: 107374182400") << 413;
        QTest::newRow("one byte above the limit")
            << "Content-Length: " + QByteArray::number(SampleService::kMaxRequestBodyBytes + 1) << 413;
        // Twenty-three digits exceed any 64-bit value, whose maximum has 19 digits. The length
        // must be treated as too large (413), not wrap around and not be taken as malformed (400).
        QTest::newRow("length beyond 64 bits")
            << QByteArray("Content-Length: 99999999999999999999999") << 413;
        // Chunked encoding without a Content-Length gets 411 Length Required.
        QTest::newRow("no declared length") << QByteArray("Transfer-Encoding: chunked") << 411;
        // A length with trailing letters is malformed, and so is a pair of differing lengths; both
        // get 400.
        QTest::newRow("length not a number") << QByteArray("Content-Length: 12abc") << 400;
        QTest::newRow("two lengths") << QByteArray("Content-Length: 2\r\nContent-Length: 3") << 400;
    }

    // A raw socket lets the test send the head alone and see that the verdict comes without any
    // body bytes.
    void oversizedBodiesAreRefusedUnread()
    {
        QFETCH(QByteArray, framing);
        QFETCH(int, status);
        QTcpSocket socket;
        QByteArray answer;
        // The lambda captures socket and answer by reference; both outlive the connection because
        // they are locals that last to the end of the function.
        connect(&socket, &QTcpSocket::readyRead, this, [&] { answer += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, m_running.service->port());
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, testsupport::kEventNetMs);
        // Only the head goes out: the answer must not wait for the body.
        socket.write("POST /api/v110/me/avatar HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "X-Tradeloom-App: unwua-akykgakxe-3\r\nContent-Type: application/json\r\n"
                     "Authorization: Bearer " +
                     m_token.toLatin1() + "\r\n" + framing + "\r\n\r\n");
        // The service answers and ends the connection.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState,
                                  testsupport::kEventNetMs);
        // This collects bytes that arrived together with the close but were not yet taken by
        // readyRead.
        answer += socket.readAll();
        // The prefix includes the trailing space, so "HTTP/1.1 413 " cannot be matched by a longer
        // status code.
        QVERIFY2(answer.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')),
                 answer.constData());
        QVERIFY(answer.contains("\r\nConnection: close\r\n"));
        // The body starts after the first blank line. If the answer had none, indexOf gives -1,
        // mid(3) returns junk, the JSON parse fails, and the next check fails.
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QVERIFY(!QJsonDocument::fromJson(body)
                     .object()
                     .value(u"error")
                     .toObject()
                     .value(u"message")
                     .toString()
                     .isEmpty());

        // The token still works after the refused request and the closed connection.
        QCOMPARE(m_running.client->get(QStringLiteral("me/profile"), m_token).status, 200);
    }

    // This is the same limit, but sent through the test client with a real body of the given size.
    void bodyLimitAsTheClientSeesIt_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("status");
        // Within the limit the request is read and judged as usual: this one is no JSON.
        QTest::newRow("at the limit") << SampleService::kMaxRequestBodyBytes << 400;
        // This row is answered with 413 as shown in the framing tests, and with the error body the
        // client can read.
        QTest::newRow("above the limit") << SampleService::kMaxRequestBodyBytes + 1 << 413;
    }

    // The client sends size bytes of 'x'. At exactly the limit, the body is read in full and
    // refused as invalid JSON. One byte over, the service answers 413.
    void bodyLimitAsTheClientSeesIt()
    {
        QFETCH(qint64, size);
        QFETCH(int, status);
        const HttpResult result =
            m_running.client->send("POST", QStringLiteral("me/avatar"), QByteArray(size, 'x'), m_token);
        QCOMPARE(result.status, status);
        // Both outcomes must carry an error message, not an empty body.
        QVERIFY(!result.errorMessage().isEmpty());
        QCOMPARE(m_running.client->get(QStringLiteral("me/profile"), m_token).status, 200);
    }

    void refusedBodyIsNotKept()
    {
        // A client announces 100 GB and goes on sending whatever it is told: the service drops what
        // comes. A plain socket, since Qt's own ends its connection once the service has ended its side.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // This fails at once if no socket could be created.
        QVERIFY(fd >= 0);
        // The guard closes the descriptor on every exit, including an early return from a failed
        // QVERIFY.
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port and address must be in network byte order. The service listens on loopback.
        address.sin_port = htons(m_running.service->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A nonblocking connect usually returns EINPROGRESS. Sends made before the connection
        // completes fail with ENOTCONN or EAGAIN, and the loop below waits those out.
        QVERIFY(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ||
                errno == EINPROGRESS);

        // This baseline is taken before any body data goes out, so the growth covers only what the
        // service kept of the refused body.
        const qint64 before = residentBytes();
        QVERIFY(before > 0);
        // This head declares 100 GiB and has no application header; either way the service refuses
        // it from the head alone.
        QByteArray out = "POST /api/v110/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Content-Length: 107374182400\r\n\r\n";
        // One 1 MiB chunk is reused. The loop refills out from it whenever the previous bytes have
        // all been written.
        const QByteArray chunk(1024 * 1024, 'x');
        qint64 sent = 0;
        // 64 MiB must all be accepted. That only happens if the service keeps reading and
        // discarding, and the allowed growth below is a quarter of this.
        constexpr qint64 kToSend = 64 * 1024 * 1024;
        QElapsedTimer clock;
        clock.start();
        // The loop ends when the target is reached or the time limit runs out, whichever comes
        // first.
        while (sent < kToSend && clock.elapsed() < testsupport::kEventNetMs) {
            if (out.isEmpty())
                out = chunk;
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // signal that would kill the test process.
            const ssize_t written = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            if (written > 0) {
                // A partial write removes only the bytes that went out, so the next send continues
                // from the middle of the chunk.
                out.remove(0, written);
                sent += written;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN) {
                QTest::qWait(1); // the service reads meanwhile
            } else {
                // Any other error, such as a reset connection, ends sending; the check below then
                // fails with the count reached.
                break;
            }
        }
        // This fails if the service stopped reading before all 64 MiB had been taken.
        QVERIFY2(sent >= kToSend, qPrintable(QStringLiteral("sent %1 bytes").arg(sent)));
        // The growth must stay under 16 MiB, so the service did not keep the dropped bytes.
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));

        // The buffer is zeroed and recv is given one byte less than its size, so whatever arrives
        // is always NUL-terminated for startsWith and for the failure text.
        char answer[64] = {};
        // MSG_PEEK leaves the data in place across retries. Until the answer arrives, the
        // nonblocking recv returns -1 and the macro keeps polling.
        QTRY_VERIFY_WITH_TIMEOUT(::recv(fd, answer, sizeof answer - 1, MSG_PEEK) > 0,
                                 testsupport::kEventNetMs);
        QVERIFY2(QByteArrayView(answer).startsWith("HTTP/1.1 413 "), answer);
        // A fresh connection is served normally after the long refusal.
        QCOMPARE(m_running.client->get(QStringLiteral("options")).status, 200);
    }

    void requestsAfterABodyAreFramed()
    {
        // Two requests on one connection, the first with a body: the second is found after it.
        QTcpSocket socket;
        QByteArray answer;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { answer += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, m_running.service->port());
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, testsupport::kEventNetMs);
        const QByteArray head = "Host: 127.0.0.1\r\nX-Tradeloom-App: unwua-akykgakxe-3\r\n";
        // Content-Length 2 covers exactly "[]". The service must take those two bytes as the body,
        // and the list body gives 400.
        socket.write("POST /api/v110/auth/login HTTP/1.1\r\n" + head + "Content-Length: 2\r\n\r\n[]");
        QTRY_VERIFY_WITH_TIMEOUT(answer.startsWith("HTTP/1.1 400 "), testsupport::kEventNetMs);
        // The buffer is cleared so the next startsWith sees only the second answer.
        answer.clear();
        // If the body had been left unread, this request would start with "[]GET" and could not
        // return 200.
        socket.write("GET /api/v110/skills HTTP/1.1\r\n" + head + "\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(answer.startsWith("HTTP/1.1 200 "), testsupport::kEventNetMs);
    }

    // Three arrival styles times six sizes give 18 rows, each named by size and arrival.
    void headLimitHoldsHoweverTheHeadArrives_data()
    {
        QTest::addColumn<qsizetype>("headSize"); // up to and including the blank line
        QTest::addColumn<QString>("arrival");
        QTest::addColumn<int>("status");
        const qsizetype kib = 1024;
        const struct
        {
            const char *name;
            qsizetype size;
            int status;
        } sizes[] = {
            {"1 KiB", kib, 200},       {"64 KiB", 64 * kib, 200}, {"one byte over 64 KiB", 64 * kib + 1, 431},
            {"65 KiB", 65 * kib, 431}, {"99 KiB", 99 * kib, 431}, {"1 MiB", 1024 * kib, 431}};
        // At once; in small pieces; all but the blank line's last two bytes, then those.
        for (const char *arrival : {"one write", "pieces", "blank line last"})
            for (const auto &size : sizes)
                QTest::addRow("%s, %s", size.name, arrival)
                    << size.size << QString::fromLatin1(arrival) << size.status;
    }

    // Builds a head of exactly headSize bytes, sends it in the row's way and checks the status.
    // The connection must close after a 431.
    void headLimitHoldsHoweverTheHeadArrives()
    {
        QFETCH(qsizetype, headSize);
        QFETCH(QString, arrival);
        QFETCH(int, status);
        // This is the fixed part of the head. The X-Padding value is then filled with 'p' to reach
        // the requested size.
        const QByteArray start = "GET /api/v110/options HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "X-Tradeloom-App: unwua-akykgakxe-3\r\nX-Padding: ";
        const QByteArray end = "\r\n\r\n";
        // The padding length is headSize minus the fixed start and the four-byte end, so the whole
        // head, blank line included, is headSize bytes.
        const QByteArray head = start + QByteArray(headSize - start.size() - end.size(), 'p') + end;
        QCOMPARE(head.size(), headSize);

        QTcpSocket socket;
        QByteArray answer;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { answer += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, m_running.service->port());
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, testsupport::kEventNetMs);
        // Each piece is sent and then read by the service (in this thread) before the next goes out.
        const auto send = [&](const QByteArray &piece) {
            socket.write(piece);
            // Each wait blocks for at most one second. The loop also stops once the service has
            // closed the connection, for example after a mid-head 431.
            while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
                socket.waitForBytesWritten(1000);
            // The service runs in this thread, so processing events here is what lets it read the
            // piece just written.
            QCoreApplication::processEvents();
        };
        if (arrival == u"one write") {
            send(head);
        } else if (arrival == u"pieces") {
            // The head goes out in 1000-byte slices. A 1 MiB head (1048576 bytes) takes 1049
            // sends, the last one 576 bytes.
            for (qsizetype at = 0; at < head.size(); at += 1000)
                send(head.mid(at, 1000));
        } else {
            // The final "\r\n" is held back, so the head is incomplete until the last two bytes
            // arrive. This checks that the limit is applied to the buffered bytes and not only
            // when a head completes.
            send(head.first(head.size() - 2));
            send(head.last(2));
        }
        // This waits for a whole answer head before checking the status line.
        QTRY_VERIFY_WITH_TIMEOUT(answer.contains("\r\n\r\n"), testsupport::kEventNetMs);
        QVERIFY2(answer.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')),
                 answer.left(200).constData());
        if (status == 431)
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState,
                                      testsupport::kEventNetMs);
        // The service still serves after every row, including those that were refused.
        QCOMPARE(m_running.client->get(QStringLiteral("options")).status, 200);
    }

    // A body with neither a length nor chunked encoding is refused with 411 for every method that
    // carries one.
    void bodyWithoutDeclaredLength_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::newRow("POST") << QByteArray("POST") << 411;
        QTest::newRow("PUT") << QByteArray("PUT") << 411;
        QTest::newRow("PATCH") << QByteArray("PATCH") << 411;
        // Nothing to declare: the request is read as usual.
        QTest::newRow("GET") << QByteArray("GET") << 200;
    }

    void bodyWithoutDeclaredLength()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QTcpSocket socket;
        QByteArray answer;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { answer += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, m_running.service->port());
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, testsupport::kEventNetMs);
        // GET goes to options, which answers without a session; the writing methods target the
        // member's profile.
        const QByteArray path = method == "GET" ? "/api/v110/options" : "/api/v110/me/profile";
        // The JSON body follows the blank line with no Content-Length or Transfer-Encoding in the
        // head.
        socket.write(method + ' ' + path +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tradeloom-App: unwua-akykgakxe-3\r\n"
                     "Content-Type: application/json\r\nAuthorization: Bearer " +
                     m_token.toLatin1() + "\r\n\r\n{\"headline\": \"unannounced\"}");
        QTRY_VERIFY_WITH_TIMEOUT(answer.contains("\r\n\r\n"), testsupport::kEventNetMs);
        QVERIFY2(answer.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')),
                 answer.constData());
        // A 411 also closes the connection, since the bytes that follow cannot be framed.
        if (status == 411) {
            QVERIFY(answer.contains("\r\nConnection: close\r\n"));
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState,
                                      testsupport::kEventNetMs);
        }
        // The headline must not have become "unannounced", so the unannounced body was never
        // applied as a profile update, whatever the method.
        const QJsonObject profile = m_running.client->get(QStringLiteral("me/profile"), m_token).object();
        QVERIFY(!profile.isEmpty());
        QVERIFY(profile.value(u"headline").toString() != u"unannounced");
    }

    // Checks the configuration that options serves, then checks that skills serves a non-empty
    // list.
    void optionsCarryTheConfiguration()
    {
        const QJsonObject config = m_running.client->get(QStringLiteral("options")).object();
        // The minimum supported version is "1.0", served as text.
        QCOMPARE(config.value(u"app_version").toObject().value(u"minimum_supported").toString(),
                 QStringLiteral("1.0"));
        QVERIFY(config.value(u"map_banner").toObject().value(u"enabled").toBool());
        const QJsonArray items = config.value(u"ads").toObject().value(u"items").toArray();
        // There must be at least two ads, and each must have a boolean enabled and a string
        // message.
        QVERIFY(items.size() >= 2);
        for (const QJsonValue &item : items) {
            QVERIFY(item.toObject().value(u"enabled").isBool());
            QVERIFY(item.toObject().value(u"message").isString());
        }
        const QJsonObject catalogs = config.value(u"catalogs").toObject();
        // Both catalogs must list at least one entry.
        QVERIFY(!catalogs.value(u"mac_models").toObject().value(u"models").toArray().isEmpty());
        QVERIFY(!catalogs.value(u"apple_devices").toObject().value(u"devices").toArray().isEmpty());
        QVERIFY(
            !m_running.client->get(QStringLiteral("skills")).object().value(u"skills").toArray().isEmpty());
    }

    // Each row gives a seed configuration (empty means the built-in one) and the links the service
    // must serve, in order: download, banner, then each ad that has a URL.
    void seedPagesAreOnTheServiceItself_data()
    {
        QTest::addColumn<QByteArray>("config");    // empty: the built-in seed's
        QTest::addColumn<QStringList>("expected"); // paths on the service, or addresses as they are
        QTest::newRow("the built-in seed")
            << QByteArray()
            << QStringList{"/pages/download", "/pages/community", "/pages/meetups", "/pages/shortcuts"};
        // In this configuration, the download and ad links are absolute and the banner link is a
        // service path. The expected list shows absolute links kept as they are and the path
        // resolved against the service.
        const QJsonObject own{
            {"app_version",
             QJsonObject{{"minimum_supported", "1.0"}, {"download_url", "https://example.org/get"}}},
            {"map_banner", QJsonObject{{"enabled", true}, {"message", "Hi"}, {"url", "/pages/welcome"}}},
            {"ads", QJsonObject{{"enabled", true},
                                {"items", QJsonArray{QJsonObject{{"enabled", true},
                                                                 {"message", "Ad"},
                                                                 {"url", "https://example.org/ad"}}}}}}};
        QTest::newRow("a seed with addresses of its own")
            << QJsonDocument(own).toJson()
            << QStringList{"https://example.org/get", "/pages/welcome", "https://example.org/ad"};
    }

    // A demo never reaches a production site: the seed's banner, ads and download page are the sample
    // service's own pages; members' links stay as they are.
    void seedPagesAreOnTheServiceItself()
    {
        // Each row starts its own service, since the seed is fixed at start and the shared service
        // must keep the built-in seed.
        QFETCH(QByteArray, config);
        QFETCH(QStringList, expected);
        SampleServiceOptions options;
        if (!config.isEmpty()) {
            // This starts from the built-in seed and replaces only its configuration, so members
            // and their websites stay the built-in ones.
            SeedDocuments seed = SeedDocuments::builtIn();
            seed.config = config;
            options.seed = seed;
        }
        RunningService running = RunningService::start(options);
        QVERIFY(running);
        const QJsonObject served = running.client->get(QStringLiteral("options")).object();
        // Links are gathered in the same order the expected column uses, so a reordering fails
        // QCOMPARE.
        QStringList links{served.value(u"app_version").toObject().value(u"download_url").toString(),
                          served.value(u"map_banner").toObject().value(u"url").toString()};
        for (const QJsonValue &item : served.value(u"ads").toObject().value(u"items").toArray())
            if (item.toObject().contains(u"url"))
                links << item.toObject().value(u"url").toString();
        QStringList wanted;
        // RemovePath drops the API path from the base URL, leaving scheme, host and port. Each
        // expected path starting with '/' is prefixed with this root, and absolute links are left
        // as they are.
        const QString root = running.service->apiBaseUrl().adjusted(QUrl::RemovePath).toString();
        for (const QString &link : std::as_const(expected))
            wanted << (link.startsWith(u'/') ? root + link : link);
        QCOMPARE(links, wanted);
        for (const QString &link : std::as_const(expected)) {
            if (!link.startsWith(u'/'))
                continue;
            // Every served page must answer 200 with an HTML content type.
            const HttpResult page = running.client->send("GET", link, {}, {}, {}, false);
            QCOMPARE(page.status, 200);
            QVERIFY(page.header("content-type").startsWith("text/html"));
        }

        // profiles/map is fetched without a session.
        const QJsonArray profiles = running.client->get(QStringLiteral("profiles/map")).array();
        int websites = 0;
        for (const QJsonValue &profile : profiles) {
            const QString website = profile.toObject().value(u"website").toString();
            if (website.isEmpty())
                continue;
            ++websites;
            // Members' websites are kept as they are: https links, not pointing back at the
            // service on loopback.
            QVERIFY2(website.startsWith(u"https://") && !website.contains(u"127.0.0.1"), qPrintable(website));
        }
        // At least one profile must carry a website, or the loop above would have checked nothing.
        QVERIFY(websites > 0);
    }

    void seedMembersSpeakTheWireFormat()
    {
        // Every seed profile carries the keys and value kinds that clients decode strictly.
        const QString adminToken = m_running.client->signIn(kAdmin);
        // With the admin's session, all 320 seed profiles are listed.
        const QJsonArray profiles = m_running.client->get(QStringLiteral("profiles/map"), adminToken).array();
        QCOMPARE(profiles.size(), 320);
        // enums[i] lists the allowed values for enumKeys[i]; the two arrays must stay in the same
        // order.
        const QStringList enums[] = {
            {"individual", "business", "association", "organization", "school", "community"},
            {"public", "friends", "hidden"},
            {"exact", "approximate"},
            {"admin", "moderator", "user"},
            {"free", "basic", "pro"},
            {"none", "pendingSent", "pendingReceived", "friends", "blocked"}};
        const char *enumKeys[] = {"account_type", "map_visibility", "location_precision",
                                  "role",         "membership",     "friendship_status"};
        // seen[i] collects every value met for enumKeys[i], for the coverage check after the loop.
        QSet<QString> seen[6];
        for (const QJsonValue &value : profiles) {
            const QJsonObject profile = value.toObject();
            QVERIFY(profile.value(u"id").isDouble());
            QVERIFY(!profile.value(u"display_name").toString().isEmpty());
            for (int i = 0; i < 6; ++i) {
                // A missing key reads as an empty string, which is in no list, so the failure
                // names that key.
                const QString raw = profile.value(QLatin1StringView(enumKeys[i])).toString();
                QVERIFY2(enums[i].contains(raw), enumKeys[i]);
                seen[i].insert(raw);
            }
            for (const QJsonValue &link : profile.value(u"social_links").toArray()) {
                // StrictMode rejects malformed URLs, and the host check rejects links without one.
                const QUrl url(link.toObject().value(u"url").toString(), QUrl::StrictMode);
                QVERIFY(url.isValid() && !url.host().isEmpty());
            }
            // Every skill id must be a positive integer.
            for (const QJsonValue &skill : profile.value(u"skills").toArray())
                QVERIFY(skill.toObject().value(u"id").toInt() > 0);
        }
        // The seed shows every account type, visibility, precision and role.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(seen[i].size(), enums[i].size());
        // and the demo member meets every friendship state but "blocked": the member he blocked is not
        // listed to him.
        QSet<QString> states;
        // The same listing is fetched again with the member's session, because friendship_status
        // is seen from the caller's side.
        const QString memberToken = m_running.client->signIn(kMember);
        for (const QJsonValue &value :
             m_running.client->get(QStringLiteral("profiles/map"), memberToken).array())
            states.insert(value.toObject().value(u"friendship_status").toString());
        // The states must match exactly: a listed blocked member, or any missing state, fails.
        QCOMPARE(states, (QSet<QString>{"none", "pendingSent", "pendingReceived", "friends"}));
    }
};

// The runner uses a QCoreApplication with no GUI. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSampleServiceInput)
#include "tst_sampleservice_input.moc"
