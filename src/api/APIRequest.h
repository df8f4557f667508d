#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QUrl>

// One request as the endpoint builders make it, before the transport adds its headers.
struct APIRequest
{
    QUrl url;
    QByteArray method; // empty: none set, sent as GET
    std::optional<QByteArray> body;
    QList<std::pair<QByteArray, QByteArray>> headers; // set, not appended, in this order
    std::chrono::milliseconds timeoutInterval{60'000};

    // Sets a header, replacing one of the same name (compared case-insensitively).
    void setHeader(const QByteArray &name, const QByteArray &value);
    // Empty when the header is not set.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;

    bool operator==(const APIRequest &) const = default;
};

// An answer as one attempt received it. Without a status the answer was not HTTP.
struct HTTPResponse
{
    std::optional<int> statusCode;
    QByteArray body;

    bool operator==(const HTTPResponse &) const = default;
};
