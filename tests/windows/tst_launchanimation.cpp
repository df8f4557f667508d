#include <QtTest>

#include <QScreen>

#include "support/EventNet.h"
#include "windows/HarnwickLaunchAnimationOverlay.h"
#include "windows/HarnwickLaunchAnimationPresenter.h"
#include "windows/HarnwickLaunchAnimationWindowController.h"

using namespace knackmap::windows;
using namespace std::chrono_literals;

namespace {

// The real sequence scaled down about twentyfold, in the same order.
LaunchAnimationTimings shortTimings()
{
    LaunchAnimationTimings timings;
    timings.logoAppear = 30ms;
    timings.ringBurst = 60ms;
    timings.logoFadeStart = 25ms;
    timings.logoFade = 30ms;
    timings.completeAfterFade = 40ms;
    return timings;
}

} // namespace

class LaunchAnimationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void playsOnceForItsContent_data();
    void playsOnceForItsContent();
    void eachPresenterPlaysOnce();
    void panelPlaysOnceAndReleasesItself();
    void panelDoesNotTakeFocus();
    void overlayRunsItsSequence();
    void panelFrameWithoutScreen();
    void panelFitsWhatTheDesktopShows_data();
    void panelFitsWhatTheDesktopShows();
};

void LaunchAnimationTest::initTestCase()
{
    HarnwickLaunchAnimationWindowController::shared().setTimings(shortTimings());
}

void LaunchAnimationTest::cleanup()
{
    // Let every panel of the test finish and go.
    QTRY_VERIFY_WITH_TIMEOUT(!HarnwickLaunchAnimationWindowController::shared().panel(),
                             testsupport::kEventNetMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void LaunchAnimationTest::playsOnceForItsContent_data()
{
    QTest::addColumn<bool>("readyBeforeAppearing");
    QTest::newRow("ready before the content appears") << true;
    QTest::newRow("ready after the content appeared") << false;
}

void LaunchAnimationTest::playsOnceForItsContent()
{
    QFETCH(bool, readyBeforeAppearing);

    QWidget content;
    auto *presenter = new HarnwickLaunchAnimationPresenter(&content, readyBeforeAppearing);
    QSignalSpy presented(&HarnwickLaunchAnimationWindowController::shared(),
                         &HarnwickLaunchAnimationWindowController::presented);
    QVERIFY(!presenter->hasPlayed());
    QCOMPARE(presented.size(), 0); // nothing before the content appears, ready or not

    content.show();
    QCOMPARE(presented.size(), readyBeforeAppearing ? 1 : 0);
    presenter->markAppReady();
    QCOMPARE(presented.size(), 1);
    QVERIFY(presenter->hasPlayed());

    // Neither the flag going round again nor a new appearance replays it.
    presenter->setAppReady(false);
    presenter->setAppReady(true);
    content.hide();
    content.show();
    presenter->presentIfNeeded();
    QCOMPARE(presented.size(), 1);
}

void LaunchAnimationTest::eachPresenterPlaysOnce()
{
    QWidget first;
    QWidget second;
    new HarnwickLaunchAnimationPresenter(&first, true);
    new HarnwickLaunchAnimationPresenter(&second, true);
    QSignalSpy presented(&HarnwickLaunchAnimationWindowController::shared(),
                         &HarnwickLaunchAnimationWindowController::presented);
    first.show();
    second.show();
    first.hide();
    first.show();
    QCOMPARE(presented.size(), 2);
}

void LaunchAnimationTest::panelPlaysOnceAndReleasesItself()
{
    auto &controller = HarnwickLaunchAnimationWindowController::shared();
    QSignalSpy finished(&controller, &HarnwickLaunchAnimationWindowController::finished);
    controller.present();

    QPointer<QWidget> panel = controller.panel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->geometry(), HarnwickLaunchAnimationWindowController::panelFrame(
                                    HarnwickLaunchAnimationWindowController::targetScreen()));
    const Qt::WindowFlags flags = panel->windowFlags();
    QVERIFY(flags & Qt::FramelessWindowHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowTransparentForInput);
    QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));

    auto *overlay = panel->findChild<HarnwickLaunchAnimationOverlay *>();
    QVERIFY(overlay);
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(overlay->logoVisible());
    QVERIFY(overlay->ringAnimating());
    QVERIFY(!overlay->logoFaded());

    QVERIFY(finished.wait(testsupport::kEventNetMs));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!controller.panel());
    QTRY_VERIFY_WITH_TIMEOUT(!panel, testsupport::kEventNetMs); // released, not just hidden
    // The panel's overlay was the only source of the signal, and it has gone with the panel.
    QCOMPARE(finished.size(), 1);
}

void LaunchAnimationTest::panelDoesNotTakeFocus()
{
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    mainWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow, testsupport::kEventNetMs));

    auto &controller = HarnwickLaunchAnimationWindowController::shared();
    // The panel stays well past its showing, so that it is still there however late it is exposed.
    LaunchAnimationTimings timings = shortTimings();
    timings.completeAfterFade = 1000ms;
    controller.setTimings(timings);
    const auto reset = qScopeGuard([&] { controller.setTimings(shortTimings()); });
    controller.present();
    QVERIFY(controller.panel());
    QCOMPARE(controller.panel()->screen(), mainWindow.screen());
    // A window that takes focus does so when it shows; by the time it is exposed, that has happened.
    QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), testsupport::kEventNetMs));
    QCOMPARE(QApplication::activeWindow(), &mainWindow);
}

void LaunchAnimationTest::overlayRunsItsSequence()
{
    HarnwickLaunchAnimationOverlay overlay(shortTimings());
    overlay.resize(300, 300);
    // Before it appears: a tiny, faint ring and an invisible logo.
    QCOMPARE(overlay.ringScale(), 0.1);
    QCOMPARE(overlay.ringOpacity(), 0.85);
    QCOMPARE(overlay.logoScale(), 0.001);
    QCOMPARE(overlay.logoOpacity(), 0.0);
    QVERIFY(!overlay.ringAnimating() && !overlay.logoVisible() && !overlay.logoFaded());

    QSignalSpy completed(&overlay, &HarnwickLaunchAnimationOverlay::completed);
    overlay.show();
    QVERIFY(overlay.ringAnimating() && overlay.logoVisible());
    QTRY_VERIFY_WITH_TIMEOUT(overlay.logoFaded(), testsupport::kEventNetMs);
    // Completion may already have come while the fade was awaited; the long wait only guards a hang.
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, testsupport::kEventNetMs);

    // At the end the ring has burst to 4.2 times its size and both layers are gone.
    QTRY_COMPARE_WITH_TIMEOUT(overlay.ringScale(), 4.2, testsupport::kEventNetMs);
    QTRY_COMPARE_WITH_TIMEOUT(overlay.ringOpacity(), 0.0, testsupport::kEventNetMs);
    QTRY_COMPARE_WITH_TIMEOUT(overlay.logoScale(), 1.0, testsupport::kEventNetMs);
    QTRY_COMPARE_WITH_TIMEOUT(overlay.logoOpacity(), 0.0, testsupport::kEventNetMs);

    // Showing it again does not restart it: a restart would set the layers back as the overlay shows.
    overlay.hide();
    overlay.show();
    QCOMPARE(overlay.ringScale(), 4.2);
    QCOMPARE(overlay.ringOpacity(), 0.0);
    QCOMPARE(overlay.logoScale(), 1.0);
    QCOMPARE(completed.size(), 1);
}

void LaunchAnimationTest::panelFrameWithoutScreen()
{
    QCOMPARE(HarnwickLaunchAnimationWindowController::panelFrame(nullptr), QRect(0, 0, 1280, 800));
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(HarnwickLaunchAnimationWindowController::panelFrame(screen), screen->availableGeometry());
}

void LaunchAnimationTest::panelFitsWhatTheDesktopShows_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::newRow("compositing desktop") << true;
    QTest::newRow("no compositor") << false;
}

void LaunchAnimationTest::panelFitsWhatTheDesktopShows()
{
    QFETCH(bool, translucent);
    auto &controller = HarnwickLaunchAnimationWindowController::shared();
    controller.setTranslucencyCheck([translucent] { return translucent; });
    // The end comes well after the fade, so a loaded machine cannot finish the panel before the logo goes.
    LaunchAnimationTimings timings = shortTimings();
    timings.completeAfterFade = 1000ms;
    controller.setTimings(timings);
    const auto reset = qScopeGuard([&] {
        controller.setTranslucencyCheck({});
        controller.setTimings(shortTimings());
    });
    controller.present();
    QWidget *panel = controller.panel();
    QVERIFY(panel);

    // Translucent, the panel covers the visible area; opaque, only the logo in its middle.
    const QRect area = HarnwickLaunchAnimationWindowController::targetScreen()->availableGeometry();
    QCOMPARE(panel->geometry().center(), area.center());
    QCOMPARE(panel->geometry().size(), translucent ? area.size() : QSize(200, 200));
    QCOMPARE(panel->testAttribute(Qt::WA_TranslucentBackground), translucent);
    if (!translucent) {
        // Around the logo the window colour shows, not black.
        const QImage corner = panel->grab(QRect(0, 0, 2, 2)).toImage();
        QCOMPARE(corner.pixelColor(0, 0), panel->palette().color(QPalette::Window));
    }
    // Opaque, the panel goes as the logo does, not later as an empty square.
    auto *overlay = panel->findChild<HarnwickLaunchAnimationOverlay *>();
    QVERIFY(overlay);
    std::optional<bool> shownAfterLogo;
    connect(overlay, &HarnwickLaunchAnimationOverlay::logoGone, this,
            [&] { shownAfterLogo = panel->isVisible(); });
    QTRY_VERIFY_WITH_TIMEOUT(shownAfterLogo.has_value(), testsupport::kEventNetMs);
    QCOMPARE(*shownAfterLogo, translucent);
    QCOMPARE(HarnwickLaunchAnimationWindowController::panelFrame(nullptr, false), QRect(540, 300, 200, 200));
}

QTEST_MAIN(LaunchAnimationTest)
#include "tst_launchanimation.moc"
