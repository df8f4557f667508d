#pragma once

#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

#include "SampleService.h"
#include "support/EventNet.h"

namespace knackmap::sample::testing {

struct DemoAccount
{
    const char *email;
    const char *password;
    qint64 id;
};

inline constexpr DemoAccount kAdmin{"admin@knackmap.test", "admin-demo-password", 1};
inline constexpr DemoAccount kModerator{"moderator@knackmap.test", "moderator-demo-password", 2};
inline constexpr DemoAccount kMember{"member@knackmap.test", "member-demo-password", 3};
inline constexpr DemoAccount kFriend{"friend@knackmap.test", "friend-demo-password", 4};
inline constexpr DemoAccount kRequester{"requester@knackmap.test", "requester-demo-password", 5};

struct HttpResult
{
    int status = 0; // 0: no HTTP answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    // The message of the error body, or a null text when the body is not one.
    QString errorMessage() const;
    QByteArray header(const QByteArray &name) const;
};

// A blocking HTTP client for tests: paths without a leading slash are below the API base. The service
// answers every request, so its timeout is only a net.
class ServiceTestClient
{
public:
    explicit ServiceTestClient(QUrl root) : m_root(std::move(root)) {}

    HttpResult get(const QString &path, const QString &token = {}, const QUrlQuery &query = {});
    HttpResult post(const QString &path, const QJsonObject &body, const QString &token = {});
    HttpResult put(const QString &path, const QJsonObject &body, const QString &token = {});
    HttpResult send(const QByteArray &method, const QString &path, const QByteArray &body,
                    const QString &token = {}, const QUrlQuery &query = {}, bool withAppHeader = true,
                    int timeoutMs = testsupport::kEventNetMs);
    HttpResult control(const QByteArray &method, const QString &what, const QJsonObject &body = {});
    // The request under way, without waiting for its answer; the caller owns the reply.
    QNetworkReply *start(const QByteArray &method, const QString &path, const QByteArray &body = {},
                         const QString &token = {}, const QUrlQuery &query = {}, bool withAppHeader = true);
    // What a finished reply got.
    static HttpResult resultOf(QNetworkReply *reply);

    // A session token for the account, or an empty text when the sign-in fails.
    QString signIn(const QString &email, const QString &password);
    QString signIn(const DemoAccount &account)
    {
        return signIn(QString::fromLatin1(account.email), QString::fromLatin1(account.password));
    }
    // Answers a fresh challenge and registers; returns the registration reply.
    HttpResult registerMember(const QString &email, const QString &password, const QString &displayName);
    // The profile with this id in the directory list as the token's member sees it, or an empty object.
    QJsonObject profileInList(qint64 id, const QString &token = {});

private:
    QNetworkAccessManager m_network;
    QUrl m_root;
};

// A service started in this process on a free port.
struct RunningService
{
    std::unique_ptr<SampleService> service;
    std::unique_ptr<ServiceTestClient> client;

    static RunningService start(SampleServiceOptions options = {});
    explicit operator bool() const { return service && client; }
};

} // namespace knackmap::sample::testing
