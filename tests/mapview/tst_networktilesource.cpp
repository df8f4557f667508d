/*
 * Tests NetworkTileSource against a loopback HTTP server that runs in the test's own event loop.
 * TileServer records each request path and User-Agent and counts open requests. It can also hold
 * its answers until release(), so a test can see how many tile requests are at the server and how
 * many wait in the source's queue. Each test builds Options through options(), turns off the
 * proxy, spies on tileLoaded and tileFailed, and waits with the QTRY macros. The tests cover
 * duplicates, per-host limits, cancelling, failure kinds, the disk cache, URL templates, decode
 * size limits, and what happens while the server cannot be reached: tiles fail at once, and after
 * unreachableRetryMs a single tile tries the server again.
 */
#include <QBuffer>
#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "platform/map/NetworkTileSource.h"
#include "support/EventNet.h"
#include "support/ImageBytes.h"

using namespace mapview;

// Lets a QVariant carry TileKey, so spied signal arguments can be read back with value<TileKey>()
// and collected into a QSet.
Q_DECLARE_METATYPE(mapview::TileKey)

namespace {

// Encoded PNG bytes in one colour at the given size; the server uses them as bodies and the decode
// rows use them as input.
QByteArray png(int width, int height)
{
    return testsupport::pngBytes(QSize(width, height), QColor(30, 120, 200), QImage::Format_RGB32);
}

// A loopback HTTP server for tiles: /z/x/y.png answers a tile, paths containing "missing" a 404, "junk"
// bytes that are no image, "huge" an image far larger than a tile. While `hold` is set, answers wait.
class TileServer : public QObject
{
    Q_OBJECT
public:
    // Request targets in arrival order, such as "/3/4/2.png"; tests compare them to prove which
    // tiles reached the server, and that a duplicate or a tile from the disk cache added no entry.
    QStringList paths;
    // Value of each User-Agent header; the header name is matched without regard to case.
    QList<QByteArray> userAgents;
    // While true, read() parks each request in m_held instead of answering it.
    bool hold = false;
    // Requests read but not yet answered; a held request stays counted until release(). maxOpen is
    // the highest count reached, which lets the per-host limit be checked at the server's side.
    int open = 0;
    int maxOpen = 0;

    TileServer()
    {
        // Port 0 lets the system pick a free port, and urlTemplate() and base() read it back with
        // serverPort().
        m_server.listen(QHostAddress::LocalHost, 0);
        // Every accepted socket feeds its bytes to read(). Since answer() closes the connection,
        // deleteLater on disconnect frees each socket after its one request.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString urlTemplate() const
    {
        // The source fills in the braces; with port 5000 and tile z=3, x=4, y=2 the path becomes
        // "/3/4/2.png".
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_server.serverPort());
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    // Takes no new connections; the open ones stay.
    void stopListening()
    {
        // The port is saved first because serverPort() reports 0 once the server stops listening,
        // and listenAgain() must bind the same port so templates built earlier still reach it.
        m_port = m_server.serverPort();
        m_server.close();
    }
    // Takes connections again, at the same address.
    bool listenAgain() { return m_server.listen(QHostAddress::LocalHost, m_port); }
    // Answers every parked request and clears hold; a test that wants later requests held again
    // sets hold back to true afterwards. std::exchange empties m_held before any answer is
    // written, and the QPointer check skips sockets already deleted after their client went away.
    void release()
    {
        hold = false;
        const auto waiting = std::exchange(m_held, {});
        for (const auto &[socket, path] : waiting) {
            if (socket)
                answer(socket, path);
        }
    }

private:
    // Gathers bytes per socket until the blank line that ends the headers. The path is the second
    // word of the request line, so "GET /3/4/2.png HTTP/1.1" gives "/3/4/2.png". Splitting on '\n'
    // leaves a '\r' on each header line, which trimmed() removes; mid(11) skips the 11 characters
    // of "user-agent:".
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.clear();
        const QString path = QString::fromLatin1(lines.first().split(' ').value(1));
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("user-agent:"))
                userAgents.append(line.mid(11).trimmed());
        }
        paths.append(path);
        ++open;
        maxOpen = std::max(maxOpen, open);
        // Held requests keep their path, so release() can choose their answer later.
        if (hold)
            m_held.append({QPointer<QTcpSocket>(socket), path});
        else
            answer(socket, path);
    }
    // The first substring that matches picks the answer, with "missing" checked first. "junk"
    // returns 200 and an image content type, but its body is text, so only decoding can fail it.
    // The max-age header lets the disk cache reuse a tile, Content-Length marks the end of the
    // body, and Connection: close plus disconnectFromHost give each request its own connection.
    void answer(QTcpSocket *socket, const QString &path)
    {
        --open;
        QByteArray status = "200 OK";
        QByteArray body;
        if (path.contains(QLatin1String("missing"))) {
            status = "404 Not Found";
            body = "no such tile";
        } else if (path.contains(QLatin1String("junk"))) {
            body = "this is not an image";
        } else if (path.contains(QLatin1String("huge"))) {
            body = png(4000, 4000);
        } else {
            body = png(256, 256);
        }
        socket->write("HTTP/1.1 " + status +
                      "\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n"
                      "Connection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    // m_port keeps the port across stopListening(), m_buffers holds partial header bytes per
    // socket, and m_held holds parked requests with their paths.
    QTcpServer m_server;
    quint16 m_port = 0;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, QString>> m_held;
};

// Standard and Labels point at this server, while Satellite is left without a template. The Labels
// paths begin with "/labels/", which tells them apart in paths. The disk cache is on only when a
// cache directory is given.
NetworkTileSource::Options options(const TileServer &server, int perHost = 4, const QString &cache = {})
{
    NetworkTileSource::Options o;
    o.standard = {server.urlTemplate(), QStringLiteral("Test tiles")};
    o.labels = {server.base() + QStringLiteral("labels/{z}/{x}/{y}.png"), QStringLiteral("Test labels")};
    o.userAgent = "TestApp/2.0 (map test)";
    o.maxRequestsPerHost = perHost;
    o.diskCache = !cache.isEmpty();
    o.cacheDirectory = cache;
    return o;
}

// Keeps any system proxy from taking the loopback requests, so they reach TileServer directly.
void noProxy(NetworkTileSource &source)
{
    source.networkAccessManager()->setProxy(QNetworkProxy::NoProxy);
}

} // namespace

class NetworkTileSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<TileKey>(); }
    void loadsTilesWithUserAgent();
    void limitsRequestsPerHost();
    void cancelledRequestsReportNothing();
    void cancellingAFailingRequestEndsItOnce();
    void failuresAreReported_data();
    void failuresAreReported();
    void diskCacheServesRepeats();
    void urlTemplates_data();
    void urlTemplates();
    void decodingStaysWithinATile_data();
    void decodingStaysWithinATile();
    void unusableTemplateFailsAtOnce();
    void unreachableServerFailsItsTilesAtOnce();
    void unreachableServerIsTriedAgainWithOneTile_data();
    void unreachableServerIsTriedAgainWithOneTile();
    void tileFromTheCacheShowsNothingOfTheServer();
};

// Asking twice for the same key gives one server path and one tileLoaded. The configured user
// agent reaches the server, and Satellite, which has no template, reports hasLayer false.
void NetworkTileSourceTest::loadsTilesWithUserAgent()
{
    TileServer server;
    NetworkTileSource source(options(server));
    noProxy(source);
    QSignalSpy loaded(&source, &TileSource::tileLoaded);
    source.requestTile({TileLayer::Standard, 3, 4, 2});
    source.requestTile({TileLayer::Standard, 3, 4, 2}); // a duplicate is one request
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, testsupport::kEventNetMs);
    QCOMPARE(loaded.first().at(0).value<TileKey>(), (TileKey{TileLayer::Standard, 3, 4, 2}));
    QCOMPARE(loaded.first().at(1).value<QImage>().size(), QSize(256, 256));
    QCOMPARE(server.paths, QStringList{QStringLiteral("/3/4/2.png")});
    QCOMPARE(server.userAgents, QList<QByteArray>{"TestApp/2.0 (map test)"});
    QVERIFY(source.hasLayer(TileLayer::Standard));
    QVERIFY(!source.hasLayer(TileLayer::Satellite));
    QCOMPARE(source.attribution(TileLayer::Standard), QStringLiteral("Test tiles"));
}

// With a limit of 2 and answers held, six requests split into 2 active and 4 queued. After release
// all six load, and maxOpen staying at 2 shows that queued tiles went out only as earlier ones
// finished.
void NetworkTileSourceTest::limitsRequestsPerHost()
{
    TileServer server;
    server.hold = true;
    NetworkTileSource source(options(server, 2));
    noProxy(source);
    QSignalSpy loaded(&source, &TileSource::tileLoaded);
    for (int x = 0; x < 6; ++x)
        source.requestTile({TileLayer::Standard, 4, x, 1});
    QTRY_COMPARE_WITH_TIMEOUT(server.paths.size(), 2, testsupport::kEventNetMs);
    QCOMPARE(source.activeRequestCount(), 2);
    QCOMPARE(source.queuedRequestCount(), 4);
    QCOMPARE(server.paths.size(), 2);
    server.hold = false;
    server.release();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 6, testsupport::kEventNetMs);
    // Never more than two at the server at once, however late a third would have come.
    QCOMPARE(server.maxOpen, 2);
}

// A limit of 1 makes the queue visible. Once the running tile is cancelled, the slot frees without
// an answer, the cancelled queued tile is skipped, and the third tile is the second path.
// release() answers both the held running request and the wanted one, yet only the wanted one may
// report.
void NetworkTileSourceTest::cancelledRequestsReportNothing()
{
    TileServer server;
    server.hold = true;
    NetworkTileSource source(options(server, 1));
    noProxy(source);
    QSignalSpy loaded(&source, &TileSource::tileLoaded);
    QSignalSpy failed(&source, &TileSource::tileFailed);
    const TileKey running{TileLayer::Standard, 5, 1, 1};
    const TileKey queued{TileLayer::Standard, 5, 2, 1};
    const TileKey wanted{TileLayer::Standard, 5, 3, 1};
    source.requestTile(running);
    source.requestTile(queued);
    source.requestTile(wanted);
    QTRY_COMPARE_WITH_TIMEOUT(server.paths.size(), 1, testsupport::kEventNetMs);
    source.cancelTile(running); // frees the host slot at once
    source.cancelTile(queued);  // never sent
    QTRY_COMPARE_WITH_TIMEOUT(server.paths.size(), 2, testsupport::kEventNetMs);
    QCOMPARE(server.paths.last(), QStringLiteral("/5/3/1.png"));
    server.release();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, testsupport::kEventNetMs);
    QCOMPARE(loaded.first().at(0).value<TileKey>(), wanted);
    // A tile asked for now, through the same single slot, loads after anything the cancelled ones could
    // still have reported.
    const TileKey later{TileLayer::Standard, 5, 4, 1};
    // A tile sent only after the wanted one has loaded must be the second tileLoaded, and no
    // tileFailed may come from either cancelled tile.
    source.requestTile(later);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, testsupport::kEventNetMs);
    QCOMPARE(loaded.at(1).at(0).value<TileKey>(), later);
    QCOMPARE(failed.size(), 0);
}

void NetworkTileSourceTest::cancellingAFailingRequestEndsItOnce()
{
    // The map cancels tiles whenever it moves, also one whose failure is on its way but not yet finished.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
    TileServer server;
    NetworkTileSource::Options o = options(server, 1);
    o.standard.urlTemplate = server.base() + QStringLiteral("missing/{z}/{x}/{y}");
    NetworkTileSource source(o);
    noProxy(source);
    QSignalSpy loaded(&source, &TileSource::tileLoaded);
    QSignalSpy failed(&source, &TileSource::tileFailed);
    const TileKey failing{TileLayer::Standard, 4, 1, 1};
    int errors = 0;
    // Cancels a tile from inside its reply's error signal, before the reply has finished.
    const auto cancelOnError = [&](const TileKey &key) {
        const auto replies = source.networkAccessManager()->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies) {
            if (reply->property("watched").toBool())
                continue;
            reply->setProperty("watched", true);
            QObject::connect(reply, &QNetworkReply::errorOccurred, &source, [&source, &errors, key] {
                ++errors;
                source.cancelTile(key);
            });
        }
    };
    source.requestTile(failing);
    cancelOnError(failing);
    // errors reaching 1 means the 404 arrived and cancelTile ran inside the error signal.
    QTRY_COMPARE_WITH_TIMEOUT(errors, 1, testsupport::kEventNetMs);
    // The host slot comes free: the next tile goes out, and ends once as well.
    const TileKey next{TileLayer::Standard, 4, 2, 1};
    source.requestTile(next);
    cancelOnError(next);
    QTRY_COMPARE_WITH_TIMEOUT(errors, 2, testsupport::kEventNetMs);
    // A third failing tile, left to run, fails through the same slot after the two cancelled ones ended.
    const TileKey last{TileLayer::Standard, 4, 3, 1};
    // Left uncancelled, this tile is the only one to report. Three server paths show that each
    // tile was sent through the single slot, and an active count of 0 shows that none is left
    // hanging.
    source.requestTile(last);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, testsupport::kEventNetMs);
    // Both earlier ones were cancelled as their failure arrived, and reported nothing.
    QCOMPARE(failed.first().at(0).value<TileKey>(), last);
    QCOMPARE(server.paths.size(), 3);
    QCOMPARE(loaded.size(), 0);
    QCOMPARE(source.activeRequestCount(), 0);
}

// Each part selects one of TileServer's failure answers: a 404 status, a body that is not an
// image, or a 4000 by 4000 image.
void NetworkTileSourceTest::failuresAreReported_data()
{
    QTest::addColumn<QString>("pathPart");
    QTest::newRow("not found") << "missing";
    QTest::newRow("not an image") << "junk";
    QTest::newRow("far larger than a tile") << "huge";
}

void NetworkTileSourceTest::failuresAreReported()
{
    QFETCH(QString, pathPart);
    TileServer server;
    NetworkTileSource::Options o = options(server);
    // Every tile URL carries the part, for example "/missing/2/1/1" for tile 2/1/1.
    o.standard.urlTemplate = server.base() + pathPart + QStringLiteral("/{z}/{x}/{y}");
    NetworkTileSource source(o);
    noProxy(source);
    QSignalSpy loaded(&source, &TileSource::tileLoaded);
    QSignalSpy failed(&source, &TileSource::tileFailed);
    source.requestTile({TileLayer::Standard, 2, 1, 1});
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, testsupport::kEventNetMs);
    QCOMPARE(loaded.size(), 0);
    // Nothing is requested for a layer without a URL or beyond the deepest zoom.
    source.requestTile({TileLayer::Satellite, 2, 1, 1});
    source.requestTile({TileLayer::Standard, 25, 1, 1});
    QCOMPARE(failed.size(), 3);
    QCOMPARE(server.paths.size(), 1);
}

// The first source lives in its own scope, so it is destroyed before a second source opens the
// same cache directory. The second load must come from the disk, leaving a single Labels path at
// the server.
void NetworkTileSourceTest::diskCacheServesRepeats()
{
    QTemporaryDir cache;
    TileServer server;
    {
        NetworkTileSource source(options(server, 4, cache.path()));
        noProxy(source);
        QSignalSpy loaded(&source, &TileSource::tileLoaded);
        source.requestTile({TileLayer::Labels, 6, 10, 20});
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, testsupport::kEventNetMs);
    }
    NetworkTileSource again(options(server, 4, cache.path()));
    noProxy(again);
    QSignalSpy loaded(&again, &TileSource::tileLoaded);
    again.requestTile({TileLayer::Labels, 6, 10, 20});
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, testsupport::kEventNetMs);
    QCOMPARE(server.paths, QStringList{QStringLiteral("/labels/6/10/20.png")});
}

// Every row is filled for z=7, x=3, y=9, so each placeholder lands where its template puts it. A
// scheme other than http(s), and an empty template, both give an empty URL string.
void NetworkTileSourceTest::urlTemplates_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("z x y") << "https://tiles.example/{z}/{x}/{y}.png"
                           << "https://tiles.example/7/3/9.png";
    QTest::newRow("z y x") << "https://img.example/tile/{z}/{y}/{x}"
                           << "https://img.example/tile/7/9/3";
    QTest::newRow("not http") << "file:///etc/{z}/{x}/{y}"
                              << "";
    QTest::newRow("empty") << ""
                           << "";
}

void NetworkTileSourceTest::urlTemplates()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(NetworkTileSource::urlForTile(pattern, {TileLayer::Standard, 7, 3, 9}).toString(), expected);
}

// 1024 by 1024 decodes, while 1025 on either side is refused, as is 40000 by 40000; the refused
// rows are built with pngClaimingSize.
void NetworkTileSourceTest::decodingStaysWithinATile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("expected"); // invalid: refused
    QTest::newRow("a whole tile") << png(1024, 1024) << QSize(1024, 1024);
    QTest::newRow("wider than a tile") << testsupport::pngClaimingSize(QSize(1025, 256)) << QSize();
    QTest::newRow("taller than a tile") << testsupport::pngClaimingSize(QSize(256, 1025)) << QSize();
    QTest::newRow("a gigapixel") << testsupport::pngClaimingSize(QSize(40000, 40000)) << QSize();
}

void NetworkTileSourceTest::decodingStaysWithinATile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, expected);
    const QImage tile = NetworkTileSource::decodeTile(bytes);
    // A null image maps to an invalid QSize, so refused rows compare equal to the QSize() in their
    // data.
    QCOMPARE(tile.isNull() ? QSize() : tile.size(), expected);
}

// A file scheme template fails the tile synchronously and queues nothing. With a limit of 1, the
// Standard tile asked for next still goes out.
void NetworkTileSourceTest::unusableTemplateFailsAtOnce()
{
    TileServer server;
    NetworkTileSource::Options o = options(server, 1);
    o.satellite = {QStringLiteral("file:///tmp/{z}/{x}/{y}.png"), QStringLiteral("Local")};
    NetworkTileSource source(o);
    noProxy(source);
    QSignalSpy loaded(&source, &TileSource::tileLoaded);
    QSignalSpy failed(&source, &TileSource::tileFailed);
    source.requestTile({TileLayer::Satellite, 3, 1, 1});
    QCOMPARE(failed.size(), 1);
    QCOMPARE(source.queuedRequestCount(), 0);
    // It takes no place in the queue: a good tile asked for next goes out.
    source.requestTile({TileLayer::Standard, 3, 1, 1});
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, testsupport::kEventNetMs);
    QCOMPARE(server.paths, QStringList{QStringLiteral("/3/1/1.png")});
}

// The held request hangs at the server until stopListening() makes the next connection be refused.
// That refusal must fail both tiles; they are compared as a set because their order is not fixed.
// With a 60000 ms retry the server stays marked unreachable, so the third tile fails at once with
// no new path. The final release() answers the held socket if it still exists.
void NetworkTileSourceTest::unreachableServerFailsItsTilesAtOnce()
{
    // Offline some requests never answer before the transfer timeout; once one request shows that the
    // server cannot be reached, its other tiles must not wait for that.
    TileServer server;
    server.hold = true;
    NetworkTileSource::Options o = options(server);
    o.unreachableRetryMs = 60000;
    NetworkTileSource source(o);
    noProxy(source);
    QSignalSpy failed(&source, &TileSource::tileFailed);
    const TileKey hanging{TileLayer::Standard, 6, 1, 1};
    source.requestTile(hanging);
    QTRY_COMPARE_WITH_TIMEOUT(server.paths.size(), 1, testsupport::kEventNetMs);
    server.stopListening();
    source.requestTile({TileLayer::Standard, 6, 2, 1}); // refused
    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), testsupport::kEventNetMs);
    QSet<TileKey> failedKeys;
    for (const QList<QVariant> &args : std::as_const(failed))
        failedKeys.insert(args.at(0).value<TileKey>());
    QCOMPARE(failedKeys, (QSet<TileKey>{hanging, {TileLayer::Standard, 6, 2, 1}}));
    QCOMPARE(source.activeRequestCount(), 0);

    // Further tiles of that server fail at once, without a request.
    source.requestTile({TileLayer::Standard, 6, 3, 1});
    QCOMPARE(failed.size(), 3);
    QCOMPARE(server.paths.size(), 1);
    server.release();
}

void NetworkTileSourceTest::unreachableServerIsTriedAgainWithOneTile_data()
{
    QTest::addColumn<bool>("back");
    QTest::addColumn<QString>("tried"); // the path of the tile that tries the server again
    QTest::newRow("answers again") << true << QStringLiteral("/6/1/1.png");
    QTest::newRow("answers again, without that tile") << true << QStringLiteral("/6/1/missing.png");
    QTest::newRow("still refuses") << false << QStringLiteral("/6/1/1.png");
}

// With a 20 ms retry, the first refusal marks the server unreachable. The deadline starts after
// that failure, so the four tiles are asked for only once the retry time has passed.
void NetworkTileSourceTest::unreachableServerIsTriedAgainWithOneTile()
{
    // Offline, every tile tried again would cost a lookup and a connection: one tile finds out.
    QFETCH(bool, back);
    QFETCH(QString, tried);
    TileServer server;
    NetworkTileSource::Options o = options(server);
    o.unreachableRetryMs = 20;
    // This template has no {y}, so tile 6/1/1 asks for "/6/1/missing.png" and gets a 404.
    if (tried.contains(QLatin1String("missing")))
        o.standard.urlTemplate = server.base() + QStringLiteral("{z}/{x}/missing.png");
    NetworkTileSource source(o);
    noProxy(source);
    QSignalSpy failed(&source, &TileSource::tileFailed);
    QSignalSpy loaded(&source, &TileSource::tileLoaded);
    server.stopListening();
    source.requestTile({TileLayer::Standard, 6, 0, 1}); // refused
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, testsupport::kEventNetMs);
    const QDeadlineTimer retry(o.unreachableRetryMs);
    QTRY_VERIFY_WITH_TIMEOUT(retry.hasExpired(), testsupport::kEventNetMs);
    if (back) {
        QVERIFY(server.listenAgain());
        server.hold = true;
    }

    const QList<TileKey> keys{{TileLayer::Standard, 6, 1, 1},
                              {TileLayer::Standard, 6, 2, 1},
                              {TileLayer::Standard, 6, 3, 1},
                              {TileLayer::Standard, 6, 4, 1}};
    for (const TileKey &key : keys)
        source.requestTile(key);
    // Although the limit is 4, only one tile goes out to try the server, and the other three wait,
    // as counted straight after the calls.
    QCOMPARE(source.activeRequestCount(), 1);
    QCOMPARE(source.queuedRequestCount(), 3);
    // The refused probe fails itself and the three waiting tiles, which adds 4 failures to the
    // earlier 1 for a total of 5, and no connection ever reaches the server.
    if (!back) {
        // The refusal fails them all, the waiting ones without a request.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 5, testsupport::kEventNetMs);
        QCOMPARE(source.activeRequestCount() + source.queuedRequestCount(), 0);
        QVERIFY(server.paths.isEmpty());
        return;
    }
    // The probe is the only path. Even when it is a 404, the answer shows the server is reachable
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(server.paths, QStringList{tried}, testsupport::kEventNetMs);
    QCOMPARE(source.activeRequestCount(), 1);
    // Its answer, whatever it is, lets the others go, as many at a time as ever.
    server.release();
    server.hold = true;
    QTRY_COMPARE_WITH_TIMEOUT(server.paths.size(), 4, testsupport::kEventNetMs);
    QCOMPARE(source.activeRequestCount(), 3);
    server.release();
    // Five signals in all: the first refusal plus four tiles, which load unless the template gets
    // 404 answers.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size() + failed.size(), 5, testsupport::kEventNetMs);
    QCOMPARE(loaded.size(), tried.contains(QLatin1String("missing")) ? 0 : 4);
}

// A tile first loads over the network into the disk cache, then a refusal marks the server
// unreachable. After the retry time, the server listens again with answers held.
void NetworkTileSourceTest::tileFromTheCacheShowsNothingOfTheServer()
{
    QTemporaryDir cache;
    TileServer server;
    NetworkTileSource::Options o = options(server, 4, cache.path());
    o.unreachableRetryMs = 20;
    NetworkTileSource source(o);
    noProxy(source);
    QSignalSpy failed(&source, &TileSource::tileFailed);
    QSignalSpy loaded(&source, &TileSource::tileLoaded);
    const TileKey cached{TileLayer::Standard, 6, 1, 1};
    source.requestTile(cached);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, testsupport::kEventNetMs);
    server.stopListening();
    source.requestTile({TileLayer::Standard, 6, 0, 1}); // refused
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, testsupport::kEventNetMs);
    const QDeadlineTimer retry(o.unreachableRetryMs);
    QTRY_VERIFY_WITH_TIMEOUT(retry.hasExpired(), testsupport::kEventNetMs);

    QVERIFY(server.listenAgain());
    server.hold = true;

    // The cached tile comes from the disk, which says nothing of the server: it is still tried with one
    // tile while the others wait.
    source.requestTile(cached);
    const QList<TileKey> others{
        {TileLayer::Standard, 6, 2, 1}, {TileLayer::Standard, 6, 3, 1}, {TileLayer::Standard, 6, 4, 1}};
    for (const TileKey &key : others)
        source.requestTile(key);
    // The cached tile loads from disk, for 2 loads in total, but does not count as trying the
    // server. One of the others goes out as the probe, while two wait.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, testsupport::kEventNetMs);
    // Waits for the probe's path to arrive, then checks that exactly two paths exist: the first
    // load and the probe.
    QTRY_VERIFY_WITH_TIMEOUT(server.paths.size() >= 2, testsupport::kEventNetMs);
    QCOMPARE(source.activeRequestCount(), 1);
    QCOMPARE(source.queuedRequestCount(), 2);
    QCOMPARE(server.paths.size(), 2);
    server.release();
    // After release the probe loads and the two waiting tiles go out unheld, for 1 + 1 + 3 = 5
    // loads.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 5, testsupport::kEventNetMs);
}

QTEST_MAIN(NetworkTileSourceTest)
#include "tst_networktilesource.moc"
