#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "PrivateNetwork.h"
#include "SampleService.h"
#include "ServiceTestClient.h"
#include "support/EventNet.h"

using knackmap::sample::SampleService;
using knackmap::sample::SampleServiceOptions;
using knackmap::sample::testing::ServiceTestClient;

namespace {

// What the screen shows of the application, read from its pixels. The virtual display is black where no
// window is, so the application's window is the box of everything else; its sidebar takes the left third
// and the map the right half.
struct ScreenFacts
{
    QRect window;
    int listColourPixels = 0; // strongly coloured pixels in the sidebar: the members' avatar circles
    int pinPixels = 0;        // pixels of the pins' and clusters' own blue on the map

    // The pin blue fills about 400 pixels of one cluster marker; an avatar circle has about 1,000 coloured
    // pixels. The thresholds ask for a few of each, well above what the chrome alone draws in that colour.
    bool showsListedMembers() const { return listColourPixels >= 3000; }
    bool showsPins() const { return pinPixels >= 1200; }

    QString describe() const
    {
        return QStringLiteral("window %1,%2 %3x%4; coloured sidebar pixels %5; pin-blue map pixels %6")
            .arg(window.x())
            .arg(window.y())
            .arg(window.width())
            .arg(window.height())
            .arg(listColourPixels)
            .arg(pinPixels);
    }

    static ScreenFacts of(const QImage &shot)
    {
        ScreenFacts facts;
        const QImage image = shot.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if ((line[x] & 0xffffff) != 0)
                    facts.window |= QRect(x, y, 1, 1);
            }
        }
        const QRect sidebar(facts.window.topLeft(), QSize(facts.window.width() / 3, facts.window.height()));
        const QRect map(facts.window.center().x(), facts.window.top(), facts.window.width() / 2,
                        facts.window.height());
        const QRgb pinBlue = qRgb(0, 122, 255); // the map's default pin tint
        for (int y = facts.window.top(); y <= facts.window.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = facts.window.left(); x <= facts.window.right(); ++x) {
                const QColor colour = QColor::fromRgb(line[x]);
                if (sidebar.contains(x, y) && colour.hsvSaturation() > 128 && colour.value() > 76)
                    ++facts.listColourPixels;
                if (map.contains(x, y) && (line[x] & 0xffffff) == (pinBlue & 0xffffff))
                    ++facts.pinPixels;
            }
        }
        return facts;
    }
};

} // namespace

// The real application on the virtual display: it starts, loads the community map from the sample
// service, shows the members in its list and their pins on the map, and keeps running.
class TestEndToEndLaunch : public QObject
{
    Q_OBJECT

public:
    // Runs before the application object and its threads exist.
    static void initMain() { s_privateNetwork = e2e::enterPrivateNetwork(&s_sharedNetworkReason); }

private:
    static inline bool s_privateNetwork = false;
    static inline QString s_sharedNetworkReason;

    static bool profilesLoaded(ServiceTestClient &client)
    {
        const QJsonArray entries =
            client.control("GET", QStringLiteral("log")).object().value(u"entries").toArray();
        for (const QJsonValue &entry : entries) {
            if (entry[u"path"].toString() == QLatin1String("/api/v110/profiles/map") &&
                entry[u"status"].toInt() == 200)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void startsAndShowsTheCommunity()
    {
        SampleServiceOptions options;
        options.port = E2E_SERVICE_PORT;
        SampleService service(options);
        QString error;
        if (!service.start(&error) && !s_privateNetwork)
            QSKIP(qPrintable(error + u" (taken by another process) and " + s_sharedNetworkReason));
        QVERIFY2(service.port() != 0, qPrintable(error));
        ServiceTestClient client(service.rootUrl());

        // A fresh home for the application's settings, so it starts as on a new installation.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // Nothing may leave this computer: map tiles and other outside addresses go to a closed local
        // port (the map then draws its land outline), the service on loopback is reached directly.
        for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            environment.insert(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(KNACKMAP_EXECUTABLE), {});
        QVERIFY2(app.waitForStarted(testsupport::kEventNetMs), qPrintable(app.errorString()));

        QTRY_VERIFY_WITH_TIMEOUT(profilesLoaded(client) || app.state() != QProcess::Running,
                                 testsupport::kEventNetMs);
        QCOMPARE(app.state(), QProcess::Running);
        // What a member sees once the list has arrived: the sidebar lists members and the map shows pins.
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QImage shot;
        ScreenFacts facts;
        // Polled without QTRY, whose report on failure would wait twice as long again.
        (void)QTest::qWaitFor(
            [&] {
                shot = screen->grabWindow(0).toImage();
                facts = ScreenFacts::of(shot);
                return (facts.showsListedMembers() && facts.showsPins()) || app.state() != QProcess::Running;
            },
            testsupport::kEventNetMs);
        QVERIFY(shot.save(QStringLiteral(E2E_SCREENSHOT)));
        qInfo("screenshot: %s (%s)", E2E_SCREENSHOT, qPrintable(facts.describe()));
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY2(facts.showsListedMembers(), qPrintable(facts.describe()));
        QVERIFY2(facts.showsPins(), qPrintable(facts.describe()));

        endsByACrashThatLeavesOneReport(
            app, home.filePath(QStringLiteral("data/Harnwick/Knackmap/PendingCrashes")));
    }

private:
    // The shipped binary's crash reporter is wired in: a fatal signal ends the application by that same
    // signal and leaves exactly one owner-only report in its reports folder.
    static void endsByACrashThatLeavesOneReport(QProcess &app, const QString &reportsFolder)
    {
        // No core file from this crash.
        const rlimit noCore{0, 0};
        QCOMPARE(::prlimit(pid_t(app.processId()), RLIMIT_CORE, &noCore, nullptr), 0);
        QCOMPARE(::kill(pid_t(app.processId()), SIGSEGV), 0);
        QVERIFY(app.waitForFinished(testsupport::kEventNetMs));
        QCOMPARE(app.exitStatus(), QProcess::CrashExit);
        QCOMPARE(app.exitCode(), SIGSEGV);

        const QFileInfoList reports =
            QDir(reportsFolder).entryInfoList({QStringLiteral("crash-*.crash")}, QDir::Files | QDir::Hidden);
        QCOMPARE(reports.size(), 1);
        struct stat status
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(reports.first().filePath()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QFile report(reports.first().filePath());
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll().contains("\nSignal: SIGSEGV (Segmentation Violation) (11)\n"));
    }
};

QTEST_MAIN(TestEndToEndLaunch)
#include "tst_e2e_launch.moc"
