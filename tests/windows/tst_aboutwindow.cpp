/*
 * Tests the about window through its shared controller and through stand-alone AboutView objects.
 * The controller is one instance for the whole process, and its window lasts from one test
 * function to the next, so position, visibility and focus carry over. Tests that need a fresh
 * state build their own AboutView on the stack. Link clicks go to a URL handler installed once in
 * initTestCase, which records each URL in m_opened instead of opening it, and cleanup empties that
 * list. Update checks are aimed at a port that refuses connections, so they fail at once and their
 * alert can be counted.
 */
#include <QtTest>

#include <QLabel>
#include <QPushButton>

#include "platform/gui/ExternalUrl.h"
#include "support/RefusingPort.h"
#include "windows/AboutLinks.h"
#include "windows/AboutLogoView.h"
#include "windows/AboutView.h"
#include "windows/AboutWindowController.h"

#include "KnackmapConfig.h"
#include "support/EventNet.h"

using namespace knackmap::windows;

class AboutWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void showingTwiceReusesTheWindow();
    void closingOnlyHides();
    void keyboardFocusIsVisible();
    void keysCloseTheWindow_data();
    void keysCloseTheWindow();
    void windowIsFixedAndFloating();
    void showsNameAndVersion();
    void linkButtonsOpenTheirPages_data();
    void linkButtonsOpenTheirPages();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void logoFadesInOnEachAppearance();

private:
    // The URLs the handler was asked to open during the current test function.
    QList<QUrl> m_opened;
};

void AboutWindowTest::initTestCase()
{
    // The spaces around the version let showsNameAndVersion check that the label trims it.
    QCoreApplication::setApplicationVersion(QStringLiteral(" 3.4.5 "));
    // The handler stays installed for the whole run and reports success, so no page is really
    // opened.
    knackmap::platform::setExternalURLHandler([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

void AboutWindowTest::cleanup()
{
    m_opened.clear();
}

void AboutWindowTest::showingTwiceReusesTheWindow()
{
    AboutWindowController &controller = AboutWindowController::shared();
    // shared() must give the same instance on every call.
    QCOMPARE(&AboutWindowController::shared(), &controller);
    QWidget *window = controller.window();
    AboutView *view = controller.aboutView();
    QVERIFY(window && view);

    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window, testsupport::kEventNetMs));
    // An arbitrary offset: if the second showWindow left it in place, the window was neither
    // recentred nor recreated.
    const QPoint moved = window->pos() + QPoint(37, 21);
    window->move(moved);

    controller.showWindow();
    QCOMPARE(AboutWindowController::shared().window(), window);
    QCOMPARE(AboutWindowController::shared().aboutView(), view);
    QCOMPARE(window->pos(), moved); // centred only when first created
    QVERIFY(window->isVisible());
    // Counting top-level widgets by object name catches a second window that showWindow might have
    // created.
    const auto windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget *w) { return w->objectName() == u"aboutWindow"; }),
             1);
}

// Closing must hide the window but keep both the window and its view alive for the next show.
void AboutWindowTest::closingOnlyHides()
{
    AboutWindowController &controller = AboutWindowController::shared();
    controller.showWindow();
    QPointer<QWidget> window = controller.window();
    QPointer<AboutView> view = controller.aboutView();
    QVERIFY(window->close());
    // Runs deferred deletions now, so a window deleted on close would already be gone and the
    // QPointer null before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QVERIFY(view);
    QVERIFY(!window->isVisible());

    controller.showWindow();
    QCOMPARE(controller.window(), window.data());
    QVERIFY(window->isVisible());
}

void AboutWindowTest::keyboardFocusIsVisible()
{
    AboutView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, testsupport::kEventNetMs));
    auto *button = view.findChildren<QPushButton *>().value(0);
    QVERIFY(button);
    const QColor highlight = button->palette().color(QPalette::Highlight);
    // Samples the middle of the button's top edge, one pixel down, where a focus ring is drawn.
    const auto edge = [button] {
        const QImage image = button->grab().toImage();
        return image.pixelColor(image.width() / 2, 1);
    };
    // A colour counts as the highlight when each channel is within 40 of it, which allows for
    // blending at the edge.
    const auto isHighlight = [&highlight](const QColor &c) {
        return std::abs(c.red() - highlight.red()) < 40 && std::abs(c.green() - highlight.green()) < 40 &&
               std::abs(c.blue() - highlight.blue()) < 40;
    };
    button->clearFocus();
    QVERIFY(!isHighlight(edge()));
    // Tab focus imitates keyboard navigation, the case in which the ring must show.
    button->setFocus(Qt::TabFocusReason);
    QVERIFY(button->hasFocus());
    QVERIFY(isHighlight(edge()));
}

void AboutWindowTest::keysCloseTheWindow_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void AboutWindowTest::keysCloseTheWindow()
{
    QFETCH(QKeySequence, keys);
    AboutWindowController &controller = AboutWindowController::shared();
    controller.showWindow();
    QWidget *window = controller.window();
    // Active, not only exposed, so the key events reach the window's focus widget.
    QVERIFY(QTest::qWaitForWindowActive(window, testsupport::kEventNetMs));
    // Whichever of its buttons has the keyboard.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    // Sent to the focused widget, so the shortcut must work from inside the window and not only on
    // the window itself.
    QTest::keySequence(focus, keys);
    QVERIFY(!window->isVisible());
    QCOMPARE(controller.window(), window); // hidden, kept
    controller.showWindow();
    QVERIFY(window->isVisible());
}

void AboutWindowTest::windowIsFixedAndFloating()
{
    QWidget *window = AboutWindowController::shared().window();
    QCOMPARE(window->windowTitle(), QStringLiteral("About Knackmap"));
    // Equal minimum and maximum sizes fix the window at 580 by 400.
    QCOMPARE(window->minimumSize(), QSize(580, 400));
    QCOMPARE(window->maximumSize(), QSize(580, 400));
    const Qt::WindowFlags flags = window->windowFlags();
    // It stays above other windows and offers only a close button.
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
}

void AboutWindowTest::showsNameAndVersion()
{
    AboutView view;
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("productName"))->text(), QStringLiteral("Knackmap"));
    // The running version, trimmed.
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("versionLabel"))->text(), QStringLiteral("3.4.5"));
}

void AboutWindowTest::linkButtonsOpenTheirPages_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QUrl>("url");

    // The pages on the maker's site share one base, so the rows differ only in their paths.
    const QString maker = QString::fromUtf8(knackmap::config::kMakerSiteUrl);
    QTest::newRow("website") << "websiteButton"
                             << "Knackmap.app" << QUrl(QString::fromUtf8(knackmap::config::kProductSiteUrl));
    QTest::newRow("donation") << "donationButton"
                              << "Make a donation" << QUrl(maker + u"/store_donate/knackmap");
    QTest::newRow("iPhone") << "iPhoneButton"
                            << "iPhone version"
                            << QUrl(QString::fromUtf8(knackmap::config::kCompanionAppUrl));
    QTest::newRow("support") << "supportButton"
                             << "Support" << QUrl(maker + u"/support");
    QTest::newRow("faq") << "faqButton"
                         << "FAQs" << QUrl(maker + u"/support/faq");
    // The space in the category is written as %20; the test compares the fully encoded form, so
    // that encoding must reach the handler unchanged.
    QTest::newRow("feature request") << "featureRequestButton"
                                     << "Feature Request"
                                     << QUrl(maker + u"/support/ticket_create?category=Feature%20Request");
    QTest::newRow("bug report") << "bugReportButton"
                                << "Bug Report"
                                << QUrl(maker + u"/support/ticket_create?category=Bug%20Report");
}

void AboutWindowTest::linkButtonsOpenTheirPages()
{
    QFETCH(QString, button);
    QFETCH(QString, label);
    QFETCH(QUrl, url);

    AboutView view;
    auto *target = view.findChild<QPushButton *>(button);
    QVERIFY(target);
    QCOMPARE(target->text(), label);
    target->click();
    // Exactly one URL is opened per click.
    QCOMPARE(m_opened, QList<QUrl>{url});
    // The query stays encoded as written.
    QCOMPARE(m_opened.first().toString(QUrl::FullyEncoded), url.toString(QUrl::FullyEncoded));
    // A link button must not start an update check.
    QVERIFY(!view.isCheckingForUpdates());
}

void AboutWindowTest::keysPressTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // A button that starts a check and a link button, each with Space, Return and keypad Enter;
    // keypad Enter is sent as Key_Enter with KeypadModifier, as a keypad sends it.
    for (const char *button : {"checkForUpdatesButton", "websiteButton"}) {
        QTest::addRow("%s, Space", button) << QString::fromLatin1(button) << int(Qt::Key_Space) << 0;
        QTest::addRow("%s, Return", button) << QString::fromLatin1(button) << int(Qt::Key_Return) << 0;
        QTest::addRow("%s, keypad Enter", button)
            << QString::fromLatin1(button) << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
}

void AboutWindowTest::keysPressTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    // A check that fails at once on this machine, its alert recorded.
    testsupport::RefusingPort closed;
    QVERIFY(closed.isValid());
    AboutView view;
    // Aims the update check at the refusing port, so it fails without reaching any outside server.
    view.setUpdateFeed(closed.url(QStringLiteral("/updates.txt")), testsupport::kEventNet);
    QList<UpdateAlert> alerts;
    // Alerts are collected in a list instead of being presented.
    view.setAlertPresenter([&alerts](QWidget *, const UpdateAlert &alert) { alerts.append(alert); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, testsupport::kEventNetMs));
    auto *target = view.findChild<QPushButton *>(button);
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());

    // The spy is set up before the key press because a refused check may already finish during
    // keyClick.
    QSignalSpy finished(&view, &AboutView::updateCheckFinished);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (button == u"checkForUpdatesButton") {
        // The check is either still running or already finished; either way the key pressed the
        // button.
        QVERIFY(view.isCheckingForUpdates() || !finished.isEmpty());
        // Waits only when the signal has not arrived yet.
        QVERIFY(!finished.isEmpty() || finished.wait(testsupport::kEventNetMs));
        // One alert for the one failed check, and no page opened.
        QCOMPARE(alerts.size(), 1);
        QVERIFY(m_opened.isEmpty());
    } else {
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QString::fromUtf8(knackmap::config::kProductSiteUrl))});
        QVERIFY(!view.isCheckingForUpdates());
    }
}

void AboutWindowTest::logoFadesInOnEachAppearance()
{
    AboutView view;
    auto *logo = view.findChild<AboutLogoView *>(QStringLiteral("makerLogo"));
    QVERIFY(logo);
    // A 40 ms fade keeps the test short.
    logo->setFadeDuration(40);
    // Fully hidden before the first show.
    QCOMPARE(logo->visibility(), 0.0);
    view.show();
    QTRY_COMPARE_WITH_TIMEOUT(logo->visibility(), 1.0, testsupport::kEventNetMs);
    view.hide();
    view.show();
    // Read right after show, before any timer has run, so a value below 1 means that hiding and
    // showing restarted the fade.
    QVERIFY(logo->visibility() < 1.0); // starts again from hidden
    QTRY_COMPARE_WITH_TIMEOUT(logo->visibility(), 1.0, testsupport::kEventNetMs);
}

// QTEST_MAIN creates the QApplication that the widgets and QApplication::topLevelWidgets need.
QTEST_MAIN(AboutWindowTest)
#include "tst_aboutwindow.moc"
