/*
 * Drives the profile editor of a real root window against the sample service through the fixture,
 * covering a session that expires mid-edit and a save made during maintenance. Each test opens its
 * own fixture and window, signs in through the login sheet as a member would, opens the editor and
 * types into the headline. It then moves the service's clock or sets maintenance through the
 * fixture and saves. The helpers find editor parts by object name and read the stored headline
 * straight from the service, so each check sets what the editor shows against what the service
 * keeps.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "AppFixture.h"
#include "app/LoginSheet.h"
#include "app/PasswordFeedbackView.h"
#include "app/TradeloomRootView.h"
#include "profile/SymbolLabel.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "support/EventNet.h"

using knackmap::editor::ProfileEditorSheet;
using knackmap::profile::SymbolLabel;
using knackmap::sample::testing::DemoAccount;
using knackmap::sample::testing::kFriend;
using knackmap::sample::testing::kMember;

// The profile editor in the main window against the sample service, when the session ends or the service
// goes into maintenance while the member edits.
class TestEditorSession : public QObject
{
    Q_OBJECT

private:
    using Window = RootWindow;

    static Window open(AppFixture &fixture) { return fixture.openRootWindow(); }

    // Signs in through the sheet the toolbar (or the editor) opened.
    static bool signIn(Window &window, const DemoAccount &account)
    {
        // The sheet is opened only when it is not already showing, for instance when the editor's
        // own sign-in button has already opened it.
        if (!window.root->showingLogin())
            window.root->signInAction()->trigger();
        LoginSheet *sheet = window.root->loginSheet();
        if (!sheet)
            return false;
        // Both fields are cleared first because keyClicks appends to any text already there, such
        // as an address left by an earlier sign-in in the same window.
        sheet->emailField()->clear();
        sheet->passwordField()->clear();
        QTest::keyClicks(sheet->emailField(), QString::fromLatin1(account.email));
        QTest::keyClicks(sheet->passwordField(), QString::fromLatin1(account.password));
        // A click toggles the box, so it is clicked only while unticked; clicking it again on a
        // second sign-in would untick it.
        if (!sheet->hasAcceptedTerms())
            sheet->terms()->toggle()->click();
        sheet->loginButton()->click();
        // Returns false when the sheet is still up, or the state still loading, once the event
        // timeout runs out.
        if (!QTest::qWaitFor([&] { return !window.root->showingLogin() && !window.state->isLoading(); },
                             testsupport::kEventNetMs))
            return false;
        // What the window does once the sheet has closed (offering a kept edit back) is posted to it:
        // done before the test looks, whether or not it opens anything.
        QCoreApplication::sendPostedEvents(window.root.get(), QEvent::MetaCall);
        // Success means the state reports a session, not merely that the sheet closed.
        return window.state->isSignedIn();
    }

    static ProfileEditorSheet *editor(const Window &window)
    {
        // The cast yields nullptr when no editor sheet is open, and every helper below treats that
        // as having no editor.
        return qobject_cast<ProfileEditorSheet *>(window.root->profileEditorSheet());
    }

    template <typename T>
    static T *part(const Window &window, const QString &name)
    {
        ProfileEditorSheet *sheet = editor(window);
        // Searches the editor's descendants by object name; with no editor open it returns nullptr
        // rather than searching anywhere else.
        return sheet ? sheet->findChild<T *>(name) : nullptr;
    }

    // Whether the editor shows the part.
    static bool shows(const Window &window, const QString &name)
    {
        auto *widget = part<QWidget>(window, name);
        // isVisibleTo measures against the editor rather than the screen, so a part counts as
        // shown when nothing between it and the editor hides it.
        return widget && widget->isVisibleTo(editor(window));
    }

    static QString headlineShown(const Window &window)
    {
        auto *field = part<QLineEdit>(window, QStringLiteral("headline"));
        // The placeholder makes a missing editor show up as a readable mismatch in a comparison
        // instead of a null dereference.
        return field ? field->text() : QStringLiteral("<no editor>");
    }

    static void typeHeadline(const Window &window, const QString &text)
    {
        QLineEdit *field = part<QLineEdit>(window, QStringLiteral("headline"));
        // QVERIFY returns from this helper only, so the calling test records the failure but
        // carries on past the call.
        QVERIFY(field);
        // Selecting all first makes the typed text replace the whole headline instead of being
        // inserted at the cursor.
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // The headline of the member as the service keeps it.
    static QString storedHeadline(AppFixture &fixture, const DemoAccount &account)
    {
        // Signs in to the service directly with a token of its own, so the read does not depend on
        // the window's session, which may have expired.
        const QString token = fixture.service().signIn(account);
        return fixture.service()
            .get(QStringLiteral("me/profile"), token)
            .object()
            .value(u"headline")
            .toString();
    }

private Q_SLOTS:
    // The member's typing outlives the session that ended under it, and comes back to that member alone.
    void editSurvivesAnExpiredSession_data()
    {
        QTest::addColumn<bool>("fromEditor"); // signs in again from the editor, else closes it first
        QTest::addColumn<bool>("otherMemberFirst");
        QTest::newRow("same member, from the editor") << true << false;
        QTest::newRow("same member, after closing the editor") << false << false;
        // In this row a second member signs in in between and must see their own stored headline,
        // with no restored note, before the first member returns.
        QTest::newRow("another member signs in first") << true << true;
    }

    void editSurvivesAnExpiredSession()
    {
        QFETCH(bool, fromEditor);
        QFETCH(bool, otherMemberFirst);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        QVERIFY(signIn(window, kMember));
        // Read before any edit, so it is the headline the editor must show when it first opens.
        const QString serverHeadline = storedHeadline(fixture, kMember);
        const QString typed = QStringLiteral("Typed before the session ended");

        window.root->editProfile();
        QVERIFY(editor(window));
        QCOMPARE(headlineShown(window), serverHeadline);
        QVERIFY(!shows(window, QStringLiteral("restoredNote")));
        typeHeadline(window, typed);

        // A month on, the service no longer knows the session.
        fixture.service().control("POST", QStringLiteral("clock"),
                                  QJsonObject{{QStringLiteral("advance_seconds"), 31 * 24 * 3600}});
        // The clock moved forward 31 * 24 * 3600 = 2,678,400 seconds, so this save is the first
        // request carrying the stale session, and the window is expected to end up signed out.
        part<QPushButton>(window, QStringLiteral("updateProfileButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.state->isSignedIn(), testsupport::kEventNetMs);
        // Losing the session leaves the editor open with the typed headline still in it and the
        // expiry message in its error bar.
        QVERIFY(window.root->showingProfileEditor());
        QCOMPARE(headlineShown(window), typed);
        QCOMPARE(part<SymbolLabel>(window, QStringLiteral("errorMessage"))->text(),
                 QStringLiteral("Your session has expired. Please sign in again."));

        if (fromEditor) {
            // In the expired editor the sign-in button takes the place of the save button.
            QVERIFY(shows(window, QStringLiteral("signInButton")));
            QVERIFY(!shows(window, QStringLiteral("updateProfileButton")));
            auto *login = part<QPushButton>(window, QStringLiteral("signInButton"));
            login->click();
            // The editor closes as the login sheet opens in its place.
            QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingProfileEditor(), testsupport::kEventNetMs);
            QVERIFY(window.root->showingLogin());
        } else {
            // Cancelling while signed out closes the editor without saving, yet the edit is still
            // offered back at the next sign-in, unlike cancelling a restored edit.
            part<QPushButton>(window, QStringLiteral("cancelButton"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingProfileEditor(), testsupport::kEventNetMs);
        }

        if (otherMemberFirst) {
            QVERIFY(signIn(window, kFriend));
            // The kept edit is not offered to a different member: nothing opens on their sign-in,
            // and opening the editor shows their own stored headline.
            QVERIFY(!window.root->showingProfileEditor());
            window.root->editProfile();
            QCOMPARE(headlineShown(window), storedHeadline(fixture, kFriend));
            QVERIFY(!shows(window, QStringLiteral("restoredNote")));
            part<QPushButton>(window, QStringLiteral("cancelButton"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingProfileEditor(), testsupport::kEventNetMs);
            window.root->signInAction()->trigger(); // signs the other member out
            QVERIFY(!window.state->isSignedIn());
        }

        // The same member is offered the edit back as soon as they are signed in.
        QVERIFY(signIn(window, kMember));
        // The editor reopens by itself after sign-in, without editProfile being called.
        QTRY_VERIFY_WITH_TIMEOUT(window.root->showingProfileEditor(), testsupport::kEventNetMs);
        QCOMPARE(headlineShown(window), typed);
        QVERIFY(shows(window, QStringLiteral("restoredNote")));
        QCOMPARE(part<SymbolLabel>(window, QStringLiteral("restoredNote"))->text(),
                 QStringLiteral("Your unsaved changes were restored."));

        // The save now goes out under the renewed session, and the service ends up with the typed
        // headline.
        part<QPushButton>(window, QStringLiteral("updateProfileButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingProfileEditor(), testsupport::kEventNetMs);
        QCOMPARE(storedHeadline(fixture, kMember), typed);

        // Saved, it is no longer offered.
        window.root->editProfile();
        // Reopening loads the saved headline from the service, and the restored note is gone.
        QCOMPARE(headlineShown(window), typed);
        QVERIFY(!shows(window, QStringLiteral("restoredNote")));
    }

    // Cancel is the member's own choice to drop the edit: after the next sign-in nothing comes back.
    void cancelledRestoredEditIsGone()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        QVERIFY(signIn(window, kMember));
        const QString serverHeadline = storedHeadline(fixture, kMember);
        window.root->editProfile();
        typeHeadline(window, QStringLiteral("Not wanted after all"));
        fixture.service().control("POST", QStringLiteral("clock"),
                                  QJsonObject{{QStringLiteral("advance_seconds"), 31 * 24 * 3600}});
        part<QPushButton>(window, QStringLiteral("updateProfileButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.state->isSignedIn(), testsupport::kEventNetMs);
        // Cancelling the expired editor while signed out still keeps the edit, which the next
        // sign-in reopens.
        part<QPushButton>(window, QStringLiteral("cancelButton"))->click();
        QVERIFY(signIn(window, kMember));
        QTRY_VERIFY_WITH_TIMEOUT(window.root->showingProfileEditor(), testsupport::kEventNetMs);

        // This cancel, made on the restored edit, is the one that drops it.
        part<QPushButton>(window, QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingProfileEditor(), testsupport::kEventNetMs);
        // Signs the member out so the next signIn goes through the sheet again.
        window.root->signInAction()->trigger();
        QVERIFY(signIn(window, kMember));
        QVERIFY(!window.root->showingProfileEditor());
        window.root->editProfile();
        // The editor shows the headline read before the edit, so nothing of the dropped edit
        // survived.
        QCOMPARE(headlineShown(window), serverHeadline);
        QVERIFY(!shows(window, QStringLiteral("restoredNote")));
    }

    // A save during maintenance says so in the editor, with the service's words; the edit stays and the
    // next save, once the service is back, goes through.
    void saveDuringMaintenance()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        Window window = open(fixture);
        QVERIFY(signIn(window, kMember));
        window.root->editProfile();
        const QString typed = QStringLiteral("Typed during maintenance");
        typeHeadline(window, typed);

        // The service's message carries markup, and the error bar's text must hold it unchanged,
        // tags included, after the "Maintenance: " prefix.
        fixture.setMaintenance(true, QStringLiteral("Back at <b>noon</b>."));
        auto *update = part<QPushButton>(window, QStringLiteral("updateProfileButton"));
        update->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.state->isMaintenance(), testsupport::kEventNetMs);
        auto *bar = part<SymbolLabel>(window, QStringLiteral("errorMessage"));
        QVERIFY(bar->isVisibleTo(editor(window)));
        QCOMPARE(bar->text(), QStringLiteral("Maintenance: Back at <b>noon</b>."));
        QCOMPARE(bar->symbol(), QStringLiteral("wrench.and.screwdriver"));
        // Maintenance keeps the member signed in and the editor open with the edit, and leaves the
        // same save button visible and enabled so it can be retried.
        QVERIFY(window.root->showingProfileEditor());
        QVERIFY(window.state->isSignedIn());
        QCOMPARE(headlineShown(window), typed);
        QVERIFY(update->isVisibleTo(editor(window)) && update->isEnabled());

        fixture.setMaintenance(false);
        // Once maintenance ends, the same button's save goes through: the editor closes and the
        // service holds the typed headline.
        update->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.root->showingProfileEditor(), testsupport::kEventNetMs);
        QVERIFY(!window.state->isMaintenance());
        QCOMPARE(storedHeadline(fixture, kMember), typed);
    }
};

// QTEST_MAIN builds the application and runs each private slot as a test; the .moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestEditorSession)
#include "tst_editorsession.moc"
