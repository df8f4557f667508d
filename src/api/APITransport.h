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
// attempt afresh, `consume` takes the bytes in order. The answer's body then comes back empty.
struct ReplyBodyConsumer
{
    std::function<void()> begin;
    std::function<void(QByteArray)> consume;
};

// Decoration, the per-attempt race, the retry policy and the status mapping shared by every endpoint.
class APITransport
{
public:
    // Without a manager the transport makes and owns one; an injected manager must outlive the transport.
    APITransport(QByteArray appHeaderName, QByteArray appHeaderValue,
                 QNetworkAccessManager *manager = nullptr, TransportTimings timings = {});
    ~APITransport();
    APITransport(const APITransport &) = delete;
    APITransport &operator=(const APITransport &) = delete;

    const TransportTimings &timings() const { return m_timings; }
    QNetworkAccessManager *manager() const { return m_manager; }

    // Adds the application header, Accept, Content-Type when there is a body, and the authorization.
    APIRequest decorate(APIRequest request, const std::optional<QByteArray> &authorization) const;

    // Decorates, sends with retries and maps the answer: the body of a 2xx reply, else an APIError.
    // Network failures are thrown as NetworkError.
    // With a consumer, a 2xx body is handed to it as it arrives.
    QCoro::Task<QByteArray> send(APIRequest request, std::optional<QByteArray> authorization,
                                 ReplyBodyConsumer *consumer = nullptr);
    QCoro::Task<HTTPResponse> dataWithRetry(APIRequest request, ReplyBodyConsumer *consumer = nullptr);
    // One attempt, failing with NetworkError TimedOut when it has not finished within the timeout.
    QCoro::Task<HTTPResponse> data(APIRequest request, std::chrono::milliseconds timeout,
                                   ReplyBodyConsumer *consumer = nullptr);

    static bool isRetrySafe(const APIRequest &request);
    static bool isRetryableStatus(int statusCode);
    // The body of a 2xx answer; any other answer becomes the matching APIError.
    static QByteArray mapResponse(const HTTPResponse &response, bool hadSession);
    // The message of an error body {"error": {"message": "..."}}, or nothing when it is not one.
    static std::optional<QString> readErrorMessage(const QByteArray &body);

private:
    QNetworkRequest makeNetworkRequest(const APIRequest &request) const;

    QByteArray m_appHeaderName;
    QByteArray m_appHeaderValue;
    std::unique_ptr<QNetworkAccessManager> m_ownedManager;
    QPointer<QNetworkAccessManager> m_manager;
    TransportTimings m_timings;
};
