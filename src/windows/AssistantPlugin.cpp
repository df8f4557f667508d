/*
 * Forwards both interface calls to the shared assistant window controller, creating the controller
 * on the first call.
 */
#include "windows/AssistantPlugin.h"

#include "windows/AssistantWindowController.h"

namespace knackmap::windows {

void AssistantPlugin::show(const QUrl &url)
{
    AssistantWindowController::shared().show(url);
}

QWidget *AssistantPlugin::window() const
{
    return AssistantWindowController::shared().window();
}

} // namespace knackmap::windows
