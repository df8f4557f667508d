/*
 * Checks the sample service's fault controls: maintenance mode, the minimum-version policy, added
 * latency, injected statuses, broken connections, the request log and the refusal of malformed
 * control requests. Qt Test calls init before every test, so each test gets a fresh default
 * service. Some tests start their own with options. Faults are set through client()->control,
 * ordinary requests then go through the same client, and the log read back from the control path
 * shows what the service did with each one.
 */
#include <memory>

#include <QElapsedTimer>
#include <QTest>

#include "ServiceTestClient.h"

using namespace knackmap::sample;
using namespace knackmap::sample::testing;

// Fault modes set at start and through the control path, and the request log.
class TestSampleServiceFaults : public QObject
{
    Q_OBJECT

    RunningService m_running;
    ServiceTestClient *client() { return m_running.client.get(); }
    // The outcome of every request in the service's log so far.
    QStringList loggedOutcomes()
    {
        // Outcomes are kept in the order the log lists them.
        QStringList outcomes;
        const QJsonArray entries =
            client()->control("GET", QStringLiteral("log")).object().value(u"entries").toArray();
        for (const QJsonValue &entry : entries)
            outcomes.append(entry.toObject().value(u"outcome").toString());
        return outcomes;
    }

private Q_SLOTS:
    // A new service per test keeps faults and log entries from carrying over between tests.
    void init()
    {
        m_running = RunningService::start();
        QVERIFY(m_running);
    }

    // A second service starts in maintenance. The API, whether GET or the auth/challenge POST,
    // answers 503 with the configured message, while the control path still answers and can switch
    // maintenance off. On the default service, sending only a message through the control path
    // turns maintenance on.
    void maintenanceAtStartAndWhileRunning()
    {
        SampleServiceOptions options;
        options.maintenanceMessage = QStringLiteral("Back at noon.");
        RunningService down = RunningService::start(options);
        QVERIFY(down);
        for (const char *path : {"options", "profiles/map", "auth/challenge"}) {
            const HttpResult result = down.client->send(
                path == QByteArrayView("auth/challenge") ? "POST" : "GET", QString::fromLatin1(path), "{}");
            QCOMPARE(result.status, 503);
            QCOMPARE(result.errorMessage(), QStringLiteral("Back at noon."));
        }
        QCOMPARE(down.client->control("GET", QStringLiteral("log")).status, 200);
        QCOMPARE(down.client->control("POST", QStringLiteral("maintenance"), {{"enabled", false}}).status,
                 200);
        QCOMPARE(down.client->get(QStringLiteral("options")).status, 200);

        QCOMPARE(
            client()->control("POST", QStringLiteral("maintenance"), {{"message", "Moving house."}}).status,
            200);
        QCOMPARE(client()->get(QStringLiteral("skills")).errorMessage(), QStringLiteral("Moving house."));
    }

    // An Undefined whileRunning means no control call. A null whileRunning clears any version,
    // which falls back to the seed's "1.0", and a version set at start replaces the seed's.
    void minimumVersion_data()
    {
        QTest::addColumn<QString>("atStart");
        QTest::addColumn<QJsonValue>("whileRunning");
        QTest::addColumn<QString>("expected");
        QTest::newRow("seed policy") << QString() << QJsonValue(QJsonValue::Undefined) << "1.0";
        QTest::newRow("set at start") << "2.5" << QJsonValue(QJsonValue::Undefined) << "2.5";
        QTest::newRow("set while running") << QString() << QJsonValue("3.0.1") << "3.0.1";
        QTest::newRow("cleared while running") << "2.5" << QJsonValue(QJsonValue::Null) << "1.0";
    }

    // The latest version is the same in every row, whatever the minimum.
    void minimumVersion()
    {
        QFETCH(QString, atStart);
        QFETCH(QJsonValue, whileRunning);
        QFETCH(QString, expected);
        SampleServiceOptions options;
        options.minimumVersion = atStart;
        RunningService running = RunningService::start(options);
        QVERIFY(running);
        // Only rows that set or clear a version while running call the control path.
        if (!whileRunning.isUndefined())
            QCOMPARE(
                running.client->control("POST", QStringLiteral("min-version"), {{"version", whileRunning}})
                    .status,
                200);
        const QJsonObject policy =
            running.client->get(QStringLiteral("options")).object().value(u"app_version").toObject();
        QCOMPARE(policy.value(u"minimum_supported").toString(), expected);
        QCOMPARE(policy.value(u"latest").toString(), QStringLiteral("1.10.0"));
    }

    // With latencyMs at 120, an ordinary request takes at least 120 ms.
    void latencyDelaysAnswers()
    {
        SampleServiceOptions options;
        options.latencyMs = 120;
        RunningService slow = RunningService::start(options);
        QVERIFY(slow);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(slow.client->get(QStringLiteral("options")).status, 200);
        QVERIFY(timer.elapsed() >= 120);
        // The control path itself is never delayed, and latency can be turned off.
        QCOMPARE(slow.client->control("POST", QStringLiteral("latency"), {{"ms", 0}}).status, 200);
        QCOMPARE(slow.client->control("GET", QStringLiteral("state")).object().value(u"latency_ms").toInt(),
                 0);
    }

    // Each row's statuses come from four GETs of skills in a row. A rule without count fires once,
    // as the full-path row shows with 504 followed by 200s. Both the short path and the full
    // /api/v110 path match. A rule limited to another method or another path never fires.
    void injectedStatus_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QList<int>>("statuses");  // of four GET skills in a row
        QTest::addColumn<QByteArray>("firstBody"); // empty: the error body
        QTest::newRow("two times 502") << QJsonObject{{"path", "skills"}, {"status", 502}, {"count", 2}}
                                       << QList<int>{502, 502, 200, 200} << QByteArray();
        QTest::newRow("full path") << QJsonObject{{"path", "/api/v110/skills"}, {"status", 504}}
                                   << QList<int>{504, 200, 200, 200} << QByteArray();
        QTest::newRow("raw body") << QJsonObject{{"path", "skills"},
                                                 {"status", 500},
                                                 {"body", "<html>oops</html>"}}
                                  << QList<int>{500, 200, 200, 200} << QByteArray("<html>oops</html>");
        QTest::newRow("401 without a body") << QJsonObject{{"path", "skills"}, {"status", 401}, {"body", ""}}
                                            << QList<int>{401, 200, 200, 200} << QByteArray("");
        QTest::newRow("other method only")
            << QJsonObject{{"path", "skills"}, {"method", "POST"}, {"status", 500}}
            << QList<int>{200, 200, 200, 200} << QByteArray();
        QTest::newRow("other path only") << QJsonObject{{"path", "options"}, {"status", 500}}
                                         << QList<int>{200, 200, 200, 200} << QByteArray();
    }

    // Only the first answer's body is checked. It must be the rule's raw body when one is set, and
    // otherwise an error body with a message.
    void injectedStatus()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QList<int>, statuses);
        QFETCH(QByteArray, firstBody);
        QCOMPARE(client()->control("POST", QStringLiteral("faults"), rule).status, 200);
        QList<int> seen;
        for (int i = 0; i < statuses.size(); ++i) {
            const HttpResult result = client()->get(QStringLiteral("skills"));
            seen.append(result.status);
            if (i == 0 && result.status != 200) {
                if (rule.contains(u"body"))
                    QCOMPARE(result.body, firstBody);
                else
                    QVERIFY(!result.errorMessage().isEmpty());
            }
        }
        QCOMPARE(seen, statuses);
    }

    // alsoAccepted lets a row accept a second error when the client may report either one.
    void brokenConnections_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("count");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<QNetworkReply::NetworkError>("alsoAccepted");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("stall") << "stall" << 1 << QNetworkReply::OperationCanceledError
                               << QNetworkReply::OperationCanceledError << "stalled";
        // A connection closed before any answer makes the network stack resend a GET twice on its own.
        QTest::newRow("drop") << "drop" << 3 << QNetworkReply::RemoteHostClosedError
                              << QNetworkReply::RemoteHostClosedError << "dropped";
        // The cut-off answer carries a 500 status line: depending on whether the status or the closed
        // connection is read first, the client names one or the other.
        QTest::newRow("truncate") << "truncate" << 1 << QNetworkReply::RemoteHostClosedError
                                  << QNetworkReply::InternalServerError << "truncated";
    }

    // The fault is set on profiles/map, and the request is started without waiting for it. After
    // the faults are cleared, a normal request must succeed. The log then starts with one to count
    // faulted entries, followed by one or two answered ones with status 200.
    void brokenConnections()
    {
        QFETCH(QString, action);
        QFETCH(int, count);
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(QNetworkReply::NetworkError, alsoAccepted);
        QFETCH(QString, outcome);
        QCOMPARE(client()
                     ->control("POST", QStringLiteral("faults"),
                               {{"path", "profiles/map"}, {"action", action}, {"count", count}})
                     .status,
                 200);
        // The unique_ptr owns the reply, so it is deleted when the test ends, whichever path it
        // takes.
        const std::unique_ptr<QNetworkReply> reply(client()->start("GET", QStringLiteral("profiles/map")));
        if (action == u"stall") {
            // The test's own client gives up on a stalled request once the service holds it.
            QTRY_VERIFY_WITH_TIMEOUT(loggedOutcomes().contains(outcome), testsupport::kEventNetMs);
            // Aborting a stalled reply yields OperationCanceledError, which the stall row expects.
            reply->abort();
        }
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), testsupport::kEventNetMs);
        const HttpResult failed = ServiceTestClient::resultOf(reply.get());
        QVERIFY2(failed.error == error || failed.error == alsoAccepted,
                 qPrintable(QString::number(failed.error)));
        QCOMPARE(client()->control("DELETE", QStringLiteral("faults")).status, 200);
        QCOMPARE(client()->get(QStringLiteral("profiles/map")).status, 200);

        // The network stack sends a GET on a broken connection again on its own: the fault shows once or
        // more (never more often than it was set), and a busy client may even resend once the faults
        // are used up, which the service then answers normally.
        const QJsonArray entries =
            client()->control("GET", QStringLiteral("log")).object().value(u"entries").toArray();
        // Counts the entries at the head of the log that carry the fault's outcome.
        qsizetype faulted = 0;
        while (faulted < entries.size() &&
               entries.at(faulted).toObject().value(u"outcome").toString() == outcome)
            ++faulted;
        QVERIFY2(faulted >= 1 && faulted <= count, qPrintable(QString::number(faulted)));
        // The answered entries include the normal GET above and at most one resend.
        const qsizetype answered = entries.size() - faulted;
        QVERIFY2(answered == 1 || answered == 2, qPrintable(QString::number(answered)));
        for (qsizetype i = faulted; i < entries.size(); ++i) {
            QCOMPARE(entries.at(i).toObject().value(u"outcome").toString(), QStringLiteral("answered"));
            QCOMPARE(entries.at(i).toObject().value(u"status").toInt(), 200);
        }
    }

    // Signs in and searches once, so the log holds exactly two entries. It keeps only body key
    // names, the query string and the headers, with the bearer token redacted. The raw log body
    // must contain neither the password nor the token, and DELETE empties the log.
    void requestLogKeepsNoSecrets()
    {
        const QString token = client()->signIn(kMember);
        QCOMPARE(client()
                     ->get(QStringLiteral("profiles/search"), token,
                           QUrlQuery{{QStringLiteral("q"), QStringLiteral("swift dev")},
                                     {QStringLiteral("city"), QStringLiteral("Berlin")}})
                     .status,
                 200);
        const HttpResult log = client()->control("GET", QStringLiteral("log"));
        const QJsonArray entries = log.object().value(u"entries").toArray();
        QCOMPARE(entries.size(), 2);

        const QJsonObject signIn = entries.at(0).toObject();
        QCOMPARE(signIn.value(u"method").toString(), QStringLiteral("POST"));
        QCOMPARE(signIn.value(u"path").toString(), QStringLiteral("/api/v110/auth/login"));
        QCOMPARE(signIn.value(u"body_keys").toArray(),
                 (QJsonArray{"email", "password", "terms_accepted", "terms_version"}));
        QCOMPARE(signIn.value(u"headers").toObject().value(u"x-tradeloom-app").toString(),
                 QStringLiteral("unwua-akykgakxe-3"));
        QCOMPARE(signIn.value(u"status").toInt(), 200);

        const QJsonObject search = entries.at(1).toObject();
        QCOMPARE(search.value(u"path").toString(), QStringLiteral("/api/v110/profiles/search"));
        QCOMPARE(search.value(u"query").toString(), QStringLiteral("q=swift%20dev&city=Berlin"));
        QCOMPARE(search.value(u"headers").toObject().value(u"authorization").toString(),
                 QStringLiteral("Bearer [redacted]"));
        QVERIFY(!search.contains(u"body_keys"));

        QVERIFY(!log.body.contains(kMember.password));
        QVERIFY(!log.body.contains(token.toLatin1()));

        QCOMPARE(client()->control("DELETE", QStringLiteral("log")).status, 200);
        QVERIFY(
            client()->control("GET", QStringLiteral("log")).object().value(u"entries").toArray().isEmpty());
    }

    // An unknown command gives 404. A body that is not an object, an unknown action, a status such
    // as 42 and a count of zero are all refused with 400.
    void controlPathRefusesNonsense_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown") << QByteArray("GET") << "teleport" << QByteArray() << 404;
        QTest::newRow("body not an object") << QByteArray("POST") << "faults" << QByteArray("[1]") << 400;
        QTest::newRow("unknown action") << QByteArray("POST") << "faults"
                                        << QByteArray(R"({"path": "skills", "action": "explode"})") << 400;
        QTest::newRow("status out of range")
            << QByteArray("POST") << "faults" << QByteArray(R"({"path": "skills", "status": 42})") << 400;
        QTest::newRow("count of zero")
            << QByteArray("POST") << "faults" << QByteArray(R"({"path": "skills", "count": 0})") << 400;
    }

    // The request goes straight to /_control/ plus the command. Afterwards skills still answers
    // 200, so a refused rule installed no fault.
    void controlPathRefusesNonsense()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, what);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const HttpResult result =
            client()->send(method, QStringLiteral("/_control/") + what, body, {}, {}, false);
        QCOMPARE(result.status, status);
        QVERIFY(!result.errorMessage().isEmpty());
        QCOMPARE(client()->get(QStringLiteral("skills")).status, 200);
    }
};

QTEST_GUILESS_MAIN(TestSampleServiceFaults)
#include "tst_sampleservice_faults.moc"
