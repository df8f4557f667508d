/*
 * Checks that the main window and About open inside the screen's available area, whether the app
 * starts fresh or after a session that saved a frame on a screen of another size or scale. main
 * decides between two modes. Without the role variable it runs the QTest cases. With it, it runs
 * one session and exits. Each test row may first run a "save" child, then always runs an "open"
 * child. Both children share one settings directory. The open child prints a JSON report, and the
 * parent checks that report's rectangles.
 */
#include <optional>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "AppFixture.h"
#include "app/ContentView.h"
#include "support/EventNet.h"

// The main window (and About) as they open on a screen of a given size and scale, after a session on
// another. Screens and scale factors are fixed for a process, so each session runs in a child process of
// this program: the same executable, told by the environment to run one session and report.
namespace {

// Setting this variable switches main into child mode. Its value, "save" or "open", picks the
// branch runSession takes.
const char *const kRoleVariable = "KNACKMAP_WINDOW_SESSION";

// Writes the rectangle as [x, y, width, height], the order rectFrom reads back.
QJsonArray toJson(const QRect &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// A missing key or a short array reads as zeros here, giving QRect(0,0,0,0). That rectangle is
// invalid, so the parent's available.isValid() check catches a bad report.
QRect rectFrom(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    return QRect(array.at(0).toInt(), array.at(1).toInt(), array.at(2).toInt(), array.at(3).toInt());
}

// For example, QRect(50, 30, 1300, 940) gives "50,30 1300x940".
QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// One session of the application. "save": the window is given the frame in KNACKMAP_WINDOW_FRAME and
// closed, which saves it. "open": the window opens as it would, and About with it; what they look like
// is written to standard output.
int runSession(int argc, char **argv)
{
    // Each early return uses its own exit code, 2 to 6. runChild logs the code with the child's
    // stderr, which shows where the session stopped.
    QApplication application(argc, argv);
    const QByteArray role = qgetenv(kRoleVariable);
    AppFixture fixture;
    if (!fixture.isReady())
        return 2;
    auto state = fixture.makeState();
    auto app = fixture.launch(state.get());
    QMainWindow *window = app->mainWindow();
    if (!QTest::qWaitForWindowExposed(window, testsupport::kEventNetMs))
        return 3;
    if (role == "save") {
        // Reads the "x,y,w,h" string built by runChild. A missing field becomes 0 through value()
        // and toInt().
        const QStringList numbers = qEnvironmentVariable("KNACKMAP_WINDOW_FRAME").split(u',');
        window->setGeometry(numbers.value(0).toInt(), numbers.value(1).toInt(), numbers.value(2).toInt(),
                            numbers.value(3).toInt());
        // A refused close gives exit code 4, so the parent's QVERIFY on the save fails.
        return window->close() ? 0 : 4;
    }
    // Whatever the window queued on being shown has run before the report.
    QCoreApplication::sendPostedEvents();
    // Posted events are flushed first, and then the event loop is run once. Work queued while
    // showing the window therefore applies before About opens.
    QCoreApplication::processEvents();
    app->showAbout();
    QWidget *about = app->aboutWindow();
    if (!about || !QTest::qWaitForWindowExposed(about, testsupport::kEventNetMs))
        return 5;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // A null screen reports an empty rectangle, which fails the parent's validity check.
    const QScreen *screen = window->screen();
    const QJsonObject report{
        {QStringLiteral("available"), toJson(screen ? screen->availableGeometry() : QRect())},
        {QStringLiteral("frame"), toJson(window->frameGeometry())},
        {QStringLiteral("geometry"), toJson(window->geometry())},
        {QStringLiteral("aboutFrame"), toJson(about->frameGeometry())},
    };
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 6;
    // Writes the report as one compact line. The parent parses the child's whole stdout as a
    // single document, so nothing else may be written there.
    out.write(QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n');
    return 0;
}

} // namespace

class TestWindowOpening : public QObject
{
    Q_OBJECT

private:
    // One offscreen screen. Its size is in device pixels, and its scale goes into QT_SCALE_FACTOR.
    struct Session
    {
        QSize screen;
        double scale = 1;
    };

    // Runs one session on a single offscreen screen of `session.screen` device pixels at its scale, with
    // the settings in `config`; returns what it wrote, nothing when it failed.
    static std::optional<QByteArray> runChild(const QByteArray &role, const Session &session,
                                              const QString &config, const QRect &frame = {})
    {
        // The directory and the screens file are removed when runChild returns. By then the child
        // has finished with them.
        QTemporaryDir screens;
        const QString screensFile = screens.filePath(QStringLiteral("screens.json"));
        QFile file(screensFile);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        // The dpr and DPI are fixed, so QT_SCALE_FACTOR is the only source of scaling.
        const QJsonObject screen{{QStringLiteral("name"), QStringLiteral("only")},
                                 {QStringLiteral("x"), 0},
                                 {QStringLiteral("y"), 0},
                                 {QStringLiteral("width"), session.screen.width()},
                                 {QStringLiteral("height"), session.screen.height()},
                                 {QStringLiteral("logicalDpi"), 96},
                                 {QStringLiteral("dpr"), 1}};
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), QJsonArray{screen}}}).toJson());
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRoleVariable), QString::fromLatin1(role));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           QStringLiteral("offscreen:configfile=") + screensFile);
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(session.scale));
        // Both children of one row get the same directory, so "open" starts from what "save" left.
        // Each row makes a fresh directory, which keeps rows apart.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        // For "open" the frame is the default QRect, giving "0,0,0,0". The open branch never reads
        // it.
        environment.insert(QStringLiteral("KNACKMAP_WINDOW_FRAME"), QStringLiteral("%1,%2,%3,%4")
                                                                        .arg(frame.x())
                                                                        .arg(frame.y())
                                                                        .arg(frame.width())
                                                                        .arg(frame.height()));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setReadChannel(QProcess::StandardOutput);
        // The child gets no arguments. It learns its role only from the environment, so it never
        // runs the test cases itself.
        child.start(QCoreApplication::applicationFilePath(), {});
        // A timeout, a crash or a nonzero exit code each count as failure.
        if (!child.waitForFinished(testsupport::kEventNetMs) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            qWarning().noquote() << role << "session ended with" << child.exitCode()
                                 << child.readAllStandardError();
            return std::nullopt;
        }
        return child.readAllStandardOutput();
    }

private Q_SLOTS:
    void opensInsideItsScreen_data()
    {
        QTest::addColumn<QSize>("savedOn");
        QTest::addColumn<double>("savedScale");
        QTest::addColumn<QRect>("savedFrame"); // none: a first start
        QTest::addColumn<QSize>("openedOn");
        QTest::addColumn<double>("openedScale");
        QTest::addColumn<QSize>("keptSize"); // where the window fits, the size it keeps; none: any
        const QRect none;
        const QSize any;

        // The 1300x940 frame is larger than the 1024x700 screen, so only containment is checked,
        // not size.
        QTest::newRow("1300x940 left on 1400x1000, opened on 1024x700")
            << QSize(1400, 1000) << 1.0 << QRect(50, 30, 1300, 940) << QSize(1024, 700) << 1.0 << any;
        QTest::newRow("900x700 at scale 1, opened at scale 2")
            << QSize(1600, 1000) << 1.0 << QRect(300, 100, 900, 700) << QSize(1600, 1000) << 2.0 << any;
        QTest::newRow("1300x940 left on 1400x1000, opened on 1366x768")
            << QSize(1400, 1000) << 1.0 << QRect(50, 30, 1300, 940) << QSize(1366, 768) << 1.0 << any;
        // The frame's bottom is at 600 + 700 = 1300, below the 1000-pixel screen. A 1000x700
        // window fits once moved, so its size must be kept.
        QTest::newRow("left half off the bottom edge")
            << QSize(1400, 1000) << 1.0 << QRect(100, 600, 1000, 700) << QSize(1400, 1000) << 1.0
            << QSize(1000, 700);
        // At scale 2 the 1024x600 screen is 512x300 logical pixels.
        QTest::newRow("screen below the minimum size, scale 2")
            << QSize(1400, 1000) << 1.0 << QRect(50, 30, 1300, 940) << QSize(1024, 600) << 2.0 << any;
        QTest::newRow("first start at scale 2") << QSize() << 1.0 << none << QSize(1600, 1000) << 2.0 << any;
        QTest::newRow("first start at scale 1.5") << QSize() << 1.0 << none << QSize(1366, 768) << 1.5 << any;
        QTest::newRow("first start where 900x800 fits")
            << QSize() << 1.0 << none << QSize(1920, 1200) << 1.0 << QSize(900, 800);
        QTest::newRow("saved frame where it fits") << QSize(1920, 1200) << 1.0 << QRect(100, 80, 1000, 700)
                                                   << QSize(1920, 1200) << 1.0 << QSize(1000, 700);
        // At scale 2 the 1600x1000 screen is 800x500 logical, which holds the saved 700x440 frame.
        // At scale 1 the same frame is far from filling the screen.
        QTest::newRow("saved at scale 2, opened at scale 1")
            << QSize(1600, 1000) << 2.0 << QRect(20, 20, 700, 440) << QSize(1600, 1000) << 1.0 << any;
    }

    void opensInsideItsScreen()
    {
        QFETCH(QSize, savedOn);
        QFETCH(double, savedScale);
        QFETCH(QRect, savedFrame);
        QFETCH(QSize, openedOn);
        QFETCH(double, openedScale);
        QFETCH(QSize, keptSize);

        QTemporaryDir config;
        QVERIFY(config.isValid());
        // First-start rows carry an invalid frame, so no save runs and "open" sees an empty
        // settings directory.
        if (savedFrame.isValid())
            QVERIFY(runChild("save", {savedOn, savedScale}, config.path(), savedFrame));
        const QByteArray output =
            runChild("open", {openedOn, openedScale}, config.path()).value_or(QByteArray());
        QVERIFY(!output.isEmpty());
        const QJsonObject report = QJsonDocument::fromJson(output).object();
        const QRect available = rectFrom(report.value(u"available"));
        const QRect frame = rectFrom(report.value(u"frame"));
        const QRect geometry = rectFrom(report.value(u"geometry"));
        const QRect about = rectFrom(report.value(u"aboutFrame"));
        // The raw output is the failure message, so a malformed report is visible.
        QVERIFY2(available.isValid(), output.constData());

        const QString seen =
            QStringLiteral("window %1 (content %2), About %3 on %4")
                .arg(describe(frame), describe(geometry), describe(about), describe(available));
        // The frame, which includes the decorations, must lie inside the available area, not only
        // the content geometry.
        QVERIFY2(available.contains(frame), qPrintable(seen));
        QVERIFY2(available.contains(about), qPrintable(seen));
        // Kept size is compared on the content geometry, not on the frame.
        if (keptSize.isValid())
            QVERIFY2(geometry.size() == keptSize, qPrintable(seen));
    }
};

int main(int argc, char **argv)
{
    // Checked before any QApplication exists, because runSession creates its own under the child's
    // environment.
    if (qEnvironmentVariableIsSet(kRoleVariable))
        return runSession(argc, argv);
    QApplication application(argc, argv);
    TestWindowOpening test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowopening.moc"
