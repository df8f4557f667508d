/*
 * Checks the root view's friend-request menu and the confirmation asked before a friendship is
 * dropped, with the view built directly on a state from the fixture rather than on a launched app.
 * The state signs in through its login coroutine instead of the sheet, and setProfiles injects
 * profiles to control names and friendship status. The requests the view sends are read back from
 * the fixture's request log, which is cleared before the action under test so that only the
 * requests that action causes are counted.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "AppFixture.h"
#include "app/TradeloomRootView.h"
#include "profile/ProfileStyle.h"
#include "support/EventNet.h"

using knackmap::sample::testing::kMember;

// The friend-request menu and the remove-friend confirmation.
class TestFriendRequests : public QObject
{
    Q_OBJECT

private:
    // Builds a profile shown on the map to everyone, so that across cases only its id, name and
    // friendship status vary.
    static TradeloomProfile member(qint64 id, const QString &name, FriendshipStatus status)
    {
        TradeloomProfile profile;
        profile.id = id;
        profile.displayName = name;
        profile.friendshipStatus = status;
        profile.isVisibleOnMap = true;
        profile.mapVisibility = MapVisibility::Public;
        return profile;
    }

    static void signIn(TradeloomAppState &state)
    {
        LoginDraft draft;
        draft.email = QString::fromLatin1(kMember.email);
        draft.password = QString::fromLatin1(kMember.password);
        state.setLoginDraft(draft);
        // waitFor blocks on the login coroutine, and loading is then waited out so that later
        // checks see the signed-in data.
        QVERIFY(QCoro::waitFor(state.login()));
        QTRY_VERIFY_WITH_TIMEOUT(!state.isLoading(), testsupport::kEventNetMs);
    }

private Q_SLOTS:
    void menuListsAndAcceptsRequests()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        TradeloomRootView root(state.get(), fixture.mapServices());
        root.show();
        // Signed out, the menu holds a single disabled placeholder entry and the toolbar action
        // uses the plain symbol.
        QCOMPARE(menuTexts(root.friendRequestsMenu()), QStringList{"No pending friend requests"});
        QVERIFY(!root.friendRequestsMenu()->actions().first()->isEnabled());
        QCOMPARE(root.friendRequestsAction()->property("symbolName").toString(), QStringLiteral("person.2"));

        signIn(*state);
        const QList<TradeloomProfile> pending = state->pendingFriendRequests();
        QVERIFY(!pending.isEmpty());
        // With requests pending, the action is enabled and switches to the filled symbol.
        QVERIFY(root.friendRequestsAction()->isEnabled());
        QCOMPARE(root.friendRequestsAction()->property("symbolName").toString(),
                 QStringLiteral("person.2.wave.2.fill"));
        QStringList names;
        for (const TradeloomProfile &profile : pending)
            names << knackmap::profile::style::escapeMnemonic(profile.displayName);
        QCOMPARE(menuTexts(root.friendRequestsMenu()), names);

        // Clearing the log first means an accept request found below comes from triggering the
        // first menu entry.
        fixture.clearRequests();
        root.friendRequestsMenu()->actions().first()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.requests().contains(QStringLiteral("POST friends/accept")),
                                 testsupport::kEventNetMs);
    }

    void namesShowAsTyped()
    {
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        signIn(*state);
        TradeloomRootView root(state.get(), fixture.mapServices());
        state->setProfiles(
            {member(9001, QStringLiteral("Ann & <b>Bob</b>"), FriendshipStatus::PendingReceived)});
        // Only the ampersand changes: "Ann & <b>Bob</b>" becomes "Ann && <b>Bob</b>", and the tags
        // stay as text.
        QCOMPARE(menuTexts(root.friendRequestsMenu()), QStringList{"Ann && <b>Bob</b>"});
    }

    void removeFriendConfirmation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("pressReturn"); // answer the dialog with Return instead of a click
        QTest::newRow("friends, remove")
            << int(FriendshipStatus::Friends) << true << "POST friends/remove" << false;
        QTest::newRow("pending sent, cancel")
            << int(FriendshipStatus::PendingSent) << false << QString() << false;
        QTest::newRow("blocked, remove")
            << int(FriendshipStatus::Blocked) << true << "POST friends/remove" << false;
        QTest::newRow("friends, Return keeps the friend")
            << int(FriendshipStatus::Friends) << false << QString() << true;
        // Statuses that need no confirmation act at once: None sends a request and PendingReceived
        // accepts one.
        QTest::newRow("none sends a request")
            << int(FriendshipStatus::None) << false << "POST friends/request" << false;
        QTest::newRow("received accepts")
            << int(FriendshipStatus::PendingReceived) << false << "POST friends/accept" << false;
    }

    void removeFriendConfirmation()
    {
        QFETCH(int, status);
        QFETCH(bool, confirm);
        QFETCH(QString, request);
        QFETCH(bool, pressReturn);
        AppFixture fixture;
        QVERIFY(fixture.isReady());
        auto state = fixture.makeState();
        signIn(*state);
        TradeloomRootView root(state.get(), fixture.mapServices());
        root.show();
        fixture.clearRequests();

        const TradeloomProfile profile =
            member(4, QStringLiteral("<b>Lena</b> & Co"), FriendshipStatus(status));
        root.friendAction(profile);
        // Only these three statuses open the dialog; the removal request then goes out only when
        // Remove is chosen.
        const bool asks = status == int(FriendshipStatus::Friends) ||
                          status == int(FriendshipStatus::PendingSent) ||
                          status == int(FriendshipStatus::Blocked);
        QCOMPARE(root.removalDialog() != nullptr, asks);
        if (asks) {
            QMessageBox *dialog = root.removalDialog();
            QCOMPARE(root.pendingRemoval()->id, qint64(4));
            QCOMPARE(dialog->text(), QStringLiteral("Remove <b>Lena</b> & Co?"));
            // Plain text format keeps the name's tags from being rendered, so the dialog shows
            // them as typed.
            QCOMPARE(dialog->textFormat(), Qt::PlainText);
            QCOMPARE(dialog->informativeText(),
                     QStringLiteral("You will no longer be friends with <b>Lena</b> & Co on Knackmap."));
            // qt_msgbox_informativelabel is the object name QMessageBox gives its informative-text
            // label; its format is checked on its own, apart from the main text's.
            auto *informative = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            QVERIFY(informative);
            QCOMPARE(informative->textFormat(), Qt::PlainText);
            QAbstractButton *button = nullptr;
            for (QAbstractButton *candidate : dialog->buttons()) {
                // The button is picked by its label; in the Return row the Cancel button is still
                // looked up, but the key press answers the dialog instead of a click.
                if (candidate->text() == (confirm ? QStringLiteral("Remove") : QStringLiteral("Cancel")))
                    button = candidate;
            }
            QVERIFY(button);
            if (pressReturn)
                QTest::keyClick(dialog, Qt::Key_Return); // the default is Cancel, as for account deletion
            else
                button->click();
            // Either answer clears the pending removal.
            QTRY_VERIFY_WITH_TIMEOUT(!root.pendingRemoval(), testsupport::kEventNetMs);
        }
        if (request.isEmpty()) {
            // After a round trip the only request expected is GET skills, which shows that no
            // friendship request went out.
            fixture.roundTrip(*state);
            QCOMPARE(fixture.requests(), QStringList{QStringLiteral("GET skills")});
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(fixture.requests().contains(request), testsupport::kEventNetMs);
        }
    }

    void removalTexts()
    {
        // With no profile, the title falls back to a generic question and the message is empty.
        QCOMPARE(TradeloomRootView::removalTitle(std::nullopt), QStringLiteral("Remove this friend?"));
        QCOMPARE(TradeloomRootView::removalMessage(std::nullopt), QString());
    }
};

// QTEST_MAIN builds the application and runs the private slots; the .moc include is required for a
// Q_OBJECT class declared in a source file.
QTEST_MAIN(TestFriendRequests)
#include "tst_friendrequests.moc"
