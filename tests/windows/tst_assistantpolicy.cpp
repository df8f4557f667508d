/*
 * Checks the assistant's rules without starting the web engine: how the chat URL is built from the
 * maker site, which URLs count as assistant pages, what each navigation is allowed to do, what the
 * branding script removes from a page, and how the sandbox flag is added. The branding script runs
 * in a bare QJSEngine against a fake page defined below, so only the document calls that page
 * provides are exercised. Tables drive the URL, navigation and flag checks, each row a single case
 * with its expected answer.
 */
#include <QtTest>

#include <QJSEngine>

#include "windows/AssistantNavigationPolicy.h"
#include "windows/WebEngineSetup.h"

#include "KnackmapConfig.h"

using namespace knackmap::windows;

// These declarations let the enum types serve as QTest data columns and be read back with QFETCH
// in decidesNavigation.
Q_DECLARE_METATYPE(knackmap::windows::AssistantNavigationKind)
Q_DECLARE_METATYPE(knackmap::windows::AssistantNavigationDecision)

namespace {

// A fixed chat URL, so the URL and navigation tables do not depend on the configured maker site.
const QUrl kChat(QStringLiteral("https://www.example.com/aichat"));

// Just enough of a page for the injected script: elements with a tag, attributes and text, the two
// selectors it queries, removal, and a MutationObserver whose callback the test can fire.
const char kFakePage[] = R"JS(
var removed = [];
var observers = [];
function Element(tag, attributes, text) {
  this.tag = tag; this.attributes = attributes || {}; this.textContent = text; this.present = true;
}
Element.prototype.getAttribute = function (name) {
  return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
};
Element.prototype.remove = function () { this.present = false; removed.push(this.id); };
var elements = [];
function add(id, tag, attributes, text) {
  var element = new Element(tag, attributes, text); element.id = id; elements.push(element); return element;
}
var document = {
  documentElement: { tag: "html" },
  querySelectorAll: function (selector) {
    var tags;
    if (selector === "button[aria-label]") {
      return elements.filter(function (e) { return e.present && e.tag === "button" && e.getAttribute("aria-label") !== null; });
    }
    if (selector === "a, span, p, small, footer") {
      tags = ["a", "span", "p", "small", "footer"];
      return elements.filter(function (e) { return e.present && tags.indexOf(e.tag) !== -1; });
    }
    throw new Error("unexpected selector " + selector);
  }
};
var window = {};
function MutationObserver(callback) { this.callback = callback; observers.push(this); }
MutationObserver.prototype.observe = function (target, options) { this.target = target; this.options = options; };
)JS";

} // namespace

class AssistantPolicyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chatURLIsOnMakerSite();
    void recognisesAssistantPages_data();
    void recognisesAssistantPages();
    void decidesNavigation_data();
    void decidesNavigation();
    void scriptRemovesVoiceInputAndBranding();
    void scriptInstallsOneObserverThatKeepsCleaning();
    void addsNoSandboxFlagOnce_data();
    void addsNoSandboxFlagOnce();
};

// The chat URL is the configured maker site followed by "/aichat", and it is recognised as an
// assistant page when compared with itself.
void AssistantPolicyTest::chatURLIsOnMakerSite()
{
    QCOMPARE(assistantChatURL(), QUrl(QString::fromUtf8(knackmap::config::kMakerSiteUrl) + u"/aichat"));
    QVERIFY(isAssistantURL(assistantChatURL(), assistantChatURL()));
}

// The rows require the path to be the chat path or lie below it at a whole segment. Query and
// fragment are ignored, host and scheme compare without case, and http counts as well as https.
// The host must match exactly, and a missing scheme or host never matches.
void AssistantPolicyTest::recognisesAssistantPages_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<bool>("assistant");

    const QString chat = kChat.toString();
    QTest::newRow("chat page") << "https://www.example.com/aichat" << chat << true;
    QTest::newRow("trailing slash") << "https://www.example.com/aichat/" << chat << true;
    QTest::newRow("below it") << "https://www.example.com/aichat/session/42?x=1#end" << chat << true;
    QTest::newRow("query and fragment ignored")
        << "https://www.example.com/aichat?lang=de#top" << chat << true;
    QTest::newRow("http form") << "http://www.example.com/aichat/help" << chat << true;
    QTest::newRow("host in capitals") << "https://WWW.Example.COM/aichat" << chat << true;
    QTest::newRow("scheme in capitals") << "HTTPS://www.example.com/aichat" << chat << true;
    // A trailing slash on the chat URL does not stop its plain path from matching.
    QTest::newRow("chat URL with trailing slash") << "https://www.example.com/aichat" << chat + u'/' << true;
    // "/aichatroom" starts with "/aichat" but is not below it, so matching works on segments, not
    // on characters.
    QTest::newRow("longer word") << "https://www.example.com/aichatroom" << chat << false;
    QTest::newRow("parent path") << "https://www.example.com/" << chat << false;
    QTest::newRow("other host") << "https://evil.example.org/aichat" << chat << false;
    // A host that merely ends in the chat host is not accepted.
    QTest::newRow("subdomain") << "https://chat.www.example.com/aichat" << chat << false;
    QTest::newRow("other scheme") << "ftp://www.example.com/aichat" << chat << false;
    QTest::newRow("file") << "file:///aichat" << chat << false;
    QTest::newRow("no scheme") << "//www.example.com/aichat" << chat << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << chat << false;
    QTest::newRow("no host on one side") << "https:///aichat" << chat << false;
}

void AssistantPolicyTest::recognisesAssistantPages()
{
    QFETCH(QString, url);
    QFETCH(QString, chat);
    QFETCH(bool, assistant);
    QCOMPARE(isAssistantURL(QUrl(url), QUrl(chat)), assistant);
}

// Each row gives the URL, the kind of navigation, whether it is in the main frame, and the
// expected decision. In the main frame, assistant pages load, links elsewhere go to the browser
// and are cancelled, and any other navigation elsewhere is only cancelled. Embedded frames are
// allowed in every row.
void AssistantPolicyTest::decidesNavigation_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<AssistantNavigationKind>("kind");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<AssistantNavigationDecision>("decision");

    using Kind = AssistantNavigationKind;
    using Decision = AssistantNavigationDecision;
    const QString other = QStringLiteral("https://elsewhere.example.org/page");
    // An empty URL with kind "other" is let through.
    QTest::newRow("no URL") << "" << Kind::other << true << Decision::allow;
    QTest::newRow("chat page, link") << "https://www.example.com/aichat/x" << Kind::linkClicked << true
                                     << Decision::allow;
    QTest::newRow("chat page, reload")
        << "https://www.example.com/aichat" << Kind::other << true << Decision::allow;
    QTest::newRow("other site, link")
        << other << Kind::linkClicked << true << Decision::openExternallyAndCancel;
    QTest::newRow("other site, redirect or form") << other << Kind::other << true << Decision::cancel;
    QTest::newRow("other site, embedded frame") << other << Kind::other << false << Decision::allow;
    QTest::newRow("other site, link in embedded frame")
        << other << Kind::linkClicked << false << Decision::allow;
    // A mail link is not an assistant page, so like any outside link it is opened externally and
    // cancelled.
    QTest::newRow("mail link") << "mailto:help@example.com" << Kind::linkClicked << true
                               << Decision::openExternallyAndCancel;
    // A file URL reached other than by a link is cancelled, not handed to the outside handler.
    QTest::newRow("file, script") << "file:///etc/passwd" << Kind::other << true << Decision::cancel;
}

void AssistantPolicyTest::decidesNavigation()
{
    QFETCH(QString, url);
    QFETCH(AssistantNavigationKind, kind);
    QFETCH(bool, mainFrame);
    QFETCH(AssistantNavigationDecision, decision);
    QCOMPARE(decideAssistantNavigation(QUrl(url), kind, mainFrame, kChat), decision);
}

// Runs the branding script once over a set of fake elements and compares which ids were removed.
// Removed: the button whose aria-label mentions voice input, text naming the widget's brand after
// "powered by" (whitespace and case ignored), a link to the brand's site with its host in mixed
// case, and the footer. Kept: the send button, a button with no aria-label (the selector skips
// it), a sentence saying "powered by" without the brand, and a div (not a queried tag).
void AssistantPolicyTest::scriptRemovesVoiceInputAndBranding()
{
    QJSEngine engine;
    QJSValue result = engine.evaluate(QString::fromUtf8(kFakePage) + uR"JS(
add("voice", "button", {"aria-label": "Start Voice Input"}, "");
add("send", "button", {"aria-label": "Send message"}, "Send");
add("plain-button", "button", {}, "voice input");
add("powered", "span", {}, "  Powered\n by   Denser AI ");
add("powered-tight", "small", {}, "powered by denserai");
add("link", "a", {"href": "https://Denser.ai/?ref=widget"}, "Get your own");
add("footer", "footer", {}, "Powered by Denser   ai");
add("answer", "p", {}, "The map is powered by our volunteers.");
add("div", "div", {}, "Powered by Denser AI");
)JS"_qs);
    // Shows the script error if the fake page or its elements fail to set up.
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    result = engine.evaluate(assistantBrandingScript());
    QVERIFY2(!result.isError(), qPrintable(result.toString()));

    // The ids are sorted before comparing, so the test does not depend on the order in which the
    // script visits elements.
    QStringList removed = engine.evaluate(QStringLiteral("removed")).toVariant().toStringList();
    removed.sort();
    QCOMPARE(removed,
             (QStringList{QStringLiteral("footer"), QStringLiteral("link"), QStringLiteral("powered"),
                          QStringLiteral("powered-tight"), QStringLiteral("voice")}));
}

// Runs the script twice and expects a single observer, watching the whole document with childList
// and subtree and stored on window. This is why a second injection after a finished navigation
// does not stack a second observer.
void AssistantPolicyTest::scriptInstallsOneObserverThatKeepsCleaning()
{
    QJSEngine engine;
    QVERIFY(!engine.evaluate(QString::fromUtf8(kFakePage)).isError());
    QVERIFY(!engine.evaluate(assistantBrandingScript()).isError());
    QVERIFY(!engine.evaluate(assistantBrandingScript()).isError()); // after a finished navigation
    QCOMPARE(engine.evaluate(QStringLiteral("observers.length")).toInt(), 1);
    QCOMPARE(engine.evaluate(QStringLiteral("observers[0].target === document.documentElement")).toBool(),
             true);
    QCOMPARE(engine.evaluate(QStringLiteral("observers[0].options.childList && observers[0].options.subtree"))
                 .toBool(),
             true);
    QCOMPARE(engine.evaluate(QStringLiteral("window.__harnwickAssistantBrandingObserver === observers[0]"))
                 .toBool(),
             true);

    // The widget renders its branding later; the observer removes it.
    const QJSValue fired = engine.evaluate(QStringLiteral(
        "add('late', 'p', {}, 'Powered by Denser AI'); observers[0].callback([]); removed.join(',')"));
    QVERIFY2(!fired.isError(), qPrintable(fired.toString()));
    // No elements existed before "late" was added, so only it appears. The callback got an empty
    // mutation list, so the script must rescan the document rather than read the mutation records.
    QCOMPARE(fired.toString(), QStringLiteral("late"));
}

// The flag is appended with a separating space unless it is already present as a whole token.
// Empty input yields the flag with no leading space, and "--no-sandbox-x" does not count as the
// flag.
void AssistantPolicyTest::addsNoSandboxFlagOnce_data()
{
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("none") << QByteArray() << QByteArray("--no-sandbox");
    QTest::newRow("others kept") << QByteArray("--disable-gpu --lang=de")
                                 << QByteArray("--disable-gpu --lang=de --no-sandbox");
    QTest::newRow("already there") << QByteArray("--no-sandbox --disable-gpu")
                                   << QByteArray("--no-sandbox --disable-gpu");
    QTest::newRow("similar flag is not it")
        << QByteArray("--no-sandbox-x") << QByteArray("--no-sandbox-x --no-sandbox");
}

void AssistantPolicyTest::addsNoSandboxFlagOnce()
{
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, result);
    QCOMPARE(withNoSandboxFlag(flags), result);
    // Applying the function to its own result changes nothing, so calling it repeatedly never
    // duplicates the flag.
    QCOMPARE(withNoSandboxFlag(result), result);
}

// Uses a core application only: neither widgets nor the web engine are needed for these checks.
QTEST_GUILESS_MAIN(AssistantPolicyTest)
#include "tst_assistantpolicy.moc"
