#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>

#include "api/APIRequest.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The limits of one request. The defaults are the production values; tests shorten them.
struct TransportTimings
{
    std::chrono::milliseconds idleTimeout{12'000};     // no bytes moved for this long ends the transfer
    std::chrono::milliseconds resourceTimeout{18'000}; // bound on one whole transfer
    std::chrono::milliseconds attemptTimeout{15'000};  // the race each attempt runs against the transfer
    std::chrono::milliseconds retryWait{500};          // pause before another attempt

    bool operator==(const TransportTimings &) const = default;
};

// Where the body of a 2xx answer goes while it arrives, instead of being kept whole: `begin` starts each
// attempt afresh, `consume` takes the bytes in order. The answer's body then comes back empty. As the
// consumer keeps what it makes of the bytes rather than the bytes, it sets its own limit.
//
// A consumer that works on the bytes elsewhere can hold the reply back: while `isBehind` is true the body
// is left unread, so the connection stalls instead of the bytes piling up, until the consumer calls the
// function it was handed through `setCaughtUp`, from any thread.
struct ReplyBodyConsumer
{
    std::function<void()> begin;
    std::function<void(QByteArray)> consume;
    qint64 maximumBytes = 0;
    std::function<bool()> isBehind = {};
    std::function<void(std::function<void()>)> setCaughtUp = {};
};

// Decoration, the per-attempt race, the retry policy and the status mapping shared by every endpoint.
//
// Every request reaches the server at most once per attempt: Qt's own resending on a dropped connection is
// refused (the attempt fails as a lost connection), and redirects are followed here, only within the
// request's origin, each as a new request. Reply bodies are read as they arrive and capped.
class APITransport
{
public:
    // The largest reply body accepted. The biggest directory we plan for, 100,000 profiles, is about
    // 140 MB of JSON; the cap leaves room for growth and bounds what a broken or hostile server costs.
    static constexpr qint64 kMaximumReplyBytes = qint64(256) * 1024 * 1024;
    // Redirects followed within one attempt.
    static constexpr int kMaximumRedirects = 10;

    // Without a manager the transport makes and owns one; an injected manager must outlive the transport.
    APITransport(QByteArray appHeaderName, QByteArray appHeaderValue,
                 QNetworkAccessManager *manager = nullptr, TransportTimings timings = {});
    ~APITransport();
    APITransport(const APITransport &) = delete;
    APITransport &operator=(const APITransport &) = delete;

    const TransportTimings &timings() const { return m_timings; }
    QNetworkAccessManager *manager() const { return m_manager; }
    qint64 maximumReplyBytes() const { return m_maximumReplyBytes; }
    // A reply body above this many bytes, announced or received, ends its attempt as a bad response.
    void setMaximumReplyBytes(qint64 bytes) { m_maximumReplyBytes = bytes; }

    // For tests: told as each attempt starts to wait, with a call that ends that wait at once, as its
    // timeout would. A test that stalls a server on purpose ends the stalled attempt when the server has it,
    // instead of sitting out a timeout long enough for every real answer to beat it. The app sets none.
    using AttemptExpiry = std::function<void()>;
    void setAttemptObserver(std::function<void(AttemptExpiry)> observer)
    {
        m_attemptObserver = std::move(observer);
    }

    // Adds the application header, Accept, Content-Type when there is a body, and the authorization.
    APIRequest decorate(APIRequest request, const std::optional<QByteArray> &authorization) const;

    // Decorates, sends with retries and maps the answer: the body of a 2xx reply, else an APIError.
    // Network failures are thrown as NetworkError.
    // With a consumer, a 2xx body is handed to it as it arrives.
    QCoro::Task<QByteArray> send(APIRequest request, std::optional<QByteArray> authorization,
                                 ReplyBodyConsumer *consumer = nullptr);
    QCoro::Task<HTTPResponse> dataWithRetry(APIRequest request, ReplyBodyConsumer *consumer = nullptr);
    // One attempt, failing with NetworkError TimedOut when it has not finished within the timeout. Follows
    // redirects within the request's origin; one to another origin fails with NetworkError RedirectRefused.
    QCoro::Task<HTTPResponse> data(APIRequest request, std::chrono::milliseconds timeout,
                                   ReplyBodyConsumer *consumer = nullptr);

    static bool isRetrySafe(const APIRequest &request);
    static bool isRetryableStatus(int statusCode);
    // The body of a 2xx answer; any other answer becomes the matching APIError.
    static QByteArray mapResponse(const HTTPResponse &response, bool hadSession);
    // The message of an error body {"error": {"message": "..."}}, or nothing when it is not one.
    static std::optional<QString> readErrorMessage(const QByteArray &body);
    // Scheme, host and port alike, the port of a URL without one being its scheme's default.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);
    // The request a redirect answer asks for next: 303 (and 301 or 302 after a POST) turn into a GET without
    // a body, 307 and 308 repeat the method and the body.
    static APIRequest redirected(APIRequest request, const QUrl &target, int status);

private:
    QNetworkRequest makeNetworkRequest(const APIRequest &request) const;
    QNetworkReply *start(const APIRequest &request) const;

    QByteArray m_appHeaderName;
    QByteArray m_appHeaderValue;
    std::unique_ptr<QNetworkAccessManager> m_ownedManager;
    QPointer<QNetworkAccessManager> m_manager;
    TransportTimings m_timings;
    qint64 m_maximumReplyBytes = kMaximumReplyBytes;
    std::function<void(AttemptExpiry)> m_attemptObserver;
};
