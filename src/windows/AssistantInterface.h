#pragma once

#include <QUrl>
#include <QtPlugin>

class QWidget;

namespace knackmap::windows {

// What the application asks of the assistant module: the one assistant window, made on first use.
class AssistantInterface
{
public:
    virtual ~AssistantInterface() = default;

    // Shows the window with the page (see AssistantWindowController::show).
    virtual void show(const QUrl &url) = 0;
    virtual QWidget *window() const = 0;
};

} // namespace knackmap::windows

#define KnackmapAssistantInterface_iid "com.harnwick.knackmap.AssistantInterface/1"
Q_DECLARE_INTERFACE(knackmap::windows::AssistantInterface, KnackmapAssistantInterface_iid)
