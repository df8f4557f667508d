/*
 * Drives the map workspace screen over a real TradeloomAppState in an off-screen window and checks
 * what a user would see and do. The checks cover when the map is created, menu settings, ad and
 * announcement banners, the status badge, the inspector panel, overlay layout, saved views, the
 * Map Area list scope, pin selection and friend actions. Workspace builds one screen with its own
 * settings file, a virtual scheduler and a settable clock, so timers fire only when a test calls
 * advance, and the ad rotation follows the clock the test sets. Two workspaces may share one
 * settings object to show that a change made in one reaches the other. Tests that need the service
 * to answer start a scripted HTTP server and pass its URL.
 */
#include <QtTest>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include "MapTestSupport.h"
#include "api/TradeloomAPIClient.h"
#include "map/MapBannerCard.h"
#include "map/SavedMapRegionStore.h"
#include "map/TradeloomMapWorkspaceView.h"
#include "platform/LocalNotifier.h"
#include "platform/MemorySecretStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/gui/DropShadow.h"
#include "platform/gui/ExternalUrl.h"
#include "profile/ElidedLabel.h"
#include "state/TradeloomAppState.h"
#include "support/EventNet.h"
#include "support/ScriptedHttpServer.h"

namespace {

// Builds an enabled ad with the given message and stable index. The button title defaults to none
// and the link to a fixed test address, and either can be passed explicitly to test the banner's
// fallbacks.
MapAdItem adItem(const QString &message, qsizetype index, std::optional<QString> button = {},
                 std::optional<QUrl> url = QUrl(QStringLiteral("https://example.org/ad")))
{
    MapAdItem item;
    item.enabled = true;
    item.message = message;
    item.buttonTitle = std::move(button);
    item.url = std::move(url);
    item.stableIndex = index;
    return item;
}

} // namespace

// One screen over its own state, settings and virtual clock, in an off-screen window.
struct Workspace
{
    // Holds the settings file of a workspace that owns its settings; the folder and file are
    // removed along with the workspace.
    QTemporaryDir dir;
    // Set only when no shared settings were passed. A workspace on shared settings leaves it null,
    // so tests reach the shared file through the first workspace's pointer.
    std::unique_ptr<UserDefaults> defaults;
    // The view's timers run on this scheduler, so nothing timed happens until advance moves it or
    // runs what is due.
    mapview::VirtualScheduler scheduler;
    // The now callbacks of both the state and the view read this on every call, so assigning it
    // changes the time at once. 14:05 in UTC is minute 5 of the hour, when an ad is shown.
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(14, 5), QTimeZone::utc());
    // Counts the view's random picks. Because the count goes up after its value is used, the first
    // pick is index 0 and the second index 1.
    int draws = 0;
    std::unique_ptr<TradeloomAppState> state;
    std::unique_ptr<TradeloomMapWorkspaceView> view;
    // Profile IDs, in the order in which the view invoked its friend action.
    QList<qint64> friendActions;
    // What the friend buttons do besides being recorded.
    std::function<void(const TradeloomProfile &)> onFriendAction;

    // Without a shared settings object, the workspace creates its own file in its temporary
    // folder. Tests that need the service to answer pass a scripted server's URL instead of the
    // default base.
    explicit Workspace(UserDefaults *shared = nullptr, QSize size = QSize(900, 700),
                       const QUrl &api = QUrl(QStringLiteral("http://127.0.0.1:9/api/v110")))
    {
        if (!shared)
            defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
        // The state and the view use the same settings object: this workspace's own file or the
        // shared one.
        UserDefaults *store = shared ? shared : defaults.get();
        TradeloomAppStateServices services;
        // A test's server answers every request: the bounds of a transfer are only nets.
        TransportTimings timings;
        timings.attemptTimeout = testsupport::kEventNet;
        timings.idleTimeout = testsupport::kEventNet;
        timings.resourceTimeout = testsupport::kEventNet;
        services.apiClient = std::make_unique<TradeloomAPIClient>(api, nullptr, timings);
        services.defaults = store;
        services.secretStore = std::make_shared<MemorySecretStore>();
        services.notifier = std::make_shared<RecordingLocalNotifier>();
        // The callback reads clock through this on each call, which is why the destructor releases
        // the state and view first.
        services.now = [this] { return clock; };
        state = std::make_unique<TradeloomAppState>(std::move(services));
        // Let the session restore finish, so that no half-run step outlives the state.
        if (!state->isSessionRestored()) {
            // The spy is created only while restore is still running. Its wait is capped by the
            // event net and its result is ignored, so a restore that never finishes does not block
            // construction.
            QSignalSpy restored(state.get(), &TradeloomAppState::sessionRestoreFinished);
            restored.wait(testsupport::kEventNetMs);
        }

        TradeloomMapWorkspaceView::Services viewServices;
        viewServices.defaults = store;
        viewServices.scheduler = &scheduler;
        // No tiles are fetched from the network, so the tests need no tile service.
        viewServices.networkTiles = false;
        viewServices.now = [this] { return clock; };
        // Local time is UTC, so the minute of the clock is the minute the ad rotation uses.
        viewServices.timeZone = QTimeZone::utc();
        viewServices.randomIndex = [this](int count) { return draws++ % count; };
        TradeloomMapWorkspaceView::Actions actions;
        // Each friend action is recorded first. onFriendAction is read at call time, so a test may
        // set it after construction to make the action do more.
        actions.onFriendAction = [this](const TradeloomProfile &p) {
            friendActions.append(p.id);
            if (onFriendAction)
                onFriendAction(p);
        };
        // The view keeps the state by reference, so the state must outlive it.
        view = std::make_unique<TradeloomMapWorkspaceView>(*state, actions, viewServices);
        // The window is shown for layout, visibility and grabbing, but never appears on screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(size);
        view->show();
    }
    // The view is released before the state it refers to, and both go before the scheduler,
    // settings and clock that their callbacks use.
    ~Workspace()
    {
        view.reset();
        state.reset();
    }

    // Moves virtual time forward, lays out the map so that size-dependent work sees its current
    // size, then runs what has come due. advance(0) runs only what is already pending, without
    // moving time.
    void advance(double seconds)
    {
        scheduler.advance(mapview::Seconds(seconds));
        if (view->mapView())
            view->mapView()->layoutIfNeeded();
        scheduler.runPending();
    }
    // Waits just past the initial-size settle delay, so a map whose size has held still gets
    // created.
    void settleMap() { advance(TradeloomMapWorkspaceView::kInitialMapSizeSettle + 0.01); }
    // Moves the wall clock and lets the minute ticker run.
    void tickTo(int hour, int minute)
    {
        clock = QDateTime(QDate(2026, 3, 1), QTime(hour, minute), QTimeZone::utc());
        // Advancing by one tick interval lets the ticker fire and read the new clock.
        advance(TradeloomMapWorkspaceView::kAdTickInterval);
    }
    // Finds a menu action by object name. Null means the menu has no such entry, which tests use
    // to check that a line is absent.
    QAction *menuAction(const QString &name) const
    {
        for (QAction *action : view->optionsMenu()->actions()) {
            if (action->objectName() == name)
                return action;
        }
        return nullptr;
    }
    // The titles of saved-view actions in menu order, taken from the action text, in which an
    // ampersand appears doubled.
    QStringList savedViewTitles() const
    {
        QStringList titles;
        for (QAction *action : view->optionsMenu()->actions()) {
            if (action->objectName().startsWith(QLatin1String("savedView.")))
                titles << action->text();
        }
        return titles;
    }
    // Replaces only the ad block of the current config, marked enabled, then runs pending work so
    // the view reacts before the test checks it.
    void setAds(const QList<MapAdItem> &items)
    {
        TradeloomConfig config = state->config();
        config.ads = MapAdsConfig{true, items};
        state->setConfig(config);
        advance(0);
    }
};

// Each slot builds its own Workspace and settings file, unless two screens share one within the
// same slot.
class TestMapWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mapWaitsForAStableSize();
    void mapTypeSettingIsSharedAndChecked_data();
    void mapTypeSettingIsSharedAndChecked();
    void toggleReachesTheMap();
    void adRotationThroughTheHour();
    void adsBlockChangeRedraws();
    void bannersAndLinks();
    void statusBadge();
    void inspectorPanelAndBannerPadding();
    void overlaysStayReadableBesideTheInspector_data();
    void overlaysStayReadableBesideTheInspector();
    void overlaysNeverCoverOneAnother();
    void cardsOverTheMapRenderNothingTwice();
    void bannerFollowsItsPaletteAndSize();
    void aCutMessageKeepsItsWholeText();
    void saveAndChooseAView();
    void unreadableViewsAreMentioned();
    void unwritableViewsAreMentioned();
    void mapAreaFollowsTheMembersMoves();
    void mapAreaAcrossTheMeridian();
    void pinSelectionOpensTheCard();
    void dismissingTheCardEndsTheSelection();
    void friendActionOnTheCard();
};

// Width 80 fails the size check, so no map exists after the settle. Each resize restarts the wait.
// There is still no map 0.4 s after the second resize, but there is one 0.7 s after it, with the
// view's size of 600 by 420.
void TestMapWorkspace::mapWaitsForAStableSize()
{
    Workspace w(nullptr, QSize(80, 600));
    w.settleMap();
    QVERIFY(!w.view->hasStableInitialMapSize());
    QVERIFY(!w.view->mapView());

    // Resizing keeps postponing the map.
    w.view->resize(500, 400);
    w.advance(0.4);
    w.view->resize(600, 420);
    w.advance(0.4);
    QVERIFY(!w.view->mapView());
    // This is 0.7 s after the last resize but 1.1 s after the first, so the wait counts from the
    // latest size.
    w.advance(0.3);
    QVERIFY(w.view->mapView());
    QCOMPARE(w.view->mapView()->size(), QSize(600, 420));
    // The size check only gates creation: a map that already exists is kept at any size.
    w.view->resize(50, 50);
    w.advance(1);
    QVERIFY(w.view->mapView());
}

// Columns: the stored value, the object name of the menu entry expected to be marked, and the map
// type the map must use. An unknown value marks no entry and falls back to the standard map.
void TestMapWorkspace::mapTypeSettingIsSharedAndChecked_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("mapType");
    QTest::newRow("hybrid") << QStringLiteral("hybrid") << QStringLiteral("mapType.hybrid")
                            << int(mapview::MapView::MapType::Hybrid);
    QTest::newRow("muted") << QStringLiteral("mutedStandard") << QStringLiteral("mapType.mutedStandard")
                           << int(mapview::MapView::MapType::MutedStandard);
    QTest::newRow("unknown style") << QStringLiteral("terrain") << QString()
                                   << int(mapview::MapView::MapType::Standard);
}

void TestMapWorkspace::mapTypeSettingIsSharedAndChecked()
{
    QFETCH(QString, stored);
    QFETCH(QString, checked);
    QFETCH(int, mapType);
    // The second workspace shares the first one's settings, so it must follow a change it did not
    // make.
    Workspace first;
    Workspace second(first.defaults.get());
    first.settleMap();
    second.settleMap();
    // Known values are chosen through the menu, which must write the setting. A value with no menu
    // entry is written straight to the settings.
    if (QAction *choice = first.menuAction(QStringLiteral("mapType.") + stored))
        choice->trigger();
    else
        first.defaults->setString(TradeloomMapWorkspaceView::kMapAppearanceKey, stored);
    QCOMPARE(*first.defaults->string(TradeloomMapWorkspaceView::kMapAppearanceKey), stored);
    // Both screens must mark the stored type: the marked entry carries an icon and every other
    // entry has none.
    for (Workspace *w : {&first, &second}) {
        w->advance(0);
        for (const char *raw : {"standard", "mutedStandard", "satellite", "hybrid"}) {
            QAction *action = w->menuAction(QStringLiteral("mapType.") + QLatin1String(raw));
            QVERIFY(action);
            QCOMPARE(!action->icon().isNull(), action->objectName() == checked);
        }
        // The map itself must use the matching type, not only the menu.
        QCOMPARE(int(w->view->mapView()->mapType()), mapType);
    }
}

// Clustering is on by default and its menu entry is checked. Triggering the entry writes false,
// which is read back with a fallback of true, so reading false proves the write.
void TestMapWorkspace::toggleReachesTheMap()
{
    Workspace w;
    w.settleMap();
    QVERIFY(w.view->clusterPins());
    QAction *cluster = w.menuAction(TradeloomMapWorkspaceView::kClusterPinsKey);
    QVERIFY(cluster && cluster->isChecked());
    cluster->trigger();
    QCOMPARE(w.defaults->boolean(TradeloomMapWorkspaceView::kClusterPinsKey, true), false);
    // Setting profiles makes the coordinator apply annotations, which records the clustering mode
    // it used. After 0.5 s that mode is off.
    w.state->setProfiles({mapProfile(1, 39.8, -98.5)});
    w.advance(0.5);
    QCOMPARE(w.view->coordinator()->lastClusterPins(), std::optional<bool>(false));
    // The scale entry likewise reaches the map.
    w.menuAction(TradeloomMapWorkspaceView::kShowsScaleKey)->trigger();
    w.advance(0);
    QVERIFY(!w.view->mapView()->showsScale());
}

// The clock starts at 14:05, so setting two ads shows one at once on the first draw, index 0.
// Ticks at minutes 6 to 9 keep that ad without drawing again. At 14:10 the ad and its banner are
// hidden. At 15:00 the second draw picks index 1, a different ad.
void TestMapWorkspace::adRotationThroughTheHour()
{
    Workspace w;
    w.setAds({adItem(QStringLiteral("First"), 0), adItem(QStringLiteral("Second"), 1)});
    QVERIFY(w.view->activeAd().has_value());
    const MapAdItem chosen = *w.view->activeAd();
    QCOMPARE(w.draws, 1);
    for (int minute = 6; minute <= 9; ++minute) {
        w.tickTo(14, minute);
        QCOMPARE(w.view->activeAd(), std::optional(chosen));
    }
    QCOMPARE(w.draws, 1);
    QVERIFY(!w.view->adBanner()->isHidden());
    w.tickTo(14, 10);
    QVERIFY(!w.view->activeAd().has_value());
    QVERIFY(w.view->adBanner()->isHidden());
    w.tickTo(15, 0);
    QCOMPARE(w.draws, 2);
    QVERIFY(w.view->activeAd().has_value());
    QVERIFY(*w.view->activeAd() != chosen);
}

// A config change redraws only when the ad block has changed. An identical block keeps the shown
// ad without a draw, a new message draws again and shows the new ad, and disabling the block hides
// the ad.
void TestMapWorkspace::adsBlockChangeRedraws()
{
    Workspace w;
    w.clock = QDateTime(QDate(2026, 3, 1), QTime(14, 30), QTimeZone::utc());
    w.setAds({adItem(QStringLiteral("Late"), 0)});
    QVERIFY(!w.view->activeAd().has_value()); // opened at minute 30
    // At 15:02, in a new hour, setting the block picks an ad at once, without waiting for a tick.
    w.clock = QDateTime(QDate(2026, 3, 1), QTime(15, 2), QTimeZone::utc());
    w.setAds({adItem(QStringLiteral("Only"), 0)});
    QCOMPARE(w.view->activeAd()->message, QStringLiteral("Only"));
    const int draws = w.draws;
    w.setAds({adItem(QStringLiteral("Only"), 0)}); // identical block
    QCOMPARE(w.draws, draws);
    w.setAds({adItem(QStringLiteral("Replaced"), 0)});
    QCOMPARE(w.draws, draws + 1);
    QCOMPARE(w.view->activeAd()->message, QStringLiteral("Replaced"));
    TradeloomConfig config = w.state->config();
    // Disabling the block keeps its items but must still clear the shown ad.
    config.ads->enabled = false;
    w.state->setConfig(config);
    w.advance(0);
    QVERIFY(!w.view->activeAd().has_value());
}

// The external link handler is replaced by one that records each URL and reports success, so
// clicks can be checked without opening anything.
void TestMapWorkspace::bannersAndLinks()
{
    QList<QUrl> opened;
    knackmap::platform::setExternalURLHandler([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    Workspace w;
    TradeloomConfig config;
    config.mapBanner = MapBannerConfig{true, QStringLiteral("Meetup tonight"), QStringLiteral("  RSVP  "),
                                       QUrl(QStringLiteral("https://example.org/meetup"))};
    config.ads = MapAdsConfig{true, {adItem(QStringLiteral("Ad"), 0, QStringLiteral("   "))}};
    w.state->setConfig(config);
    w.advance(0);
    MapBannerCard *ad = w.view->adBanner();
    MapBannerCard *announcement = w.view->announcementBanner();
    // The ad is stacked above the announcement with 8 pixels between them. bottom() is the last
    // row inside the ad, so the gap is top minus bottom minus one.
    QVERIFY(!ad->isHidden() && !announcement->isHidden());
    QVERIFY(ad->geometry().bottom() < announcement->geometry().top());
    QCOMPARE(announcement->geometry().top() - ad->geometry().bottom() - 1, 8);
    // Even in a 900-wide view, the ad banner is at most 720 wide.
    QVERIFY(ad->width() <= 720);
    // A blank button title falls back to Learn More, while a title with text is shown as given,
    // surrounding spaces included.
    QCOMPARE(ad->linkButton()->text(), QStringLiteral("Learn More"));
    QCOMPARE(announcement->linkButton()->text(), QStringLiteral("  RSVP  "));
    announcement->linkButton()->click();
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/meetup"))});

    // A link the helper refuses never reaches the desktop.
    config.mapBanner->url = QUrl(QStringLiteral("file:///etc/passwd"));
    w.state->setConfig(config);
    w.advance(0);
    announcement->linkButton()->click();
    QCOMPARE(opened.size(), 1);
    // Without a URL there is no button; a blank message hides the announcement.
    config.mapBanner->url.reset();
    w.state->setConfig(config);
    w.advance(0);
    QVERIFY(announcement->linkButton()->isHidden());
    config.mapBanner->message = QStringLiteral("  ");
    w.state->setConfig(config);
    w.advance(0);
    QVERIFY(announcement->isHidden());
    // The handler captures a local list by reference, so it is reset before that list goes out of
    // scope.
    knackmap::platform::setExternalURLHandler({});
}

// The badge shows an error as given, markup included. While loading, the loading text replaces it
// even though the error is still set. With neither, the badge is hidden.
void TestMapWorkspace::statusBadge()
{
    Workspace w;
    QVERIFY(w.view->statusBadge()->isHidden());
    w.state->setErrorMessage(QStringLiteral("<b>Server</b> unreachable"));
    w.advance(0);
    QCOMPARE(w.view->statusText(), QStringLiteral("<b>Server</b> unreachable"));
    w.state->setIsLoading(true);
    w.advance(0);
    QCOMPARE(w.view->statusText(), QStringLiteral("Loading profiles"));
    w.state->setIsLoading(false);
    w.state->setErrorMessage(std::nullopt);
    w.advance(0);
    QVERIFY(w.view->statusBadge()->isHidden());
}

// Without the panel, the banners keep 18 pixels at the trailing edge. With it they keep 408: the
// panel's 380 plus its 10-pixel margin plus the same 18.
void TestMapWorkspace::inspectorPanelAndBannerPadding()
{
    Workspace w;
    const TradeloomProfile profile = mapProfile(5, 39.8, -98.5, QStringLiteral("Grace"));
    w.state->setProfiles({profile});
    w.advance(0);
    QCOMPARE(w.view->bannerTrailingPadding(), 18);
    w.state->selectProfile(profile);
    w.advance(0);
    QVERIFY(!w.view->inspectorPanel()->isHidden());
    QVERIFY(w.view->inspectorView());
    QCOMPARE(w.view->inspectorView()->profile(), profile);
    QCOMPARE(w.view->inspectorPanel()->width(), 380);
    // The panel slides into place, so the check waits. In a 900 by 700 view it ends at x 510 (900
    // minus 10 minus 380) and y 10, and is 680 high (700 minus twice 10).
    QTRY_COMPARE_WITH_TIMEOUT(w.view->inspectorPanel()->geometry(), QRect(900 - 10 - 380, 10, 380, 700 - 20),
                              testsupport::kEventNetMs);
    QCOMPARE(w.view->bannerTrailingPadding(), 408);

    auto *close = w.view->findChild<QToolButton *>(QStringLiteral("mapInspectorClose"));
    QVERIFY(close);
    // Closing the panel hides it and restores the padding, but keeps the selected profile.
    close->click();
    w.advance(0);
    QVERIFY(!w.state->showsProfileInspector());
    QCOMPARE(w.state->selectedProfileID(), std::optional<qint64>(5));
    QCOMPARE(w.view->bannerTrailingPadding(), 18);
    QTRY_VERIFY_WITH_TIMEOUT(w.view->inspectorPanel()->isHidden(), testsupport::kEventNetMs);
}

void TestMapWorkspace::overlaysStayReadableBesideTheInspector_data()
{
    // Whether the banners sit beside the panel depends on the width: not in the narrower map
    // column, but yes in the wide window.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("bannersBeside");
    // The map column of a 900 by 800 window with the sidebar, and a wide one.
    QTest::newRow("default window") << QSize(578, 730) << false;
    QTest::newRow("wide window") << QSize(1200, 800) << true;
}

void TestMapWorkspace::overlaysStayReadableBesideTheInspector()
{
    QFETCH(QSize, size);
    QFETCH(bool, bannersBeside);
    // With a long announcement, an ad, a long error and the panel open, every overlay must stay
    // clear of the panel and remain readable.
    Workspace w(nullptr, size);
    const TradeloomProfile profile = mapProfile(5, 39.8, -98.5, QStringLiteral("Grace"));
    w.state->setProfiles({profile});
    TradeloomConfig config;
    const QString longMessage = QStringLiteral("Welcome to the directory. ").repeated(12);
    config.mapBanner = MapBannerConfig{true, longMessage, QStringLiteral("Learn more"),
                                       QUrl(QStringLiteral("https://example.org/welcome"))};
    config.ads = MapAdsConfig{
        true, {adItem(QStringLiteral("Meet Mac users near you."), 0, QStringLiteral("See dates"))}};
    w.state->setConfig(config);
    const QString error = QStringLiteral("The server could not be reached. Check your connection and try "
                                         "again in a few moments, please.");
    w.state->setErrorMessage(error);
    w.settleMap();
    w.state->selectProfile(profile);
    w.advance(0);
    // Geometry is compared only once the slide has ended at the panel's target.
    QTRY_VERIFY_WITH_TIMEOUT(w.view->inspectorPanel()->geometry() == w.view->inspectorPanelTarget(),
                             testsupport::kEventNetMs);

    QWidget *panel = w.view->inspectorPanel();
    QWidget *options = w.view->findChild<QWidget *>(QStringLiteral("mapOptionsCard"));
    QWidget *badge = w.view->statusBadge();
    QWidget *banners = w.view->findChild<QWidget *>(QStringLiteral("mapBannerStack"));
    QCOMPARE(w.view->bannersBesidePanel(), bannersBeside);
    // Nothing covers the panel's text and the panel covers none of them; where they would still meet,
    // they are drawn over it.
    const QObjectList stacking = w.view->children();
    for (QWidget *overlay : {options, badge, banners}) {
        QVERIFY2(!overlay->geometry().intersects(panel->geometry()), qPrintable(overlay->objectName()));
        // indexOf returns -1 for a widget that is not a direct child. So this also requires the
        // overlays to be siblings of the panel, placed later in order and therefore painted above
        // it.
        QVERIFY(stacking.indexOf(overlay) > stacking.indexOf(panel));
    }
    QVERIFY(panel->height() >= TradeloomMapWorkspaceView::kMinimumInspectorPanelHeight);

    // The status message uses its width before it wraps: two lines at most here.
    auto *label = badge->findChild<QLabel *>(QStringLiteral("mapStatusText"));
    QVERIFY(label);
    QCOMPARE(label->text(), error);
    // The label takes its maximum width, or the view width less 80 where that is smaller, before
    // it wraps. Two line spacings plus 2 pixels then bound its height.
    QVERIFY(label->width() >=
            std::min(TradeloomMapWorkspaceView::kStatusTextMaximumWidth, size.width() - 80));
    QVERIFY(label->height() <= 2 * label->fontMetrics().lineSpacing() + 2);

    // Banners keep a readable width: the whole button, the message on two lines cut with an ellipsis.
    for (MapBannerCard *card : {w.view->adBanner(), w.view->announcementBanner()}) {
        QVERIFY(!card->isHidden());
        QVERIFY(card->width() >= card->minimumReadableWidth());
        // The link button keeps the full width of its size hint.
        QCOMPARE(card->linkButton()->width(), card->linkButton()->sizeHint().width());
    }
    const QStringList lines = w.view->announcementBanner()->messageLabel()->visibleLines();
    QCOMPARE(lines.size(), 2);
    // The announcement shows two lines, the last ending in the ellipsis character U+2026.
    QVERIFY(lines.last().endsWith(QChar(0x2026)));

    // The panel is opaque: its blank background is the window colour, not a blend with the map.
    const QImage shot = w.view->grab().toImage();
    // A point 60 pixels in from the panel's right edge and 20 down lies on the panel's blank
    // background. Its colour must equal the palette's window colour exactly.
    const QPoint blank = panel->geometry().topRight() + QPoint(-60, 20);
    QCOMPARE(shot.pixelColor(blank), panel->palette().color(QPalette::Window));
}

namespace {

// What lies over the map: the screen's own overlays and what the map draws of its own, in the screen's
// coordinates, each while it shows.
QList<std::pair<QString, QRect>> shownOverlays(const TradeloomMapWorkspaceView &view,
                                               const UserDefaults &defaults)
{
    // Each entry pairs a name for failure messages with a rectangle in the view's coordinates.
    QList<std::pair<QString, QRect>> overlays;
    const auto add = [&](const char *name, const QWidget *widget) {
        // Widgets that are missing or hidden are left out, so only what shows gets compared.
        if (widget && widget->isVisibleTo(&view))
            overlays.append(
                {QString::fromLatin1(name), QRect(widget->mapTo(&view, QPoint()), widget->size())});
    };
    add("Map Options", view.findChild<QWidget *>(QStringLiteral("mapOptionsCard")));
    add("status", view.statusBadge());
    add("ad", view.adBanner());
    add("announcement", view.announcementBanner());
    add("panel", view.inspectorPanel());
    // The scale bar and compass count only while their settings are on, both defaulting to true,
    // and the credit area counts whenever a map exists. The scale bar's area takes no size, while
    // the compass's area depends on the map's width.
    if (const TradeloomMKMapView *map = view.mapView()) {
        if (defaults.boolean(TradeloomMapWorkspaceView::kShowsScaleKey, true))
            overlays.append({QStringLiteral("scale bar"), TradeloomMapWorkspaceView::scaleBarArea()});
        if (defaults.boolean(TradeloomMapWorkspaceView::kShowsCompassKey, true))
            overlays.append(
                {QStringLiteral("compass"), TradeloomMapWorkspaceView::compassArea(map->width())});
        overlays.append({QStringLiteral("credit"), map->attributionArea()});
    }
    return overlays;
}

QString describe(const QRect &r)
{
    // Formats a rectangle as x,y widthxheight for failure messages.
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

void TestMapWorkspace::overlaysNeverCoverOneAnother()
{
    // Every combination of overlays that can show together, each on map screens from the narrowest and
    // lowest the main window allows (its 600 by 600 minimum less the widest sidebar, the menu bar and the
    // toolbar) up to a large window, at sizes drawn from a fixed seed: no two of them meet, and each stays
    // on the screen.
    constexpr quint32 kSeed = 20260301;
    constexpr QSize kNarrowest(179, 548);
    QRandomGenerator random(kSeed);
    // Six fixed sizes: the narrowest and lowest map, each extreme on its own, the default map
    // column, the default window and a large one.
    QList<QSize> sizes{kNarrowest,
                       QSize(kNarrowest.width(), 1100),
                       QSize(600, kNarrowest.height()),
                       QSize(578, 730),
                       QSize(900, 700),
                       QSize(1600, 1100)};
    // Fourteen more sizes come from the seed. bounded excludes its upper limit, so widths run from
    // 179 to 1600 and heights from 548 to 1100, giving 20 sizes in all.
    for (int i = 0; i < 14; ++i)
        sizes.append(
            QSize(random.bounded(kNarrowest.width(), 1601), random.bounded(kNarrowest.height(), 1101)));

    // An empty entry means no status and loading means the loading state. The others are errors of
    // growing length, the last one far longer than a line.
    const QStringList statuses{
        QString(), QStringLiteral("loading"), QStringLiteral("The request timed out."),
        QStringLiteral("The server could not be reached. Check your connection and try "
                       "again in a few moments, please."),
        QStringLiteral("The server answered with something this version cannot read. ").repeated(8)};
    // No banner, a short one and a long one. The same three texts serve for both the ad and the
    // announcement.
    const QStringList bannerTexts{
        QString(), QStringLiteral("Meetup tonight"),
        QStringLiteral("Welcome to the directory, where members meet. ").repeated(10)};

    Workspace w;
    const TradeloomProfile profile = mapProfile(5, 39.8, -98.5, QStringLiteral("Grace"));
    w.state->setProfiles({profile});
    w.settleMap();
    QVERIFY(w.view->mapView());
    // The panel has slid in and the banners' padding has stopped moving.
    const auto atRest = [&w] {
        const int trailing = w.view->bannersBesidePanel() ? w.view->bannerTrailingPadding() : 18;
        const QRect banners = w.view->findChild<QWidget *>(QStringLiteral("mapBannerStack"))->geometry();
        return w.view->inspectorPanel()->geometry() == w.view->inspectorPanelTarget() &&
               banners.width() == std::max(0, w.view->width() - 18 - trailing);
    };
    // Failures are collected rather than failing at the first, so one run reports every bad
    // layout.
    QStringList failures;
    int checked = 0;
    // The panel is opened by selecting the profile and closed by hiding the inspector, so each
    // pass starts from a known panel state.
    for (const bool panel : {false, true}) {
        if (panel)
            w.state->selectProfile(profile);
        else
            w.state->setShowsProfileInspector(false);
        w.advance(0);
        for (const QString &status : statuses) {
            w.state->setIsLoading(status == u"loading");
            w.state->setErrorMessage(status.isEmpty() || status == u"loading" ? std::nullopt
                                                                              : std::optional(status));
            // Bit 0 of furniture turns the scale bar on and bit 1 the compass, so 0 to 3 covers
            // all four combinations.
            for (const int furniture : {0, 1, 2, 3}) {
                w.defaults->setBoolean(TradeloomMapWorkspaceView::kShowsScaleKey, furniture & 1);
                w.defaults->setBoolean(TradeloomMapWorkspaceView::kShowsCompassKey, furniture & 2);
                for (const QString &ad : bannerTexts) {
                    for (const QString &announcement : bannerTexts) {
                        TradeloomConfig config;
                        if (!announcement.isEmpty())
                            config.mapBanner =
                                MapBannerConfig{true, announcement, QStringLiteral("Learn more"),
                                                QUrl(QStringLiteral("https://example.org/welcome"))};
                        config.ads = MapAdsConfig{
                            true, ad.isEmpty()
                                      ? QList<MapAdItem>{}
                                      : QList<MapAdItem>{adItem(ad, 0, QStringLiteral("See dates"))}};
                        // A fresh config each time, so an absent announcement is really removed
                        // and an empty ad list shows no ad.
                        w.state->setConfig(config);
                        w.advance(0);
                        for (const QSize &size : std::as_const(sizes)) {
                            w.view->resize(size);
                            // Only an open panel has a slide and a padding to wait for after a
                            // resize.
                            if (panel)
                                QTRY_VERIFY_WITH_TIMEOUT(atRest(), testsupport::kEventNetMs);
                            const auto overlays = shownOverlays(*w.view, *w.defaults);
                            const QString combination =
                                QStringLiteral("seed %1, %2x%3, panel %4, status \"%5\", scale/compass %6, "
                                               "ad %7 chars, announcement %8 chars")
                                    .arg(kSeed)
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(panel)
                                    .arg(status.left(30))
                                    .arg(furniture)
                                    .arg(ad.size())
                                    .arg(announcement.size());
                            // Every overlay must lie wholly inside the view, and each pair is
                            // checked once, since j starts after i.
                            for (qsizetype i = 0; i < overlays.size(); ++i) {
                                const auto &[name, area] = overlays[i];
                                if (!w.view->rect().contains(area))
                                    failures << QStringLiteral("%1 %2 leaves the screen; %3")
                                                    .arg(name, describe(area), combination);
                                for (qsizetype j = i + 1; j < overlays.size(); ++j) {
                                    const auto &[otherName, other] = overlays[j];
                                    if (area.intersects(other))
                                        failures << QStringLiteral("%1 %2 meets %3 %4; %5")
                                                        .arg(name, describe(area), otherName, describe(other),
                                                             combination);
                                }
                            }
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    // Every combination was checked: 2 panel states, 5 statuses, 4 furniture settings, 3 ads and 3
    // announcements on 20 sizes make 7200 layouts.
    QCOMPARE(checked, 2 * 5 * 4 * 3 * 3 * int(sizes.size()));
    // The message gives the number of failures and shows the first 8.
    QVERIFY2(
        failures.isEmpty(),
        qPrintable(QStringLiteral("%1 overlaps in %2 layouts, first:\n").arg(failures.size()).arg(checked) +
                   failures.mid(0, 8).join(u'\n')));
}

void TestMapWorkspace::aCutMessageKeepsItsWholeText()
{
    // On the narrowest screen, with banners below it, a long message (with markup in it) is cut; the whole
    // text stays the badge's, for its tooltip as plain text and for screen readers.
    Workspace w(nullptr, QSize(179, 548));
    TradeloomConfig config;
    config.mapBanner = MapBannerConfig{true, QStringLiteral("Meetup tonight"), QStringLiteral("RSVP"),
                                       QUrl(QStringLiteral("https://example.org/meetup"))};
    w.state->setConfig(config);
    // Twenty copies of a message holding a tag and an ampersand, far too long for a badge 179
    // wide.
    const QString message = QStringLiteral("<b>Server</b> said no & more. ").repeated(20);
    w.state->setErrorMessage(message);
    w.settleMap();
    w.advance(0);
    auto *label = w.view->statusBadge()->findChild<QLabel *>(QStringLiteral("mapStatusText"));
    QVERIFY(label);
    // The label ends in an ellipsis and is shorter than the message, while statusText and the
    // accessible name keep the whole message.
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(label->text().size() < message.size());
    QCOMPARE(w.view->statusText(), message);
    QCOMPARE(label->accessibleName(), message);
    // The tooltip is rich text. Parsed back to plain text it must read as the message, with the
    // tag and ampersand as literal text, once whitespace is simplified.
    QTextDocument tooltip;
    tooltip.setHtml(label->toolTip());
    QCOMPARE(tooltip.toPlainText().simplified(), message.simplified());
    // The cut badge stays above the announcement, compared in the view's coordinates.
    QVERIFY(w.view->statusBadge()->geometry().bottom() <
            w.view->announcementBanner()->mapTo(w.view.get(), QPoint()).y());
}

void TestMapWorkspace::saveAndChooseAView()
{
    Workspace first;
    Workspace second(first.defaults.get());
    // The two screens share settings, and the saved-views key is removed first so the list starts
    // empty.
    first.defaults->remove(SavedMapRegionStore::kKey);
    first.settleMap();
    second.settleMap();

    first.menuAction(QStringLiteral("saveCurrentView"))->trigger();
    first.advance(0);
    // Saving captures the map's region at the moment of the menu action, then asks for a name in a
    // dialog.
    QVERIFY(first.view->pendingRegionSave());
    QCOMPARE(first.view->capturedRegion(), std::optional(first.view->mapView()->region()));
    QDialog *dialog = first.view->regionSaveDialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->width() >= 360);                  // its title is not cut
    QVERIFY(dialog->findChild<QDialogButtonBox *>()); // the platform's button order, as "Saved Search"
    auto *field = dialog->findChild<QLineEdit *>();
    QCOMPARE(field->placeholderText(), QStringLiteral("Name"));
    // The name is trimmed when stored. The menu doubles the ampersand, which QAction would
    // otherwise read as a shortcut marker, while the stored name keeps a single one.
    field->setText(QStringLiteral("  Home & Away "));
    dialog->accept();
    QVERIFY(!first.view->pendingRegionSave());
    QCOMPARE(first.savedViewTitles(), QStringList{QStringLiteral("Home && Away")});
    // The other screen lists the new view too, through the shared settings.
    QCOMPARE(second.savedViewTitles(), QStringList{QStringLiteral("Home && Away")});
    QCOMPARE(second.view->savedRegions().first().name, QStringLiteral("Home & Away"));

    // Choosing it issues a new region request every time.
    const quint64 request = second.state->mapRegionRequestID();
    QAction *choice = nullptr;
    for (QAction *action : second.view->optionsMenu()->actions()) {
        if (action->objectName().startsWith(QLatin1String("savedView.")))
            choice = action;
    }
    choice->trigger();
    choice->trigger();
    QCOMPARE(second.state->mapRegionRequestID(), request + 2);
    const SavedMapRegion saved = second.view->savedRegions().first();
    // The state takes the saved region at once, and the map reaches it after 0.1 s.
    QCOMPARE(second.state->mapRegion().centerLatitude, saved.centerLatitude);
    second.advance(0.1);
    QVERIFY(qAbs(second.view->mapView()->region().center.latitude - saved.centerLatitude) < 1e-6);

    // Cancel and a blank name store nothing.
    first.menuAction(QStringLiteral("saveCurrentView"))->trigger();
    first.advance(0);
    // Neither the rejected dialog nor one accepted with a blank name adds a view, so one view
    // remains.
    first.view->regionSaveDialog()->reject();
    first.menuAction(QStringLiteral("saveCurrentView"))->trigger();
    first.advance(0);
    first.view->regionSaveDialog()->findChild<QLineEdit *>()->setText(QStringLiteral("   "));
    first.view->regionSaveDialog()->accept();
    QCOMPARE(first.view->savedRegions().size(), 1);
}

// Stored views that cannot be read: the others are listed, and one line in the menu says some are missing.
void TestMapWorkspace::unreadableViewsAreMentioned()
{
    Workspace w;
    w.settleMap();
    QVERIFY(!w.menuAction(QStringLiteral("savedViewsUnreadable")));

    // A second store over the same settings and notification centre writes views from outside the
    // screen.
    SavedMapRegionStore store(*w.defaults, NotificationCenter::instance());
    QVERIFY(store.add(QStringLiteral("Whole"), 1, 2, 3, 4));
    QVERIFY(store.add(QStringLiteral("Damaged"), 1, 2, 3, 4));
    const QByteArray stored = *w.defaults->data(SavedMapRegionStore::kKey);
    // The stored text is cut where the second name first appears, so the first entry stays
    // readable and the second does not.
    w.defaults->setData(SavedMapRegionStore::kKey, stored.left(stored.indexOf("Damaged")));
    // The view reloads its list on this notification.
    NotificationCenter::instance().postSavedMapRegionsDidChange();
    QCOMPARE(w.savedViewTitles(), QStringList{QStringLiteral("Whole")});
    QAction *note = w.menuAction(QStringLiteral("savedViewsUnreadable"));
    QVERIFY(note);
    QCOMPARE(note->text(), QStringLiteral("Some saved views could not be read."));
    // The note is a disabled menu line, present only while some views could not be read.
    QVERIFY(!note->isEnabled());

    // Once a save has set the damaged text aside, every view is read again and the line goes.
    QVERIFY(store.add(QStringLiteral("Later"), 1, 2, 3, 4));
    // The newest view is listed first.
    QCOMPARE(w.savedViewTitles(), (QStringList{QStringLiteral("Later"), QStringLiteral("Whole")}));
    QVERIFY(!w.menuAction(QStringLiteral("savedViewsUnreadable")));
}

// A view the settings file cannot take (a folder stands in its place) is listed for now, and one line in the
// menu says so until a save is written.
void TestMapWorkspace::unwritableViewsAreMentioned()
{
    Workspace w;
    w.settleMap();
    SavedMapRegionStore store(*w.defaults, NotificationCenter::instance());
    QVERIFY(store.add(QStringLiteral("Kept"), 1, 2, 3, 4));
    QVERIFY(!w.menuAction(QStringLiteral("savedViewsUnsaved")));
    // Replacing the settings file with a folder at the same path makes writes to it fail.
    const QString path = w.defaults->filePath();
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));

    // The add reports failure, yet the view lists the new view and a disabled note says it was not
    // saved.
    QVERIFY(!store.add(QStringLiteral("Lost at quit"), 1, 2, 3, 4));
    QCOMPARE(w.savedViewTitles(), (QStringList{QStringLiteral("Kept"), QStringLiteral("Lost at quit")}));
    QAction *note = w.menuAction(QStringLiteral("savedViewsUnsaved"));
    QVERIFY(note);
    QCOMPARE(note->text(), QStringLiteral("Your saved views could not be saved."));
    QVERIFY(!note->isEnabled());

    // With the folder gone, the next add writes everything and the note goes. A fresh read of the
    // file then finds all three views, including the one that failed.
    QVERIFY(QDir().rmdir(path));
    QVERIFY(store.add(QStringLiteral("Later"), 1, 2, 3, 4));
    QVERIFY(!w.menuAction(QStringLiteral("savedViewsUnsaved")));
    UserDefaults reread(path);
    QCOMPARE(SavedMapRegionStore(reread, NotificationCenter::instance()).load().size(), 3);
}

// With the Map Area scope the list holds the members in view: it follows the member's own moves of the
// map as each move ends, and the next refresh asks for that box. Moves the state asked for (a saved view,
// centring on a member) leave the region the state chose.
void TestMapWorkspace::mapAreaFollowsTheMembersMoves()
{
    // The server answers options, skills and search with empty results, so a refresh completes and
    // its search request can be inspected.
    testsupport::ScriptedHttpServer server;
    QVERIFY(server.start());
    const QString api = QStringLiteral("/api/v110/");
    server.script("GET", api + QStringLiteral("options"), testsupport::ScriptedReply::json(200, "{}"));
    server.script("GET", api + QStringLiteral("skills"),
                  testsupport::ScriptedReply::json(200, "{\"skills\":[]}"));
    server.script("GET", api + QStringLiteral("profiles/search"),
                  testsupport::ScriptedReply::json(200, "[]"));
    Workspace w(nullptr, QSize(900, 700), server.url(QStringLiteral("/api/v110")));
    w.settleMap();
    // The extra 2 s lets the first region reach the state before it is read.
    w.advance(2);
    TradeloomMKMapView *map = w.view->mapView();
    QVERIFY(map);
    const auto asMapRegion = [](const mapview::CoordinateRegion &r) {
        return MapRegion{r.center.latitude, r.center.longitude, r.span.latitudeDelta, r.span.longitudeDelta};
    };
    // The map tells the state what it first shows.
    const mapview::CoordinateRegion start = map->region();
    QCOMPARE(w.state->visibleMapRegion(), std::optional(asMapRegion(start)));

    // One member in the middle of the view, one east of it by most of a view's width.
    const double east = start.center.longitude + 0.9 * start.span.longitudeDelta;
    w.state->setProfiles(
        {mapProfile(1, start.center.latitude, start.center.longitude, QStringLiteral("Centre")),
         mapProfile(2, start.center.latitude, east, QStringLiteral("East"))});
    ProfileFilters filters;
    filters.scope = ProfileScopeFilter::MapArea;
    w.state->setFilters(filters);
    const auto listed = [&w] {
        QList<qint64> ids;
        for (const TradeloomProfile &profile : w.state->filteredProfiles())
            ids << profile.id;
        return ids;
    };
    QCOMPARE(listed(), QList<qint64>{1});

    // The member drags the map two thirds of its width to the left.
    const auto send = [map](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, map->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(map, &event);
    };
    // From x 800 to 200 is 600 of 900 pixels, about two thirds of a span. If the map follows the
    // pointer, the east member ends about 0.23 of a span from the centre, inside the view, and the
    // centre member about 0.67 out, outside it.
    send(QEvent::MouseButtonPress, QPointF(800, 350), Qt::LeftButton, Qt::LeftButton);
    // Fifteen moves of 40 pixels, each followed by 0.02 s of virtual time.
    for (int x = 760; x >= 200; x -= 40) {
        send(QEvent::MouseMove, QPointF(x, 350), Qt::NoButton, Qt::LeftButton);
        w.advance(0.02);
        // Not while the map moves: only when the move ends.
        QCOMPARE(listed(), QList<qint64>{1});
    }
    send(QEvent::MouseButtonRelease, QPointF(200, 350), Qt::LeftButton, Qt::NoButton);
    w.advance(0.01);
    const mapview::CoordinateRegion moved = map->region();
    QVERIFY(moved.center.longitude > start.center.longitude + 0.5 * start.span.longitudeDelta);
    QCOMPARE(w.state->visibleMapRegion(), std::optional(asMapRegion(moved)));
    QCOMPARE(listed(), QList<qint64>{2});
    w.advance(2);
    QVERIFY(profilePin(*map, 2));
    QVERIFY(!profilePin(*map, 1));

    // The next refresh asks the service for the box in view.
    QCoro::waitFor(w.state->refresh());
    QList<testsupport::RecordedRequest> searches;
    for (const testsupport::RecordedRequest &request : server.requests()) {
        if (request.path == api + QStringLiteral("profiles/search"))
            searches << request;
    }
    // Exactly one search is sent, and its bounds are the moved centre plus and minus half the span
    // on each axis, within 1e-6.
    QCOMPARE(searches.size(), 1);
    const QUrlQuery &query = searches.first().query;
    const auto sent = [&query](const char *name) {
        return query.queryItemValue(QLatin1String(name)).toDouble();
    };
    const double halfLatitude = moved.span.latitudeDelta / 2;
    const double halfLongitude = moved.span.longitudeDelta / 2;
    QVERIFY(qAbs(sent("min_lat") - (moved.center.latitude - halfLatitude)) < 1e-6);
    QVERIFY(qAbs(sent("max_lat") - (moved.center.latitude + halfLatitude)) < 1e-6);
    QVERIFY(qAbs(sent("min_lon") - (moved.center.longitude - halfLongitude)) < 1e-6);
    QVERIFY(qAbs(sent("max_lon") - (moved.center.longitude + halfLongitude)) < 1e-6);

    // A saved view sets the region itself, and centring on a member keeps the list as it is.
    const MapRegion saved{start.center.latitude, start.center.longitude, 5, 5};
    w.state->updateMapRegion(saved.centerLatitude, saved.centerLongitude, saved.latitudeDelta,
                             saved.longitudeDelta);
    w.advance(2);
    QCOMPARE(w.state->visibleMapRegion(), std::optional(saved));
    // Focusing a member leaves the visible region as the state set it.
    w.state->focusProfile(mapProfile(2, start.center.latitude, east), true);
    w.advance(2);
    QCOMPARE(w.state->visibleMapRegion(), std::optional(saved));
}

// A move of the member's that brings the 180th meridian into view lists the members on both sides of it.
void TestMapWorkspace::mapAreaAcrossTheMeridian()
{
    Workspace w(nullptr, QSize(900, 700));
    w.settleMap();
    w.advance(2);
    TradeloomMKMapView *map = w.view->mapView();
    QVERIFY(map);
    // The view starts at longitude 176 with a span of 4, so its east edge is at 178.
    w.state->updateMapRegion(0, 176, 4, 4);
    w.advance(2);
    ProfileFilters filters;
    filters.scope = ProfileScopeFilter::MapArea;
    w.state->setFilters(filters);

    // The member drags the map half its width to the left, so that its east edge passes the meridian.
    const auto send = [map](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, map->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(map, &event);
    };
    // From x 700 to 250 is 450 of 900 pixels, half the view, which must take the east edge past
    // the meridian.
    send(QEvent::MouseButtonPress, QPointF(700, 350), Qt::LeftButton, Qt::LeftButton);
    for (int x = 660; x >= 250; x -= 30) {
        send(QEvent::MouseMove, QPointF(x, 350), Qt::NoButton, Qt::LeftButton);
        w.advance(0.02);
    }
    send(QEvent::MouseButtonRelease, QPointF(250, 350), Qt::LeftButton, Qt::NoButton);
    w.advance(0.01);
    const mapview::CoordinateRegion moved = map->region();
    const double west = moved.center.longitude - moved.span.longitudeDelta / 2;
    const double east = moved.center.longitude + moved.span.longitudeDelta / 2;
    // The edges may be written past 180 or past -180; either form counts.
    QVERIFY2((west < 180 && east > 180) || (west < -180 && east > -180),
             qPrintable(QStringLiteral("%1 to %2").arg(west).arg(east)));
    QCOMPARE(w.state->visibleMapRegion(),
             std::optional(MapRegion{moved.center.latitude, moved.center.longitude, moved.span.latitudeDelta,
                                     moved.span.longitudeDelta}));

    // Members a little inside the view's edges, on either side of the meridian, and one on the far side of
    // the world.
    const double span = moved.span.longitudeDelta;
    w.state->setProfiles(
        {mapProfile(1, moved.center.latitude, mapview::wrapLongitude(west + 0.1 * span)),
         mapProfile(2, moved.center.latitude, mapview::wrapLongitude(east - 0.1 * span)),
         mapProfile(3, moved.center.latitude, mapview::wrapLongitude(west - 0.2 * span)),
         mapProfile(4, moved.center.latitude, mapview::wrapLongitude(moved.center.longitude + 180))});
    QList<qint64> listed;
    for (const TradeloomProfile &profile : w.state->filteredProfiles())
        listed << profile.id;
    // Sorted, because the order of the list is not part of the check.
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, (QList<qint64>{1, 2}));
    w.advance(2);
    QVERIFY(profilePin(*map, 1));
    QVERIFY(profilePin(*map, 2));
}

// With clustering off, each profile has its own pin. Selecting a pin selects the profile and opens
// the card but not the inspector. The card's More button then opens the inspector and closes the
// card.
void TestMapWorkspace::pinSelectionOpensTheCard()
{
    Workspace w;
    w.defaults->setBoolean(TradeloomMapWorkspaceView::kClusterPinsKey, false);
    const TradeloomProfile profile = mapProfile(8, 39.8, -98.5, QStringLiteral("Linus"));
    w.state->setProfiles({profile, mapProfile(9, 30, -90)});
    w.settleMap();
    w.advance(2);
    TradeloomMKMapView *map = w.view->mapView();
    const ProfileMapAnnotationPtr pin = profilePin(*map, 8);
    QVERIFY(pin);
    // Selected without animation, and 0.06 s lets the selection reach the state.
    map->selectAnnotation(pin, false);
    w.advance(0.06);
    QCOMPARE(w.state->selectedProfileID(), std::optional<qint64>(8));
    QVERIFY(!w.state->showsProfileInspector());
    mapview::MapPopover *popover = w.view->coordinator()->popover();
    QVERIFY(popover && popover->isShown());
    QVERIFY(popover->contentWidget());
    // "More..." on the card opens the inspector.
    QPushButton *more = nullptr;
    for (auto *button : popover->contentWidget()->findChildren<QPushButton *>()) {
        if (button->text().startsWith(QLatin1String("More")))
            more = button;
    }
    QVERIFY(more);
    more->click();
    w.advance(0);
    QVERIFY(w.state->showsProfileInspector());
    QVERIFY(!w.view->coordinator()->popover());
    QVERIFY(!w.view->inspectorPanel()->isHidden());
}

// Escape clears both the state's selection and the map's, and a later pan of a tenth of a span
// does not bring the card back.
void TestMapWorkspace::dismissingTheCardEndsTheSelection()
{
    Workspace w;
    w.defaults->setBoolean(TradeloomMapWorkspaceView::kClusterPinsKey, false);
    w.state->setProfiles({mapProfile(8, 39.8, -98.5, QStringLiteral("Linus")), mapProfile(9, 30, -90)});
    w.settleMap();
    w.advance(2);
    TradeloomMKMapView *map = w.view->mapView();
    map->selectAnnotation(profilePin(*map, 8), false);
    w.advance(0.06);
    QCOMPARE(w.state->selectedProfileID(), std::optional<qint64>(8));
    QVERIFY(w.view->coordinator()->popover());

    QTest::keyClick(map, Qt::Key_Escape);
    w.advance(0);
    QVERIFY(!w.state->selectedProfileID().has_value());
    QVERIFY(map->selectedAnnotations().isEmpty());
    // The next pan leaves the card closed.
    mapview::CoordinateRegion region = map->region();
    region.center.longitude += region.span.longitudeDelta * 0.1;
    map->setRegion(region, false);
    w.advance(0.5);
    QVERIFY(!w.view->coordinator()->popover());
    QVERIFY(!w.state->selectedProfileID().has_value());
}

void TestMapWorkspace::friendActionOnTheCard()
{
    testsupport::ScriptedHttpServer server;
    server.start();
    // The reply to the friend request is held back until releaseHeld, so the buttons can be
    // checked while the request runs.
    server.script("POST", QStringLiteral("/api/v110/friends/request"),
                  testsupport::ScriptedReply::json(200, R"({"status":"ok"})").heldBack());
    Workspace w(nullptr, QSize(900, 700), server.url(QStringLiteral("/api/v110")));
    // The view's friend action sends the request through the state.
    w.onFriendAction = [&w](const TradeloomProfile &profile) { w.state->sendFriendRequest(profile); };
    w.defaults->setBoolean(TradeloomMapWorkspaceView::kClusterPinsKey, false);
    // A session with a bearer token issued at the workspace clock, set before any request is made.
    TradeloomSession session;
    session.accessToken = QStringLiteral("token");
    session.tokenType = QStringLiteral("Bearer");
    session.expiresInDays = 30;
    session.issuedAt = w.clock;
    w.state->setSession(session);
    w.state->setProfiles({mapProfile(8, 39.8, -98.5, QStringLiteral("Linus")), mapProfile(9, 30, -90)});
    w.settleMap();
    w.advance(2);
    TradeloomMKMapView *map = w.view->mapView();
    map->selectAnnotation(profilePin(*map, 8), false);
    w.advance(0.06);
    const auto friendButton = [&w]() -> QPushButton * {
        mapview::MapPopover *popover = w.view->coordinator()->popover();
        return popover && popover->contentWidget()
                   ? popover->contentWidget()->findChild<QPushButton *>(QStringLiteral("friendButton"))
                   : nullptr;
    };
    QVERIFY(friendButton());
    QCOMPARE(friendButton()->text(), actionTitle(FriendshipStatus::None));
    // With the inspector open as well, the card and the inspector each have a friend button, and
    // both must follow the same running state.
    w.state->setShowsProfileInspector(true);
    w.advance(0);
    const auto inspectorButton = [&w] {
        return w.view->inspectorView()->findChild<QPushButton *>(QStringLiteral("friendButton"));
    };
    QVERIFY(inspectorButton() && inspectorButton()->isEnabled());

    // While the request runs the card's button is disabled and a second click sends nothing.
    friendButton()->click();
    w.advance(0);
    QVERIFY(w.state->isFriendActionRunning(8));
    QVERIFY(!friendButton()->isEnabled());
    QVERIFY(!inspectorButton()->isEnabled());
    // These clicks on disabled buttons reach no action, so only one ID is recorded.
    friendButton()->click();
    inspectorButton()->click();
    QCOMPARE(w.friendActions, QList<qint64>{8});

    // The answer arrives: the card shows the new state at once.
    QTRY_COMPARE_WITH_TIMEOUT(server.count("POST", QStringLiteral("/api/v110/friends/request")), 1,
                              testsupport::kEventNetMs);
    // The POST has reached the server but its reply is held, so the action still counts as
    // running.
    QVERIFY(w.state->isFriendActionRunning(8));
    server.releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(!w.state->isFriendActionRunning(8), testsupport::kEventNetMs);
    w.advance(0);
    QVERIFY(friendButton()->isEnabled());
    QCOMPARE(friendButton()->text(), actionTitle(FriendshipStatus::PendingSent));
    QVERIFY(inspectorButton()->isEnabled());
    QCOMPARE(inspectorButton()->text(), actionTitle(FriendshipStatus::PendingSent));
    // The server saw only that one request.
    QCOMPARE(server.requests().size(), 1);
}

// The map repaints under its cards on every frame of a move: a graphics effect there would render the card
// and everything in it again, and blur it, each time. The cards cast their shadows from a sibling instead.
void TestMapWorkspace::cardsOverTheMapRenderNothingTwice()
{
    Workspace w;
    TradeloomConfig config;
    config.mapBanner = MapBannerConfig{true, QStringLiteral("Meetup tonight"), QStringLiteral("RSVP"),
                                       QUrl(QStringLiteral("https://example.org/meetup"))};
    config.ads = MapAdsConfig{true, {adItem(QStringLiteral("Ad"), 0, QStringLiteral("Learn"))}};
    w.state->setConfig(config);
    w.settleMap();
    // findChildren searches the whole tree, so widgets inside the cards are covered too.
    for (const QWidget *widget : w.view->findChildren<QWidget *>())
        QVERIFY2(!widget->graphicsEffect(),
                 qPrintable(widget->objectName() + u' ' + widget->metaObject()->className()));
    for (QWidget *card : {static_cast<QWidget *>(w.view->adBanner()),
                          static_cast<QWidget *>(w.view->announcementBanner()), w.view->inspectorPanel()}) {
        // Each card's shadow is a widget under the view named after the card with Shadow appended.
        // It points back at the card and is hidden exactly when the card is.
        const auto *shadow =
            w.view->findChild<knackmap::platform::DropShadow *>(card->objectName() + u"Shadow");
        QVERIFY2(shadow && shadow->card() == card, qPrintable(card->objectName()));
        QCOMPARE(shadow->isHidden(), card->isHidden());
    }
}

void TestMapWorkspace::bannerFollowsItsPaletteAndSize()
{
    // A banner on a bare parent, outside any workspace, so only its own drawing is measured.
    QWidget parent;
    auto *banner = new MapBannerCard(&parent);
    banner->setContent({QStringLiteral("megaphone"), QStringLiteral("Meetup"), std::nullopt, std::nullopt});
    banner->setGeometry(0, 0, 300, 60);
    const auto fillAt = [&](QPoint at) { return banner->grab().toImage().pixelColor(at); };
    // The fill sampled at (150, 4) must follow the palette's window colour: once that colour is
    // set to red, the sample is red and differs from the first one.
    const QColor first = fillAt(QPoint(150, 4));
    QPalette palette = banner->palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    banner->setPalette(palette);
    const QColor red = fillAt(QPoint(150, 4));
    QVERIFY2(red.red() > 150 && red.green() < 80 && red != first, qPrintable(red.name()));
    // Grown, the card is drawn to its new edge, rounded corners and all.
    banner->resize(500, 90);
    const QImage grown = banner->grab().toImage();
    // The grab is scaled by the device pixel ratio. A point just inside the bottom-right corner
    // must be opaque, while the very corner pixel must be mostly transparent.
    QCOMPARE(grown.size(), QSize(500, 90) * grown.devicePixelRatio());
    QVERIFY(grown.pixelColor(480, 85).alpha() > 200);
    QVERIFY(grown.pixelColor(499, 89).alpha() < 100);
}

// A full GUI application, since these tests create widgets and grab them.
QTEST_MAIN(TestMapWorkspace)
#include "tst_mapworkspace.moc"
