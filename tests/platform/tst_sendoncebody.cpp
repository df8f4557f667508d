/*
 * Sends requests through SendOnceBody::send to a local ScriptedHttpServer that either answers
 * /once or drops the connection without answering. Each row checks the reply's error, and checks
 * that the server saw exactly one request with the row's method, body and Content-Length. The
 * server is started once and its request log is emptied before each row, so the count belongs to
 * that row alone. A separate test checks the body device directly: once bytes have been read it
 * cannot be moved back, so the body can only be sent once.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include "platform/network/SendOnceBody.h"
#include "support/EventNet.h"
#include "support/ScriptedHttpServer.h"

using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;

// Qt's HTTP layer sends a request again by itself when the connection closes before the answer; with a
// SendOnceBody the request reaches the server once and the reply fails instead.
class TestSendOnceBody : public QObject
{
    Q_OBJECT

private:
    // Shared by every row: started in initTestCase, with its log of received requests cleared in
    // init.
    ScriptedHttpServer m_server;

    // Waits at most kEventNetMs for the reply to finish. It returns the reply either way, so the
    // caller's isFinished check reports a timeout as a failure.
    QNetworkReply *finished(QNetworkReply *reply)
    {
        if (!reply->isFinished()) {
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(testsupport::kEventNetMs);
        }
        return reply;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init() { m_server.clearRequests(); }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QNetworkReply::NetworkError>("error");

        const QByteArray json("{\"email\":\"a@example.com\"}");
        // 3 MiB plus 17 bytes. The odd size means the body is not a whole number of any
        // power-of-two-sized chunk.
        const QByteArray large(3 * 1024 * 1024 + 17, 'k');
        const auto dropped = ScriptedReply::dropped();
        const auto ok = ScriptedReply::json(200, "{}");
        using E = QNetworkReply::NetworkError;
        QTest::newRow("POST dropped") << QByteArray("POST") << json << dropped << E::ContentReSendError;
        QTest::newRow("PUT dropped") << QByteArray("PUT") << json << dropped << E::ContentReSendError;
        // A GET with an empty body must also fail with ContentReSendError on a dropped connection,
        // rather than being sent a second time.
        QTest::newRow("GET dropped") << QByteArray("GET") << QByteArray() << dropped << E::ContentReSendError;
        QTest::newRow("large POST dropped")
            << QByteArray("POST") << large << dropped << E::ContentReSendError;
        QTest::newRow("POST answered") << QByteArray("POST") << json << ok << E::NoError;
        QTest::newRow("large POST answered") << QByteArray("POST") << large << ok << E::NoError;
        QTest::newRow("GET answered") << QByteArray("GET") << QByteArray() << ok << E::NoError;
    }

    void requests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, content);
        QFETCH(ScriptedReply, reply);
        QFETCH(QNetworkReply::NetworkError, error);

        m_server.script({}, QStringLiteral("/once"), reply);
        QNetworkAccessManager manager;
        QNetworkRequest request(m_server.url(QStringLiteral("/once")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Owning the reply deletes it at the end of each row, even when a check fails early.
        std::unique_ptr<QNetworkReply> answer(
            finished(SendOnceBody::send(manager, request, method, content)));

        QVERIFY(answer->isFinished());
        QCOMPARE(answer->error(), error);
        // Exactly one request, even in the dropped rows, shows that the HTTP layer did not send it
        // again.
        QCOMPARE(m_server.requests().size(), 1);
        const auto received = m_server.requests().first();
        QCOMPARE(received.method, method);
        QCOMPARE(received.body, content);
        // The header must equal the body's size, so the empty GET must send "0".
        QCOMPARE(received.header("Content-Length"), QByteArray::number(content.size()));
    }

    // After two of the three bytes have been read, neither reset nor seek(0) may move the position
    // back. readAll therefore returns only the remaining "c".
    void bodyCannotBeRewound()
    {
        SendOnceBody body(QByteArrayLiteral("abc"));
        QVERIFY(body.seek(0)); // staying at the start moves nothing
        QCOMPARE(body.read(2), QByteArrayLiteral("ab"));
        QVERIFY(!body.reset());
        QVERIFY(!body.seek(0));
        QCOMPARE(body.readAll(), QByteArrayLiteral("c"));
        QVERIFY(body.atEnd());
    }
};

QTEST_GUILESS_MAIN(TestSendOnceBody)
#include "tst_sendoncebody.moc"
