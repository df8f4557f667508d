#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace knackmap::platform {

// Loads remote pictures (member avatars) for the views: http and https only, a cap on the bytes
// received, a memory budget for decoding and only common raster formats, and an in-memory
// cache keyed by URL. Concurrent requests for one URL share one download. GUI thread only.
class RemoteImageLoader : public QObject
{
    Q_OBJECT

public:
    enum class Error
    {
        None,
        UnsupportedScheme, // not http or https (also after a redirect)
        TooLarge,          // more bytes than maxBytes, or more pixels than maxDimension allows
        Network,           // transfer failed or the server answered with an error status
        Decode,            // not a picture we decode
    };
    Q_ENUM(Error)

    struct Limits
    {
        qint64 maxBytes = 8 * 1024 * 1024;
        int maxDimension = 8192;     // pictures wider or taller are refused
        int decodedDimension = 1024; // larger pictures are scaled down while decoding
        int allocationLimitMB = 128; // the most a decoded picture may take, checked before decoding
        int cacheKiB = 48 * 1024;    // decoded images kept in memory
        int maxRedirects = 4;
        int transferTimeoutMs = 30000;
        bool operator==(const Limits &) const = default;
    };

    using Callback = std::function<void(const QImage &image, Error error)>;

    // Without a manager the loader makes its own.
    explicit RemoteImageLoader(QNetworkAccessManager *manager = nullptr, QObject *parent = nullptr);
    ~RemoteImageLoader() override;

    // The loader the views use unless one is injected.
    static RemoteImageLoader *shared();

    static bool isAllowedURL(const QUrl &url);

    void setLimits(const Limits &limits);
    Limits limits() const { return m_limits; }

    // A picture already in the cache, else a null image.
    QImage cachedImage(const QUrl &url) const;

    // Loads the picture. `done` runs at once for a cached picture, later otherwise (also for a refused
    // URL); it does not run once `context` is destroyed.
    void load(const QUrl &url, QObject *context, Callback done);

    void clearCache();

    // Decodes downloaded bytes under the loader's limits (public for tests and callers holding bytes).
    static QImage decode(const QByteArray &bytes, const Limits &limits, Error *error);

Q_SIGNALS:
    void finished(const QUrl &url, const QImage &image, knackmap::platform::RemoteImageLoader::Error error);

private:
    struct Waiter
    {
        QPointer<QObject> context;
        Callback done;
    };
    struct Pending
    {
        QNetworkReply *reply = nullptr;
        QByteArray data;
        Error error = Error::None;
        std::vector<Waiter> waiters;
    };

    void start(const QUrl &url);
    void fail(const QUrl &url, Error error);
    void onFinished(const QUrl &url);
    void deliver(const QUrl &url, const QImage &image, Error error);

    QNetworkAccessManager *m_manager;
    Limits m_limits;
    QCache<QUrl, QImage> m_cache;
    QHash<QUrl, Pending> m_pending;
};

} // namespace knackmap::platform
