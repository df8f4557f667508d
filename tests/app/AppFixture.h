#pragma once

#include <memory>

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>

#include "ServiceTestClient.h"
#include "api/TradeloomAPIClient.h"
#include "app/TradeloomApp.h"
#include "app/TradeloomRootView.h"
#include "platform/LocalNotifier.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "state/TradeloomAppState.h"
#include "support/EventNet.h"

// A state and the main window's root view over it, shown; the view goes before the state.
struct RootWindow
{
    std::unique_ptr<TradeloomAppState> state;
    std::unique_ptr<TradeloomRootView> root;
};

// The local sample service on a free loopback port and an application state wired to it, with a settings
// file, a secret store and a notification recorder of its own. The settings outlive the state, so a test
// can build a second state over them as a restart does.
struct AppFixture
{
    QTemporaryDir dir;
    knackmap::sample::testing::RunningService running;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<RecordingLocalNotifier> notifier = std::make_shared<RecordingLocalNotifier>();
    // From how many profiles on the states made here work out a changed list on worker threads.
    qsizetype backgroundListSize = TradeloomAppStateServices{}.backgroundListSize;

    explicit AppFixture(knackmap::sample::SampleServiceOptions options = {})
        : running(knackmap::sample::testing::RunningService::start(std::move(options))),
          defaults(std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.conf"))))
    {}

    bool isReady() const { return dir.isValid() && bool(running); }
    knackmap::sample::testing::ServiceTestClient &service() { return *running.client; }

    // A state whose REST client talks to the sample service; the caller owns it.
    std::unique_ptr<TradeloomAppState> makeState()
    {
        TradeloomAppStateServices services;
        // The sample service answers every request: the bounds of a transfer are only nets.
        TransportTimings timings;
        timings.attemptTimeout = testsupport::kEventNet;
        timings.idleTimeout = testsupport::kEventNet;
        timings.resourceTimeout = testsupport::kEventNet;
        services.apiClient =
            std::make_unique<TradeloomAPIClient>(running.service->apiBaseUrl(), nullptr, timings);
        services.defaults = defaults.get();
        services.secretStore = secrets;
        services.notifier = notifier;
        services.backgroundListSize = backgroundListSize;
        auto state = std::make_unique<TradeloomAppState>(std::move(services));
        QCoro::waitFor(state->sessionRestored());
        return state;
    }

    // The map screen without tiles from the internet, keeping its settings in the fixture's file.
    TradeloomRootView::MapServices mapServices()
    {
        TradeloomRootView::MapServices services;
        services.defaults = defaults.get();
        services.networkTiles = false;
        return services;
    }

    // A new state and the root view over it, shown at 900 by 700.
    RootWindow openRootWindow()
    {
        RootWindow window;
        window.state = makeState();
        window.root = std::make_unique<TradeloomRootView>(window.state.get(), mapServices());
        window.root->resize(900, 700);
        window.root->show();
        return window;
    }

    // The whole application over a state of this fixture; the crash reporter stays out of the test process.
    std::unique_ptr<TradeloomApp> launch(TradeloomAppState *state)
    {
        auto app = std::make_unique<TradeloomApp>();
        app->appDelegate.installCrashReporter = nullptr;
        app->launch(state, mapServices());
        return app;
    }

    // The API requests the service received since the log was last cleared, as "METHOD endpoint"
    // ("GET profiles/map"), control requests left out.
    QStringList requests()
    {
        QStringList lines;
        const QJsonArray entries =
            service().control("GET", QStringLiteral("log")).object().value(u"entries").toArray();
        const QString prefix = QStringLiteral("/api/v110/");
        for (const QJsonValue &entry : entries) {
            const QString path = entry[u"path"].toString();
            if (path.startsWith(prefix))
                lines << entry[u"method"].toString() + u' ' + path.mid(prefix.size());
        }
        return lines;
    }
    // The query of the last request to an endpoint, percent-encoded.
    QString lastQuery(const QString &endpoint)
    {
        QString query;
        const QJsonArray entries =
            service().control("GET", QStringLiteral("log")).object().value(u"entries").toArray();
        for (const QJsonValue &entry : entries) {
            if (entry[u"path"].toString() == QStringLiteral("/api/v110/") + endpoint)
                query = entry[u"query"].toString();
        }
        return query;
    }
    void clearRequests() { service().control("DELETE", QStringLiteral("log")); }
    // Sends a request of the test's own ("GET skills") through the state's client and waits for its
    // answer. What the app sent before goes out ahead of it on the same client, so a test that the app
    // sent nothing reads the log after this, not after a fixed wait.
    void roundTrip(TradeloomAppState &state)
    {
        QCoro::waitFor([](TradeloomAPIClient &client) -> QCoro::Task<> {
            try {
                co_await client.fetchSkills(std::nullopt);
            } catch (...) {
            }
        }(state.apiClient()));
    }
    void setMaintenance(bool on, const QString &message = {})
    {
        QJsonObject body{{QStringLiteral("enabled"), on}};
        if (!message.isNull())
            body.insert(QStringLiteral("message"), message);
        service().control("POST", QStringLiteral("maintenance"), body);
    }
    void setMinimumVersion(const QString &version)
    {
        service().control(
            "POST", QStringLiteral("min-version"),
            QJsonObject{{QStringLiteral("version"), version.isNull() ? QJsonValue() : QJsonValue(version)}});
    }
};

// The texts of a menu's items as the member would see them on opening it (the menu is rebuilt then).
inline QStringList menuTexts(QMenu *menu)
{
    Q_EMIT menu->aboutToShow();
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    return texts;
}
