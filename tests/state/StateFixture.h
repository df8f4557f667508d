#pragma once

#include <memory>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "api/TradeloomAPIClient.h"
#include "model/TradeloomProfile.h"
#include "platform/LocalNotifier.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "state/TradeloomAppState.h"
#include "support/EventNet.h"
#include "support/ScriptedHttpServer.h"

// One application state wired to a scripted loopback server, an in-memory secret store, a notification
// recorder, a settings file of its own and a clock the test sets.
struct StateFixture
{
    QTemporaryDir dir;
    testsupport::ScriptedHttpServer server;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<RecordingLocalNotifier> notifier = std::make_shared<RecordingLocalNotifier>();
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // From how many profiles on the state makes its list on worker threads after a change.
    qsizetype backgroundListSize = TradeloomAppStateServices{}.backgroundListSize;
    std::unique_ptr<TradeloomAppState> state;

    StateFixture()
    {
        server.start();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.conf")));
    }

    ~StateFixture()
    {
        // Let secret-store calls still under way finish, so that no coroutine is left suspended. Each
        // holds the store until it returns; the wait is long only to outlast a very busy machine.
        state.reset();
        (void)QTest::qWaitFor([this] { return secrets.use_count() <= 1; }, testsupport::kEventNetMs);
    }

    QUrl baseURL() const { return server.url(QStringLiteral("/api/v110")); }
    // Sends a request of the test's own ("GET skills") through the state's client and waits for its
    // answer. What the state sent before goes out ahead of it on the same client, so a test that the state
    // sent nothing looks at the server after this, not after a fixed wait.
    void roundTrip()
    {
        QCoro::waitFor([](TradeloomAPIClient &client) -> QCoro::Task<> {
            try {
                co_await client.fetchSkills(std::nullopt);
            } catch (...) {
            }
        }(state->apiClient()));
    }
    static QString path(const QString &endpoint) { return QStringLiteral("/api/v110/") + endpoint; }

    static std::unique_ptr<TradeloomAPIClient> makeTestClient(const QUrl &base)
    {
        // The scripted server answers every request: the bounds of a transfer are only nets.
        TransportTimings timings;
        timings.retryWait = std::chrono::milliseconds(5);
        timings.attemptTimeout = testsupport::kEventNet;
        timings.idleTimeout = testsupport::kEventNet;
        timings.resourceTimeout = testsupport::kEventNet;
        return std::make_unique<TradeloomAPIClient>(base, nullptr, timings);
    }
    // What a state built by this fixture uses: the scripted server, its settings, secrets, notifier and
    // clock.
    TradeloomAppStateServices services()
    {
        TradeloomAppStateServices services;
        services.apiClient = makeTestClient(baseURL());
        services.defaults = defaults.get();
        services.secretStore = secrets;
        services.notifier = notifier;
        services.now = [this] { return clock; };
        services.backgroundListSize = backgroundListSize;
        return services;
    }
    // Builds the state; settings and secrets arranged before are what it restores from.
    TradeloomAppState &make()
    {
        state = std::make_unique<TradeloomAppState>(services());
        QCoro::waitFor(state->sessionRestored());
        return *state;
    }

    // Stores a session the way the state persists one.
    void storeSession(const QString &token, const QString &role, qint64 days, const QDateTime &issuedAt)
    {
        secrets->setEntry(TradeloomAppState::kSessionTokenKey, token);
        defaults->setString(TradeloomAppState::kSessionRoleKey, role);
        defaults->setInteger(TradeloomAppState::kSessionExpiresInDaysKey, days);
        defaults->setDate(TradeloomAppState::kSessionIssuedAtKey, issuedAt);
    }

    TradeloomSession session(UserRole role = UserRole::User) const
    {
        return TradeloomSession{QStringLiteral("tok-1"), QStringLiteral("Bearer"), 30, role, clock};
    }

    // Signs the state in without a request.
    void signIn(UserRole role = UserRole::User) { state->setSession(session(role)); }

    void reply(const QByteArray &method, const QString &endpoint, int status, const QJsonValue &body)
    {
        const QByteArray bytes = body.isArray()
                                     ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        server.script(method, path(endpoint), testsupport::ScriptedReply::json(status, bytes));
    }
    void replyStatus(const QByteArray &method, const QString &endpoint)
    {
        reply(method, endpoint, 200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    }
    void replyError(const QByteArray &method, const QString &endpoint, int status,
                    const QString &message = {})
    {
        if (message.isEmpty())
            server.script(method, path(endpoint), testsupport::ScriptedReply::text(status, QByteArray()));
        else
            reply(method, endpoint, status,
                  QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}});
    }
    // The replies of a plain refresh: empty options, the skills and the profiles.
    void scriptRefresh(const QJsonArray &profiles, const QJsonArray &skills = {})
    {
        reply("GET", QStringLiteral("options"), 200, QJsonObject{});
        reply("GET", QStringLiteral("skills"), 200, QJsonObject{{QStringLiteral("skills"), skills}});
        reply("GET", QStringLiteral("profiles/map"), 200, profiles);
        reply("GET", QStringLiteral("profiles/search"), 200, profiles);
    }

    // The endpoints the server was asked for, in order, as "METHOD path".
    QStringList calls() const
    {
        QStringList result;
        for (const auto &request : server.requests())
            result.append(QString::fromLatin1(request.method) + u' ' + request.path.mid(10));
        return result;
    }
    QList<testsupport::RecordedRequest> requestsTo(const QString &endpoint) const
    {
        QList<testsupport::RecordedRequest> result;
        for (const auto &request : server.requests())
            if (request.path == path(endpoint))
                result.append(request);
        return result;
    }
};

// A profile as the server sends it; `extra` overrides or adds keys.
inline QJsonObject profileJson(qint64 id, const QString &name, const QJsonObject &extra = {})
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("display_name"), name},
                       {QStringLiteral("is_visible_on_map"), true},
                       {QStringLiteral("map_visibility"), QStringLiteral("public")},
                       {QStringLiteral("latitude"), 52.5},
                       {QStringLiteral("longitude"), 13.4}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

inline TradeloomProfile makeProfile(qint64 id, const QString &name, const QJsonObject &extra = {})
{
    return TradeloomProfile::fromJson(profileJson(id, name, extra));
}
