/*
 * Launches the whole app through the fixture, or configures a bare QMainWindow with the app
 * delegate, and checks the window on the two test screens: what is restored from user defaults,
 * how it fits each screen, and how the keyboard reaches its parts. init wipes the stored keys
 * before each test, so a launch counts as a first start unless the test writes keys itself. Size
 * checks go through roomOnScreen, the space a window may take on its current screen. Against that
 * room they bound a 600 x 600 minimum and a 900 x 800 first-start size. The helpers look screens
 * up by name, find the map options button by its text and test whether a frame shows enough of
 * itself on some screen.
 */
#include <cmath>
#include <memory>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "AppFixture.h"
#include "TestScreens.h"
#include "app/ContentView.h"
#include "app/LoginSheet.h"
#include "app/SaveSearchSheet.h"
#include "app/TradeloomApp.h"
#include "app/TradeloomAppDelegate.h"
#include "app/TradeloomRootView.h"
#include "app/TradeloomSidebarView.h"
#include "map/MapBannerCard.h"
#include "platform/gui/WindowFit.h"
#include "profile/ModerationActionSheet.h"
#include "profile/editor/PinSymbolPicker.h"
#include "support/EventNet.h"
#include "windows/TradeloomUpdateSheet.h"

// The main window on the desktop: what it keeps between starts, how it fits the screen it is on, and
// how the keyboard reaches and leaves its parts. Runs on the two screens of TestScreens.h.
class TestMainWindow : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application object; the test screens are set
    // up here.
    static void initMain() { useTestScreens(); }

private:
    static QScreen *screenNamed(const QString &name)
    {
        // Returns nullptr when no screen has the given name.
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->name() == name)
                return screen;
        }
        return nullptr;
    }
    static TradeloomRootView *rootView(TradeloomApp &app) { return app.contentView()->rootView(); }
    static QToolButton *mapOptionsButton(TradeloomMapWorkspaceView *workspace)
    {
        const auto buttons = workspace->findChildren<QToolButton *>();
        for (QToolButton *button : buttons) {
            // Matched on its visible text; returns nullptr when the workspace has no such button.
            if (button->text() == QLatin1String("Map Options"))
                return button;
        }
        return nullptr;
    }
    static bool isOnAScreen(const QRect &frame)
    {
        for (QScreen *screen : QGuiApplication::screens()) {
            const QRect visible = screen->availableGeometry().intersected(frame);
            // A frame counts as on a screen when at least 120 x 40 of it lies in one screen's
            // available area; a frame at x 9000 overlaps no screen and yields false.
            if (visible.width() >= 120 && visible.height() >= 40)
                return true;
        }
        return false;
    }
    static void storeFrame(const QRect &frame)
    {
        // A throwaway window produces the bytes, so they are in the saveGeometry format the app
        // restores from.
        QMainWindow probe;
        probe.setGeometry(frame);
        UserDefaults::standard().setData(TradeloomApp::kWindowGeometryKey, probe.saveGeometry());
    }

private Q_SLOTS:
    void init()
    {
        UserDefaults &defaults = UserDefaults::standard();
        // Removes the first-start flag and the stored frame, sidebar width and map region before
        // each test, so every launch begins with nothing stored.
        for (const QString &key :
             {QStringLiteral("Knackmap.didApplyMainWindowDefaultSize.1"), TradeloomApp::kWindowGeometryKey,
              TradeloomApp::kSidebarWidthKey, TradeloomApp::kMapRegionKey})
            defaults.remove(key);
    }

    void restoresFrameSidebarAndMapView()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        const QRect frame(60, 50, 1000, 700);
        mapview::CoordinateRegion shown;
        {
            auto state = fixture.makeState();
            auto app = fixture.launch(state.get());
            // With nothing stored, the first launch opens at 900 x 800.
            QCOMPARE(app->mainWindow()->size(), QSize(900, 800)); // the first start
            QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow(), testsupport::kEventNetMs));
            app->mainWindow()->setGeometry(frame);
            rootView(*app)->setSidebarWidth(360);
            TradeloomMapWorkspaceView *workspace = rootView(*app)->mapWorkspace();
            QTRY_VERIFY_WITH_TIMEOUT(workspace->mapView(), testsupport::kEventNetMs);
            state->updateMapRegion(48.85, 2.35, 6, 6);
            // The region reaches the map view asynchronously; QTRY polls until the map's centre is
            // within 0.5 degrees of the requested latitude.
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(workspace->mapView()->region().center.latitude - 48.85) < 0.5,
                                     testsupport::kEventNetMs);
            shown = workspace->mapView()->region();
            // The first app is destroyed at the end of this block, before the second launches
            // against the same user defaults.
            QVERIFY(app->mainWindow()->close());
        }

        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow(), testsupport::kEventNetMs));
        // The frame comes back exactly, and the sidebar both reports the stored width and is laid
        // out at it.
        QCOMPARE(app->mainWindow()->geometry(), frame);
        QCOMPARE(rootView(*app)->sidebarWidth(), 360);
        QCOMPARE(rootView(*app)->sidebar()->width(), 360);
        TradeloomMapWorkspaceView *workspace = rootView(*app)->mapWorkspace();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->mapView(), testsupport::kEventNetMs);
        const mapview::CoordinateRegion restored = workspace->mapView()->region();
        QVERIFY2(
            std::abs(restored.center.latitude - shown.center.latitude) < 0.01 &&
                std::abs(restored.center.longitude - shown.center.longitude) < 0.01,
            qPrintable(QStringLiteral("%1,%2").arg(restored.center.latitude).arg(restored.center.longitude)));
        // The centre must match within 0.01 degrees and the span within 5 percent, so a shown span
        // of 6 degrees allows 0.3 either way.
        QVERIFY(std::abs(restored.span.latitudeDelta - shown.span.latitudeDelta) <
                shown.span.latitudeDelta * 0.05);
    }

    void frameOffEveryScreenIsNotRestored_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("readable");
        QTest::newRow("beyond the right-hand screen") << QRect(9000, 100, 1000, 700) << true;
        QTest::newRow("far below") << QRect(100, 9000, 1000, 700) << true;
        QTest::newRow("far above") << QRect(100, -6000, 1000, 700) << true;
        QTest::newRow("not a saved frame") << QRect() << false;
    }

    void frameOffEveryScreenIsNotRestored()
    {
        QFETCH(QRect, frame);
        QFETCH(bool, readable);
        UserDefaults::standard().setBoolean(QStringLiteral("Knackmap.didApplyMainWindowDefaultSize.1"), true);
        // Readable rows store a real saved frame; the other row stores bytes that saveGeometry did
        // not write.
        if (readable)
            storeFrame(frame);
        else
            UserDefaults::standard().setData(TradeloomApp::kWindowGeometryKey,
                                             QByteArrayLiteral("\x01garbage"));

        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow(), testsupport::kEventNetMs));
        // Wherever the stored frame pointed, the window must end up on a screen; the message
        // reports where it went.
        QVERIFY2(isOnAScreen(app->mainWindow()->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(app->mainWindow()->x()).arg(app->mainWindow()->y())));
        // A readable frame keeps its size even though it is moved onto a screen, while unreadable
        // bytes fall back to 900 x 800.
        QCOMPARE(app->mainWindow()->size(), readable ? frame.size() : QSize(900, 800));
    }

    void sizesFitTheScreen_data()
    {
        QTest::addColumn<QString>("screenName");
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("large screen, first start") << "large" << true;
        QTest::newRow("small screen, first start") << "small" << true;
        QTest::newRow("small screen, later start") << "small" << false;
    }

    void sizesFitTheScreen()
    {
        QFETCH(QString, screenName);
        QFETCH(bool, firstRun);
        QScreen *screen = screenNamed(screenName);
        QVERIFY(screen);
        TradeloomAppDelegate delegate;
        // The flag is true for a later start, and only a first start is checked against the 900 x
        // 800 size.
        UserDefaults::standard().setBoolean(delegate.didApplyMainWindowDefaultSizeKey, !firstRun);
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Knackmap"));
        window.setCentralWidget(new QWidget);
        // The central widget asks for 600 x 600, and configureMainWindow must bound that minimum
        // to the room on the chosen screen.
        window.centralWidget()->setMinimumSize(600, 600);
        window.setScreen(screen);
        window.move(screen->availableGeometry().topLeft());
        delegate.configureMainWindow(&window);

        // The room is computed for the screen the window was placed on, and it is the bound for
        // every size checked below.
        const QSize room = TradeloomAppDelegate::roomOnScreen(&window);
        QVERIFY(room.width() <= screen->availableGeometry().width());
        QVERIFY(room.height() < screen->availableGeometry().height()); // a title bar is allowed for
        // boundedTo takes the smaller value in each dimension: with a room of 800 x 470, for
        // example, 600 x 600 becomes 600 x 470 and 900 x 800 becomes 800 x 470.
        QCOMPARE(window.minimumSize(), QSize(600, 600).boundedTo(room));
        if (firstRun)
            QCOMPARE(window.size(), QSize(900, 800).boundedTo(room));
        // Nothing inside asks for more: the window takes the whole room and no more.
        window.resize(room);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testsupport::kEventNetMs));
        QCOMPARE(window.size(), room);
        // Only the frame's top-left corner is required to lie in the available area here.
        QVERIFY(screen->availableGeometry().contains(window.frameGeometry().topLeft()));
        // On the large screen the room exceeds 600 x 600, so the minimum stays as the central
        // widget asked.
        if (screenName == QLatin1String("large"))
            QCOMPARE(window.minimumSize(), QSize(600, 600));
    }

    void theApplicationFitsASmallScreen()
    {
        // The whole main window, with its toolbar, sidebar and map, on the small screen.
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow(), testsupport::kEventNetMs));
        QScreen *small = screenNamed(QStringLiteral("small"));
        QMainWindow *window = app->mainWindow();
        // The screen is set on the native window handle and the window moved onto it; QTRY waits
        // until the window reports the new screen and then until its minimum follows.
        window->windowHandle()->setScreen(small);
        window->move(small->availableGeometry().topLeft());
        QTRY_COMPARE_WITH_TIMEOUT(window->screen(), small, testsupport::kEventNetMs);
        const QSize room = TradeloomAppDelegate::roomOnScreen(window);
        QTRY_COMPARE_WITH_TIMEOUT(window->minimumSize(), QSize(600, 600).boundedTo(room),
                                  testsupport::kEventNetMs);
        window->resize(room);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), room, testsupport::kEventNetMs);
        // The whole frame, not only its corner, must lie in the small screen's available area.
        QVERIFY(small->availableGeometry().contains(window->frameGeometry()));
        // The sign-in button, the last control of the toolbar, is on the screen.
        QWidget *signIn = rootView(*app)->toolbar()->widgetForAction(rootView(*app)->signInAction());
        // mapToGlobal turns the button's origin into screen coordinates for the containment check
        // against the screen.
        const QRect signInOnScreen(signIn->mapToGlobal(QPoint()), signIn->size());
        QVERIFY(small->availableGeometry().contains(signInOnScreen));
    }

    void everySheetFitsASmallScreen_data()
    {
        QTest::addColumn<QString>("sheet");
        // One row per sheet or dialog; the About window is the final branch below.
        for (const char *sheet : {"profile editor", "sign-in", "registration", "save search", "save map view",
                                  "symbol picker", "moderation", "update", "About"})
            QTest::newRow(sheet) << QString::fromLatin1(sheet);
    }

    void everySheetFitsASmallScreen()
    {
        // The small screen is what a 1600 x 1000 display offers at scale 2: each sheet and dialog stays
        // within it, with every button of its own (not of a scrolling body) inside.
        QFETCH(QString, sheet);
        // At scale 2, 1600 x 1000 device pixels are 800 x 500 logical pixels, before anything the
        // platform reserves from the available area.
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QMainWindow *window = app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, testsupport::kEventNetMs));
        QScreen *small = screenNamed(QStringLiteral("small"));
        window->windowHandle()->setScreen(small);
        window->move(small->availableGeometry().topLeft());
        QTRY_COMPARE_WITH_TIMEOUT(window->screen(), small, testsupport::kEventNetMs);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), testsupport::kEventNetMs);
        TradeloomRootView *root = rootView(*app);

        QWidget *shown = nullptr;
        // Sheets this test constructs itself are held here and destroyed with the test, while the
        // others belong to the app.
        std::unique_ptr<QWidget> owned;
        if (sheet == u"profile editor") {
            LoginDraft draft;
            draft.email = QString::fromLatin1(knackmap::sample::testing::kMember.email);
            draft.password = QString::fromLatin1(knackmap::sample::testing::kMember.password);
            state->setLoginDraft(draft);
            QVERIFY(QCoro::waitFor(state->login()));
            // Waits for the edit action to become enabled after login before opening the editor.
            QTRY_VERIFY_WITH_TIMEOUT(root->editProfileAction()->isEnabled(), testsupport::kEventNetMs);
            root->editProfile();
            shown = root->profileEditorSheet();
        } else if (sheet == u"sign-in" || sheet == u"registration") {
            root->toggleSignIn();
            LoginSheet *login = root->loginSheet();
            QVERIFY(login);
            // Registration switches the same login sheet into its other mode, which is checked as
            // a separate row.
            if (sheet == u"registration")
                login->setMode(LoginSheet::AuthenticationMode::Register);
            shown = login;
        } else if (sheet == u"save search") {
            root->sidebar()->openSaveSearchSheet();
            shown = root->sidebar()->saveSearchSheet();
        } else if (sheet == u"save map view") {
            root->mapWorkspace()->requestRegionSave();
            // The save dialog appears only after the request is handled, so the test waits for it.
            QTRY_VERIFY_WITH_TIMEOUT(root->mapWorkspace()->regionSaveDialog(), testsupport::kEventNetMs);
            shown = root->mapWorkspace()->regionSaveDialog();
        } else if (sheet == u"symbol picker") {
            owned = std::make_unique<knackmap::editor::PinSymbolPickerSheet>(QStringLiteral("star"), root);
        } else if (sheet == u"moderation") {
            TradeloomProfile profile;
            profile.id = 7;
            profile.displayName = QStringLiteral("Somebody With A Long Name");
            // A long display name checks that the sheet's text still fits within the room.
            owned = std::make_unique<knackmap::profile::ModerationActionSheet>(
                profile, knackmap::profile::ModerationActionSheet::Action::Report, nullptr, root);
        } else if (sheet == u"update") {
            knackmap::windows::UpdateInfo info;
            info.version = QStringLiteral("2.0");
            info.releaseNotes = QStringLiteral("Faster map.\nSheets that fit the screen.");
            info.downloadURL = QStringLiteral("https://example.org/download");
            owned =
                std::make_unique<knackmap::windows::TradeloomUpdateSheet>(info, QUrl(info.downloadURL), root);
        } else {
            app->showAbout();
            shown = app->aboutWindow();
            QVERIFY(shown);
            // Only the About window is moved onto the small screen here; in every other case the
            // sheet must reach that screen on its own, which is checked below.
            shown->windowHandle()->setScreen(small);
            shown->move(small->availableGeometry().topLeft());
        }
        if (owned) {
            owned->show();
            shown = owned.get();
        }
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(shown->isVisible(), testsupport::kEventNetMs);
        QTRY_COMPARE_WITH_TIMEOUT(shown->screen(), small, testsupport::kEventNetMs);
        // The room is measured on the sheet's own screen, so the checks below compare the sheet
        // with the space that screen offers.
        const QSize room = knackmap::platform::roomOnScreen(shown);
        QTRY_VERIFY2_WITH_TIMEOUT(shown->width() <= room.width() && shown->height() <= room.height(),
                                  qPrintable(QStringLiteral("%1 x %2 in %3 x %4")
                                                 .arg(shown->width())
                                                 .arg(shown->height())
                                                 .arg(room.width())
                                                 .arg(room.height())),
                                  testsupport::kEventNetMs);
        // The minimum must fit as well, or the sheet could be forced larger than the room.
        QVERIFY(shown->minimumWidth() <= room.width() && shown->minimumHeight() <= room.height());
        // On the screen, frame included, and nothing squeezed below the size it needs.
        QTRY_VERIFY_WITH_TIMEOUT(small->availableGeometry().contains(shown->frameGeometry()),
                                 testsupport::kEventNetMs);
        // Every widget of the layout must get at least its minimum, so a sheet that fits only by
        // squeezing its contents fails.
        const QSize needed = shown->layout()->totalMinimumSize();
        QVERIFY2(needed.width() <= shown->width() && needed.height() <= shown->height(),
                 qPrintable(QStringLiteral("needs %1 x %2").arg(needed.width()).arg(needed.height())));
        int checked = 0;
        for (QAbstractButton *button : shown->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(shown))
                continue;
            bool scrolls = false;
            // Walks up from the button to the sheet; a scroll area anywhere on the way means the
            // button can be scrolled into view, so it is skipped.
            for (QWidget *up = button->parentWidget(); up && up != shown; up = up->parentWidget())
                scrolls = scrolls || qobject_cast<QAbstractScrollArea *>(up);
            if (scrolls)
                continue;
            const QRect area(button->mapTo(shown, QPoint()), button->size());
            QVERIFY2(shown->rect().contains(area), qPrintable(button->text()));
            ++checked;
        }
        // At least one button must be checked, so a sheet whose buttons are all hidden or all
        // inside a scroll area fails instead of passing with nothing tested.
        QVERIFY(checked > 0);
        shown->close();
    }

    void smallWindowKeepsTheMapControlsApart()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow(), testsupport::kEventNetMs));
        // The window is reduced to the 600 x 600 minimum, which leaves the map overlays the least
        // room.
        app->mainWindow()->resize(600, 600);
        QTRY_COMPARE_WITH_TIMEOUT(app->mainWindow()->size(), QSize(600, 600), testsupport::kEventNetMs);
        QVERIFY(rootView(*app)->sidebar()->isVisible());
        TradeloomMapWorkspaceView *workspace = rootView(*app)->mapWorkspace();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->mapView() && workspace->announcementBanner()->isVisible(),
                                 testsupport::kEventNetMs);
        QToolButton *optionsButton = mapOptionsButton(workspace);
        QVERIFY(optionsButton);
        // The overlays are laid out once the banner has shown: the map fills the workspace and the banner
        // has come to rest above the credit line (its padding may still be animating in).
        const auto laidOut = [&] {
            // The credit line is taken as the bottom 16 pixels across the whole width of the
            // workspace.
            const QRect credit(0, workspace->height() - 16, workspace->width(), 16);
            QWidget *banner = workspace->announcementBanner();
            return workspace->mapView()->geometry() == workspace->rect() &&
                   workspace->rect().contains(optionsButton->parentWidget()->geometry()) &&
                   !QRect(banner->mapTo(workspace, QPoint()), banner->size()).intersects(credit);
        };
        // laidOut is polled because the banner's padding can still be animating when the banner
        // first shows.
        QTRY_VERIFY_WITH_TIMEOUT(laidOut(), testsupport::kEventNetMs);

        const QRect map = workspace->rect();
        // The options button's parent is the overlay that holds it, and that overlay's rectangle
        // must stay clear of the scale bar and the compass.
        const QRect options = optionsButton->parentWidget()->geometry();
        QVERIFY(map.contains(options));
        QVERIFY(!options.intersects(TradeloomMapWorkspaceView::scaleBarArea()));
        QVERIFY(!options.intersects(TradeloomMapWorkspaceView::compassArea(map.width())));
        // The map's credit line along its bottom edge stays clear of the banners and inside the window.
        const QRect credit(0, map.height() - 16, map.width(), 16);
        for (QWidget *banner : {static_cast<QWidget *>(workspace->announcementBanner()),
                                static_cast<QWidget *>(workspace->adBanner())}) {
            // Only banners that are currently visible are checked against the credit line.
            if (banner->isVisible())
                QVERIFY(!QRect(banner->mapTo(workspace, QPoint()), banner->size()).intersects(credit));
        }
        // Maps the strip into main window coordinates, so a credit line cut off at the window's
        // bottom edge fails.
        const QRect creditInWindow(workspace->mapTo(app->mainWindow(), credit.topLeft()), credit.size());
        QVERIFY2(app->mainWindow()->rect().contains(creditInWindow),
                 qPrintable(QStringLiteral("credit %1,%2 %3x%4 in window %5x%6")
                                .arg(creditInWindow.x())
                                .arg(creditInWindow.y())
                                .arg(creditInWindow.width())
                                .arg(creditInWindow.height())
                                .arg(app->mainWindow()->width())
                                .arg(app->mainWindow()->height())));
    }

    void ctrlFFocusesTheSearch_data()
    {
        QTest::addColumn<bool>("sidebarShown");
        QTest::newRow("sidebar shown") << true;
        QTest::newRow("sidebar hidden") << false;
    }

    void ctrlFFocusesTheSearch()
    {
        QFETCH(bool, sidebarShown);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowActive(app->mainWindow(), testsupport::kEventNetMs));
        TradeloomSidebarView *sidebar = rootView(*app)->sidebar();
        sidebar->searchField()->setText(QStringLiteral("mac"));
        // In the hidden row, Ctrl+F must bring the sidebar back before it can focus the search.
        rootView(*app)->toggleSidebarAction()->setChecked(sidebarShown);
        // Focus starts on the refresh button, so the shortcut is pressed from outside the sidebar.
        rootView(*app)->toolbar()->widgetForAction(rootView(*app)->refreshAction())->setFocus();

        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QVERIFY(sidebar->isVisible());
        QCOMPARE(QApplication::focusWidget(), sidebar->searchField());
        // The existing query is selected in full, so typing replaces it.
        QCOMPARE(sidebar->searchField()->selectedText(), QStringLiteral("mac"));
    }

    void keysCloseTheInspector_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
    }

    void keysCloseTheInspector()
    {
        QFETCH(QKeySequence, keys);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowActive(app->mainWindow(), testsupport::kEventNetMs));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading() && !state->filteredProfiles().isEmpty(),
                                 testsupport::kEventNetMs);
        // Selecting the first listed profile opens the inspector.
        state->selectProfile(state->filteredProfiles().first());
        QVERIFY(rootView(*app)->showsInspector());
        // The keyboard is in the inspector panel, as after tabbing into it.
        TradeloomMapWorkspaceView *workspace = rootView(*app)->mapWorkspace();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->inspectorPanel()->isVisible(), testsupport::kEventNetMs);
        // Tab focus reason, as the key would give, so the close keys are tried where keyboard
        // users reach the panel.
        workspace->inspectorPanel()
            ->findChild<QToolButton *>(QStringLiteral("mapInspectorClose"))
            ->setFocus(Qt::TabFocusReason);

        QTest::keySequence(QApplication::focusWidget(), keys);
        QVERIFY(!state->showsProfileInspector());
        QVERIFY(app->mainWindow()->isVisible()); // the panel closes, not the window
        // Focus leaves the closed panel instead of staying on one of its hidden widgets.
        QVERIFY(!workspace->inspectorPanel()->isAncestorOf(QApplication::focusWidget()));

        // With the panel closed, Ctrl+W closes the window; Esc is left to the focused control.
        QTest::keySequence(QApplication::focusWidget(), keys);
        // On the second press Ctrl+W closes the window, so the window stays visible only in the
        // Esc row.
        QCOMPARE(app->mainWindow()->isVisible(), keys == QKeySequence(Qt::Key_Escape));
    }

    void theMapShowsAFocusMark_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("marked");
        QTest::newRow("Tab") << int(Qt::TabFocusReason) << true;
        QTest::newRow("Shift+Tab") << int(Qt::BacktabFocusReason) << true;
        QTest::newRow("click") << int(Qt::MouseFocusReason) << false;
    }

    void theMapShowsAFocusMark()
    {
        QFETCH(int, reason);
        QFETCH(bool, marked);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowActive(app->mainWindow(), testsupport::kEventNetMs));
        TradeloomMapWorkspaceView *workspace = rootView(*app)->mapWorkspace();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->mapView(), testsupport::kEventNetMs);
        QWidget *map = workspace->mapView();
        const QColor highlight = map->palette().color(QPalette::Highlight);
        // Samples the pixel one in from the left edge at half height; it counts as marked when
        // each channel is within 40 of the palette highlight, so a highlight of 0,120,215 accepts
        // 30,150,240 but not 60,120,215.
        const auto edgeIsMarked = [map, highlight] {
            const QImage image = map->grab().toImage();
            const QColor edge = image.pixelColor(1, image.height() / 2);
            return std::abs(edge.red() - highlight.red()) < 40 &&
                   std::abs(edge.green() - highlight.green()) < 40 &&
                   std::abs(edge.blue() - highlight.blue()) < 40;
        };
        // Unfocused, the edge must not be marked, so any mark found later comes from the focus
        // change.
        QVERIFY(!edgeIsMarked());
        map->setFocus(Qt::FocusReason(reason));
        QVERIFY(map->hasFocus());
        // Only Tab and Shift+Tab focus mark the edge; focus given by a click leaves it plain.
        QCOMPARE(edgeIsMarked(), marked);
        rootView(*app)->sidebar()->searchField()->setFocus(Qt::TabFocusReason);
        // Moving keyboard focus away clears the mark.
        QVERIFY(!edgeIsMarked());
    }

    void tabReachesEveryPartOfTheWindow()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        auto app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowActive(app->mainWindow(), testsupport::kEventNetMs));
        TradeloomMapWorkspaceView *workspace = rootView(*app)->mapWorkspace();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->mapView() && !state->isLoading(), testsupport::kEventNetMs);
        // Tabbing starts from the sidebar's search field.
        rootView(*app)->sidebar()->searchField()->setFocus(Qt::TabFocusReason);

        QList<QWidget *> reached;
        // Presses Tab up to 80 times, stopping when focus returns to a widget already reached,
        // which closes the cycle, or when nothing has focus; the 80 bounds the loop if focus never
        // repeats.
        for (int i = 0; i < 80; ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus || reached.contains(focus))
                break;
            reached << focus;
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        TradeloomRootView *root = rootView(*app);
        QToolBar *toolbar = root->toolbar();
        // Each toolbar control is found through the widget the toolbar made for its action, and
        // the action's text names any control that was missed.
        for (QAction *action : {root->toggleSidebarAction(), root->refreshAction(), root->signInAction()})
            QVERIFY2(reached.contains(toolbar->widgetForAction(action)), qPrintable(action->text()));
        QVERIFY(reached.contains(workspace->mapView()));
        QVERIFY(reached.contains(mapOptionsButton(workspace)));
        QVERIFY(reached.contains(root->sidebar()->searchField()));
    }
};

// QTEST_MAIN calls initMain, builds the application and runs the private slots; the .moc include
// is required for a Q_OBJECT class declared in a source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
