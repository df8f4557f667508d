/*
 * Tests the About view's update check end to end against a scripted local HTTP server. Each check
 * test scripts the reply for the feed path, points an AboutView at the server with a timeout, and
 * swaps in an alert presenter that records what would be shown. It then starts the check and waits
 * for updateCheckFinished, and reads the outcome from the recorded alerts or from the update sheet
 * the view opened. init gives each test a fresh server, empty records and an external-URL handler
 * that only records, and cleanup undoes the handler and the server, so nothing carries over
 * between tests. The remaining tests build the sheet and the alert box directly, and drive the
 * whole flow from the keyboard.
 */
#include <QtTest>

#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>

#include "platform/gui/ExternalUrl.h"
#include "support/ScriptedHttpServer.h"
#include "windows/AboutLinks.h"
#include "windows/AboutView.h"
#include "windows/TradeloomUpdateSheet.h"
#include "windows/UpdateAlert.h"

#include "KnackmapConfig.h"
#include "support/EventNet.h"

using namespace knackmap::windows;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;

// Lets UpdateAlert be a QTest data column, as in alertBoxShowsTextsAsPlainText_data.
Q_DECLARE_METATYPE(knackmap::windows::UpdateAlert)

namespace {

// The one path the server is scripted on, the view fetches and the tests count requests by.
const QString kFeedPath = QStringLiteral("/updates/tradeloom.txt");
// The check's timeout for a feed that never answers. Checks that get an answer, or cannot connect, run
// with testsupport::kEventNet, a net that no answer has to beat.
constexpr std::chrono::milliseconds kShortTimeout{1500};

// One presented alert, paired with whether the view still reported a running check when the
// presenter ran.
struct RecordedAlert
{
    UpdateAlert alert;
    // Only runCheck's presenter reads the view; the other presenters store false here.
    bool checkingWhenShown = false;
};

} // namespace

// The check tests share one server, the alert and URL records, and runCheck, which drives a single
// check to its end.
class UpdateCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void endsInOutcome_data();
    void endsInOutcome();
    void failsWhenServerIsUnreachable();
    void showsCheckingStateAndIgnoresSecondStart();
    void viewClosedDuringCheckIsLeftAlone();
    void checkEndsWhenItsNetworkGoesAway();
    void sheetOpensLinksAndClearsEntryOnClose_data();
    void sheetOpensLinksAndClearsEntryOnClose();
    void sheetWithoutNotesHasNoNotesBox();
    void alertBoxShowsTextsAsPlainText_data();
    void alertBoxShowsTextsAsPlainText();
    void keyboardReturnsToTheCheckButton_data();
    void keyboardReturnsToTheCheckButton();

private:
    // Points the view at the scripted feed and records each alert with the view's checking state
    // at that moment. It starts the check, asserts that it runs, and then waits up to kEventNetMs
    // for updateCheckFinished before asserting that it stopped. A timeout longer than that wait
    // would end the wait first and fail the test.
    void runCheck(AboutView &view, std::chrono::milliseconds timeout = testsupport::kEventNet);

    // Recreated by init and reset by cleanup, so every test starts with no scripted replies and
    // zero request counts.
    std::unique_ptr<ScriptedHttpServer> m_server;
    QList<RecordedAlert> m_alerts;
    // URLs the view asked to open; init's handler records them here and reports success instead of
    // opening anything.
    QList<QUrl> m_opened;
};

void UpdateCheckTest::initTestCase()
{
    // The running version the feeds are judged against: "1.1.2" is up to date, while "1.1.3" and
    // "2.0.0" are newer.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.2"));
}

void UpdateCheckTest::init()
{
    m_server = std::make_unique<ScriptedHttpServer>();
    // If the server cannot listen, the test stops here before any request is scripted.
    QVERIFY(m_server->start());
    m_alerts.clear();
    m_opened.clear();
    // Captures this, so cleanup must clear the handler before the test object is reused or
    // destroyed.
    knackmap::platform::setExternalURLHandler([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

void UpdateCheckTest::cleanup()
{
    // Clears the handler first, so nothing later can reach this test's m_opened.
    knackmap::platform::setExternalURLHandler({});
    m_server.reset();
}

void UpdateCheckTest::runCheck(AboutView &view, std::chrono::milliseconds timeout)
{
    view.setUpdateFeed(m_server->url(kFeedPath), timeout);
    // Reads the view's checking state at the moment of presenting, so the view must outlive any
    // alert this check raises.
    view.setAlertPresenter([this, &view](QWidget *, const UpdateAlert &alert) {
        m_alerts.append({alert, view.isCheckingForUpdates()});
    });
    // The spy is made before the check starts, so the finish signal cannot go out unobserved.
    QSignalSpy finished(&view, &AboutView::updateCheckFinished);
    view.startUpdateCheck();
    QVERIFY(view.isCheckingForUpdates());
    // QSignalSpy::wait returns false on timeout, which fails the test instead of hanging it.
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    QVERIFY(!view.isCheckingForUpdates());
}

// The rows are judged against running version 1.1.2. A title means an alert; an empty title means
// the sheet, and the text is then its version line.
void UpdateCheckTest::endsInOutcome_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("alertTitle"); // empty when the sheet shows instead
    QTest::addColumn<QString>("alertText");  // or the sheet's version line
    QTest::addColumn<bool>("warning");

    const QString failed = QStringLiteral("Couldn't Check for Updates");
    QTest::newRow("new version") << ScriptedReply::text(200,
                                                        "2.0.0|Major|Faster map|https://example.org/K.dmg")
                                 << QString() << "Version 2.0.0 is ready." << false;
    // A bare version with a trailing newline still parses, and 1.1.3 is newer than 1.1.2.
    QTest::newRow("new version, bare, with newline")
        << ScriptedReply::text(200, "1.1.3\n") << QString() << "Version 1.1.3 is ready." << false;
    QTest::newRow("up to date") << ScriptedReply::text(200, "1.1.2") << "No Updates Available"
                                << "You are using the latest version of Knackmap." << false;
    // 1.1.1 is older than the running 1.1.2, so the notes are ignored and the result is "up to
    // date", not a failure.
    QTest::newRow("older feed") << ScriptedReply::text(200, "1.1.1: Old notes") << "No Updates Available"
                                << "You are using the latest version of Knackmap." << false;
    QTest::newRow("HTTP 404") << ScriptedReply::empty(404) << failed << "The update server returned HTTP 404."
                              << true;
    // A body that would parse as a newer version still fails, because a non-success status ends
    // the check before the feed is read.
    QTest::newRow("HTTP 500 with a feed body")
        << ScriptedReply::text(500, "9.9") << failed << "The update server returned HTTP 500." << true;
    // Bytes that are not valid UTF-8 give a read failure, not a format failure.
    QTest::newRow("body not UTF-8") << ScriptedReply::text(200, QByteArray("2.0\xff\xfe\xfd")) << failed
                                    << "Could not read the update information." << true;
    // "2" has no dot, so the feed is well formed text but not a valid feed.
    QTest::newRow("invalid feed") << ScriptedReply::text(200, "2|Major") << failed
                                  << "Invalid update feed format." << true;
    QTest::newRow("blank feed") << ScriptedReply::text(200, " \n\n ") << failed
                                << "Invalid update feed format." << true;
    // A 200,000-byte body is refused by the fetch and reported as unreadable; the parser itself
    // copes with far longer text, as tst_updatefeed shows.
    QTest::newRow("oversized feed") << ScriptedReply::text(200, "2.0|Major|" + QByteArray(200'000, 'x'))
                                    << failed << "Could not read the update information." << true;
    // The only row whose check ends by its own timeout; endsInOutcome gives it kShortTimeout.
    QTest::newRow("slow server") << ScriptedReply::stalled() << failed << "The request timed out." << true;
    QTest::newRow("connection dropped")
        << ScriptedReply::dropped() << failed << "The network connection was lost." << true;
    // A body shorter than announced counts as a lost connection, like a dropped one.
    QTest::newRow("body cut short") << ScriptedReply::truncated() << failed
                                    << "The network connection was lost." << true;
}

void UpdateCheckTest::endsInOutcome()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, alertTitle);
    QFETCH(QString, alertText);
    QFETCH(bool, warning);

    // The reply is scripted before the view exists, so the first request already gets it.
    m_server->script("GET", kFeedPath, reply);
    AboutView view;
    // A stalled reply needs kShortTimeout so the check times out well inside runCheck's
    // kEventNetMs wait.
    const bool stalls = reply.action == ScriptedReply::Action::Stall;
    runCheck(view, stalls ? kShortTimeout : testsupport::kEventNet);
    // The network layer may retry a GET once after a dropped connection, never more. A stalled check
    // times out however far its request got, which is up to how busy the machine is.
    QVERIFY(m_server->count("GET", kFeedPath) >= (stalls ? 0 : 1));
    QVERIFY(m_server->count("GET", kFeedPath) <= 2);

    // Sheet rows: no alert at all, and the update info stays held while the sheet is open.
    if (alertTitle.isEmpty()) {
        QVERIFY(m_alerts.isEmpty());
        QVERIFY(view.updateInfo());
        QVERIFY(view.updateSheet());
        // The sheet's version line is found by its object name, so renaming that label breaks this
        // lookup.
        auto *versionLine = view.updateSheet()->findChild<QLabel *>(QStringLiteral("updateVersion"));
        QVERIFY(versionLine);
        QCOMPARE(versionLine->text(), alertText);
        return;
    }
    // Up-to-date and failure outcomes both leave no update info and no sheet, and present exactly
    // one alert.
    QVERIFY(!view.updateInfo());
    QVERIFY(!view.updateSheet());
    QCOMPARE(m_alerts.size(), 1);
    QCOMPARE(m_alerts.first().alert.title, alertTitle);
    QCOMPARE(m_alerts.first().alert.informativeText, alertText);
    QCOMPARE(m_alerts.first().alert.style,
             warning ? UpdateAlert::Style::warning : UpdateAlert::Style::informational);
    // The view is idle again before the alert runs.
    QVERIFY(!m_alerts.first().checkingWhenShown);
}

// The URL is taken before stop(), so it names a port where nothing listens any more; the check
// fails to connect instead of timing out, which is why it runs with kEventNet.
void UpdateCheckTest::failsWhenServerIsUnreachable()
{
    const QUrl closed = m_server->url(kFeedPath);
    m_server->stop();
    AboutView view;
    view.setUpdateFeed(closed, testsupport::kEventNet);
    view.setAlertPresenter([this](QWidget *, const UpdateAlert &alert) { m_alerts.append({alert, false}); });
    QSignalSpy finished(&view, &AboutView::updateCheckFinished);
    view.startUpdateCheck();
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    QCOMPARE(m_alerts.size(), 1);
    QCOMPARE(m_alerts.first().alert.title, QStringLiteral("Couldn't Check for Updates"));
    QCOMPARE(m_alerts.first().alert.informativeText, QStringLiteral("Could not connect to the server."));
}

// Covers the button's checking state and a second start made while a check runs.
void UpdateCheckTest::showsCheckingStateAndIgnoresSecondStart()
{
    // The 150 ms delay keeps the check running long enough to inspect the button and its
    // neighbours mid-check.
    m_server->script("GET", kFeedPath,
                     ScriptedReply::text(200, "1.1.2").withDelay(std::chrono::milliseconds(150)));
    AboutView view;
    view.setUpdateFeed(m_server->url(kFeedPath), testsupport::kEventNet);
    view.setAlertPresenter([this](QWidget *, const UpdateAlert &alert) { m_alerts.append({alert, false}); });
    auto *check = view.findChild<QPushButton *>(QStringLiteral("checkForUpdatesButton"));
    QVERIFY(check);
    const QStringList besideCheck{QStringLiteral("websiteButton"), QStringLiteral("donationButton"),
                                  QStringLiteral("iPhoneButton")};

    QSignalSpy finished(&view, &AboutView::updateCheckFinished);
    // Clicking the button, rather than calling startUpdateCheck, also covers the button's
    // connection to the check.
    check->click();
    QCOMPARE(check->text(), QStringLiteral("Checking..."));
    QVERIFY(!check->isEnabled());
    // While checking, the buttons beside the check button are hidden, but the support button stays
    // visible.
    for (const QString &name : besideCheck)
        QVERIFY2(view.findChild<QWidget *>(name)->isHidden(), qPrintable(name));
    QVERIFY(!view.findChild<QWidget *>(QStringLiteral("supportButton"))->isHidden());

    view.startUpdateCheck(); // a second start while one runs changes nothing
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    // One finish, one request and one alert show that the second start had no effect.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_server->count("GET", kFeedPath), 1);
    QCOMPARE(m_alerts.size(), 1);

    // Once the check ends, the button's label and enabled state return and its neighbours show
    // again.
    QCOMPARE(check->text(), QStringLiteral("Check for Updates..."));
    QVERIFY(check->isEnabled());
    for (const QString &name : besideCheck)
        QVERIFY2(!view.findChild<QWidget *>(name)->isHidden(), qPrintable(name));

    // A check started now is answered after one the second start would have made: still one each.
    view.startUpdateCheck();
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    // Counts of two confirm that a fresh start after the first check ended runs normally.
    QCOMPARE(finished.size(), 2);
    QCOMPARE(m_server->count("GET", kFeedPath), 2);
    QCOMPARE(m_alerts.size(), 2);
}

// The view is destroyed while its request is stalled; its pending check must then neither crash
// nor present anything.
void UpdateCheckTest::viewClosedDuringCheckIsLeftAlone()
{
    m_server->script("GET", kFeedPath, ScriptedReply::stalled());
    auto view = std::make_unique<AboutView>();
    view->setUpdateFeed(m_server->url(kFeedPath), kShortTimeout);
    view->setAlertPresenter([this](QWidget *, const UpdateAlert &alert) { m_alerts.append({alert, false}); });
    view->startUpdateCheck();
    // Waits until the request reaches the server, so the check is really in flight when the view
    // goes.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->count("GET", kFeedPath), 1, testsupport::kEventNetMs);
    // Destroys the view mid-check, with its alert presenter still pointing at m_alerts.
    view.reset();
    // Another view's check, started later with the same timeout on the same stalled feed, times out after
    // the closed view's would have: nothing may have touched the closed view by then.
    AboutView later;
    later.setUpdateFeed(m_server->url(kFeedPath), kShortTimeout);
    QList<UpdateAlert> laterAlerts;
    later.setAlertPresenter(
        [&laterAlerts](QWidget *, const UpdateAlert &alert) { laterAlerts.append(alert); });
    QSignalSpy finished(&later, &AboutView::updateCheckFinished);
    later.startUpdateCheck();
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    // One request per view, plus at most one retry; a larger count would mean the closed view's
    // check kept requesting.
    QVERIFY(m_server->count("GET", kFeedPath) <= 2);
    // The closed view's presenter never ran, even though its timeout has passed by now.
    QVERIFY(m_alerts.isEmpty());
}

void UpdateCheckTest::checkEndsWhenItsNetworkGoesAway()
{
    // Closing About takes its network manager, and the transfer with it: the check still ends, and
    // nothing of it is left waiting.
    m_server->script("GET", kFeedPath, ScriptedReply::stalled());
    // The manager is owned here, so the test can destroy it while the transfer stalls.
    auto network = std::make_unique<QNetworkAccessManager>();
    std::optional<UpdateCheckOutcome> outcome;
    // A ten-minute timeout means only the manager going away can end this check within the wait.
    QCoro::Task<UpdateCheckOutcome> check = UpdateChecker::fetchUpdateInfo(
        *network, {m_server->url(kFeedPath), std::chrono::minutes(10), QStringLiteral("1.1.2")});
    // The continuation stores the outcome; the task it returns is kept in recorded for the rest of
    // the test.
    auto recorded = check.then([&outcome](const UpdateCheckOutcome &ended) { outcome = ended; });
    QTRY_COMPARE_WITH_TIMEOUT(m_server->count("GET", kFeedPath), 1, testsupport::kEventNetMs);
    // Destroys the manager, and with it the transfer, while the server still holds the reply.
    network.reset();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), testsupport::kEventNetMs);
    QCOMPARE(outcome->kind, UpdateCheckOutcome::Kind::checkFailed);
    // A cancelled transfer is a failed check with its own message, not a timeout or a lost
    // connection.
    QCOMPARE(outcome->message, QStringLiteral("The request was cancelled."));
}

// The fallback is the product site's download page, used whenever the feed gives no usable http or
// https address.
void UpdateCheckTest::sheetOpensLinksAndClearsEntryOnClose_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QUrl>("download");

    const QUrl fallback(QString::fromUtf8(knackmap::config::kProductSiteUrl) + u"/download");
    QTest::newRow("feed's address") << QByteArray("2.0|Major|n|https://example.org/K-2.dmg")
                                    << QUrl(QStringLiteral("https://example.org/K-2.dmg"));
    QTest::newRow("empty address") << QByteArray("2.0||") << fallback;
    // Only http and https addresses are taken from the feed; ftp falls back.
    QTest::newRow("ftp address") << QByteArray("2.0|Major|n|ftp://example.org/K.dmg") << fallback;
    // The colon form has no address piece at all.
    QTest::newRow("no address") << QByteArray("2.0: notes") << fallback;
}

void UpdateCheckTest::sheetOpensLinksAndClearsEntryOnClose()
{
    QFETCH(QByteArray, feed);
    QFETCH(QUrl, download);

    m_server->script("GET", kFeedPath, ScriptedReply::text(200, feed));
    AboutView view;
    runCheck(view);
    // QPointer becomes null once the sheet is deleted, which the final wait checks.
    QPointer<TradeloomUpdateSheet> sheet = view.updateSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->downloadURL(), std::optional<QUrl>(download));

    // Both link buttons go through the external-URL handler, so m_opened shows both, in click
    // order.
    sheet->findChild<QPushButton *>(QStringLiteral("getUpdateButton"))->click();
    sheet->findChild<QPushButton *>(QStringLiteral("openWebsiteButton"))->click();
    QCOMPARE(m_opened, (QList<QUrl>{download, AboutLinks::websiteURL()}));
    // Opening links neither closes the sheet nor drops the update info.
    QVERIFY(sheet->isVisible());
    QVERIFY(view.updateInfo());

    QSignalSpy changed(&view, &AboutView::updateInfoChanged);
    // Closing the sheet clears the view's update info and emits updateInfoChanged exactly once.
    sheet->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    QCOMPARE(changed.size(), 1);
    QVERIFY(!view.updateInfo());
    // The sheet only has to be gone within the wait, not at once.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, testsupport::kEventNetMs);
}

// Builds sheets straight from parsed feeds, without a view or the network.
void UpdateCheckTest::sheetWithoutNotesHasNoNotesBox()
{
    // The notes contain markup and the URL piece is empty, so the parse keeps the notes and has no
    // address.
    const auto withNotes = UpdateInfo::parse(QStringLiteral("2.0|Major|<b>bold</b> & more|"));
    const auto withoutNotes = UpdateInfo::parse(QStringLiteral("2.0|Major||"));
    QVERIFY(withNotes && withoutNotes);

    TradeloomUpdateSheet noted(*withNotes, std::nullopt);
    auto *notes = noted.findChild<QLabel *>(QStringLiteral("updateNotes"));
    QVERIFY(notes);
    // The markup shows literally, because the label uses plain text format.
    QCOMPARE(notes->text(), QStringLiteral("<b>bold</b> & more"));
    QCOMPARE(notes->textFormat(), Qt::PlainText);
    // With no download URL given, the sheet has no button to get the update.
    QVERIFY(!noted.findChild<QPushButton *>(QStringLiteral("getUpdateButton")));

    TradeloomUpdateSheet plain(*withoutNotes, QUrl(QStringLiteral("https://example.org/")));
    // Empty notes parse as absent, and then the sheet has no notes label at all.
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("updateNotes")));
    QVERIFY(plain.findChild<QPushButton *>(QStringLiteral("getUpdateButton")));
}

// One row per alert kind, checking the icon that each style maps to.
void UpdateCheckTest::alertBoxShowsTextsAsPlainText_data()
{
    QTest::addColumn<UpdateAlert>("alert");
    QTest::addColumn<int>("icon");

    QTest::newRow("up to date") << UpdateAlert::upToDate() << int(QMessageBox::Information);
    // The markup in the failure message must appear literally, not as a link or bold text.
    QTest::newRow("failure with markup")
        << UpdateAlert::checkFailed(QStringLiteral("<a href='x'>click</a> <b>")) << int(QMessageBox::Warning);
}

void UpdateCheckTest::alertBoxShowsTextsAsPlainText()
{
    QFETCH(UpdateAlert, alert);
    QFETCH(int, icon);

    // Built with no parent and never shown; the test reads only its properties.
    const std::unique_ptr<QMessageBox> box = createUpdateAlertBox(nullptr, alert);
    QCOMPARE(box->text(), alert.title);
    QCOMPARE(box->informativeText(), alert.informativeText);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(box->buttons().size(), 1);
    // A single OK button is the only way to close the box.
    QCOMPARE(box->standardButton(box->buttons().first()), QMessageBox::Ok);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // The informative label is found by Qt's own object name for it, and its format is checked
    // separately from the main text.
    auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(informative);
    QCOMPARE(informative->textFormat(), Qt::PlainText);
}

// Rows that return to the check button after an alert or a sheet, plus one where focus moves away
// during the check.
void UpdateCheckTest::keyboardReturnsToTheCheckButton_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("movedTo"); // a button the member tabs to while the check runs
    QTest::newRow("update available")
        << ScriptedReply::text(200, "2.0.0|Major|Faster map|https://example.org/K") << QString();
    QTest::newRow("check failed") << ScriptedReply::empty(404) << QString();
    QTest::newRow("up to date") << ScriptedReply::text(200, "1.1.2") << QString();
    // heldBack keeps the reply until releaseHeld, so focus can move while the check is still
    // running.
    QTest::newRow("member moved on during the check")
        << ScriptedReply::text(200, "1.1.2").heldBack() << QStringLiteral("faqButton");
}

void UpdateCheckTest::keyboardReturnsToTheCheckButton()
{
    // A member on the keyboard: Return checks, Return (or Esc) closes the alert or sheet the check
    // brings, and Return checks again; the link the keyboard passed to while the button was disabled
    // opens nothing.
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, movedTo);
    m_server->script("GET", kFeedPath, reply);
    AboutView view;
    view.setUpdateFeed(m_server->url(kFeedPath), testsupport::kEventNet);
    int alerts = 0;
    // This presenter shows a real modal box. The queued call runs inside exec's event loop and
    // presses Return once the box is exposed, so exec returns as a keyboard user would make it.
    view.setAlertPresenter([&alerts](QWidget *parent, const UpdateAlert &alert) {
        ++alerts;
        const std::unique_ptr<QMessageBox> box = createUpdateAlertBox(parent, alert);
        QMessageBox *shown = box.get();
        QMetaObject::invokeMethod(
            shown,
            [shown] {
                if (QTest::qWaitForWindowExposed(shown, testsupport::kEventNetMs))
                    QTest::keyClick(shown, Qt::Key_Return);
            },
            Qt::QueuedConnection);
        box->exec();
    });
    // The window must be active for key clicks to reach the focused button.
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view, testsupport::kEventNetMs));
    auto *check = view.findChild<QPushButton *>(QStringLiteral("checkForUpdatesButton"));
    QVERIFY(check);
    // TabFocusReason makes the focus look as if it arrived by keyboard.
    check->setFocus(Qt::TabFocusReason);

    QSignalSpy finished(&view, &AboutView::updateCheckFinished);
    // Return on the focused button starts the check, just as a click would.
    QTest::keyClick(check, Qt::Key_Return);
    QVERIFY(view.isCheckingForUpdates());
    // Moved-focus branch: wait for the request, move focus to the chosen button, then release the
    // reply.
    if (!movedTo.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count("GET", kFeedPath), 1, testsupport::kEventNetMs);
        QWidget *chosen = view.findChild<QWidget *>(movedTo);
        QVERIFY(chosen);
        chosen->setFocus(Qt::TabFocusReason);
        m_server->releaseHeld();
        QVERIFY(finished.wait(testsupport::kEventNetMs));
        // After the check ends, focus is not pulled back to the check button.
        QCOMPARE(view.focusWidget(), chosen); // left where the member put it
        return;
    }
    QVERIFY(finished.wait(testsupport::kEventNetMs));
    // An update opens a sheet, which Escape closes; other outcomes show the box, which the queued
    // Return closed.
    if (QPointer<TradeloomUpdateSheet> sheet = view.updateSheet()) {
        QVERIFY(QTest::qWaitForWindowExposed(sheet, testsupport::kEventNetMs));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, testsupport::kEventNetMs);
    } else {
        QCOMPARE(alerts, 1);
    }
    // The window manager gives the window back the activation, and the window its keyboard focus.
    QCOMPARE(view.focusWidget(), check);
    // Activates the window explicitly, in case the window manager has not handed activation back
    // yet.
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view, testsupport::kEventNetMs));
    QCOMPARE(QApplication::focusWidget(), check);

    // A second Return must check again; an empty m_opened shows that no Return along the way
    // opened a link.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(view.isCheckingForUpdates());
    QVERIFY(m_opened.isEmpty());
    // Lets the second check finish before the view goes out of scope.
    QVERIFY(finished.wait(testsupport::kEventNetMs));
}

// QTEST_MAIN, because the tests create widgets and need a full application.
QTEST_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
