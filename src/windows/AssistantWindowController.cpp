/*
 * Builds and drives the single assistant window: a web view over an AssistantPage, stacked with an
 * AssistantOfflinePage, inside a fixed-width, always-on-top window. show() records the chat URL,
 * and the page's navigation handler checks every request against it through
 * decideAssistantNavigation. The engine's loading reports decide which of the two stacked pages is
 * shown, and the retry button reloads the last chat URL. The window is deleted when the
 * application is about to quit; m_window then becomes null and show() returns at once.
 */
#include "windows/AssistantWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "platform/gui/ExternalUrl.h"
#include "platform/gui/WindowFit.h"
#include "platform/gui/WindowKeys.h"
#include "windows/AssistantOfflinePage.h"
#include "windows/AssistantWebView.h"

namespace knackmap::windows {

namespace {

// Failures that mean the chat page's server could not be reached at all (no network, no name resolution,
// refused or timed-out connections), as opposed to the server answering with an error.
bool isUnreachable(const QWebEngineLoadingInfo &info)
{
    // Only failures in the connection or DNS domains count; any other failed load is neither this
    // nor answeredWithError, so loadingChanged leaves the current page up.
    return info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
           (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain ||
            info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain);
}

// The chat page's server answered, but with an error status; the engine would show the answer's body as
// the page. The error code is the HTTP status.
bool answeredWithError(const QWebEngineLoadingInfo &info)
{
    return info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
           info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
}

AssistantNavigationKind navigationKind(QWebEnginePage::NavigationType type)
{
    // Every navigation type except a clicked link is treated alike, so a typed, reloaded or
    // redirected navigation away from the chat pages is cancelled rather than opened in the
    // browser.
    return type == QWebEnginePage::NavigationTypeLinkClicked ? AssistantNavigationKind::linkClicked
                                                             : AssistantNavigationKind::other;
}

} // namespace

AssistantWindowController &AssistantWindowController::shared()
{
    // Never released: the window lives as long as the process.
    static AssistantWindowController *const instance = new AssistantWindowController;
    // Held through a pointer, so no destructor runs during static destruction; the window itself
    // goes earlier, in releaseWindow.
    return *instance;
}

AssistantWindowController::AssistantWindowController() : m_chatURL(assistantChatURL())
{
    m_webView = new AssistantWebView;
    // The page is parented to the view, and the view is later reparented to the window, so
    // deleting the window deletes the page too.
    m_page = new AssistantPage(
        QWebEngineProfile::defaultProfile(),
        [this](const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) {
            // The handler captures this; the controller is never deleted, so it outlives the page.
            return handleNavigation(url, type, isMainFrame);
        },
        m_webView);

    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // A remote chat page has no business with local files.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    QWebEngineScript branding;
    branding.setName(QStringLiteral("assistantBranding"));
    branding.setSourceCode(assistantBrandingScript());
    branding.setInjectionPoint(QWebEngineScript::DocumentReady);
    branding.setWorldId(QWebEngineScript::MainWorld);
    branding.setRunsOnSubFrames(true);
    // Runs at DocumentReady in every frame and in the page's own world, so it can see and remove
    // the chat widget's elements.
    m_page->scripts().insert(branding);

    // The widget re-renders after loading; run the clean-up again once the page is done. The script
    // installs its observer only once.
    connect(m_page, &QWebEnginePage::loadFinished, m_page,
            [page = m_page](bool) { page->runJavaScript(assistantBrandingScript()); });
    // The request is never accepted, and createWindow returns nullptr, so no engine window opens;
    // an empty URL is simply ignored.
    connect(m_page, &QWebEnginePage::newWindowRequested, m_page, [](QWebEngineNewWindowRequest &request) {
        if (!request.requestedUrl().isEmpty())
            knackmap::platform::openExternalURL(request.requestedUrl());
    });
    m_webView->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &AssistantWindowController::loadingChanged);

    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("assistantWindow"));
    window->setWindowTitle(QStringLiteral("AI Assistant"));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    // Only the height follows the member's dragging.
    window->setFixedWidth(kWidth);
    window->setMinimumHeight(kMinimumHeight);
    window->setMaximumHeight(kMaximumHeight);
    // The width is fixed at 500 pixels; the height starts at 600 and can be dragged between 400
    // and 1200.
    window->resize(kWidth, kInitialHeight);
    // At a large scale the first height can be taller than the screen.
    knackmap::platform::keepWithinScreen(window);
    // The web view is added first and so is shown first; the offline page replaces it only after a
    // failed load.
    m_stack = new QStackedLayout(window);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_webView->setParent(window);
    m_stack->addWidget(m_webView);
    m_offlinePage = new AssistantOfflinePage(window);
    m_stack->addWidget(m_offlinePage);
    // Reloads the last URL given to show(). m_page is the connection's context, so the connection
    // goes away when the page is deleted.
    connect(m_offlinePage, &AssistantOfflinePage::retryRequested, m_page, [this] {
        if (m_webView)
            m_webView->load(m_chatURL);
    });
    // Closing only hides the window, as its close button does.
    knackmap::platform::addCloseShortcuts(window, true);
    m_window = window;
    centreWindow();
    // Deleting the window on aboutToQuit lets the window and page go while the web engine is still
    // running.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AssistantWindowController::releaseWindow);
}

void AssistantWindowController::releaseWindow()
{
    delete m_window;
    // m_window is a QPointer and becomes null on its own; the view and page pointers are cleared
    // here by hand.
    m_webView = nullptr;
    m_page = nullptr;
}

bool AssistantWindowController::showsOfflinePage() const
{
    return m_stack && m_stack->currentWidget() == m_offlinePage;
}

void AssistantWindowController::loadingChanged(const QWebEngineLoadingInfo &info)
{
    const bool unreachable = isUnreachable(info);
    // An unreachable server takes precedence; an HTTP error shows its status, so a 503 answer
    // yields "HTTP 503".
    if (unreachable || answeredWithError(info)) {
        if (unreachable)
            m_offlinePage->showOffline();
        else
            m_offlinePage->showUnavailable(info.errorCode());
        m_stack->setCurrentWidget(m_offlinePage);
        // Focus moves to the retry button only when the window is active, so a failure in the
        // background does not take the focus.
        if (m_window->isActiveWindow())
            m_offlinePage->retryButton()->setFocus();
    } else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage()) {
        m_stack->setCurrentWidget(m_webView);
    }
}

void AssistantWindowController::centreWindow()
{
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Uses the client size, without the window frame. For example, a 500×600 window on an
    // available area from (0,0) to (1919,1039) gets its top-left at (710,220).
    QRect frame(QPoint(), m_window->size());
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
}

void AssistantWindowController::show(const QUrl &url)
{
    if (!m_window)
        return;
    // Set before load() so the navigation this load triggers is judged against the new URL;
    // otherwise a typed main-frame load to another host would be cancelled.
    m_chatURL = url;
    // A visible window keeps the place the member moved it to.
    if (!m_window->isVisible())
        centreWindow();
    m_webView->load(url);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

AssistantNavigationDecision AssistantWindowController::decideNavigation(const QUrl &url,
                                                                        QWebEnginePage::NavigationType type,
                                                                        bool isMainFrame) const
{
    return decideAssistantNavigation(url, navigationKind(type), isMainFrame, m_chatURL);
}

bool AssistantWindowController::handleNavigation(const QUrl &url, QWebEnginePage::NavigationType type,
                                                 bool isMainFrame)
{
    switch (decideNavigation(url, type, isMainFrame)) {
    case AssistantNavigationDecision::allow:
        return true;
    case AssistantNavigationDecision::openExternallyAndCancel:
        knackmap::platform::openExternalURL(url);
        return false;
    case AssistantNavigationDecision::cancel:
        return false;
    }
    // Reached only for a value outside the enum, which is refused.
    return false;
}

} // namespace knackmap::windows
