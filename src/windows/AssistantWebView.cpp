/*
 * Routes each page navigation to a handler given at construction and refuses to create new
 * windows; the view only swallows context-menu events.
 */
#include "windows/AssistantWebView.h"

#include <QContextMenuEvent>

namespace knackmap::windows {

AssistantPage::AssistantPage(QWebEngineProfile *profile, NavigationHandler handler, QObject *parent)
    : QWebEnginePage(profile, parent), m_handler(std::move(handler))
{}

bool AssistantPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Without a handler, every navigation is refused.
    return m_handler ? m_handler(url, type, isMainFrame) : false;
}

QWebEnginePage *AssistantPage::createWindow(WebWindowType)
{
    return nullptr;
}

void AssistantWebView::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepting the event without calling the base class keeps the engine's menu from appearing.
    event->accept();
}

} // namespace knackmap::windows
