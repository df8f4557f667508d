/*
 * Builds the REST client's error values through named constructors, each setting only the fields
 * its kind reads. It also turns them into the member-facing text, translated under the "APIError"
 * context. what() hands that same text to std::exception users as UTF-8.
 */
#include "api/APIError.h"

#include <QCoreApplication>

APIError APIError::httpStatus(int statusCode)
{
    APIError error(Kind::HttpStatus);
    error.m_statusCode = statusCode;
    return error;
}

APIError APIError::server(const QString &message)
{
    APIError error(Kind::Server);
    error.m_message = message;
    return error;
}

// The flag is stored even when a message is present, but description() consults it only when the
// message is absent.
APIError APIError::unauthorized(const std::optional<QString> &message, bool isCredentialRejection)
{
    APIError error(Kind::Unauthorized);
    error.m_message = message;
    error.m_isCredentialRejection = isCredentialRejection;
    return error;
}

APIError APIError::maintenance(const QString &message)
{
    APIError error(Kind::Maintenance);
    error.m_message = message;
    return error;
}

APIError APIError::badResponse()
{
    return APIError(Kind::BadResponse);
}

QString APIError::defaultMaintenanceMessage()
{
    return QCoreApplication::translate("APIError",
                                       "Knackmap is undergoing maintenance. Please check back shortly.");
}

QString APIError::description() const
{
    switch (m_kind) {
    case Kind::HttpStatus:
        return QCoreApplication::translate("APIError", "The Knackmap API returned HTTP %1.")
            .arg(qint64(m_statusCode));
    case Kind::Server:
    case Kind::Maintenance:
        return m_message.value_or(QString());
    case Kind::Unauthorized:
        // A server-supplied message takes precedence over both built-in texts.
        if (m_message)
            return *m_message;
        // Sent without a session, the request came from a visitor: nothing expired, the service wants a
        // sign-in.
        if (m_isCredentialRejection)
            return QCoreApplication::translate("APIError", "Please sign in first.");
        return QCoreApplication::translate("APIError", "Your session has expired. Please sign in again.");
    case Kind::BadResponse:
        return QCoreApplication::translate("APIError", "The Knackmap API did not return a valid response.");
    }
    // This is reached only if m_kind holds a value outside the enumerators, and it yields an empty
    // string.
    return {};
}

const char *APIError::what() const noexcept
{
    // The text is kept in the mutable m_what so that the returned pointer outlives this call. Each
    // call rebuilds it, so a later what() call replaces the buffer an earlier pointer referred to.
    m_what = description().toUtf8();
    return m_what.constData();
}
