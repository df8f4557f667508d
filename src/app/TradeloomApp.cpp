#include "app/TradeloomApp.h"

#include <cmath>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "KnackmapConfig.h"
#include "app/ContentView.h"
#include "app/TradeloomRootView.h"
#include "platform/UserDefaults.h"
#include "platform/gui/ExternalUrl.h"
#include "platform/gui/SymbolIcon.h"
#include "platform/gui/WindowFit.h"
#include "platform/gui/WindowKeys.h"
#include "profile/ProfileStyle.h"
#include "state/TradeloomAppState.h"
#include "windows/AboutWindowController.h"
#include "windows/AssistantInterface.h"
#include "windows/AssistantModule.h"
#include "windows/AssistantNavigationPolicy.h"
#include "windows/HarnwickLaunchAnimationPresenter.h"

namespace {
QString makerSite(const char *path)
{
    return QString::fromUtf8(knackmap::config::kMakerSiteUrl) + QString::fromUtf8(path);
}

// Sends a standard edit command to whichever text field has the focus.
template <typename Command>
void editFocused(Command command)
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        command(line);
    else if (auto *text = qobject_cast<QTextEdit *>(focus))
        command(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        command(plain);
}
} // namespace

TradeloomApp::TradeloomApp(QObject *parent) : QObject(parent) {}

TradeloomApp::~TradeloomApp()
{
    if (m_window) {
        // What the window sees while it goes is none of ours.
        m_window->removeEventFilter(this);
        delete m_window;
    }
}

QList<QPair<QString, QString>> TradeloomApp::helpLinks()
{
    return {
        {tr("Make a donation"), makerSite("/store_donate/knackmap")},
        {tr("Knackmap website"), QString::fromUtf8(knackmap::config::kProductSiteUrl)},
        {tr("iPhone version"), QString::fromUtf8(knackmap::config::kCompanionAppUrl)},
        {tr("Support"), makerSite("/support")},
        {tr("Frequently Asked Questions"), makerSite("/support/faq")},
        {tr("Share a Bug Report"), makerSite("/support/ticket_create?category=Bug%20Report")},
        {tr("Send a Feature Request"), makerSite("/support/ticket_create?category=Feature%20Request")},
    };
}

QString TradeloomApp::assistantChatURL()
{
    return knackmap::windows::assistantChatURL().toString();
}

void TradeloomApp::openLink(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return;
    knackmap::platform::openExternalURL(url);
}

void TradeloomApp::launch(TradeloomAppState *appState, TradeloomRootView::MapServices mapServices)
{
    appDelegate.applicationWillFinishLaunching();
    buildWindow(appState, std::move(mapServices));
    restoreWindowState();
    appDelegate.applicationDidFinishLaunching();
    // The window manager may activate the window late or never (a bare X server); size rules apply on the
    // first show as well as on every activation.
    appDelegate.configureMainWindow(m_window);
    // A saved or first-run frame larger than the screen it opens on is capped and placed on it.
    knackmap::platform::openWithinScreen(m_window);
    m_window->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TradeloomApp::saveWindowState);
    m_window->show();
    // Moved to another screen, the window's minimum follows that screen's room.
    if (QWindow *handle = m_window->windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, [this] {
            if (m_window)
                appDelegate.configureMainWindow(m_window);
        });
    }
}

bool TradeloomApp::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: a window being deleted still sends events, and then it is no longer the
    // QMainWindow that comparing with m_window takes it for.
    if (event->type() == QEvent::Close && watched == m_window)
        saveWindowState();
    return QObject::eventFilter(watched, event);
}

namespace {

// A region the map can show: finite, on the globe, with a positive span.
std::optional<MapRegion> mapRegionFrom(const QVariant &stored)
{
    const QVariantList values = stored.toList();
    if (values.size() != 4)
        return std::nullopt;
    double numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = values[i].toDouble(&ok);
        if (!ok || !std::isfinite(numbers[i]))
            return std::nullopt;
    }
    const MapRegion region{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (std::abs(region.centerLatitude) > 90 || std::abs(region.centerLongitude) > 180 ||
        region.latitudeDelta <= 0 || region.latitudeDelta > 180 || region.longitudeDelta <= 0 ||
        region.longitudeDelta > 360)
        return std::nullopt;
    return region;
}

// True when enough of the frame lies on one screen's available area to find and grab the window.
bool isOnAScreen(const QRect &frame)
{
    const QSize enough = QSize(120, 40).boundedTo(frame.size());
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect visible = screen->availableGeometry().intersected(frame);
        if (visible.width() >= enough.width() && visible.height() >= enough.height())
            return true;
    }
    return false;
}

} // namespace

void TradeloomApp::restoreWindowState()
{
    UserDefaults &defaults = UserDefaults::standard();
    // The frame: only after the first start has sized the window, so the first-run size still applies.
    const std::optional<QByteArray> geometry = defaults.data(kWindowGeometryKey);
    if (geometry && defaults.boolean(appDelegate.didApplyMainWindowDefaultSizeKey, false)) {
        const Qt::WindowStates states = m_window->windowState();
        // Qt refuses a frame saved on a screen of a much different width (another screen, another scale):
        // the window then opens as on the first start.
        if (!m_window->restoreGeometry(*geometry) || !isOnAScreen(m_window->frameGeometry())) {
            m_window->setWindowState(states);
            TradeloomAppDelegate::applyFirstRunFrame(m_window);
        }
    }
    if (defaults.contains(kSidebarWidthKey))
        m_contentView->rootView()->setSidebarWidth(int(defaults.integer(kSidebarWidthKey)));
    if (const std::optional<MapRegion> region = mapRegionFrom(defaults.value(kMapRegionKey));
        region && m_contentView->appState())
        m_contentView->appState()->setMapRegion(*region);
}

void TradeloomApp::saveWindowState()
{
    if (!m_window)
        return;
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setData(kWindowGeometryKey, m_window->saveGeometry());
    defaults.setInteger(kSidebarWidthKey, m_contentView->rootView()->sidebarWidth());
    // The map exists once its screen has settled; before, the region saved last time stays.
    if (TradeloomMKMapView *map = m_contentView->rootView()->mapWorkspace()->mapView()) {
        const mapview::CoordinateRegion region = map->region();
        defaults.setValue(kMapRegionKey, QVariantList{region.center.latitude, region.center.longitude,
                                                      region.span.latitudeDelta, region.span.longitudeDelta});
    }
    defaults.sync();
}

void TradeloomApp::buildWindow(TradeloomAppState *appState, TradeloomRootView::MapServices mapServices)
{
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QStringLiteral("Knackmap"));
    // Every window of the application (main, About, assistant) shows the logo the desktop entry names.
    QApplication::setWindowIcon(knackmap::platform::assetIcon(QStringLiteral("LogoAlone")));
    m_window->resize(900, 800);
    m_contentView = appState ? new ContentView(appState, std::move(mapServices)) : new ContentView;
    m_window->setCentralWidget(m_contentView);
    connect(m_contentView, &ContentView::firstShown, this, &TradeloomApp::markAppReady);
    // The launch animation plays once, when the window shows with the ready flag set.
    auto *launchAnimation = new knackmap::windows::HarnwickLaunchAnimationPresenter(m_window, m_isAppReady);
    connect(this, &TradeloomApp::appReady, launchAnimation,
            &knackmap::windows::HarnwickLaunchAnimationPresenter::markAppReady);
    buildMenus(m_window->menuBar());
}

void TradeloomApp::markAppReady()
{
    if (m_isAppReady)
        return;
    m_isAppReady = true;
    Q_EMIT appReady();
}

void TradeloomApp::buildMenus(QMenuBar *menuBar)
{
    QMenu *file = menuBar->addMenu(tr("&File"));
    // In the main window the inspector panel closes first, as a window of its own would.
    QAction *close = file->addAction(tr("Close Window"), this, [this] {
        QWidget *window = QApplication::activeWindow();
        if (window && window == m_window && m_contentView->rootView()->showsInspector())
            m_contentView->rootView()->closeInspector();
        else if (window)
            window->close();
    });
    close->setShortcuts(knackmap::platform::closeWindowKeys());
    close->setObjectName(QStringLiteral("closeWindow"));
    file->addSeparator();
    QAction *quit =
        file->addAction(tr("Quit Knackmap"), QKeySequence::Quit, qApp, &QApplication::closeAllWindows);
    quit->setMenuRole(QAction::QuitRole);
    quit->setObjectName(QStringLiteral("quit"));

    QMenu *edit = menuBar->addMenu(tr("&Edit"));
    edit->addAction(tr("Undo"), QKeySequence::Undo, this,
                    [] { editFocused([](auto *field) { field->undo(); }); });
    edit->addAction(tr("Redo"), QKeySequence::Redo, this,
                    [] { editFocused([](auto *field) { field->redo(); }); });
    edit->addSeparator();
    edit->addAction(tr("Cut"), QKeySequence::Cut, this,
                    [] { editFocused([](auto *field) { field->cut(); }); });
    edit->addAction(tr("Copy"), QKeySequence::Copy, this,
                    [] { editFocused([](auto *field) { field->copy(); }); });
    edit->addAction(tr("Paste"), QKeySequence::Paste, this,
                    [] { editFocused([](auto *field) { field->paste(); }); });
    edit->addAction(tr("Select All"), QKeySequence::SelectAll, this,
                    [] { editFocused([](auto *field) { field->selectAll(); }); });
    edit->addSeparator();
    QAction *find = edit->addAction(tr("Find"), this, [this] { m_contentView->rootView()->focusSearch(); });
    find->setObjectName(QStringLiteral("find"));
    find->setShortcuts(
        knackmap::platform::standardKeys(QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_F)));

    QMenu *view = menuBar->addMenu(tr("&View"));
    view->addAction(m_contentView->rootView()->toggleSidebarAction());

    QMenu *help = menuBar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction *about = help->addAction(tr("About Knackmap"), this, &TradeloomApp::showAbout);
    about->setMenuRole(QAction::AboutRole);
    help->addSeparator();
    help->addAction(tr("AI Assistant"), this, &TradeloomApp::openAssistant);
    const auto links = helpLinks();
    for (int i = 0; i < links.size(); ++i) {
        // Dividers before the donation, the product site and the support group.
        if (i == 0 || i == 1 || i == 3)
            help->addSeparator();
        const QString address = links[i].second;
        help->addAction(links[i].first, this, [address] { openLink(address); });
    }
}

void TradeloomApp::showAbout()
{
    knackmap::windows::AboutWindowController::shared().showWindow();
}

void TradeloomApp::openAssistant()
{
    using knackmap::windows::AssistantModule;
    if (auto *assistant = AssistantModule::instance()) {
        assistant->show(knackmap::windows::assistantChatURL());
        return;
    }
    // Only a damaged installation lacks the module.
    qWarning("The assistant could not be loaded: %s", qUtf8Printable(AssistantModule::errorString()));
    QMessageBox::warning(m_window, tr("AI Assistant"),
                         tr("The AI Assistant is not available in this installation."));
}

QWidget *TradeloomApp::assistantWindow() const
{
    auto *assistant = knackmap::windows::AssistantModule::isLoaded()
                          ? knackmap::windows::AssistantModule::instance()
                          : nullptr;
    return assistant ? assistant->window() : nullptr;
}

QMainWindow *TradeloomApp::mainWindow() const
{
    return m_window;
}

ContentView *TradeloomApp::contentView() const
{
    return m_contentView;
}

QWidget *TradeloomApp::aboutWindow() const
{
    return knackmap::windows::AboutWindowController::shared().window();
}
