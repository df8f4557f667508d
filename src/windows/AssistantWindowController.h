#pragma once

#include <QPointer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWidget>

#include "windows/AssistantNavigationPolicy.h"

class QStackedLayout;

namespace knackmap::windows {

class AssistantOfflinePage;
class AssistantPage;
class AssistantWebView;

// The narrow floating window that shows the maker's chat page. One window and web view for the life of
// the process, created on first use; closing only hides it (also with Esc or Ctrl+W). Navigation stays on
// the chat pages: links that lead elsewhere, and every request for a new window, open in the browser
// instead. When the chat page cannot be reached, or its server answers with an error, the window says so
// with a page of its own.
class AssistantWindowController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWidth = 500;
    static constexpr int kInitialHeight = 600;
    static constexpr int kMinimumHeight = 400;
    static constexpr int kMaximumHeight = 1200;

    static AssistantWindowController &shared();

    QWidget *window() const { return m_window; }
    AssistantWebView *webView() const { return m_webView; }
    AssistantOfflinePage *offlinePage() const { return m_offlinePage; }
    // True while the window shows our own page (no connection, or an error answer) instead of the chat page.
    bool showsOfflinePage() const;
    QUrl chatURL() const { return m_chatURL; }

    // Shows the window with the page, loading it again even when it is already showing. A hidden window is
    // centred first; a visible one keeps its place.
    void show(const QUrl &url);

    // Deletes the window and its page while the web engine still runs; done when the application quits.
    // show() does nothing afterwards.
    void releaseWindow();

    // The navigation rule for the current chat page, as the page applies it.
    AssistantNavigationDecision decideNavigation(const QUrl &url, QWebEnginePage::NavigationType type,
                                                 bool isMainFrame) const;

private:
    AssistantWindowController();
    bool handleNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void centreWindow();

    QUrl m_chatURL;
    QPointer<QWidget> m_window;
    AssistantWebView *m_webView = nullptr;
    AssistantPage *m_page = nullptr;
    AssistantOfflinePage *m_offlinePage = nullptr;
    QStackedLayout *m_stack = nullptr;
};

} // namespace knackmap::windows
