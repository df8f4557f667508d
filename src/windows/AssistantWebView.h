#pragma once

#include <functional>

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace knackmap::windows {

// The assistant's page: asks the window's policy about every navigation and never opens a second window.
class AssistantPage : public QWebEnginePage
{
    Q_OBJECT

public:
    // Decides a navigation; true lets it happen.
    using NavigationHandler = std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)>;

    AssistantPage(QWebEngineProfile *profile, NavigationHandler handler, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // New windows are handed to the browser through newWindowRequested; none is ever created here.
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    NavigationHandler m_handler;
};

// The assistant's web view: no context menu.
class AssistantWebView : public QWebEngineView
{
    Q_OBJECT

public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace knackmap::windows
