/*
 * Runs RemoteImageLoader against a local QHttpServer whose routes serve good, oversized, broken,
 * vector and redirecting replies. A raw socket server also streams a body without a length.
 * loadAndWait() starts a load with a temporary context object and spins the event loop until the
 * callback has filled an Outcome. The tests cover caching, shared downloads, the error each
 * refused case maps to, scaling of large pictures, the budget of the static decode(), and that no
 * callback runs once its context is gone.
 */
#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "platform/gui/RemoteImageLoader.h"
#include "support/EventNet.h"
#include "support/ImageBytes.h"

using namespace knackmap::platform;
using Error = RemoteImageLoader::Error;

namespace {

QByteArray pngBytes(QSize size, QColor color = Qt::red)
{
    return testsupport::pngBytes(size, color);
}

// called tells a real Error::None apart from no answer yet.
struct Outcome
{
    QImage image;
    Error error = Error::None;
    bool called = false;
};

} // namespace

class TestRemoteImageLoader : public QObject
{
    Q_OBJECT

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    // Counts requests reaching /avatar.png, showing when the cache or a shared download spared a
    // second hit.
    int m_avatarHits = 0;

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    Outcome loadAndWait(RemoteImageLoader &loader, const QUrl &target)
    {
        Outcome outcome;
        QObject context;
        loader.load(target, &context, [&outcome](const QImage &image, Error error) {
            outcome = Outcome{image, error, true};
        });
        // A cached image may be delivered inside load() itself, so the code only waits when it was
        // not. The wait sits in a lambda because QTRY_VERIFY returns from the enclosing function
        // on failure, and this function must return an Outcome.
        if (!outcome.called)
            [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.called, testsupport::kEventNetMs); }();
        return outcome;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server.route(QStringLiteral("/avatar.png"), [this] {
            ++m_avatarHits;
            return QHttpServerResponse("image/png", pngBytes(QSize(40, 30)));
        });
        m_server.route(QStringLiteral("/big.png"), [] {
            return QHttpServerResponse("image/png", pngBytes(QSize(2000, 1000), Qt::blue));
        });
        m_server.route(QStringLiteral("/wide.png"),
                       [] { return QHttpServerResponse("image/png", pngBytes(QSize(3000, 10))); });
        m_server.route(QStringLiteral("/huge-body"),
                       [] { return QHttpServerResponse("image/png", QByteArray(300 * 1024, 'x')); });
        m_server.route(QStringLiteral("/garbage"), [] {
            return QHttpServerResponse("image/png", QByteArray("this is not a picture at all"));
        });
        m_server.route(QStringLiteral("/empty"),
                       [] { return QHttpServerResponse("image/png", QByteArray()); });
        // A valid SVG, which must still be refused as undecodable.
        m_server.route(QStringLiteral("/vector.svg"), [] {
            return QHttpServerResponse(
                "image/svg+xml",
                QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                           "<rect width=\"10\" height=\"10\"/></svg>"));
        });
        m_server.route(QStringLiteral("/missing"),
                       [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound); });
        // Redirects to a file URL.
        m_server.route(QStringLiteral("/to-file"), [] {
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.addHeader("Location", "file:///etc/passwd");
            return response;
        });
        // Redirects to another route on this server; the loader must follow it.
        m_server.route(QStringLiteral("/to-avatar"), [this] {
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.addHeader("Location", url(QStringLiteral("/avatar.png")).toEncoded());
            return response;
        });
        // listen() gives 0 when no port could be bound.
        m_port = m_server.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void loadsAndCaches()
    {
        QNetworkAccessManager manager;
        RemoteImageLoader loader(&manager);
        const int hitsBefore = m_avatarHits;
        const Outcome first = loadAndWait(loader, url(QStringLiteral("/avatar.png")));
        QCOMPARE(first.error, Error::None);
        QCOMPARE(first.image.size(), QSize(40, 30));
        QCOMPARE(m_avatarHits, hitsBefore + 1);

        // The second request is answered from memory, at once.
        bool calledAtOnce = false;
        QObject context;
        // No wait here: the callback must run before load() returns.
        loader.load(url(QStringLiteral("/avatar.png")), &context, [&](const QImage &image, Error error) {
            calledAtOnce = !image.isNull() && error == Error::None;
        });
        QVERIFY(calledAtOnce);
        QCOMPARE(m_avatarHits, hitsBefore + 1);
        QVERIFY(!loader.cachedImage(url(QStringLiteral("/avatar.png"))).isNull());
    }

    void concurrentRequestsShareOneDownload()
    {
        QNetworkAccessManager manager;
        RemoteImageLoader loader(&manager);
        const int hitsBefore = m_avatarHits;
        int answered = 0;
        QObject context;
        // All three loads of the same URL start before the first can finish.
        for (int i = 0; i < 3; ++i)
            loader.load(url(QStringLiteral("/avatar.png")), &context,
                        [&answered](const QImage &image, Error) { answered += image.isNull() ? 0 : 1; });
        QTRY_COMPARE_WITH_TIMEOUT(answered, 3, testsupport::kEventNetMs);
        // All three answered, yet the server saw one request.
        QCOMPARE(m_avatarHits, hitsBefore + 1);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("target"); // a path on the test server, or a whole URL
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("maxDimension");
        QTest::addColumn<Error>("expected");
        // An 8 MiB body cap for the rows that are not about size.
        const int mb = 8 * 1024 * 1024;
        QTest::newRow("file scheme") << "file:///etc/hosts" << mb << 8192 << Error::UnsupportedScheme;
        QTest::newRow("ftp scheme") << "ftp://127.0.0.1/a.png" << mb << 8192 << Error::UnsupportedScheme;
        QTest::newRow("data scheme") << "data:image/png;base64,AAAA" << mb << 8192
                                     << Error::UnsupportedScheme;
        QTest::newRow("relative") << "avatar.png" << mb << 8192 << Error::UnsupportedScheme;
        // Qt itself stops a redirect to another protocol before asking us.
        QTest::newRow("redirect to file") << "/to-file" << mb << 8192 << Error::Network;
        QTest::newRow("body over the cap") << "/huge-body" << 100 * 1024 << 8192 << Error::TooLarge;
        QTest::newRow("too many pixels") << "/wide.png" << mb << 2048 << Error::TooLarge;
        QTest::newRow("not a picture") << "/garbage" << mb << 8192 << Error::Decode;
        QTest::newRow("empty body") << "/empty" << mb << 8192 << Error::Decode;
        QTest::newRow("vector picture") << "/vector.svg" << mb << 8192 << Error::Decode;
        // An HTTP error status is reported as a network error.
        QTest::newRow("not found") << "/missing" << mb << 8192 << Error::Network;
    }
    void refusals()
    {
        QFETCH(QString, target);
        QFETCH(int, maxBytes);
        QFETCH(int, maxDimension);
        QFETCH(Error, expected);
        QNetworkAccessManager manager;
        RemoteImageLoader loader(&manager);
        RemoteImageLoader::Limits limits;
        limits.maxBytes = maxBytes;
        limits.maxDimension = maxDimension;
        loader.setLimits(limits);
        // Paths starting with a slash go to the test server; anything else, including the relative
        // row, is parsed as it stands.
        const QUrl address = target.startsWith(QLatin1Char('/')) ? url(target) : QUrl(target);
        const Outcome outcome = loadAndWait(loader, address);
        QCOMPARE(outcome.error, expected);
        // A refused load gives no image and leaves nothing in the cache.
        QVERIFY(outcome.image.isNull());
        QVERIFY(loader.cachedImage(address).isNull());
    }

    void capHoldsWithoutContentLength()
    {
        // A server that sends no length and keeps sending: the cap stops the download.
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        // Ignores the request, sends headers with no Content-Length and 512 KiB of filler, then
        // closes.
        connect(&raw, &QTcpServer::newConnection, &raw, [&raw] {
            QTcpSocket *socket = raw.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
                socket->write(QByteArray(512 * 1024, 'x'));
                socket->disconnectFromHost();
            });
        });
        QNetworkAccessManager manager;
        RemoteImageLoader loader(&manager);
        RemoteImageLoader::Limits limits;
        // With no length header, this 64 KiB cap has to be applied to bytes as they arrive.
        limits.maxBytes = 64 * 1024;
        loader.setLimits(limits);
        const Outcome outcome =
            loadAndWait(loader, QUrl(QStringLiteral("http://127.0.0.1:%1/stream.png").arg(raw.serverPort())));
        QCOMPARE(outcome.error, Error::TooLarge);
    }

    void followsSafeRedirects()
    {
        QNetworkAccessManager manager;
        RemoteImageLoader loader(&manager);
        const Outcome outcome = loadAndWait(loader, url(QStringLiteral("/to-avatar")));
        QCOMPARE(outcome.error, Error::None);
        QCOMPARE(outcome.image.size(), QSize(40, 30));
    }

    void largePicturesAreScaledDown()
    {
        QNetworkAccessManager manager;
        RemoteImageLoader loader(&manager);
        const Outcome outcome = loadAndWait(loader, url(QStringLiteral("/big.png")));
        QCOMPARE(outcome.error, Error::None);
        // 2000x1000 comes back as 1024x512, keeping its 2:1 shape.
        QCOMPARE(outcome.image.size(), QSize(1024, 512));
    }

    void decodingStaysWithinItsBudget_data()
    {
        QTest::addColumn<int>("budgetMB");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Error>("expected");
        // With a 1 MiB budget, 512x512 at 4 bytes a pixel is exactly 1048576 bytes and passes.
        // 512x513 is one row of 2048 bytes over.
        QTest::newRow("exactly the budget") << 1 << pngBytes(QSize(512, 512)) << Error::None;
        QTest::newRow("one row over the budget")
            << 1 << testsupport::pngClaimingSize(QSize(512, 513)) << Error::TooLarge;
        // 6000x6000 must be refused by the default budget even though each side is within the
        // default side limit.
        QTest::newRow("over the usual budget, within the usual sides")
            << RemoteImageLoader::Limits().allocationLimitMB
            << testsupport::pngClaimingSize(QSize(6000, 6000)) << Error::TooLarge;
    }
    void decodingStaysWithinItsBudget()
    {
        QFETCH(int, budgetMB);
        QFETCH(QByteArray, bytes);
        QFETCH(Error, expected);
        RemoteImageLoader::Limits limits;
        limits.allocationLimitMB = budgetMB;
        // Decoding at full size keeps scaling from shrinking the image under the budget.
        limits.decodedDimension = limits.maxDimension; // decoded at full size
        // Starts as Decode, so a decode() that never sets the error cannot pass the rows expecting
        // None.
        Error error = Error::Decode;
        const QImage image = RemoteImageLoader::decode(bytes, limits, &error);
        QCOMPARE(error, expected);
        QCOMPARE(image.isNull(), expected != Error::None);
    }

    void goneContextIsNotCalled()
    {
        QNetworkAccessManager manager;
        RemoteImageLoader loader(&manager);
        bool called = false;
        QSignalSpy finished(&loader, &RemoteImageLoader::finished);
        {
            QObject context;
            loader.load(url(QStringLiteral("/avatar.png")), &context,
                        [&called](const QImage &, Error) { called = true; });
        }
        // finished is still emitted once, but the callback must not run.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, testsupport::kEventNetMs);
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestRemoteImageLoader)
#include "tst_remoteimageloader.moc"
