#include "app/TradeloomApp.h"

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
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "KnackmapConfig.h"
#include "app/ContentView.h"
#include "app/TradeloomRootView.h"
#include "platform/gui/ExternalUrl.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileStyle.h"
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
    delete m_window;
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
    appDelegate.applicationDidFinishLaunching();
    // The window manager may activate the window late or never (a bare X server); size rules apply on the
    // first show as well as on every activation.
    appDelegate.configureMainWindow(m_window);
    m_window->show();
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
    QAction *close = file->addAction(tr("Close Window"), QKeySequence::Close, this, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->close();
    });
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
