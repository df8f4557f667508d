#include "api/APITransport.h"

#include <algorithm>

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "api/APIError.h"
#include "api/NetworkError.h"

namespace {

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Awaits whichever comes first: the reply's end or the timeout. Resumes with true when the reply finished.
class FinishedWithin
{
public:
    FinishedWithin(QNetworkReply *reply, std::chrono::milliseconds timeout)
        : m_reply(reply), m_timeout(timeout)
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
    QTimer *m_timer = nullptr;
    QMetaObject::Connection m_onFinished;
    QMetaObject::Connection m_onTimeout;
    bool m_finished = false;
};

// Hands the body of a 2xx answer to the consumer as it arrives; other answers keep theirs for the error.
class BodyForwarding
{
public:
    BodyForwarding(QNetworkReply *reply, ReplyBodyConsumer *consumer) : m_reply(reply), m_consumer(consumer)
    {
        if (!m_consumer)
            return;
        m_consumer->begin();
        m_connection = QObject::connect(reply, &QIODevice::readyRead, reply, [this] { forward(); });
    }
    ~BodyForwarding() { QObject::disconnect(m_connection); }
    BodyForwarding(const BodyForwarding &) = delete;
    BodyForwarding &operator=(const BodyForwarding &) = delete;

    // Whether the body goes to the consumer; then takes what is left of it.
    bool forward()
    {
        if (!m_consumer)
            return false;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299)
            return false;
        // Asking for exactly what is buffered hands over the reply's own block when it holds one, which it
        // does when the answer is read as it arrives: a list of a million members is never copied here.
        if (const qint64 available = m_reply->bytesAvailable(); available > 0)
            m_consumer->consume(m_reply->read(available));
        return true;
    }

private:
    QNetworkReply *m_reply;
    ReplyBodyConsumer *m_consumer;
    QMetaObject::Connection m_connection;
};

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

QNetworkRequest APITransport::makeNetworkRequest(const APIRequest &request) const
{
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    const auto idle = std::min(m_timings.idleTimeout, request.timeoutInterval);
    networkRequest.setTransferTimeout(int(idle.count()));
    // A token never follows a redirect to another origin; nothing follows one to a less safe scheme.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.hasHeader("Authorization")
                                    ? QNetworkRequest::SameOriginRedirectPolicy
                                    : QNetworkRequest::NoLessSafeRedirectPolicy);
    return networkRequest;
}

QCoro::Task<HTTPResponse> APITransport::data(APIRequest request, std::chrono::milliseconds timeout,
                                             ReplyBodyConsumer *consumer)
{
    if (!m_manager)
        throw NetworkError(NetworkError::Code::Cancelled);
    const QNetworkRequest networkRequest = makeNetworkRequest(request);
    const QByteArray method = request.method.isEmpty() ? QByteArrayLiteral("GET") : request.method;
    QNetworkReply *started = nullptr;
    if (request.body)
        started = m_manager->sendCustomRequest(networkRequest, method, *request.body);
    else if (method == "GET")
        started = m_manager->get(networkRequest);
    else
        started = m_manager->sendCustomRequest(networkRequest, method);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(started);
    BodyForwarding forwarding(reply.get(), consumer);

    const auto deadline = std::min(timeout, m_timings.resourceTimeout);
    FinishedWithin race(reply.get(), deadline);
    const bool finished = co_await race;
    if (!finished) {
        reply->abort();
        throw NetworkError(NetworkError::Code::TimedOut);
    }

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
    if (!forwarding.forward())
        response.body = reply->readAll();
    co_return response;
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
