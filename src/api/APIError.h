#pragma once

#include <exception>
#include <optional>

#include <QByteArray>
#include <QString>

// The REST client's error for a reply it could not accept. Network failures are NetworkError instead.
class APIError : public std::exception
{
public:
    enum class Kind
    {
        HttpStatus,   // an error status without a readable error body
        Server,       // an error status with the server's message
        Unauthorized, // 401
        Maintenance,  // 503
        BadResponse,  // not an HTTP response, or a request URL that cannot be built
    };

    static APIError httpStatus(int statusCode);
    static APIError server(const QString &message);
    static APIError unauthorized(const std::optional<QString> &message, bool isCredentialRejection);
    static APIError maintenance(const QString &message);
    static APIError badResponse();

    // The built-in text used for a 503 without a readable message.
    static QString defaultMaintenanceMessage();

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }              // HttpStatus only
    std::optional<QString> message() const { return m_message; } // Server, Unauthorized, Maintenance
    // Unauthorized only: the request carried no session, so the credentials were refused.
    bool isCredentialRejection() const { return m_isCredentialRejection; }

    // What the member is shown. A 401 without a message reads as an expired session when the request
    // carried one, and as a request to sign in when it did not.
    QString description() const;
    const char *what() const noexcept override;

    bool operator==(const APIError &other) const
    {
        return m_kind == other.m_kind && m_statusCode == other.m_statusCode && m_message == other.m_message &&
               m_isCredentialRejection == other.m_isCredentialRejection;
    }

private:
    explicit APIError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    int m_statusCode = 0;
    std::optional<QString> m_message;
    bool m_isCredentialRejection = false;
    mutable QByteArray m_what;
};
