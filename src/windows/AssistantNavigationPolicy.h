#pragma once

#include <QString>
#include <QUrl>

// What the assistant window does with a navigation. Kept apart from the web view so the rules read (and
// test) on their own.
namespace knackmap::windows {

// The chat page on the maker's web site.
QUrl assistantChatURL();

// True for http(s) pages at or below the chat page's path on the chat page's host. Query and fragment
// are not compared; hosts compare case-insensitively.
bool isAssistantURL(const QUrl &url, const QUrl &chatURL);

enum class AssistantNavigationKind
{
    linkClicked,
    other, // form submission, reload, back or forward, script, redirect, typed
};

enum class AssistantNavigationDecision
{
    allow,
    cancel,
    openExternallyAndCancel, // hand the URL to the browser and stay on the chat page
};

// Links that leave the chat pages go to the browser; any other main-frame navigation away is cancelled.
// Embedded frames (the chat widget's own) may go anywhere.
AssistantNavigationDecision decideAssistantNavigation(const QUrl &url, AssistantNavigationKind kind,
                                                      bool isMainFrame, const QUrl &chatURL);

// The script injected into every page and frame: removes the chat widget's voice-input buttons and its
// provider's "powered by" line, now and whenever the widget re-renders them.
const QString &assistantBrandingScript();

} // namespace knackmap::windows
