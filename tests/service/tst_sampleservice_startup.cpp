#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "ServiceTestClient.h"
#include "support/EventNet.h"

using namespace knackmap::sample;
using namespace knackmap::sample::testing;

// Start-up with the seed and at scale. The times are printed for the record, not asserted.
class TestSampleServiceStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithDirectorySize_data()
    {
        QTest::addColumn<int>("generated");
        QTest::addColumn<int>("expectedMembers");
        QTest::newRow("seed") << -1 << 320;
        QTest::newRow("1,000 generated") << 1000 << 1000;
        QTest::newRow("100,000 generated") << 100000 << 100000;
    }

    void startsWithDirectorySize()
    {
        QFETCH(int, generated);
        QFETCH(int, expectedMembers);
        SampleServiceOptions options;
        options.generatedProfiles = generated;

        QElapsedTimer timer;
        timer.start();
        RunningService running = RunningService::start(options);
        const qint64 startMs = timer.elapsed();
        QVERIFY(running);
        qInfo("start-up with %d members: %lld ms", expectedMembers, startMs);
        QCOMPARE(running.client->control("GET", QStringLiteral("state")).object().value(u"members").toInt(),
                 expectedMembers);

        // The demo accounts survive generation, so the documented credentials always work.
        const QString token = running.client->signIn(kMember);
        QVERIFY(!token.isEmpty());

        // The whole list for the smaller directories; at scale a map area over Europe, which still weighs
        // every member but sends fewer.
        const bool wholeList = expectedMembers <= 1000;
        QUrlQuery area;
        if (!wholeList) {
            area = QUrlQuery{{QStringLiteral("min_lat"), QStringLiteral("35")},
                             {QStringLiteral("max_lat"), QStringLiteral("60")},
                             {QStringLiteral("min_lon"), QStringLiteral("-10")},
                             {QStringLiteral("max_lon"), QStringLiteral("30")}};
        }
        timer.restart();
        const QString path = wholeList ? QStringLiteral("profiles/map") : QStringLiteral("profiles/search");
        const HttpResult map = running.client->send("GET", path, {}, token, area);
        QCOMPARE(map.status, 200);
        const QJsonArray profiles = map.array();
        qInfo("%s for a member: %lld profiles, %lld bytes, %lld ms", qPrintable(path),
              qlonglong(profiles.size()), qlonglong(map.body.size()), timer.elapsed());
        QVERIFY(profiles.size() > expectedMembers / 10);
        QVERIFY(profiles.size() < expectedMembers);

        const HttpResult search =
            running.client->get(QStringLiteral("profiles/search"), token,
                                QUrlQuery{{QStringLiteral("city"), QStringLiteral("berlin")}});
        QCOMPARE(search.status, 200);
        QVERIFY(!search.array().isEmpty());
        for (const QJsonValue &profile : search.array())
            QCOMPARE(profile.toObject().value(u"city").toString(), QStringLiteral("Berlin"));
    }

    // The heaviest directory of a size: every generated member listed to a visitor, each with a name,
    // headline and bio of its own.
    void distinctTextsListEveryMember()
    {
        SampleServiceOptions options;
        options.generatedProfiles = 3000;
        options.distinctTexts = true;
        RunningService running = RunningService::start(options);
        QVERIFY(running);
        const HttpResult map = running.client->get(QStringLiteral("profiles/map"));
        QCOMPARE(map.status, 200);
        const QJsonArray profiles = map.array();
        QSet<QString> names, headlines, bios;
        for (const QJsonValue &value : profiles) {
            const QJsonObject profile = value.toObject();
            names.insert(profile.value(u"display_name").toString());
            headlines.insert(profile.value(u"headline").toString());
            bios.insert(profile.value(u"bio").toString());
        }
        // Only a demo account that is not public may be missing.
        QVERIFY2(profiles.size() >= 3000 - 6, qPrintable(QString::number(profiles.size())));
        QCOMPARE(names.size(), profiles.size());
        QCOMPARE(headlines.size(), profiles.size());
        QCOMPARE(bios.size(), profiles.size());
    }

    // Every generated member listed to a visitor, with the texts members share as without the option.
    void allListedListsEveryMemberWithSharedTexts()
    {
        SampleServiceOptions options;
        options.generatedProfiles = 3000;
        options.allListed = true;
        RunningService running = RunningService::start(options);
        QVERIFY(running);
        const HttpResult map = running.client->get(QStringLiteral("profiles/map"));
        QCOMPARE(map.status, 200);
        const QJsonArray profiles = map.array();
        QSet<QString> headlines, bios;
        for (const QJsonValue &value : profiles) {
            const QJsonObject profile = value.toObject();
            headlines.insert(profile.value(u"headline").toString());
            bios.insert(profile.value(u"bio").toString());
        }
        QVERIFY2(profiles.size() >= 3000 - 6, qPrintable(QString::number(profiles.size())));
        // The seed's few hundred texts, each shared by many members.
        QVERIFY2(headlines.size() <= 400, qPrintable(QString::number(headlines.size())));
        QVERIFY2(bios.size() <= 400, qPrintable(QString::number(bios.size())));
    }

    // A long list goes out a slice at a time; it must arrive whole, with the length it announced, and the
    // same every time.
    void longListArrivesWhole()
    {
        SampleServiceOptions options;
        options.generatedProfiles = 20000;
        RunningService running = RunningService::start(options);
        QVERIFY(running);
        const HttpResult first = running.client->get(QStringLiteral("profiles/map"));
        QCOMPARE(first.status, 200);
        QVERIFY(first.body.size() > 8 * (1 << 20));
        QCOMPARE(first.header("Content-Length").toLongLong(), first.body.size());
        const QJsonArray profiles = first.array();
        QVERIFY(profiles.size() > 10000);
        qint64 previous = 0;
        for (const QJsonValue &profile : profiles) {
            const qint64 id = profile.toObject().value(u"id").toInteger();
            QVERIFY(id > previous);
            QCOMPARE(profile.toObject().value(u"friendship_status").toString(), QStringLiteral("none"));
            previous = id;
        }
        QCOMPARE(running.client->get(QStringLiteral("profiles/map")).body, first.body);
    }

    void generationIsDeterministic()
    {
        SampleServiceOptions options;
        options.generatedProfiles = 2000;
        RunningService first = RunningService::start(options);
        RunningService second = RunningService::start(options);
        QVERIFY(first && second);
        const QByteArray a = first.client->get(QStringLiteral("profiles/map")).body;
        const QByteArray b = second.client->get(QStringLiteral("profiles/map")).body;
        QVERIFY(a.size() > 100000);
        QCOMPARE(a, b);
        // Generated members can sign in with the shared sample password.
        QVERIFY(!first.client
                     ->signIn(QStringLiteral("member1000@generated.knackmap.test"),
                              QStringLiteral("knackmap-sample-password"))
                     .isEmpty());
    }

    void executablePrintsItsPortAndServes()
    {
        QProcess process;
        process.setProgram(QStringLiteral(SAMPLE_SERVICE_EXECUTABLE));
        process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--min-version"),
                              QStringLiteral("3.1")});
        process.start();
        QVERIFY(process.waitForStarted(testsupport::kEventNetMs));
        QByteArray firstLine;
        while (!firstLine.contains('\n') && process.waitForReadyRead(testsupport::kEventNetMs))
            firstLine += process.readAllStandardOutput();
        const auto match = QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\\n"))
                               .match(QString::fromUtf8(firstLine));
        QVERIFY2(match.hasMatch(), firstLine.constData());

        QUrl root(QStringLiteral("http://127.0.0.1"));
        root.setPort(match.captured(1).toInt());
        ServiceTestClient client(root);
        const HttpResult options = client.get(QStringLiteral("options"));
        QCOMPARE(options.status, 200);
        QCOMPARE(options.object().value(u"app_version").toObject().value(u"minimum_supported").toString(),
                 QStringLiteral("3.1"));

        process.terminate();
        QVERIFY(process.waitForFinished(testsupport::kEventNetMs));
    }
};

QTEST_GUILESS_MAIN(TestSampleServiceStartup)
#include "tst_sampleservice_startup.moc"
