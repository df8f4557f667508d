/*
 * Turns a failed Qt network reply into a NetworkError and answers the questions asked of it.
 * codeFor sorts Qt's reply error into the codes the retry policy reasons about, consulting Qt's
 * message only for the unknown case, and fromReply keeps that message as the detail. isTransient
 * and isTransientNetworkError pick out the codes worth another attempt, the latter for callers
 * holding only an exception_ptr. description gives the translated text shown for each code,
 * falling back to Qt's detail and then a generic sentence, and what() hands that text out as UTF-8
 * kept inside the object.
 */
#include "api/NetworkError.h"

#include <QCoreApplication>

NetworkError::NetworkError(Code code, QString detail) : m_code(code), m_detail(std::move(detail)) {}

namespace {

// The socket layer's words for a connection that cannot even start: no route to the host or its network.
bool namesUnreachable(const QString &detail)
{
    // Compares against both the plain English text and its translation under the
    // QNativeSocketEngine context, so a build running in another language still recognises the
    // message.
    for (const char *text : {"Host unreachable", "Network unreachable"}) {
        if (detail == QLatin1StringView(text) ||
            detail == QCoreApplication::translate("QNativeSocketEngine", text))
            return true;
    }
    return false;
}

} // namespace

NetworkError::Code NetworkError::codeFor(QNetworkReply::NetworkError error, const QString &detail)
{
    using E = QNetworkReply::NetworkError;
    // Several Qt errors share one code; for example, ConnectionRefusedError and
    // ProxyConnectionRefusedError both become CannotConnectToHost, so proxy and direct failures
    // are judged alike.
    switch (error) {
    case E::ConnectionRefusedError:
        return Code::CannotConnectToHost;
    case E::RemoteHostClosedError:
        return Code::NetworkConnectionLost;
    case E::HostNotFoundError:
        return Code::CannotFindHost;
    case E::TimeoutError:
        return Code::TimedOut;
    case E::OperationCanceledError:
        return Code::Cancelled;
    case E::SslHandshakeFailedError:
        return Code::SecureConnectionFailed;
    case E::TemporaryNetworkFailureError:
        return Code::NetworkConnectionLost;
    case E::NetworkSessionFailedError:
        return Code::NotConnectedToInternet;
    case E::BackgroundRequestNotAllowedError:
        return Code::NotConnectedToInternet;
    case E::TooManyRedirectsError:
        return Code::HTTPTooManyRedirects;
    case E::InsecureRedirectError:
        return Code::RedirectRefused;
    case E::ProxyConnectionRefusedError:
        return Code::CannotConnectToHost;
    case E::ProxyConnectionClosedError:
        return Code::NetworkConnectionLost;
    case E::ProxyNotFoundError:
        return Code::CannotFindHost;
    case E::ProxyTimeoutError:
        return Code::TimedOut;
    case E::ProxyAuthenticationRequiredError:
        return Code::UserAuthenticationRequired;
    case E::AuthenticationRequiredError:
        return Code::UserAuthenticationRequired;
    case E::ProtocolUnknownError:
        return Code::UnsupportedURL;
    case E::ProtocolInvalidOperationError:
        return Code::BadServerResponse;
    case E::ProtocolFailure:
        return Code::BadServerResponse;
    case E::ContentReSendError: // the connection broke after the request went out; it is not sent twice
        return Code::NetworkConnectionLost;
    case E::UnknownNetworkError:
        // An UnknownNetworkError whose detail reads "Network unreachable" becomes
        // NotConnectedToInternet, which is transient; any other wording stays Unknown, which is
        // not.
        return namesUnreachable(detail) ? Code::NotConnectedToInternet : Code::Unknown;
    case E::UnknownProxyError:
    default:
        return Code::Unknown;
    }
}

NetworkError NetworkError::fromReply(const QNetworkReply &reply)
{
    // Qt's errorString is used twice: as the text codeFor inspects and as the detail description
    // falls back to.
    return NetworkError(codeFor(reply.error(), reply.errorString()), reply.errorString());
}

bool NetworkError::isTransient() const
{
    // Only failures to reach or keep a connection count; Cancelled, BadURL, UnsupportedURL, both
    // redirect codes, BadServerResponse, UserAuthenticationRequired and Unknown return false.
    switch (m_code) {
    case Code::TimedOut:
    case Code::NetworkConnectionLost:
    case Code::NotConnectedToInternet:
    case Code::CannotConnectToHost:
    case Code::CannotFindHost:
    case Code::DNSLookupFailed:
    case Code::SecureConnectionFailed:
        return true;
    default:
        return false;
    }
}

QString NetworkError::description() const
{
    // Codes without a case here (Unknown, BadURL, UnsupportedURL, BadServerResponse,
    // UserAuthenticationRequired) fall through to Qt's detail; CannotFindHost and DNSLookupFailed
    // share one sentence.
    switch (m_code) {
    case Code::TimedOut:
        return QCoreApplication::translate("NetworkError", "The request timed out.");
    case Code::NetworkConnectionLost:
        return QCoreApplication::translate("NetworkError", "The network connection was lost.");
    case Code::NotConnectedToInternet:
        return QCoreApplication::translate("NetworkError", "The Internet connection appears to be offline.");
    case Code::CannotConnectToHost:
        return QCoreApplication::translate("NetworkError", "Could not connect to the server.");
    case Code::CannotFindHost:
    case Code::DNSLookupFailed:
        return QCoreApplication::translate("NetworkError",
                                           "A server with the specified hostname could not be found.");
    case Code::SecureConnectionFailed:
        return QCoreApplication::translate("NetworkError",
                                           "A TLS error caused the secure connection to fail.");
    case Code::Cancelled:
        return QCoreApplication::translate("NetworkError", "The request was cancelled.");
    case Code::RedirectRefused:
        return QCoreApplication::translate("NetworkError",
                                           "The server sent the request on to another address, which is not "
                                           "followed.");
    case Code::HTTPTooManyRedirects:
        return QCoreApplication::translate("NetworkError",
                                           "The server redirected the request too many times.");
    default:
        break;
    }
    // An empty detail, as the constructor's default leaves it, gives the generic sentence instead.
    if (!m_detail.isEmpty())
        return m_detail;
    return QCoreApplication::translate("NetworkError", "The network request failed.");
}

const char *NetworkError::what() const noexcept
{
    // The text is rebuilt on every call into the mutable m_what, so the returned pointer stays
    // valid until the next what() call or the error's destruction.
    m_what = description().toUtf8();
    return m_what.constData();
}

bool isTransientNetworkError(const std::exception_ptr &error)
{
    try {
        // Rethrowing is how the exception_ptr's type is tested; any exception other than
        // NetworkError gives false.
        std::rethrow_exception(error);
    } catch (const NetworkError &networkError) {
        return networkError.isTransient();
    } catch (...) {
        return false;
    }
}
