/*
 * Fetches pictures over http or https with QNetworkAccessManager and decodes them in memory under
 * the Limits held in m_limits. load() answers a cache hit at once; otherwise it files the callback
 * under the URL in m_pending, and only the first request for a URL calls start(). The reply's
 * signals feed bytes into that entry and call fail() on any breach. Each reply ends in
 * onFinished(), which decodes, caches and passes the outcome to deliver(); deliver() removes the
 * entry, runs the waiters whose context still exists and emits finished.
 */
#include "platform/gui/RemoteImageLoader.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "platform/gui/ImageDecodeBudget.h"

namespace knackmap::platform {
namespace {

// Matched against the format QImageReader detects from the content, lowercased, so a file's name
// or declared type plays no part.
bool isAllowedFormat(const QByteArray &format)
{
    // Raster formats only: no vector or container formats from strangers.
    static const QList<QByteArray> allowed{"png", "jpeg", "jpg", "gif", "webp", "bmp", "heic", "heif"};
    return allowed.contains(format.toLower());
}

} // namespace

RemoteImageLoader::RemoteImageLoader(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager ? manager : new QNetworkAccessManager(this))
{
    // Costs in the cache are counted in KiB, so the default 48*1024 holds about twelve 1024x1024
    // ARGB32 images of 4096 KiB each.
    m_cache.setMaxCost(m_limits.cacheKiB);
}

RemoteImageLoader::~RemoteImageLoader()
{
    // Signals are cut before abort() so the finished signal it causes does not reach onFinished()
    // on a loader being destroyed; pending callbacks are not run.
    for (Pending &pending : m_pending) {
        if (pending.reply) {
            pending.reply->disconnect(this);
            pending.reply->abort();
            pending.reply->deleteLater();
        }
    }
}

RemoteImageLoader *RemoteImageLoader::shared()
{
    // A QPointer, so a loader destroyed with its parent is made anew on the next call instead of
    // being handed out dangling.
    static QPointer<RemoteImageLoader> instance;
    if (!instance)
        instance = new RemoteImageLoader(nullptr, qApp);
    return instance;
}

bool RemoteImageLoader::isAllowedURL(const QUrl &url)
{
    // A URL without a host, such as "http:image.png", is refused along with every scheme other
    // than http and https.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void RemoteImageLoader::setLimits(const Limits &limits)
{
    m_limits = limits;
    // Lowering the cap evicts at once. A running download reads maxBytes from m_limits at each
    // step, while its redirect count and timeout were fixed in start().
    m_cache.setMaxCost(limits.cacheKiB);
}

QImage RemoteImageLoader::cachedImage(const QUrl &url) const
{
    const QImage *image = m_cache.object(url);
    return image ? *image : QImage();
}

void RemoteImageLoader::clearCache()
{
    m_cache.clear();
}

void RemoteImageLoader::load(const QUrl &url, QObject *context, Callback done)
{
    // A cache hit calls back synchronously, before load() returns.
    if (const QImage *image = m_cache.object(url)) {
        if (done)
            done(*image, Error::None);
        return;
    }
    // Every request joins the entry for its URL; only the first goes on to start a download or
    // schedule a refusal, so later callers share its outcome.
    const bool alreadyLoading = m_pending.contains(url);
    m_pending[url].waiters.push_back(Waiter{context, std::move(done)});
    if (alreadyLoading)
        return;
    // The refused URL keeps its m_pending entry, without a reply, until the queued deliver()
    // removes it; loads made in between join it.
    if (!isAllowedURL(url)) {
        // Answer later, like every other outcome, so callers see one order of events.
        QTimer::singleShot(0, this, [this, url] { deliver(url, {}, Error::UnsupportedScheme); });
        return;
    }
    start(url);
}

void RemoteImageLoader::start(const QUrl &url)
{
    QNetworkRequest request(url);
    // With this policy each redirect waits for redirectAllowed(), which is emitted only after the
    // target passes the check below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    request.setTransferTimeout(m_limits.transferTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    m_pending[url].reply = reply;

    connect(reply, &QNetworkReply::redirected, this, [this, url, reply](const QUrl &target) {
        // Only to http or https, and never from https down to http.
        const bool downgrade = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                               target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        // The downgrade test compares against the URL first asked for: an https request may not
        // end on http, while http may move to https.
        if (isAllowedURL(target) && !downgrade)
            Q_EMIT reply->redirectAllowed();
        else
            fail(url, Error::UnsupportedScheme);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, url, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared Content-Length above maxBytes fails the download before any body is read.
        if (length.isValid() && length.toLongLong() > m_limits.maxBytes)
            fail(url, Error::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, url, reply] {
        auto it = m_pending.find(url);
        if (it == m_pending.end() || it->error != Error::None)
            return;
        // At most one byte past maxBytes is kept, and that extra byte is what shows the cap was
        // passed: with 10 bytes still short of the cap, up to 11 are read.
        it->data += reply->read(m_limits.maxBytes + 1 - it->data.size());
        if (it->data.size() > m_limits.maxBytes)
            fail(url, Error::TooLarge);
    });
    connect(reply, &QNetworkReply::finished, this, [this, url] { onFinished(url); });
}

void RemoteImageLoader::fail(const QUrl &url, Error error)
{
    auto it = m_pending.find(url);
    // Only the first error is recorded; a later one for the same URL is ignored.
    if (it == m_pending.end() || it->error != Error::None)
        return;
    it->error = error;
    if (it->reply)
        it->reply->abort(); // finishes the reply, which delivers the error
}

void RemoteImageLoader::onFinished(const QUrl &url)
{
    auto it = m_pending.find(url);
    if (it == m_pending.end())
        return;
    QNetworkReply *reply = it->reply;
    // deleteLater rather than delete, since this runs inside the reply's own finished signal.
    reply->deleteLater();
    Error error = it->error;
    QByteArray data = std::move(it->data);
    if (error == Error::None) {
        // Bytes still buffered at the end are read under the same cap. A reply without an HTTP
        // status gives 0 and so counts as a network error.
        data += reply->read(m_limits.maxBytes + 1 - data.size());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
            error = Error::Network;
        else if (data.size() > m_limits.maxBytes)
            error = Error::TooLarge;
    }
    QImage image;
    if (error == Error::None)
        image = decode(data, m_limits, &error);
    if (error == Error::None)
        m_cache.insert(url, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    deliver(url, image, error);
}

void RemoteImageLoader::deliver(const QUrl &url, const QImage &image, Error error)
{
    // The entry is taken out before any callback runs, so a callback that loads the same URL again
    // finds it cached or starts a new download instead of joining this finished one.
    const Pending pending = m_pending.take(url);
    for (const Waiter &waiter : pending.waiters) {
        if (waiter.context && waiter.done)
            waiter.done(image, error);
    }
    Q_EMIT finished(url, image, error);
}

// Checks run from cheapest to costliest: byte count, detected format, header dimensions, the
// memory a full-size decode would take, and only then the decode itself, scaled down when large.
QImage RemoteImageLoader::decode(const QByteArray &bytes, const Limits &limits, Error *error)
{
    auto result = [error](Error e) {
        if (error)
            *error = e;
        return QImage();
    };
    if (bytes.isEmpty())
        return result(Error::Decode);
    if (bytes.size() > limits.maxBytes)
        return result(Error::TooLarge);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // canRead() sniffs the content, so bytes QImageReader does not recognise fail as Decode before
    // the format check.
    if (!reader.canRead() || !isAllowedFormat(reader.format()))
        return result(Error::Decode);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > limits.maxDimension || size.height() > limits.maxDimension))
        return result(Error::TooLarge);
    // Separate from the dimension check: 8000x8000 passes maxDimension but needs 256,000,000 bytes
    // at four a pixel, above the 134,217,728 of the default 128 MiB. A header without a size gives
    // -1 and passes both checks.
    if (decodedImageBytes(reader) > qint64(limits.allocationLimitMB) * 1024 * 1024)
        return result(Error::TooLarge);
    // Aspect ratio is kept: a 4000x3000 picture with decodedDimension 1024 decodes to 1024x768.
    if (size.isValid() && (size.width() > limits.decodedDimension || size.height() > limits.decodedDimension))
        reader.setScaledSize(
            size.scaled(limits.decodedDimension, limits.decodedDimension, Qt::KeepAspectRatio));

    const QImage image = reader.read();
    if (image.isNull())
        return result(Error::Decode);
    if (error)
        *error = Error::None;
    return image;
}

} // namespace knackmap::platform
