/*
 * Qt Test suite that starts the whole desktop application against the sample service that
 * AppFixture provides, and checks start-up, window sizing, menus, styling and the maintenance and
 * update-required overlays. Most tests build a fresh fixture, make an app state and launch the app
 * over it. Because network work finishes asynchronously, they poll with QTRY_* macros, bounded by
 * testsupport::kEventNetMs, before checking widgets, the requests the fixture recorded and values
 * kept in UserDefaults. Data-driven tests pair a *_data function with the columns read back by
 * QFETCH. Tests that catch outgoing links install an external-URL handler and reset it with an
 * empty one afterwards.
 */
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "AppFixture.h"
#include "KnackmapConfig.h"
#include "TestScreens.h"
#include "app/AppUpdateRequiredOverlay.h"
#include "app/ContentView.h"
#include "app/KnackmapStyle.h"
#include "app/MaintenanceOverlay.h"
#include "app/ProfileCountBadge.h"
#include "app/ProfileListModel.h"
#include "app/TradeloomApp.h"
#include "app/TradeloomRootView.h"
#include "app/TradeloomSidebarView.h"
#include "map/TradeloomMapCoordinator.h"
#include "platform/gui/ExternalUrl.h"
#include "platform/gui/SymbolIcon.h"
#include "support/EventNet.h"
#include "windows/AssistantModule.h"

// The application as a whole against the sample service: start-up, window rules, menus and overlays.
class TestAppShell : public QObject
{
    Q_OBJECT

public:
    // A screen large enough for the first-run size.
    static void initMain() { useTestScreens(); }

private:
private Q_SLOTS:
    // Qt Test runs this before every test function. Deleting this stored value means a test
    // expecting the first-run size, such as launchAppliesTheFirstRunSizeOnce, does not see a value
    // left behind by an earlier test.
    void init()
    {
        UserDefaults::standard().remove(QStringLiteral("Knackmap.didApplyMainWindowDefaultSize.1"));
    }

    // Checks that the first refresh fills the sidebar's model and badge from the state's filtered
    // list, that it issues exactly three requests, and that neither overlay appears.
    void startupRefreshFillsTheSidebar()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());

        QVERIFY(app->isAppReady());
        TradeloomSidebarView *sidebar = app->contentView()->rootView()->sidebar();
        // Waits for both conditions, so the comparisons below run only after loading has ended and
        // the model has received its rows.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading() && sidebar->profileModel()->rowCount() > 0,
                                 testsupport::kEventNetMs);
        // The model, the badge count and the badge text must all agree. For example, 12 filtered
        // profiles give 12 rows, a count of 12 and the text "12".
        QCOMPARE(sidebar->profileModel()->rowCount(), state->filteredProfiles().size());
        QCOMPARE(sidebar->countBadge()->count(), sidebar->profileModel()->rowCount());
        QCOMPARE(sidebar->countBadge()->text(), QString::number(state->filteredProfiles().size()));
        // Rows follow the state's list exactly.
        const ProfileListing expected = state->filteredProfiles();
        // Comparing ids row by row checks the order as well as the count.
        for (int row = 0; row < expected.size(); ++row)
            QCOMPARE(sidebar->profileModel()->profileAt(row)->id, expected[row].id);
        // One refresh: configuration, skills, then the unfiltered directory; nothing else at start-up.
        QCOMPARE(fixture.requests(), (QStringList{QStringLiteral("GET options"), QStringLiteral("GET skills"),
                                                  QStringLiteral("GET profiles/map")}));
        QVERIFY(!app->contentView()->showsMaintenanceOverlay());
        QVERIFY(!app->contentView()->showsUpdateRequiredOverlay());
    }

    void startupLeavesTheWebEngineForTheAssistant()
    {
        // Only the assistant needs the web engine: neither its library nor the OpenGL context it shares
        // is part of starting the application.
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        // Waiting until the window is exposed lets start-up get as far as showing the window
        // before the checks below.
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow(), testsupport::kEventNetMs));
        // On Linux, /proc/self/maps lists every file mapped into this process. If the web engine's
        // core library is absent from it, that library was not loaded.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libQt6WebEngineCore"));
        // A null global share context means no shared OpenGL context has been set up yet.
        QVERIFY(!QOpenGLContext::globalShareContext());
        QVERIFY(!knackmap::windows::AssistantModule::isLoaded());
        QCOMPARE(app->assistantWindow(), nullptr);
    }

    void everyWindowShowsTheApplicationIcon()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        // QIcon objects cannot be compared directly, so each icon is rendered at 32×32 and the
        // resulting images are compared.
        const QImage logo =
            knackmap::platform::assetIcon(QStringLiteral("LogoAlone")).pixmap(QSize(32, 32)).toImage();
        QVERIFY(!logo.isNull());
        QCOMPARE(QApplication::windowIcon().pixmap(QSize(32, 32)).toImage(), logo);
        QCOMPARE(app->mainWindow()->windowIcon().pixmap(QSize(32, 32)).toImage(), logo);
        // showAbout creates the About window; it is hidden again so it does not stay open while
        // the app shuts down.
        app->showAbout();
        QCOMPARE(app->aboutWindow()->windowIcon().pixmap(QSize(32, 32)).toImage(), logo);
        app->aboutWindow()->hide();
    }

    // The message handler is a lambda without captures, so it can convert to the plain function
    // pointer that qInstallMessageHandler takes. That is why it writes to a static list instead of
    // a local one.
    void startupLogsNoMapTracesByDefault()
    {
        // The map's traces are for looking into it on purpose; a plain start prints none of them.
        static QStringList mapMessages;
        // The static list outlives a single run, so it is emptied first in case the test function
        // runs more than once.
        mapMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                // Only non-warning messages in the "map" category are collected. Warnings,
                // critical and fatal messages are allowed through.
                if (context.category && QByteArrayView(context.category) == "map" && type != QtWarningMsg &&
                    type != QtCriticalMsg && type != QtFatalMsg)
                    mapMessages << message;
            });
        {
            // The inner scope destroys the app and fixture while the handler is still installed,
            // so traces printed during shutdown are caught too.
            AppFixture fixture;
            QVERIFY(fixture.isReady());
            auto state = fixture.makeState();
            auto app = fixture.launch(state.get());
            // The wait ends only when a map view exists, loading has finished, at least one reveal
            // has shown some pins or clusters, and no clustering is pending.
            TradeloomMapWorkspaceView *workspace = app->contentView()->rootView()->mapWorkspace();
            // The map's last step at start is showing the loaded pins; every trace of the start is before it.
            QTRY_VERIFY_WITH_TIMEOUT(workspace->mapView() && !state->isLoading() &&
                                         workspace->coordinator()->revealCount() > 0 &&
                                         workspace->coordinator()->lastReveal().pinViews +
                                                 workspace->coordinator()->lastReveal().clusters >
                                             0 &&
                                         !workspace->mapView()->isClusteringPending(),
                                     testsupport::kEventNetMs);
        }
        // The previous handler is put back before comparing, so later output goes where it did
        // before the test.
        qInstallMessageHandler(previous);
        QCOMPARE(mapMessages, QStringList());
    }

    // Each row pairs a QStyle standard pixmap with the symbol name expected to draw it. The enum
    // is stored as an int so the column needs no extra metatype.
    void styleDrawsTheMainWindowsIconsFromOurSymbols_data()
    {
        QTest::addColumn<int>("standardPixmap");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("clear button") << int(QStyle::SP_LineEditClearButton) << "xmark.circle.fill";
        QTest::newRow("toolbar overflow")
            << int(QStyle::SP_ToolBarHorizontalExtensionButton) << "chevron.right.2";
        QTest::newRow("vertical overflow")
            << int(QStyle::SP_ToolBarVerticalExtensionButton) << "chevron.down.2";
    }

    void styleDrawsTheMainWindowsIconsFromOurSymbols()
    {
        // The icons the style hands out while the main window is built come from the application's own
        // symbols, not from the desktop's icon theme or image files.
        QFETCH(int, standardPixmap);
        QFETCH(QString, symbol);
        KnackmapStyle style;
        QLineEdit field;
        // Passing the line edit as the widget lets the style take palette colours from it.
        const QIcon icon = style.standardIcon(QStyle::StandardPixmap(standardPixmap), nullptr, &field);
        // Only the clear button is tinted, with the field's placeholder-text colour. The other
        // rows pass an invalid QColor.
        const QColor tint = standardPixmap == QStyle::SP_LineEditClearButton
                                ? field.palette().color(QPalette::PlaceholderText)
                                : QColor();
        // Both sides are rendered at 16×16 so the images can be compared pixel for pixel.
        const QImage expected = knackmap::platform::symbolIcon(symbol, tint).pixmap(QSize(16, 16)).toImage();
        QVERIFY(!expected.isNull());
        QCOMPARE(icon.pixmap(QSize(16, 16)).toImage(), expected);
    }

    // A window starts at 700×650 and becomes 900×800 with a 600×600 minimum only when it is a
    // resizable QMainWindow titled "Knackmap" or untitled and the stored flag is still false.
    // After resizing, the flag becomes true. Another title or a QDialog leaves the size alone, the
    // minimum at 0×0 and the flag false. A window whose flag is already set keeps 700×650 but
    // still gets the 600×600 minimum.
    void firstRunSize_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<bool>("alreadyApplied");
        QTest::addColumn<QSize>("expectedSize");
        QTest::addColumn<QSize>("expectedMinimum");
        QTest::addColumn<bool>("flagAfter");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("fresh install")
            << "Knackmap" << true << false << QSize(900, 800) << QSize(600, 600) << true << false;
        QTest::newRow("untitled window")
            << "" << true << false << QSize(900, 800) << QSize(600, 600) << true << false;
        QTest::newRow("second start keeps the size")
            << "Knackmap" << true << true << QSize(700, 650) << QSize(600, 600) << true << false;
        QTest::newRow("other title") << "Knackmap Settings" << true << false << QSize(700, 650) << QSize(0, 0)
                                     << false << false;
        QTest::newRow("untitled dialog")
            << "" << true << false << QSize(700, 650) << QSize(0, 0) << false << true;
        QTest::newRow("fixed size") << "Knackmap" << false << false << QSize(700, 650) << QSize(700, 650)
                                    << false << false;
    }

    void firstRunSize()
    {
        QFETCH(QString, title);
        QFETCH(bool, resizable);
        QFETCH(bool, alreadyApplied);
        QFETCH(QSize, expectedSize);
        QFETCH(QSize, expectedMinimum);
        QFETCH(bool, flagAfter);
        QFETCH(bool, dialog);

        TradeloomAppDelegate delegate;
        // Sets the stored flag for each row before configuring, so the "second start" row sees it
        // already set.
        UserDefaults::standard().setBoolean(delegate.didApplyMainWindowDefaultSizeKey, alreadyApplied);
        // The unique_ptr deletes the window at the end of each row. The cast gives both branches
        // of the conditional the same type.
        std::unique_ptr<QWidget> window(dialog ? static_cast<QWidget *>(new QDialog) : new QMainWindow);
        window->setWindowTitle(title);
        // The 700×650 starting size differs from 900×800, so an unchanged window can be told apart
        // from a resized one.
        window->resize(700, 650);
        // setFixedSize also sets the minimum size to 700×650, which is what the "fixed size" row
        // expects as its minimum.
        if (!resizable)
            window->setFixedSize(700, 650);
        delegate.configureMainWindow(window.get());
        QCOMPARE(window->size(), expectedSize);
        QCOMPARE(window->minimumSize(), expectedMinimum);
        QCOMPARE(UserDefaults::standard().boolean(delegate.didApplyMainWindowDefaultSizeKey), flagAfter);
    }

    // The first launch lives in its own scope, so that app is destroyed before the second launch
    // over a new state from the same fixture.
    void launchAppliesTheFirstRunSizeOnce()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        {
            auto app = fixture.launch(state.get());
            QCOMPARE(app->mainWindow()->size(), QSize(900, 800));
            QCOMPARE(app->mainWindow()->minimumSize(), QSize(600, 600));
            app->mainWindow()->resize(1000, 700);
        }
        auto second = fixture.makeState();
        auto app = fixture.launch(second.get());
        // The window is resized and then configureMainWindow is called again by hand. Because the
        // flag was stored by the first launch, the 1000×700 size must survive instead of going
        // back to 900×800.
        app->mainWindow()->resize(1000, 700);
        app->appDelegate.configureMainWindow(app->mainWindow());
        QCOMPARE(app->mainWindow()->size(), QSize(1000, 700));
    }

    void menusHoldTheUsualCommands()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());

        // The expected titles keep the "&" mnemonic markers because QAction::text() returns them
        // unchanged.
        QStringList titles;
        for (QAction *menu : app->mainWindow()->menuBar()->actions())
            titles << menu->text();
        QCOMPARE(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"),
                                      QStringLiteral("&View"), QStringLiteral("&Help")}));

        QList<QUrl> opened;
        // The handler records each URL instead of opening it. It captures a local list by
        // reference.
        knackmap::platform::setExternalURLHandler([&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        auto *help = app->mainWindow()->findChild<QMenu *>(QStringLiteral("helpMenu"));
        QVERIFY(help);
        QStringList entries;
        // Separators are recorded as "-". Every other entry except About and the assistant is
        // triggered, so the links open in menu order.
        for (QAction *action : help->actions()) {
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            // About and the assistant open windows of their own, tested with those windows.
            if (!action->isSeparator() && action->text() != QLatin1String("About Knackmap") &&
                action->text() != QLatin1String("AI Assistant"))
                action->trigger();
        }
        // The handler is reset before the captured local list goes out of scope.
        knackmap::platform::setExternalURLHandler({});
        QCOMPARE(entries,
                 (QStringList{"About Knackmap", "-", "AI Assistant", "-", "Make a donation", "-",
                              "Knackmap website", "iPhone version", "-", "Support",
                              "Frequently Asked Questions", "Share a Bug Report", "Send a Feature Request"}));
        // Each entry opens its page on the sites this build was configured with (loopback ones in a demo).
        const QString maker = QString::fromUtf8(knackmap::config::kMakerSiteUrl);
        // The expected URLs follow the menu order of the triggered entries, built from the
        // configured site addresses.
        QCOMPARE(opened, (QList<QUrl>{QUrl(maker + u"/store_donate/knackmap"),
                                      QUrl(QString::fromUtf8(knackmap::config::kProductSiteUrl)),
                                      QUrl(QString::fromUtf8(knackmap::config::kCompanionAppUrl)),
                                      QUrl(maker + u"/support"), QUrl(maker + u"/support/faq"),
                                      QUrl(maker + u"/support/ticket_create?category=Bug%20Report"),
                                      QUrl(maker + u"/support/ticket_create?category=Feature%20Request")}));
        // FullyEncoded keeps the "%20" in the query, so the check covers the encoded form rather
        // than a decoded space.
        QCOMPARE(opened.last().query(QUrl::FullyEncoded), QStringLiteral("category=Feature%20Request"));

        // The About window is made once and brought back.
        app->showAbout();
        // The second showAbout must return the same window object and make it visible again.
        QWidget *about = app->aboutWindow();
        QVERIFY(about && about->isVisible());
        about->hide();
        app->showAbout();
        QCOMPARE(app->aboutWindow(), about);
        QVERIFY(about->isVisible());

        // Toggle Sidebar hides and shows the sidebar column.
        QAction *toggle = app->contentView()->rootView()->toggleSidebarAction();
        // Each trigger flips the sidebar's hidden state, so two triggers bring it back.
        toggle->trigger();
        QVERIFY(app->contentView()->rootView()->sidebar()->isHidden());
        toggle->trigger();
        QVERIFY(!app->contentView()->rootView()->sidebar()->isHidden());
    }

    void maintenanceOverlayAndRetry()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        // The message contains markup and an ampersand. The label below must show them literally,
        // as plain text.
        fixture.setMaintenance(true, QStringLiteral("Back at <b>noon</b> & later"));
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        ContentView *content = app->contentView();

        // The state learns of maintenance from the server first; the overlay becomes visible after
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(state->isMaintenance(), testsupport::kEventNetMs);
        QTRY_VERIFY_WITH_TIMEOUT(content->maintenanceOverlay()->isVisible(), testsupport::kEventNetMs);
        auto *message =
            content->maintenanceOverlay()->findChild<QLabel *>(QStringLiteral("maintenanceMessage"));
        QVERIFY(message);
        QCOMPARE(message->text(), QStringLiteral("Back at <b>noon</b> & later"));
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // The covered window takes no input while the card is up.
        QVERIFY(!content->rootView()->sidebar()->isEnabled());

        QPushButton *retry = content->maintenanceOverlay()->tryAgainButton();
        QTRY_VERIFY_WITH_TIMEOUT(retry->isEnabled(), testsupport::kEventNetMs);
        // Keyboard focus sits on the retry button, so Return and Space act on it without a click.
        QCOMPARE(content->window()->focusWidget(), retry);
        // Return retries; while the server still says maintenance the card comes back with the keyboard
        // on "Try Again", so Return and Space keep working.
        fixture.clearRequests();
        QTest::keyClick(retry, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.requests().isEmpty(), testsupport::kEventNetMs);
        // The wait ends once the retry has finished, maintenance is still reported and the button
        // is enabled again.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading() && state->isMaintenance() && retry->isEnabled(),
                                 testsupport::kEventNetMs);
        QCOMPARE(content->window()->focusWidget(), retry);
        // With maintenance switched off on the server, one click must clear the overlay, re-enable
        // the sidebar and fetch the directory again.
        fixture.setMaintenance(false);
        fixture.clearRequests();
        retry->click();
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading() && !state->isMaintenance(), testsupport::kEventNetMs);
        QVERIFY(!content->maintenanceOverlay()->isVisible());
        QVERIFY(content->rootView()->sidebar()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(content->rootView()->sidebar()->profileModel()->rowCount() > 0,
                                 testsupport::kEventNetMs);
        QVERIFY(fixture.requests().contains(QStringLiteral("GET profiles/map")));

        // Pressing it again once maintenance is over does nothing.
        fixture.clearRequests();
        retry->click();
        // roundTrip lets outstanding requests finish. After that, the recorded list holds a single
        // skills request and no options or directory fetch.
        fixture.roundTrip(*state);
        QCOMPARE(fixture.requests(), QStringList{QStringLiteral("GET skills")});
    }

    void maintenanceWithoutMessageShowsTheBuiltInText()
    {
        AppFixture fixture;
        auto owned = fixture.makeState();
        TradeloomAppState &state = *owned;
        state.setIsMaintenance(true);
        // With maintenance on and no message set, the built-in text is used.
        QCOMPARE(MaintenanceOverlay::message(state),
                 QStringLiteral("Knackmap is undergoing maintenance. Please check back shortly."));
        // An explicitly empty message gives an empty result rather than the built-in text, so only
        // an unset message falls back.
        state.setMaintenanceMessage(QString(""));
        QCOMPARE(MaintenanceOverlay::message(state), QString());
    }

    void updateRequiredOverlay()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        // "99.0" is above the running version, so the server's policy requires an update and no
        // profiles are loaded.
        fixture.setMinimumVersion(QStringLiteral("99.0"));
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        ContentView *content = app->contentView();

        QTRY_VERIFY_WITH_TIMEOUT(content->showsUpdateRequiredOverlay() && !state->isLoading(),
                                 testsupport::kEventNetMs);
        QVERIFY(content->updateRequiredOverlay()->isVisible());
        QVERIFY(state->profiles().isEmpty());
        // The rows show the installed version, the policy's minimum, and the latest version taken
        // from the sample service's data.
        QCOMPARE(AppUpdateRequiredOverlay::versionRows(*state),
                 (QStringList{QStringLiteral("Installed: ") + TradeloomAppState::currentAppVersion(),
                              QStringLiteral("Required: 99.0"), QStringLiteral("Latest: 1.10.0")}));

        // The download link leaves only through the external-link helper.
        QList<QUrl> opened;
        knackmap::platform::setExternalURLHandler([&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        QPushButton *download = content->updateRequiredOverlay()->downloadButton();
        QVERIFY(download->isVisible());
        download->click();
        knackmap::platform::setExternalURLHandler({});
        // The sample service's seed names its own page.
        QCOMPARE(opened, (QList<QUrl>{fixture.running.service->rootUrl().resolved(
                             QUrl(QStringLiteral("/pages/download")))}));

        // Maintenance on top of it: both cards, the maintenance card above.
        fixture.setMaintenance(true);
        state->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(content->maintenanceOverlay()->isVisible(), testsupport::kEventNetMs);
        QVERIFY(content->updateRequiredOverlay()->isVisible());
        // Among siblings, Qt paints later children above earlier ones. A higher index for the
        // maintenance overlay therefore means it covers the update card.
        const QObjectList &layers = content->children();
        QVERIFY(layers.indexOf(content->maintenanceOverlay()) >
                layers.indexOf(content->updateRequiredOverlay()));

        // A policy the running version meets takes the overlay away.
        fixture.setMaintenance(false);
        // A minimum of "1.0" is met by the running version, so the next refresh removes the
        // overlay and loads profiles again.
        fixture.setMinimumVersion(QStringLiteral("1.0"));
        state->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!content->updateRequiredOverlay()->isVisible() && !state->isLoading(),
                                 testsupport::kEventNetMs);
        QVERIFY(!state->profiles().isEmpty());
    }

    void refreshStaysUsableUnderTheOverlays_data()
    {
        QTest::addColumn<bool>("maintenance"); // else: update required
        QTest::addColumn<QString>("trigger");
        // This produces six rows, two overlay kinds times three ways of triggering a refresh,
        // named like "maintenance, F5".
        for (const bool maintenance : {false, true}) {
            for (const char *trigger : {"button", "action", "F5"}) {
                QTest::addRow("%s, %s", maintenance ? "maintenance" : "update required", trigger)
                    << maintenance << QString::fromLatin1(trigger);
            }
        }
    }

    void refreshStaysUsableUnderTheOverlays()
    {
        QFETCH(bool, maintenance);
        QFETCH(QString, trigger);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        if (maintenance)
            fixture.setMaintenance(true);
        else
            fixture.setMinimumVersion(QStringLiteral("99.0"));
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        ContentView *content = app->contentView();
        QWidget *overlay = maintenance ? static_cast<QWidget *>(content->maintenanceOverlay())
                                       : static_cast<QWidget *>(content->updateRequiredOverlay());
        // The window must be active for the F5 key click below to reach the refresh shortcut.
        QVERIFY(QTest::qWaitForWindowActive(app->mainWindow(), testsupport::kEventNetMs));
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible() && !state->isLoading(), testsupport::kEventNetMs);

        // The overlay leaves the toolbar uncovered and usable; the columns below take no input.
        TradeloomRootView *root = content->rootView();
        QWidget *button = root->toolbar()->widgetForAction(root->refreshAction());
        QVERIFY(button->isEnabled());
        // The button's centre is mapped into the content view's coordinates, the same space as the
        // overlay's geometry.
        const QPoint centre = button->mapTo(content, button->rect().center());
        QVERIFY(!overlay->geometry().contains(centre));
        // If childAt returns the button itself, nothing lies over it at that point.
        QCOMPARE(content->childAt(centre), button);
        QVERIFY(!root->sidebar()->isEnabled());

        // The server no longer stands in the way: one refresh from the toolbar takes the overlay away.
        if (maintenance)
            fixture.setMaintenance(false);
        else
            fixture.setMinimumVersion(QStringLiteral("1.0"));
        fixture.clearRequests();
        if (trigger == u"button")
            QTest::mouseClick(button, Qt::LeftButton);
        else if (trigger == u"action")
            root->refreshAction()->trigger();
        else
            QTest::keyClick(app->mainWindow(), Qt::Key_F5);
        // The options request shows that the triggered refresh has started.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.requests().contains(QStringLiteral("GET options")),
                                 testsupport::kEventNetMs);
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible() && !state->isLoading(), testsupport::kEventNetMs);
        QVERIFY(root->sidebar()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(root->sidebar()->profileModel()->rowCount() > 0, testsupport::kEventNetMs);
    }

    // The rows below cover the version-policy cases. A latest value of only spaces yields no
    // "Latest" row. The minimum is printed as given, so " 99.1" gives two spaces after
    // "Required:". Without a message the built-in text is used. The download button is present
    // only when a download_url is given.
    void updateRequiredRows_data()
    {
        QTest::addColumn<QJsonObject>("policy");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("link");
        const QString installed = QStringLiteral("Installed: ") + TradeloomAppState::currentAppVersion();
        const QString builtIn =
            QStringLiteral("This version of Knackmap is no longer compatible with the server.");
        QTest::newRow("minimum only, blank latest")
            << QJsonObject{{"minimum_supported", "99"}, {"latest", "  "}}
            << QStringList{installed, "Required: 99"} << builtIn << false;
        QTest::newRow("all parts") << QJsonObject{{"minimum_supported", " 99.1"},
                                                  {"latest", "99.2"},
                                                  {"message", "Please update."},
                                                  {"download_url", "https://example.com/get"}}
                                   << QStringList{installed, "Required:  99.1", "Latest: 99.2"}
                                   << "Please update." << true;
    }

    void updateRequiredRows()
    {
        QFETCH(QJsonObject, policy);
        QFETCH(QStringList, rows);
        QFETCH(QString, message);
        QFETCH(bool, link);
        AppFixture fixture;
        auto owned = fixture.makeState();
        TradeloomAppState &state = *owned;
        // The state's config is copied, given the parsed policy and set back. No app is launched
        // for this test.
        TradeloomConfig config = state.config();
        config.appVersion = AppVersionPolicy::fromJson(policy);
        state.setConfig(config);
        AppUpdateRequiredOverlay overlay(&state);
        QCOMPARE(AppUpdateRequiredOverlay::versionRows(state), rows);
        QCOMPARE(AppUpdateRequiredOverlay::message(state), message);
        // The overlay is never shown, so isVisibleTo(&overlay) checks whether the button would be
        // visible inside it; isVisible() would be false in every row.
        QCOMPARE(overlay.downloadButton()->isVisibleTo(&overlay), link);
    }
};

// QTEST_MAIN generates main(), which creates the application object; Qt Test calls initMain before
// that, so the test screens are in place first.
QTEST_MAIN(TestAppShell)
#include "tst_appshell.moc"
