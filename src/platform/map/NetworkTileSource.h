#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include "platform/map/TileSource.h"

class QNetworkReply;

namespace mapview {

// Tiles over HTTP from URL templates with {z}, {x} and {y}, through a capped disk cache, a few requests
// per host at a time, decoded within a tile's size and memory.
class NetworkTileSource : public TileSource
{
    Q_OBJECT
public:
    struct Layer
    {
        QString urlTemplate; // empty: the layer is not offered
        QString attribution;
    };
    struct Options
    {
        Layer standard;
        Layer satellite;
        Layer labels;
        QByteArray userAgent; // empty: the application's name and version
        bool diskCache = true;
        QString cacheDirectory; // empty: "tiles" in the application's cache location
        qint64 cacheSizeBytes = 64ll * 1024 * 1024;
        int maxRequestsPerHost = 4;
        int maximumZoom = 19;
        // After a server could not be reached (its name does not resolve, it refuses connections) its
        // tiles fail at once for this long instead of each waiting for the network; then one tile tries
        // it again while the others wait.
        int unreachableRetryMs = 5000;
    };

    explicit NetworkTileSource(Options options, QObject *parent = nullptr);
    ~NetworkTileSource() override;

    void requestTile(const TileKey &key) override;
    void cancelTile(const TileKey &key) override;
    bool hasLayer(TileLayer layer) const override;
    QString attribution(TileLayer layer) const override;
    int maximumZoom() const override { return m_options.maximumZoom; }

    QNetworkAccessManager *networkAccessManager() { return &m_network; }
    int activeRequestCount() const { return int(m_active.size()); }
    int queuedRequestCount() const { return int(m_queue.size()); }

    static QUrl urlForTile(const QString &urlTemplate, const TileKey &key);
    // Decodes tile bytes, refusing anything larger than a tile should be.
    static QImage decodeTile(const QByteArray &bytes);

private:
    // A tile waiting for a free connection to its host; its URL is made once, when it is asked for.
    struct Queued
    {
        TileKey key;
        QUrl url;
        QString host;
        QString hostAndPort; // the two keys a server is marked by, made once
    };

    const Layer &layer(TileLayer layer) const;
    void startQueued();
    void finished(QNetworkReply *reply);
    // By the two keys a server is marked by.
    bool isUnreachable(const QString &host, const QString &hostAndPort) const;
    // Could not be reached, and has not answered since.
    bool isRecovering(const Queued &queued) const;
    void markUnreachable(const QString &server);

    Options m_options;
    QNetworkAccessManager m_network;
    QList<Queued> m_queue;
    QHash<TileKey, QPointer<QNetworkReply>> m_active;
    QHash<QString, int> m_perHost;
    // Servers that could not be reached ("host" for a name that does not resolve, "host:port" for a
    // refused connection), until when their tiles fail at once; kept until the server answers.
    QHash<QString, QDeadlineTimer> m_unreachable;
};

} // namespace mapview
