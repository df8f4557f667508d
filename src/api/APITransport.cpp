#include "api/APITransport.h"

#include <algorithm>
#include <array>

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "api/APIError.h"
#include "api/NetworkError.h"
#include "platform/network/SendOnceBody.h"

namespace {

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Awaits whichever comes first: the reply's end or the timeout. Resumes with true when the reply finished.
class FinishedWithin
{
public:
    FinishedWithin(QNetworkReply *reply, std::chrono::milliseconds timeout,
                   const std::function<void(APITransport::AttemptExpiry)> &observer)
        : m_reply(reply), m_timeout(timeout), m_observer(observer)
    {}
    ~FinishedWithin()
    {
        QObject::disconnect(m_onFinished);
        QObject::disconnect(m_onTimeout);
        if (m_timer)
            m_timer->deleteLater();
    }

    bool await_ready() const noexcept { return m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_timer = new QTimer;
        m_timer->setSingleShot(true);
        m_onFinished = QObject::connect(m_reply, &QNetworkReply::finished, m_timer,
                                        [this, waiting] { settle(true, waiting); });
        m_onTimeout =
            QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, waiting] { settle(false, waiting); });
        m_timer->start(m_timeout);
        if (m_observer)
            m_observer([timer = QPointer<QTimer>(m_timer)] {
                if (timer && timer->isActive())
                    timer->start(0);
            });
    }

    bool await_resume() const noexcept { return m_finished || m_reply->isFinished(); }

private:
    void settle(bool finished, std::coroutine_handle<> waiting)
    {
        QObject::disconnect(m_onFinished);
        QObject::disconnect(m_onTimeout);
        m_timer->stop();
        m_finished = finished;
        waiting.resume();
    }

    QNetworkReply *m_reply;
    std::chrono::milliseconds m_timeout;
    const std::function<void(APITransport::AttemptExpiry)> &m_observer;
    QTimer *m_timer = nullptr;
    QMetaObject::Connection m_onFinished;
    QMetaObject::Connection m_onTimeout;
    bool m_finished = false;
};

// Takes a reply's body as it arrives, so that Qt holds none of it, and ends the transfer as soon as the
// body is announced or found to be larger than the limit. A 2xx body goes to the consumer when there is one,
// under the consumer's limit; while the consumer is behind, the body waits in Qt's read buffer, which
// then stops the transfer, until the consumer has caught up.
class BodyReader
{
public:
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;

    BodyReader(QNetworkReply *reply, qint64 limit, ReplyBodyConsumer *consumer)
        : m_reply(reply), m_limit(limit), m_consumer(consumer)
    {
        if (m_consumer)
            m_consumer->begin();
        if (m_consumer && m_consumer->setCaughtUp) {
            // The consumer calls from its own threads; the call is carried to this reader's thread and
            // dropped once the reader is gone.
            m_consumer->setCaughtUp([context = m_context, self = m_self] {
                QMetaObject::invokeMethod(
                    context.get(),
                    [self] {
                        if (*self)
                            (*self)->take();
                    },
                    Qt::QueuedConnection);
            });
        }
        // Without a read buffer limit Qt's HTTP layer can take in a fast stream of small chunks without ever
        // handing any of it on, and grow without bound; with one it waits for each piece to be taken here.
        // Every request here has a body device, so Qt hands it to its HTTP thread on the next turn of the
        // event loop, and a limit set now does not go with it. It is set again right after that turn: on a
        // connection kept from an earlier request the answer can come at once, and an HTTP thread that has
        // started reading without a limit reads the whole body in (793 MB for a million members, copied
        // on the GUI thread in pieces of up to 240 MB). Once more when a new connection or the request
        // is under way.
        reply->setReadBufferSize(kReadBufferBytes);
        const auto limitBuffer = [reply] { reply->setReadBufferSize(kReadBufferBytes); };
        QMetaObject::invokeMethod(reply, limitBuffer, Qt::QueuedConnection);
        m_connections = {
            QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, limitBuffer),
            QObject::connect(reply, &QNetworkReply::requestSent, reply, limitBuffer),
            QObject::connect(reply, &QNetworkReply::metaDataChanged, [this] { checkAnnounced(); }),
            QObject::connect(reply, &QNetworkReply::readyRead, [this] { take(); }),
        };
    }
    ~BodyReader()
    {
        *m_self = nullptr;
        if (m_consumer && m_consumer->setCaughtUp)
            m_consumer->setCaughtUp({});
        for (const QMetaObject::Connection &connection : m_connections)
            QObject::disconnect(connection);
    }
    BodyReader(const BodyReader &) = delete;
    BodyReader &operator=(const BodyReader &) = delete;

    bool exceeded() const { return m_exceeded; }

    // Whether a successful answer ended with fewer bytes than it announced: the connection broke, though Qt
    // does not always say so. Compressed bodies are counted after decompression, so they are not judged.
    bool cutShort()
    {
        take(Whole);
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
        const bool hasBody = m_reply->operation() != QNetworkAccessManager::HeadOperation &&
                             status.toInt() >= 200 && status.toInt() <= 299 && status.toInt() != 204;
        return hasBody && length.isValid() && (encoding.isEmpty() || encoding == "identity") &&
               m_received < length.toLongLong();
    }

    // The whole body, once the reply has finished.
    QByteArray finish()
    {
        take(Whole);
        return std::move(m_body);
    }

private:
    // Whether the body goes to the consumer: a 2xx answer with one.
    bool consumed() const
    {
        if (!m_consumer)
            return false;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
    }

    qint64 limit() const { return consumed() ? m_consumer->maximumBytes : m_limit; }

    void checkAnnounced()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit())
            stop();
    }

    // Once the reply has finished, what is left is at most Qt's read buffer, and is taken whatever the
    // consumer's backlog.
    enum Taking
    {
        AsConsumerAllows,
        Whole
    };

    void take(Taking taking = AsConsumerAllows)
    {
        if (m_exceeded)
            return;
        if (taking == AsConsumerAllows && consumed() && m_consumer->isBehind && m_consumer->isBehind())
            return;
        const qint64 available = m_reply->bytesAvailable();
        if (m_received + available > limit()) {
            stop();
            return;
        }
        m_received += available;
        if (consumed()) {
            // Asking for exactly what is buffered hands over the reply's own block when it holds one, as it
            // does when the answer is read as it arrives: a list of a million members is never copied here.
            if (available > 0)
                m_consumer->consume(m_reply->read(available));
            return;
        }
        m_body += m_reply->readAll();
    }

    void stop()
    {
        m_exceeded = true;
        m_body = QByteArray();
        // Last: aborting finishes the reply, and the waiting attempt may resume and end this reader at once.
        m_reply->abort();
    }

    QNetworkReply *m_reply;
    qint64 m_limit;
    ReplyBodyConsumer *m_consumer;
    // Where a caught-up consumer's call is delivered, and the reader while it exists (touched on its thread
    // only).
    std::shared_ptr<QObject> m_context{new QObject, [](QObject *context) { context->deleteLater(); }};
    std::shared_ptr<BodyReader *> m_self = std::make_shared<BodyReader *>(this);
    QByteArray m_body;
    qint64 m_received = 0;
    bool m_exceeded = false;
    std::array<QMetaObject::Connection, 4> m_connections;
};

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::chrono::milliseconds remainingTime(const QDeadlineTimer &deadline)
{
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline.remainingTimeAsDuration()));
}

// Errors Qt raises below HTTP: no usable answer arrived, even when a status line did.
bool isTransferFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return code > 0 && code < 200;
}

} // namespace

APITransport::APITransport(QByteArray appHeaderName, QByteArray appHeaderValue,
                           QNetworkAccessManager *manager, TransportTimings timings)
    : m_appHeaderName(std::move(appHeaderName)), m_appHeaderValue(std::move(appHeaderValue)),
      m_timings(timings)
{
    if (!manager) {
        m_ownedManager = std::make_unique<QNetworkAccessManager>();
        manager = m_ownedManager.get();
    }
    m_manager = manager; // the limits go on each request, so a shared manager keeps its own settings
}

APITransport::~APITransport() = default;

APIRequest APITransport::decorate(APIRequest request, const std::optional<QByteArray> &authorization) const
{
    request.setHeader(m_appHeaderName, m_appHeaderValue);
    request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    if (request.body)
        request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    if (authorization)
        request.setHeader(QByteArrayLiteral("Authorization"), *authorization);
    return request;
}

bool APITransport::isRetrySafe(const APIRequest &request)
{
    if (request.method.isEmpty())
        return true;
    const QByteArray method = request.method.toUpper();
    return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" ||
           method == "DELETE";
}

bool APITransport::isRetryableStatus(int statusCode)
{
    return statusCode == 408 || statusCode == 502 || statusCode == 504;
}

std::optional<QString> APITransport::readErrorMessage(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue error = document.object().value(QLatin1StringView("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(QLatin1StringView("message"));
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

QByteArray APITransport::mapResponse(const HTTPResponse &response, bool hadSession)
{
    if (!response.statusCode)
        throw APIError::badResponse();
    const int status = *response.statusCode;
    if (status >= 200 && status <= 299)
        return response.body;

    const std::optional<QString> message = readErrorMessage(response.body);
    if (status == 401)
        throw APIError::unauthorized(message, !hadSession);
    if (status == 503)
        throw APIError::maintenance(message.value_or(APIError::defaultMaintenanceMessage()));
    if (message)
        throw APIError::server(*message);
    throw APIError::httpStatus(status);
}

bool APITransport::isSameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

APIRequest APITransport::redirected(APIRequest request, const QUrl &target, int status)
{
    request.url = target;
    const QByteArray method = request.method.isEmpty() ? QByteArrayLiteral("GET") : request.method.toUpper();
    const bool becomesGet =
        (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
    if (becomesGet) {
        request.method = QByteArrayLiteral("GET");
        request.body.reset();
        request.headers.removeIf([](const std::pair<QByteArray, QByteArray> &header) {
            return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        });
    }
    return request;
}

QNetworkRequest APITransport::makeNetworkRequest(const APIRequest &request) const
{
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    const auto idle = std::min(m_timings.idleTimeout, request.timeoutInterval);
    networkRequest.setTransferTimeout(int(idle.count()));
    // Redirects are followed by data(), each as a request of its own that is sent only once.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    return networkRequest;
}

QNetworkReply *APITransport::start(const APIRequest &request) const
{
    const QNetworkRequest networkRequest = makeNetworkRequest(request);
    const QByteArray method = request.method.isEmpty() ? QByteArrayLiteral("GET") : request.method;
    const QString scheme = request.url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return SendOnceBody::send(*m_manager, networkRequest, method, request.body.value_or(QByteArray()));
    // Other schemes never send anything twice (and are never the API's).
    if (request.body)
        return m_manager->sendCustomRequest(networkRequest, method, *request.body);
    if (method == "GET")
        return m_manager->get(networkRequest);
    return m_manager->sendCustomRequest(networkRequest, method);
}

QCoro::Task<HTTPResponse> APITransport::data(APIRequest request, std::chrono::milliseconds timeout,
                                             ReplyBodyConsumer *consumer)
{
    const QDeadlineTimer deadline(std::min(timeout, m_timings.resourceTimeout));
    for (int redirects = 0;; ++redirects) {
        if (!m_manager)
            throw NetworkError(NetworkError::Code::Cancelled);
        std::unique_ptr<QNetworkReply, DeleteLater> reply(start(request));
        BodyReader reader(reply.get(), m_maximumReplyBytes, consumer);

        FinishedWithin race(reply.get(), remainingTime(deadline), m_attemptObserver);
        const bool finished = co_await race;
        if (!finished) {
            reply->abort();
            throw NetworkError(NetworkError::Code::TimedOut);
        }
        if (reader.exceeded())
            throw APIError::badResponse();

        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::OperationCanceledError) // only Qt's own idle limit cancels our replies
            throw NetworkError(NetworkError::Code::TimedOut, reply->errorString());
        if (isTransferFailure(error))
            throw NetworkError::fromReply(*reply);

        HTTPResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            response.statusCode = status.toInt();
        else if (error != QNetworkReply::NoError)
            throw NetworkError::fromReply(*reply);

        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (response.statusCode && isFollowedRedirect(*response.statusCode) && !location.isEmpty()) {
            const QUrl target = request.url.resolved(location);
            if (!isSameOrigin(request.url, target))
                throw NetworkError(NetworkError::Code::RedirectRefused);
            if (redirects >= kMaximumRedirects)
                throw NetworkError(NetworkError::Code::HTTPTooManyRedirects);
            request = redirected(std::move(request), target, *response.statusCode);
            continue;
        }
        if (reader.cutShort())
            throw NetworkError(NetworkError::Code::NetworkConnectionLost);
        response.body = reader.finish();
        co_return response;
    }
}

QCoro::Task<HTTPResponse> APITransport::dataWithRetry(APIRequest request, ReplyBodyConsumer *consumer)
{
    const bool retrySafe = isRetrySafe(request);
    const auto timeout = m_timings.attemptTimeout;

    std::optional<HTTPResponse> first;
    std::exception_ptr firstFailure;
    try {
        auto attempt = data(request, timeout, consumer);
        first = co_await attempt;
    } catch (...) {
        firstFailure = std::current_exception();
    }

    if (first) {
        if (!retrySafe || !first->statusCode || !isRetryableStatus(*first->statusCode))
            co_return *first;
        auto pause = QCoro::sleepFor(m_timings.retryWait);
        co_await pause;
        std::exception_ptr secondFailure;
        try {
            auto attempt = data(request, timeout, consumer);
            HTTPResponse second = co_await attempt;
            co_return second;
        } catch (...) {
            secondFailure = std::current_exception();
        }
        if (!isTransientNetworkError(secondFailure))
            std::rethrow_exception(secondFailure);
    } else if (!retrySafe || !isTransientNetworkError(firstFailure)) {
        std::rethrow_exception(firstFailure);
    }

    auto pause = QCoro::sleepFor(m_timings.retryWait);
    co_await pause;
    auto attempt = data(request, timeout, consumer);
    HTTPResponse last = co_await attempt;
    co_return last;
}

QCoro::Task<QByteArray> APITransport::send(APIRequest request, std::optional<QByteArray> authorization,
                                           ReplyBodyConsumer *consumer)
{
    const bool hadSession = authorization.has_value();
    const APIRequest decorated = decorate(std::move(request), authorization);
    auto transfer = dataWithRetry(decorated, consumer);
    const HTTPResponse response = co_await transfer;
    co_return mapResponse(response, hadSession);
}
