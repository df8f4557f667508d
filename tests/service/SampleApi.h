#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include "ChallengeStore.h"
#include "SampleDirectory.h"
#include "SessionStore.h"

namespace knackmap::sample {

struct ApiRequest
{
    QByteArray method; // upper case
    QString path;      // below the API base, without a leading slash: "auth/login"
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct ApiReply
{
    int status = 200;
    QByteArray body;
    // A long body in pieces sent one after another, after `body`.
    QList<QByteArray> bodyPieces;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;

    static ApiReply json(int status, const QJsonObject &object);
    static ApiReply error(int status, const QString &message);
    static ApiReply statusText(const QString &text)
    {
        return json(200, QJsonObject{{QStringLiteral("status"), text}});
    }
};

struct ApiSettings
{
    int difficulty = 12;
    int sessionDays = 30;
    QString minimumVersion; // null: the seed configuration's own policy
    bool sendCatalogs = true;
    // The service's own address, "http://127.0.0.1:PORT": avatars are served there, and the seed's pages,
    // given as paths, point there.
    QString siteUrl;
};

struct StoredAvatar
{
    QByteArray bytes;
    QByteArray contentType;
};

// The REST endpoints: each request in, one reply out, against the in-memory directory.
class SampleApi
{
public:
    using Clock = std::function<double()>; // seconds since 2001-01-01 UTC

    SampleApi(SampleDirectory directory, Clock clock);

    ApiSettings &settings() { return m_settings; }
    ApiReply handle(const ApiRequest &request);

    const SampleDirectory &directory() const { return m_directory; }
    std::optional<StoredAvatar> avatar(const QString &fileName) const;
    const QJsonArray &moderationLog() const { return m_moderationLog; }
    qsizetype sessionCount() const { return m_sessions.size(); }
    qsizetype openChallengeCount() const { return m_challenges.openCount(); }

private:
    enum class Access
    {
        Anyone, // a session is used when sent
        NoSession,
        Member,
    };
    struct Call
    {
        const ApiRequest &request;
        QJsonObject body;
        Member *caller = nullptr;
        QString token;
    };
    using Handler = ApiReply (SampleApi::*)(Call &);
    struct Route
    {
        const char *method;
        const char *path;
        Access access;
        Handler handler;
    };
    static const Route kRoutes[];

    ApiReply options(Call &call);
    ApiReply skills(Call &call);
    ApiReply profiles(Call &call);
    ApiReply login(Call &call);
    ApiReply challenge(Call &call);
    ApiReply registerMember(Call &call);
    ApiReply logout(Call &call);
    ApiReply myProfile(Call &call);
    ApiReply updateMyProfile(Call &call);
    ApiReply uploadAvatar(Call &call);
    ApiReply exportData(Call &call);
    ApiReply changePassword(Call &call);
    ApiReply deleteAccount(Call &call);
    ApiReply report(Call &call);
    ApiReply block(Call &call);
    ApiReply setRole(Call &call);
    ApiReply hideProfile(Call &call);
    ApiReply restoreProfile(Call &call);
    ApiReply requestFriend(Call &call);
    ApiReply acceptFriend(Call &call);
    ApiReply removeFriend(Call &call);

    ApiReply sessionReply(int status, const Member &member);
    ApiReply moderationRecord(Call &call, const QString &kind);
    Member *targetOf(Call &call, std::optional<ApiReply> &failure);
    ApiReply setHidden(Call &call, bool hidden);

    SampleDirectory m_directory;
    Clock m_clock;
    ApiSettings m_settings;
    SessionStore m_sessions;
    ChallengeStore m_challenges;
    QHash<QString, StoredAvatar> m_avatars;
    QHash<qint64, QString> m_avatarOf;
    int m_avatarRevision = 0;
    QJsonArray m_moderationLog;
};

} // namespace knackmap::sample
