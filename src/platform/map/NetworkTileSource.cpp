#include "platform/map/NetworkTileSource.h"

#include <algorithm>
#include <optional>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include "platform/gui/ImageDecodeBudget.h"

namespace mapview {

namespace {
constexpr int kTransferTimeoutMs = 15000;
constexpr qint64 kMaxTileBytes = 2 * 1024 * 1024;
constexpr qint64 kMaxDecodedTileBytes = 16 * 1024 * 1024;
constexpr int kMaxTileEdge = 1024;
const char kCancelledProperty[] = "mapviewCancelled";

// Stops a transfer that is still running. A reply whose error has arrived is already ending (its
// finished signal follows); aborting it as well would end it a second time.
void endTransfer(QNetworkReply *reply)
{
    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
        reply->abort();
}

// The server a URL names, as remembered after a failure: the host alone when its name did not resolve.
QString serverKey(const QUrl &url, bool nameOnly)
{
    return nameOnly ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port(-1));
}

// Errors that say nothing on this server can be reached now, whatever the tile.
std::optional<bool> unreachableServerError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return true; // the name: every port
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return false; // this host and port
    default:
        return std::nullopt;
    }
}
} // namespace

NetworkTileSource::NetworkTileSource(Options options, QObject *parent)
    : TileSource(parent), m_options(std::move(options))
{
    m_options.maxRequestsPerHost = std::max(1, m_options.maxRequestsPerHost);
    // Tile servers ask every client to name itself.
    if (m_options.userAgent.isEmpty()) {
        const QString name = QCoreApplication::applicationName();
        const QString version = QCoreApplication::applicationVersion();
        m_options.userAgent = (version.isEmpty() ? name : name + QLatin1Char('/') + version).toUtf8();
    }
    if (m_options.diskCache && m_options.cacheDirectory.isEmpty())
        m_options.cacheDirectory =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles");
    if (m_options.diskCache && !m_options.cacheDirectory.isEmpty()) {
        auto *cache = new QNetworkDiskCache(&m_network);
        cache->setCacheDirectory(m_options.cacheDirectory);
        cache->setMaximumCacheSize(std::max<qint64>(m_options.cacheSizeBytes, 1024 * 1024));
        m_network.setCache(cache);
    }
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkTileSource::~NetworkTileSource()
{
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_active)) {
        if (reply) {
            reply->disconnect(this);
            endTransfer(reply);
        }
    }
}

const NetworkTileSource::Layer &NetworkTileSource::layer(TileLayer layer) const
{
    switch (layer) {
    case TileLayer::Satellite:
        return m_options.satellite;
    case TileLayer::Labels:
        return m_options.labels;
    case TileLayer::Standard:
        break;
    }
    return m_options.standard;
}

bool NetworkTileSource::hasLayer(TileLayer l) const
{
    return !layer(l).urlTemplate.isEmpty();
}

QString NetworkTileSource::attribution(TileLayer l) const
{
    return layer(l).attribution;
}

QUrl NetworkTileSource::urlForTile(const QString &urlTemplate, const TileKey &key)
{
    QString text = urlTemplate;
    text.replace(QLatin1String("{z}"), QString::number(key.z));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    return url;
}

QImage NetworkTileSource::decodeTile(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxTileBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Sized from the header before anything is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxTileEdge || size.height() > kMaxTileEdge ||
        knackmap::platform::decodedImageBytes(reader) > kMaxDecodedTileBytes)
        return {};
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void NetworkTileSource::requestTile(const TileKey &key)
{
    const auto isKey = [&key](const Queued &queued) { return queued.key == key; };
    if (m_active.contains(key) || std::any_of(m_queue.cbegin(), m_queue.cend(), isKey))
        return;
    if (!hasLayer(key.layer) || key.z < 0 || key.z > m_options.maximumZoom) {
        Q_EMIT tileFailed(key, QStringLiteral("layer not available"));
        return;
    }
    const QUrl url = urlForTile(layer(key.layer).urlTemplate, key);
    if (!url.isValid()) {
        Q_EMIT tileFailed(key, QStringLiteral("invalid tile URL"));
        return;
    }
    Queued queued{key, url, serverKey(url, true), serverKey(url, false)};
    if (isUnreachable(queued.host, queued.hostAndPort)) {
        Q_EMIT tileFailed(key, QStringLiteral("tile server unreachable"));
        return;
    }
    m_queue.append(std::move(queued));
    startQueued();
}

bool NetworkTileSource::isUnreachable(const QString &host, const QString &hostAndPort) const
{
    for (const QString &server : {host, hostAndPort}) {
        const auto found = m_unreachable.constFind(server);
        if (found != m_unreachable.cend() && !found->hasExpired())
            return true;
    }
    return false;
}

bool NetworkTileSource::isRecovering(const Queued &queued) const
{
    return m_unreachable.contains(queued.host) || m_unreachable.contains(queued.hostAndPort);
}

void NetworkTileSource::markUnreachable(const QString &server)
{
    m_unreachable.insert(server, QDeadlineTimer(m_options.unreachableRetryMs));
    // Its other tiles would only wait for the network to give up (offline some never answer before the
    // transfer timeout): they fail now.
    QList<TileKey> dropped;
    m_queue.removeIf([&](const Queued &queued) {
        if (!isUnreachable(queued.host, queued.hostAndPort))
            return false;
        dropped.append(queued.key);
        return true;
    });
    QList<std::pair<TileKey, QPointer<QNetworkReply>>> running;
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
        if (!it.value())
            continue;
        const QUrl url = it.value()->request().url();
        if (isUnreachable(serverKey(url, true), serverKey(url, false)))
            running.append({it.key(), it.value()});
    }
    for (const TileKey &key : std::as_const(dropped))
        Q_EMIT tileFailed(key, QStringLiteral("tile server unreachable"));
    for (const auto &[key, reply] : std::as_const(running)) {
        if (!reply || m_active.value(key) != reply)
            continue;
        // Given up rather than aborted (aborting a reply whose lookup failed upsets the network stack):
        // it frees its slot now and is deleted whenever it ends.
        m_active.remove(key);
        finished(reply);
        disconnect(reply, nullptr, this, nullptr);
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        Q_EMIT tileFailed(key, QStringLiteral("tile server unreachable"));
    }
}

void NetworkTileSource::cancelTile(const TileKey &key)
{
    m_queue.removeIf([&key](const Queued &queued) { return queued.key == key; });
    auto it = m_active.find(key);
    if (it == m_active.end())
        return;
    QPointer<QNetworkReply> reply = *it;
    // The tile may be asked for again at once, while a failing reply still runs to its end.
    m_active.erase(it);
    if (reply) {
        reply->setProperty(kCancelledProperty, true);
        endTransfer(reply); // its end releases the host slot: now, or when a failure already under way ends
    }
}

void NetworkTileSource::startQueued()
{
    for (qsizetype i = 0; i < m_queue.size();) {
        int &running = m_perHost[m_queue.at(i).host];
        // A server that could not be reached is tried again with one tile; the rest wait for its answer.
        const int allowed = isRecovering(m_queue.at(i)) ? 1 : m_options.maxRequestsPerHost;
        if (running >= allowed) {
            ++i;
            continue;
        }
        const Queued queued = m_queue.takeAt(i);
        const TileKey key = queued.key;
        const QString &host = queued.host;
        ++running;
        QNetworkRequest request(queued.url);
        if (!m_options.userAgent.isEmpty())
            request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setTransferTimeout(kTransferTimeoutMs);
        QNetworkReply *reply = m_network.get(request);
        reply->setProperty("mapviewHost", host);
        m_active.insert(key, reply);
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaxTileBytes)
                endTransfer(reply);
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] {
            if (m_active.value(key) == reply)
                m_active.remove(key);
            finished(reply);
            const bool cancelled = reply->property(kCancelledProperty).toBool();
            if (!cancelled) {
                // Any answer of the server's own, a refusal of the tile too, shows that it can be reached; a
                // tile from the disk cache shows nothing.
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
                    !reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool()) {
                    m_unreachable.remove(serverKey(reply->request().url(), true));
                    m_unreachable.remove(serverKey(reply->request().url(), false));
                }
                if (reply->error() != QNetworkReply::NoError) {
                    Q_EMIT tileFailed(key, reply->errorString());
                    if (const std::optional<bool> nameOnly = unreachableServerError(reply->error()))
                        markUnreachable(serverKey(reply->request().url(), *nameOnly));
                } else {
                    const QImage image = decodeTile(reply->readAll());
                    if (image.isNull())
                        Q_EMIT tileFailed(key, QStringLiteral("undecodable tile"));
                    else
                        Q_EMIT tileLoaded(key, image);
                }
            }
            reply->deleteLater();
            if (cancelled) {
                // Callers cancel tiles in batches: refill the freed slot once the caller is done, or a
                // tile it is about to cancel would be sent first.
                QMetaObject::invokeMethod(this, &NetworkTileSource::startQueued, Qt::QueuedConnection);
            } else {
                startQueued();
            }
        });
    }
}

void NetworkTileSource::finished(QNetworkReply *reply)
{
    const QString host = reply->property("mapviewHost").toString();
    auto it = m_perHost.find(host);
    if (it != m_perHost.end() && --(*it) <= 0)
        m_perHost.erase(it);
}

} // namespace mapview
