/*
 * Drives the shared AssistantWindowController against a ScriptedHttpServer that serves a chat page
 * with a voice button, branding text, an inner link, an outside link and a popup link. The
 * external URL handler is replaced so that URLs meant for the browser are recorded in m_opened
 * instead of being opened. All slots share the single controller and its one window, and they run
 * in declaration order. The first test therefore sees the window unshown and unloaded, and later
 * tests may reuse a page loaded earlier. cleanupTestCase releases the window and restores the
 * default handler.
 */
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "../app/TestScreens.h"
#include "platform/gui/ExternalUrl.h"
#include "platform/gui/WindowFit.h"
#include "support/EventNet.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHttpServer.h"
#include "windows/AssistantOfflinePage.h"
#include "windows/AssistantWebView.h"
#include "windows/AssistantWindowController.h"

using namespace knackmap::windows;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;

// Runs the real web engine against a local chat page. Where the engine cannot start (no usable
// display stack), the page tests skip; the rules themselves are covered without it.
class AssistantWindowTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before the application object exists, which is when the test
    // screens must be set up. windowStaysWithinASmallScreen looks for the one named "small".
    static void initMain() { useTestScreens(); }

private Q_SLOTS:
    void initTestCase();
    // Forgets the URLs of the previous test so that each test compares only its own.
    void cleanup();
    void cleanupTestCase();

    void controllerIsSharedAndWindowSized();
    void pageIsConfiguredSafely();
    void loadsChatPageAndRemovesBranding();
    void linkToAnotherSiteOpensInBrowser();
    void newWindowOpensInBrowser();
    void showingAgainReloadsAndKeepsPlace();
    void unreachablePageShowsOurOwnWithRetry();
    void errorAnswerShowsOurOwnPage_data();
    void errorAnswerShowsOurOwnPage();
    void keysCloseTheWindow_data();
    void keysCloseTheWindow();
    void windowStaysWithinASmallScreen();

private:
    // Shows the chat page and waits for loadFinished. It returns false on a timeout or a failed
    // load, which the page tests treat as an engine that cannot run. On success it records that
    // the engine works, so a later test can use the page without loading it again.
    bool loadChatPage();
    // runJavaScript answers asynchronously, so this spins the event loop until the callback has
    // run or the wait times out. On a timeout it warns and returns an invalid QVariant, whose
    // toBool() is false.
    QVariant evaluate(const QString &script);
    QUrl chatURL() const { return m_server.url(QStringLiteral("/aichat")); }

    ScriptedHttpServer m_server;
    // URLs the external handler received, in the order they arrived.
    QList<QUrl> m_opened;
    bool m_engineWorks = false;
};

void AssistantWindowTest::initTestCase()
{
    // Only "/aichat" and "/aichat/more" are scripted. The outside and popup links point at the
    // "localhost" form of the same port, so no request leaves the machine.
    QVERIFY(m_server.start());
    // A second host for "elsewhere" that still never leaves the machine.
    const QString elsewhere = u"http://localhost:"_qs + QString::number(m_server.port());
    // The tests look up these element ids: voice and brand must be removed, send and answer must
    // stay, and inside, outside and popup are clicked.
    const QByteArray page = QStringLiteral(R"(<!doctype html><html><body>
<button id="voice" aria-label="Voice input">mic</button>
<button id="send" aria-label="Send">send</button>
<span id="brand">Powered by Denser AI</span>
<p id="answer">Hello</p>
<a id="inside" href="/aichat/more">more</a>
<a id="outside" href="%1/elsewhere">elsewhere</a>
<a id="popup" target="_blank" href="%1/popup">popup</a>
</body></html>)")
                                .arg(elsewhere)
                                .toUtf8();
    m_server.script("GET", QStringLiteral("/aichat"),
                    ScriptedReply::text(200, page, "text/html; charset=utf-8"));
    m_server.script("GET", QStringLiteral("/aichat/more"),
                    ScriptedReply::text(200, "<p id='more'>more</p>", "text/html"));
    // Returning true reports the URL as handled, so the tests never start a real browser.
    knackmap::platform::setExternalURLHandler([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

void AssistantWindowTest::cleanup()
{
    m_opened.clear();
}

void AssistantWindowTest::cleanupTestCase()
{
    // As at the application's quit: the page goes while the engine still runs.
    QPointer<QWidget> window = AssistantWindowController::shared().window();
    // The QPointer must be null right after this, so releasing destroys the window at once rather
    // than leaving it hidden.
    AssistantWindowController::shared().releaseWindow();
    QVERIFY(!window);
    AssistantWindowController::shared().show(chatURL()); // harmless afterwards
    // An empty handler puts the default one back.
    knackmap::platform::setExternalURLHandler({});
}

bool AssistantWindowTest::loadChatPage()
{
    AssistantWindowController &controller = AssistantWindowController::shared();
    // The spy is attached before show() so that a load finishing quickly is not missed.
    QSignalSpy loaded(controller.webView()->page(), &QWebEnginePage::loadFinished);
    controller.show(chatURL());
    // The first argument of loadFinished is its success flag; only the latest load counts.
    if (!loaded.wait(testsupport::kEventNetMs) || !loaded.last().first().toBool())
        return false;
    m_engineWorks = true;
    return true;
}

QVariant AssistantWindowTest::evaluate(const QString &script)
{
    QVariant result;
    bool done = false;
    AssistantWindowController::shared().webView()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, testsupport::kEventNetMs))
        qWarning("script did not answer");
    return result;
}

// Must run before any page test: it expects the window unshown and the view's URL empty. The
// maximum height is 1200, or less where roomOnScreen reports less, for example 800 on a screen
// with 800 pixels of room.
void AssistantWindowTest::controllerIsSharedAndWindowSized()
{
    AssistantWindowController &controller = AssistantWindowController::shared();
    QCOMPARE(&AssistantWindowController::shared(), &controller);
    QWidget *window = controller.window();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("AI Assistant"));
    QCOMPARE(window->size(), QSize(500, 600));
    QCOMPARE(window->minimumSize(), QSize(500, 400));
    // Up to 1200 high, as far as the screen has room.
    QCOMPARE(window->maximumSize(),
             QSize(500, std::min(1200, knackmap::platform::roomOnScreen(window).height())));
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // Before any show the controller's chat URL is the configured one; after show(chatURL()) it
    // becomes the server's URL.
    QCOMPARE(controller.chatURL(), assistantChatURL());
    QVERIFY(!window->isVisible()); // nothing shown or loaded before the first show
    QVERIFY(controller.webView()->url().isEmpty());
    QCOMPARE(controller.webView()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

// Exactly one script named "assistantBranding" is installed. Its source is the one tested in the
// policy tests, injected when the document is ready and into subframes as well. JavaScript stays
// on, while local content may reach neither file nor remote URLs.
void AssistantWindowTest::pageIsConfiguredSafely()
{
    QWebEnginePage *page = AssistantWindowController::shared().webView()->page();
    const QList<QWebEngineScript> scripts = page->scripts().find(QStringLiteral("assistantBranding"));
    QCOMPARE(scripts.size(), 1);
    QCOMPARE(scripts.first().sourceCode(), assistantBrandingScript());
    QCOMPARE(scripts.first().injectionPoint(), QWebEngineScript::DocumentReady);
    QVERIFY(scripts.first().runsOnSubFrames());

    QWebEngineSettings *settings = page->settings();
    QVERIFY(settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
    QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
}

void AssistantWindowTest::loadsChatPageAndRemovesBranding()
{
    if (!loadChatPage())
        QSKIP("The web engine does not run in this environment");
    QWidget *window = AssistantWindowController::shared().window();
    QVERIFY(window->isVisible());
    QCOMPARE(AssistantWindowController::shared().chatURL(), chatURL());
    // After loading, the voice button and the branding are gone, while the send button and the
    // answer remain.
    QCOMPARE(evaluate(u"document.getElementById('voice') === null"_qs).toBool(), true);
    QCOMPARE(evaluate(u"document.getElementById('brand') === null"_qs).toBool(), true);
    QCOMPARE(evaluate(u"document.getElementById('send') !== null"_qs).toBool(), true);
    QCOMPARE(evaluate(u"document.getElementById('answer') !== null"_qs).toBool(), true);

    // Branding the widget adds later goes too.
    evaluate(
        u"var s = document.createElement('small'); s.id = 'late'; s.textContent = 'powered by denser ai';"
        u"document.body.appendChild(s); true"_qs);
    // Retried because the observer removes the late element only after the mutation has been
    // delivered.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(u"document.getElementById('late') === null"_qs).toBool(), true,
                              testsupport::kEventNetMs);
}

void AssistantWindowTest::linkToAnotherSiteOpensInBrowser()
{
    // Reuses a page loaded by an earlier test when there is one.
    if (!m_engineWorks && !loadChatPage())
        QSKIP("The web engine does not run in this environment");
    const QUrl elsewhere(u"http://localhost:"_qs + QString::number(m_server.port()) + u"/elsewhere");
    // Clearing the request log first lets the later count prove the outside page was never
    // fetched.
    m_server.clearRequests();
    evaluate(u"document.getElementById('outside').click(); true"_qs);
    // Clicking the outside link hands exactly that URL to the handler, while the view stays on the
    // chat page.
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{elsewhere}, testsupport::kEventNetMs);
    QCOMPARE(AssistantWindowController::shared().webView()->url(), chatURL());

    // A link below the chat page stays in the window. It loads after the link above would have.
    QSignalSpy loaded(AssistantWindowController::shared().webView()->page(), &QWebEnginePage::loadFinished);
    evaluate(u"document.getElementById('inside').click(); true"_qs);
    // Clicks are handled in order, so by the time "/aichat/more" has loaded, an allowed outside
    // navigation would already have reached the server.
    QVERIFY(loaded.wait(testsupport::kEventNetMs));
    QCOMPARE(AssistantWindowController::shared().webView()->url().path(), QStringLiteral("/aichat/more"));
    QCOMPARE(m_server.count("GET", QStringLiteral("/elsewhere")), 0);
    QCOMPARE(m_opened.size(), 1);
}

// A target="_blank" link goes to the handler, and the count of top-level widgets holding a web
// view stays at one, so no popup window is created.
void AssistantWindowTest::newWindowOpensInBrowser()
{
    if (!loadChatPage())
        QSKIP("The web engine does not run in this environment");
    const QUrl popup(u"http://localhost:"_qs + QString::number(m_server.port()) + u"/popup");
    evaluate(u"document.getElementById('popup').click(); true"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{popup}, testsupport::kEventNetMs);
    const auto windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget *w) {
                               return w->findChild<QWebEngineView *>() || qobject_cast<QWebEngineView *>(w);
                           }),
             1);
}

void AssistantWindowTest::showingAgainReloadsAndKeepsPlace()
{
    if (!loadChatPage())
        QSKIP("The web engine does not run in this environment");
    AssistantWindowController &controller = AssistantWindowController::shared();
    QWidget *window = controller.window();
    const QPoint moved = window->pos() + QPoint(25, 15);
    window->move(moved);
    m_server.clearRequests();

    // Showing while visible loads the page again, with a single request for "/aichat", and neither
    // moves nor replaces the window.
    QVERIFY(loadChatPage()); // while visible: reloads, keeps its place
    QCOMPARE(m_server.count("GET", QStringLiteral("/aichat")), 1);
    QCOMPARE(window->pos(), moved);
    QCOMPARE(controller.window(), window);

    // close() returns true but only hides: the same window comes back on the next show.
    QVERIFY(window->close()); // only hides
    QVERIFY(!window->isVisible());
    QVERIFY(loadChatPage());
    QCOMPARE(controller.window(), window);
    // Shown again after being hidden, the window is centred on its screen's available area, so the
    // earlier move is dropped.
    QRect centred(QPoint(), window->size());
    centred.moveCenter(window->screen()->availableGeometry().center());
    QCOMPARE(window->pos(), centred.topLeft());
}

void AssistantWindowTest::unreachablePageShowsOurOwnWithRetry()
{
    // A loopback port nobody listens on: the connection is refused, as offline it cannot be made.
    testsupport::RefusingPort closed;
    QVERIFY(closed.isValid());
    const QUrl unreachable = closed.url(u"/aichat"_qs);

    AssistantWindowController &controller = AssistantWindowController::shared();
    QSignalSpy finished(controller.webView()->page(), &QWebEnginePage::loadFinished);
    controller.show(unreachable);
    // If not even a failed load is reported, the engine is taken as not running here.
    if (!finished.wait(testsupport::kEventNetMs))
        QSKIP("The web engine does not run in this environment");
    // The offline page replaces the web view rather than showing alongside it.
    QTRY_VERIFY_WITH_TIMEOUT(controller.showsOfflinePage(), testsupport::kEventNetMs);
    AssistantOfflinePage *offline = controller.offlinePage();
    QVERIFY(offline->isVisible());
    QVERIFY(!controller.webView()->isVisible());
    const auto texts = offline->findChildren<QLabel *>();
    QVERIFY(std::any_of(texts.begin(), texts.end(), [](QLabel *label) {
        return label->text() == QStringLiteral("The AI Assistant needs an internet connection.");
    }));

    // Try Again asks for the chat page again; still unreachable, our page stays.
    QSignalSpy started(controller.webView()->page(), &QWebEnginePage::loadStarted);
    finished.clear();
    // Try Again starts exactly one load, and it reloads the URL last shown rather than the
    // configured chat URL.
    QTest::mouseClick(offline->retryButton(), Qt::LeftButton);
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    QCOMPARE(started.size(), 1);
    QCOMPARE(controller.webView()->url(), unreachable);
    QTRY_VERIFY_WITH_TIMEOUT(controller.showsOfflinePage(), testsupport::kEventNetMs);

    // Once the page loads, the chat shows again.
    QVERIFY(loadChatPage());
    // A successful load brings the web view back and hides the offline page.
    QVERIFY(!controller.showsOfflinePage());
    QVERIFY(controller.webView()->isVisible());
}

// Each row is an error reply for its own path and the second line expected on the page. The code
// in the message comes from the HTTP status, for example "HTTP 503" for the 503 reply.
void AssistantWindowTest::errorAnswerShowsOurOwnPage_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<ScriptedReply>("answer");
    QTest::addColumn<QString>("message");
    const QString later = u"Its page could not be loaded (HTTP %1). Please try again later."_qs;
    QTest::newRow("JSON error body") << QByteArray("/aichat-500")
                                     << ScriptedReply::json(500, R"({"error":{"message":"Internal error"}})")
                                     << later.arg(500);
    QTest::newRow("error page of the server")
        << QByteArray("/aichat-503")
        << ScriptedReply::text(503, "<h1 id='down'>Service Unavailable</h1>", "text/html") << later.arg(503);
    QTest::newRow("not found") << QByteArray("/aichat-404") << ScriptedReply::empty(404) << later.arg(404);
}

void AssistantWindowTest::errorAnswerShowsOurOwnPage()
{
    QFETCH(QByteArray, path);
    QFETCH(ScriptedReply, answer);
    QFETCH(QString, message);
    // The error first, then the chat page.
    const QString chatPath = QString::fromLatin1(path);
    // Two replies for one path: the first request gets the error, the next one the chat page, so
    // Try Again succeeds.
    m_server.script("GET", chatPath,
                    {answer, ScriptedReply::text(200, "<p id='chat'>chat</p>", "text/html; charset=utf-8")});
    const QUrl url = m_server.url(chatPath);

    AssistantWindowController &controller = AssistantWindowController::shared();
    QSignalSpy finished(controller.webView()->page(), &QWebEnginePage::loadFinished);
    controller.show(url);
    if (!finished.wait(testsupport::kEventNetMs))
        QSKIP("The web engine does not run in this environment");
    QTRY_VERIFY_WITH_TIMEOUT(controller.showsOfflinePage(), testsupport::kEventNetMs);
    AssistantOfflinePage *page = controller.offlinePage();
    QVERIFY(page->isVisible());
    QVERIFY(!controller.webView()->isVisible());
    QStringList texts;
    // Empty labels are skipped, so only the shown texts are compared, in child order.
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    QCOMPARE(texts, QStringList({u"The AI Assistant is not available right now."_qs, message}));

    // Try Again loads the chat page, which answers now.
    finished.clear();
    QTest::mouseClick(page->retryButton(), Qt::LeftButton);
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    // The retried load must succeed, not merely finish.
    QVERIFY(finished.last().first().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!controller.showsOfflinePage(), testsupport::kEventNetMs);
    QVERIFY(controller.webView()->isVisible());

    // Being offline afterwards still reads as being offline.
    testsupport::RefusingPort closed;
    QVERIFY(closed.isValid());
    finished.clear();
    // A refused connection after an error reply must show the offline texts: the labels are reused
    // and their text replaced, not kept from the error.
    controller.show(closed.url(u"/aichat"_qs));
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    QTRY_VERIFY_WITH_TIMEOUT(controller.showsOfflinePage(), testsupport::kEventNetMs);
    texts.clear();
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    QCOMPARE(texts, QStringList({u"The AI Assistant needs an internet connection."_qs,
                                 u"Check that this computer is online, then try again."_qs}));
}

void AssistantWindowTest::keysCloseTheWindow_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

// Waits until the window is active and the web view has focus, then sends the keys to whatever
// widget holds focus, which may be a child inside the view. If nothing is focused it falls back to
// the window.
void AssistantWindowTest::keysCloseTheWindow()
{
    QFETCH(QKeySequence, keys);
    if (!loadChatPage())
        QSKIP("The web engine does not run in this environment");
    QWidget *window = AssistantWindowController::shared().window();
    QVERIFY(QTest::qWaitForWindowActive(window, testsupport::kEventNetMs));
    // The page has the keyboard, as after clicking into the chat.
    AssistantWindowController::shared().webView()->setFocus();
    // If no widget has focus, the keys go to the window itself.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keySequence(focus, keys);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), testsupport::kEventNetMs);
    QCOMPARE(AssistantWindowController::shared().window(), window); // hidden, not destroyed
}

void AssistantWindowTest::windowStaysWithinASmallScreen()
{
    // 800 x 500, what a 1600 x 1000 display offers at scale 2: the 600-high window and its 1200 maximum
    // must not reach past it.
    QScreen *small = nullptr;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == u"small")
            small = screen;
    }
    QVERIFY(small);
    QWidget *window = AssistantWindowController::shared().window();
    QVERIFY(window);
    // winId() creates the native window so that windowHandle() is not null before the screen is
    // set.
    window->winId();
    window->windowHandle()->setScreen(small);
    window->move(small->availableGeometry().topLeft());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, testsupport::kEventNetMs));
    const QSize room = knackmap::platform::roomOnScreen(window);
    // The room must be below the window's default height of 600, or the test would prove nothing.
    QVERIFY(room.height() < 600);
    // Retried because the window adapts its size only after it has moved to the small screen and
    // been exposed.
    QTRY_VERIFY_WITH_TIMEOUT(window->height() <= room.height(), testsupport::kEventNetMs);
    QVERIFY(window->maximumHeight() <= room.height());
    QVERIFY(small->availableGeometry().contains(window->geometry()));
    window->hide();
}

// A full widget application is needed for the windows and the web view; this macro also calls
// initMain first.
QTEST_MAIN(AssistantWindowTest)
#include "tst_assistantwindow.moc"
