/*
 * Decides what the assistant's web page may load and supplies the clean-up script it injects.
 * assistantChatURL builds the chat address once. isAssistantURL compares a URL's scheme, host and
 * path prefix with that address. decideAssistantNavigation uses the comparison to allow a
 * navigation, cancel it, or send it to the browser. The only state is two function-local statics,
 * each built on its first call.
 */
#include "windows/AssistantNavigationPolicy.h"

#include "KnackmapConfig.h"

namespace knackmap::windows {

namespace {

// Drops only one trailing slash, so "/aichat/" and "/aichat" compare equal while "/aichat//" still
// ends in a slash.
QString withoutTrailingSlash(QString path)
{
    if (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QUrl assistantChatURL()
{
    // Built once, on the first call, from the configured site address.
    static const QUrl url(QString::fromUtf8(knackmap::config::kMakerSiteUrl) + u"/aichat");
    return url;
}

bool isAssistantURL(const QUrl &url, const QUrl &chatURL)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return false;
    // QUrl already keeps hosts in lower case; compare explicitly all the same.
    if (url.host().toLower() != chatURL.host().toLower())
        return false;
    const QString path = withoutTrailingSlash(url.path());
    const QString chatPath = withoutTrailingSlash(chatURL.path());
    // The added slash keeps sibling paths out: with a chat path of "/aichat", "/aichat/thread"
    // matches but "/aichatter" does not.
    return path == chatPath || path.startsWith(chatPath + u'/');
}

AssistantNavigationDecision decideAssistantNavigation(const QUrl &url, AssistantNavigationKind kind,
                                                      bool isMainFrame, const QUrl &chatURL)
{
    // Empty URLs and every subframe navigation are let through before any host or path is checked.
    if (url.isEmpty() || !isMainFrame)
        return AssistantNavigationDecision::allow;
    if (isAssistantURL(url, chatURL))
        return AssistantNavigationDecision::allow;
    return kind == AssistantNavigationKind::linkClicked ? AssistantNavigationDecision::openExternallyAndCancel
                                                        : AssistantNavigationDecision::cancel;
}

const QString &assistantBrandingScript()
{
    // Built once and returned by reference, so the injected script and the one re-run after each
    // load are the same text; the window property stops a second run from adding another observer,
    // so repeated runs only repeat the clean-up.
    static const QString script = QStringLiteral(R"JS((function () {
  var brandingPattern = /powered\s+by\s+denser\s*ai/i;
  var voicePattern = /voice input/i;
  function textOf(element) {
    return (element.textContent || "").replace(/\s+/g, " ").trim();
  }
  function cleanUp() {
    document.querySelectorAll("button[aria-label]").forEach(function (button) {
      if (voicePattern.test(button.getAttribute("aria-label"))) {
        button.remove();
      }
    });
    document.querySelectorAll("a, span, p, small, footer").forEach(function (element) {
      var href = (element.getAttribute("href") || "").toLowerCase();
      if (brandingPattern.test(textOf(element)) || href.indexOf("denser") !== -1) {
        element.remove();
      }
    });
  }
  cleanUp();
  if (!window.__harnwickAssistantBrandingObserver && document.documentElement) {
    window.__harnwickAssistantBrandingObserver = new MutationObserver(cleanUp);
    window.__harnwickAssistantBrandingObserver.observe(document.documentElement, { childList: true, subtree: true });
  }
})();)JS");
    return script;
}

} // namespace knackmap::windows
