#include "app/TradeloomApp.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "KnackmapConfig.h"
#include "app/ContentView.h"
#include "app/TradeloomRootView.h"
#include "platform/gui/OpenExternalURL.h"
#include "platform/gui/SymbolIcon.h"

namespace {
QString makerSite(const char *path)
{
    return QString::fromUtf8(knackmap::config::kMakerSiteUrl) + QString::fromUtf8(path);
}

// Sends a standard edit command to whichever text field has the focus.
void editFocused(void (QLineEdit::*lineEdit)(), void (QTextEdit::*textEdit)(), void (QPlainTextEdit::*plainEdit)())
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        (line->*lineEdit)();
    else if (auto *text = qobject_cast<QTextEdit *>(focus))
        (text->*textEdit)();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        (plain->*plainEdit)();
}
} // namespace

TradeloomApp::TradeloomApp(QObject *parent) : QObject(parent) {}

TradeloomApp::~TradeloomApp()
{
    delete m_aboutWindow;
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

void TradeloomApp::openLink(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return;
    openExternalURL(url);
}

void TradeloomApp::launch()
{
    appDelegate.applicationWillFinishLaunching();
    buildWindow();
    appDelegate.applicationDidFinishLaunching();
    m_window->show();
}

void TradeloomApp::buildWindow()
{
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QStringLiteral("Knackmap"));
    m_window->resize(900, 800);
    m_contentView = new ContentView;
    m_window->setCentralWidget(m_contentView);
    connect(m_contentView, &ContentView::firstShown, this, &TradeloomApp::markAppReady);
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
    QAction *quit = file->addAction(tr("Quit Knackmap"), QKeySequence::Quit, qApp, &QApplication::closeAllWindows);
    quit->setMenuRole(QAction::QuitRole);

    QMenu *edit = menuBar->addMenu(tr("&Edit"));
    edit->addAction(tr("Undo"), QKeySequence::Undo, this,
                    [] { editFocused(&QLineEdit::undo, &QTextEdit::undo, &QPlainTextEdit::undo); });
    edit->addAction(tr("Redo"), QKeySequence::Redo, this,
                    [] { editFocused(&QLineEdit::redo, &QTextEdit::redo, &QPlainTextEdit::redo); });
    edit->addSeparator();
    edit->addAction(tr("Cut"), QKeySequence::Cut, this,
                    [] { editFocused(&QLineEdit::cut, &QTextEdit::cut, &QPlainTextEdit::cut); });
    edit->addAction(tr("Copy"), QKeySequence::Copy, this,
                    [] { editFocused(&QLineEdit::copy, &QTextEdit::copy, &QPlainTextEdit::copy); });
    edit->addAction(tr("Paste"), QKeySequence::Paste, this,
                    [] { editFocused(&QLineEdit::paste, &QTextEdit::paste, &QPlainTextEdit::paste); });
    edit->addAction(tr("Select All"), QKeySequence::SelectAll, this,
                    [] { editFocused(&QLineEdit::selectAll, &QTextEdit::selectAll, &QPlainTextEdit::selectAll); });

    QMenu *view = menuBar->addMenu(tr("&View"));
    if (m_contentView)
        view->addAction(m_contentView->rootView()->toggleSidebarAction());

    QMenu *help = menuBar->addMenu(tr("&Help"));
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
    // A plain About window until the full one with the update check lands.
    if (!m_aboutWindow) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(tr("About Knackmap"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(32, 24, 32, 24);
        auto *name = new QLabel(QStringLiteral("Knackmap"));
        QFont titleFont = name->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
        titleFont.setWeight(QFont::Bold);
        name->setFont(titleFont);
        name->setAlignment(Qt::AlignCenter);
        auto *version = new QLabel(tr("Version %1").arg(QString::fromUtf8(knackmap::config::kVersion)));
        version->setAlignment(Qt::AlignCenter);
        layout->addWidget(name);
        layout->addWidget(version);
        window->setFixedSize(window->sizeHint().expandedTo(QSize(320, 160)));
        m_aboutWindow = window;
    }
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

void TradeloomApp::openAssistant()
{
    // The assistant page opens in the browser until the embedded assistant window lands.
    openLink(makerSite("/aichat"));
}
