/*
 * Blocking HTTP helpers for tests that talk to the sample service. `start` builds a request
 * against the root URL and sends it through the one `QNetworkAccessManager`. `send` waits on a
 * local event loop until that reply finishes or a timer aborts it, then `resultOf` copies the
 * status, error, body and headers into an `HttpResult`. The sign-in, registration and directory
 * helpers are built on `get` and `post` and read fields out of the JSON replies. `RunningService`
 * starts a service and only creates a client, aimed at the service's root URL, once the start
 * succeeds.
 */
#include "ServiceTestClient.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>

#include "ProofOfWork.h"

namespace knackmap::sample::testing {

QString HttpResult::errorMessage() const
{
    // A body that is not a JSON object, or one missing "error" or "message", gives undefined
    // values here, so the result is a null `QString`.
    const QJsonValue message = object().value(u"error").toObject().value(u"message");
    return message.isString() ? message.toString() : QString();
}

QByteArray HttpResult::header(const QByteArray &name) const
{
    // Header names are compared case-insensitively and the first match wins; an absent header and
    // one with an empty value both give an empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpResult ServiceTestClient::get(const QString &path, const QString &token, const QUrlQuery &query)
{
    // With an empty body and the GET method, `start` sets no Content-Type.
    return send("GET", path, {}, token, query);
}

HttpResult ServiceTestClient::post(const QString &path, const QJsonObject &body, const QString &token)
{
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

HttpResult ServiceTestClient::put(const QString &path, const QJsonObject &body, const QString &token)
{
    return send("PUT", path, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

QNetworkReply *ServiceTestClient::start(const QByteArray &method, const QString &path, const QByteArray &body,
                                        const QString &token, const QUrlQuery &query, bool withAppHeader)
{
    QUrl url = m_root;
    // A path with a leading slash is used as given, e.g. "/_control/log"; any other path goes
    // below the API base, so "auth/login" becomes "/api/v110/auth/login". `setPath` replaces any
    // path the root URL had.
    url.setPath(path.startsWith(u'/') ? path : QStringLiteral("/api/v110/") + path);
    if (!query.isEmpty())
        url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // This value equals the default `appHeaderValue` in `SampleServiceOptions`, so a service
    // started with another value sees a different header from this client.
    if (withAppHeader)
        request.setRawHeader("X-Tradeloom-App", "unwua-akykgakxe-3");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // POST and PUT always get the JSON content type, even when the body is empty, as with control
    // calls that send no object.
    if (!body.isEmpty() || method == "POST" || method == "PUT")
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return m_network.sendCustomRequest(request, method, body);
}

HttpResult ServiceTestClient::resultOf(QNetworkReply *reply)
{
    HttpResult result;
    // With no HTTP answer (dropped, aborted or refused) the attribute is invalid and `toInt` gives
    // 0, which `HttpResult` documents as no answer.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    // An aborted reply is closed, so its body stays empty rather than being read.
    if (reply->isOpen())
        result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    return result;
}

HttpResult ServiceTestClient::send(const QByteArray &method, const QString &path, const QByteArray &body,
                                   const QString &token, const QUrlQuery &query, bool withAppHeader,
                                   int timeoutMs)
{
    QNetworkReply *reply = start(method, path, body, token, query, withAppHeader);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    // The quit connection is made before the `isFinished` check, so a reply that finishes in
    // between still ends the loop. On timeout, `abort` makes the reply emit finished, which also
    // quits the loop.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, reply, &QNetworkReply::abort);
    timeout.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();

    const HttpResult result = resultOf(reply);
    // The reply is deleted on a later pass of the event loop, after the result has been copied
    // out.
    reply->deleteLater();
    return result;
}

HttpResult ServiceTestClient::control(const QByteArray &method, const QString &what, const QJsonObject &body)
{
    // Control paths are absolute, so they bypass the API base. They carry no token and no app
    // header, and an empty object sends no body at all.
    return send(method, QStringLiteral("/_control/") + what,
                body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), {}, {},
                false);
}

QString ServiceTestClient::signIn(const QString &email, const QString &password)
{
    // Only a 200 answer counts; the token is read from session.access_token, and a reply missing
    // that field also gives an empty text.
    const HttpResult result = post(QStringLiteral("auth/login"), {{"email", email},
                                                                  {"password", password},
                                                                  {"terms_accepted", true},
                                                                  {"terms_version", "2026-07-10"}});
    if (result.status != 200)
        return {};
    return result.object().value(u"session").toObject().value(u"access_token").toString();
}

HttpResult ServiceTestClient::registerMember(const QString &email, const QString &password,
                                             const QString &displayName)
{
    // The challenge and difficulty come from a fresh challenge reply; the solved nonce travels as
    // a decimal string together with the same challenge text.
    const QJsonObject challenge = post(QStringLiteral("auth/challenge"), {}).object();
    const QString text = challenge.value(u"challenge").toString();
    const quint64 nonce = ProofOfWork::solve(text, challenge.value(u"difficulty").toInt());
    return post(QStringLiteral("auth/register"), {{"challenge", text},
                                                  {"display_name", displayName},
                                                  {"email", email},
                                                  {"nonce", QString::number(nonce)},
                                                  {"password", password},
                                                  {"terms_accepted", true},
                                                  {"terms_version", "2026-07-10"}});
}

QJsonObject ServiceTestClient::profileInList(qint64 id, const QString &token)
{
    const QJsonArray list = get(QStringLiteral("profiles/map"), token).array();
    for (const QJsonValue &value : list) {
        // A profile that does not appear in the map list as this token sees it is not found. An
        // entry without an id reads as 0, so it would match a lookup for id 0.
        if (value.toObject().value(u"id").toInteger() == id)
            return value.toObject();
    }
    return {};
}

RunningService RunningService::start(SampleServiceOptions options)
{
    RunningService running;
    running.service = std::make_unique<SampleService>(std::move(options));
    QString error;
    // On failure the service is dropped and no client is made, so the result tests false.
    if (!running.service->start(&error)) {
        qWarning("sample service did not start: %s", qPrintable(error));
        running.service.reset();
        return running;
    }
    running.client = std::make_unique<ServiceTestClient>(running.service->rootUrl());
    return running;
}

} // namespace knackmap::sample::testing
