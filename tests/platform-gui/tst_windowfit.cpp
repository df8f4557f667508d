#include <QDialog>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "app/TestScreens.h"
#include "platform/gui/WindowFit.h"
#include "support/EventNet.h"

using knackmap::platform::keepWithinScreen;
using knackmap::platform::roomOnScreen;
using testsupport::kEventNetMs;

namespace {

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

QString describe(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    return QStringLiteral("frame %1,%2 %3 x %4 on %5")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(window.screen() ? window.screen()->name() : QStringLiteral("no screen"));
}

} // namespace

// A window kept within its screen stays there when its content grows and when it moves to a smaller
// screen. Runs on the two screens of TestScreens.h.
class WindowFitTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { useTestScreens(); }

private Q_SLOTS:
    void laidOutWindowStaysOnItsScreen_data()
    {
        QTest::addColumn<QString>("startScreen");
        QTest::addColumn<QSize>("grownContent");
        // Each taller than the small screen and shorter than the large one.
        QTest::newRow("content grows") << "small" << QSize(600, 800);
        QTest::newRow("moves to a smaller screen") << "large" << QSize(600, 800);
    }
    void laidOutWindowStaysOnItsScreen()
    {
        QFETCH(QString, startScreen);
        QFETCH(QSize, grownContent);
        QScreen *start = screenNamed(startScreen);
        QScreen *small = screenNamed(QStringLiteral("small"));
        QVERIFY(start && small);

        // A window that has its layout before it is kept within the screen, as every sheet does.
        QDialog window;
        auto *layout = new QVBoxLayout(&window);
        auto *content = new QWidget;
        content->setMinimumSize(300, 200);
        layout->addWidget(content);
        keepWithinScreen(&window);
        window.setScreen(start);
        window.move(start->availableGeometry().topLeft() + QPoint(20, 20));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kEventNetMs));
        QTRY_COMPARE_WITH_TIMEOUT(window.screen(), start, kEventNetMs);

        content->setMinimumSize(grownContent);
        // The window takes the content's new size now rather than on its next layout pass, so that the
        // checks below see it grown before anything could have kept it within the screen.
        layout->activate();
        if (start != small) {
            // Room enough on the large screen; then over to the small one.
            QTRY_VERIFY2_WITH_TIMEOUT(window.height() >= grownContent.height(), qPrintable(describe(window)),
                                      kEventNetMs);
            window.windowHandle()->setScreen(small);
            window.move(small->availableGeometry().topLeft() + QPoint(20, 20));
        }
        QTRY_COMPARE_WITH_TIMEOUT(window.screen(), small, kEventNetMs);
        const QSize room = roomOnScreen(&window);
        QTRY_VERIFY2_WITH_TIMEOUT(window.width() <= room.width() && window.height() <= room.height(),
                                  qPrintable(describe(window)), kEventNetMs);
        QTRY_VERIFY2_WITH_TIMEOUT(small->availableGeometry().contains(window.frameGeometry()),
                                  qPrintable(describe(window)), kEventNetMs);
    }
};

QTEST_MAIN(WindowFitTest)
#include "tst_windowfit.moc"
