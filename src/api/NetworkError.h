#pragma once

#include <exception>

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

// A failure of the transfer itself (no usable HTTP answer), with the codes the retry policy reasons about.
class NetworkError : public std::exception
{
public:
    enum class Code
    {
        Unknown,
        Cancelled,
        BadURL,
        UnsupportedURL,
        TimedOut,
        NetworkConnectionLost,
        NotConnectedToInternet,
        CannotConnectToHost,
        CannotFindHost,
        DNSLookupFailed,
        SecureConnectionFailed,
        HTTPTooManyRedirects,
        RedirectRefused, // a redirect to another origin (scheme, host or port)
        BadServerResponse,
        UserAuthenticationRequired,
    };

    explicit NetworkError(Code code, QString detail = {});

    // The one table from Qt's reply errors to our codes. Only for replies without an HTTP status. Qt names
    // an unreachable host or network only in its message (`detail`), under its unknown network error.
    static Code codeFor(QNetworkReply::NetworkError error, const QString &detail = {});
    static NetworkError fromReply(const QNetworkReply &reply);

    Code code() const { return m_code; }
    // Qt's own wording of the failure, when there is one.
    QString detail() const { return m_detail; }

    // The failures worth one more attempt of an idempotent request.
    bool isTransient() const;

    // What the member is shown.
    QString description() const;
    const char *what() const noexcept override;

private:
    Code m_code;
    QString m_detail;
    mutable QByteArray m_what;
};

// True for a NetworkError whose code is transient; false for every other error.
bool isTransientNetworkError(const std::exception_ptr &error);
