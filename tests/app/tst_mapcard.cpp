/*
 * GUI tests of the profile card that the map shows in the signed-in member's main window: which
 * keyboard stops reach it, which dialogs it opens, and where it sits beside its pin and the open
 * inspector. CardWindow signs in the sample member, launches the app, sets the window to 900 x 800
 * and waits for the map and a non-empty listing. Its choose step then picks a member in the
 * sidebar list with the keyboard and waits for the card and for the map to come to rest. Each slot
 * builds its own CardWindow and must call launch, and usually choose, before using the popover
 * accessors. A QVERIFY that fails inside a helper returns only from that helper, so every caller
 * checks QTest::currentTestFailed before going on.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include "AppFixture.h"
#include "TestScreens.h"
#include "app/ContentView.h"
#include "app/ProfileListModel.h"
#include "app/TradeloomApp.h"
#include "app/TradeloomAppDelegate.h"
#include "app/TradeloomRootView.h"
#include "app/TradeloomSidebarView.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinator.h"
#include "map/TradeloomMapWorkspaceView.h"
#include "platform/map/MapPopover.h"
#include "profile/ProfileInspectorView.h"
#include "profile/ProfileMapPopoverView.h"
#include "support/EventNet.h"

using knackmap::sample::testing::kMember;

namespace {

// Builds a label for failure messages from the class name, then "#objectName" if one is set, then
// the quoted text for buttons; a null widget gives "(none)". For example, a QPushButton named
// moreButton with the text More... reads QPushButton#moreButton "More...".
QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += u'#' + widget->objectName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text += QStringLiteral(" \"%1\"").arg(button->text());
    return text;
}

// The signed-in member's main window at its first-start size, with a member chosen in the list as a
// keyboard user does (the row made current, then Return), so that the map shows the member's card.
class CardWindow
{
public:
    // Members are destroyed in reverse order, so app goes first, then state (which app was
    // launched with), then fixture.
    AppFixture fixture;
    // Null until launch creates it from the fixture.
    std::unique_ptr<TradeloomAppState> state;
    std::unique_ptr<TradeloomApp> app;

    // These accessors dereference app without checking it, so they are only valid after launch has
    // succeeded.
    TradeloomRootView *root() const { return app->contentView()->rootView(); }
    TradeloomMapWorkspaceView *workspace() const { return root()->mapWorkspace(); }
    QListView *list() const { return root()->sidebar()->profileList(); }
    // Null when the workspace has no coordinator or the coordinator has no popover, as after Esc
    // closes the card.
    mapview::MapPopover *popover() const
    {
        TradeloomMapCoordinator *coordinator = workspace()->coordinator();
        return coordinator ? coordinator->popover() : nullptr;
    }
    QWidget *card() const { return popover() ? popover()->contentWidget() : nullptr; }
    // Gives -1 when there is no card or its content is not a ProfileMapPopoverView, so a
    // comparison with a real profile id fails instead of crashing.
    qint64 cardProfileID() const
    {
        const auto *view = qobject_cast<const knackmap::profile::ProfileMapPopoverView *>(card());
        return view ? view->profile().id : -1;
    }
    // findChild searches the whole card tree by object name, so buttons nested in layouts are
    // found; null when no card is open.
    QPushButton *cardButton(const QString &name) const
    {
        return card() ? card()->findChild<QPushButton *>(name) : nullptr;
    }

    // Launches the window; the card is not open yet.
    void launch()
    {
        // If this fails, launch returns with state still null, which is why launchWithMember stops
        // before calling memberWith.
        QVERIFY(fixture.isReady());
        state = fixture.makeState();
        LoginDraft draft;
        draft.email = QString::fromLatin1(kMember.email);
        draft.password = QString::fromLatin1(kMember.password);
        state->setLoginDraft(draft);
        // Blocks on the login coroutine so that the window is launched for a member who is already
        // signed in.
        QVERIFY(QCoro::waitFor(state->login()));
        app = fixture.launch(state.get());
        QVERIFY(QTest::qWaitForWindowActive(app->mainWindow(), testsupport::kEventNetMs));
        // The resize may be applied by the window system later, hence the wait for the exact size
        // that follows.
        app->mainWindow()->resize(900, 800);
        QTRY_COMPARE_WITH_TIMEOUT(app->mainWindow()->size(), QSize(900, 800), testsupport::kEventNetMs);
        // memberWith and choose need the map view and at least one listed profile, so launch waits
        // until loading is done and the listing is non-empty.
        QTRY_VERIFY_WITH_TIMEOUT(workspace()->mapView() && !state->isLoading() &&
                                     !state->filteredProfiles().isEmpty(),
                                 testsupport::kEventNetMs);
    }

    // A listed member on the map with the given friendship, other than the signed-in member.
    std::optional<TradeloomProfile> memberWith(FriendshipStatus status, qint64 besides = -1) const
    {
        // When there is no own profile, no member is excluded for being the signed-in one.
        const std::optional<TradeloomProfile> own = state->myProfile();
        // Returns the first match in listing order; with the default besides of -1, only a profile
        // whose id is -1 would be skipped for that reason.
        for (const TradeloomProfile &profile : state->filteredProfiles()) {
            if (profile.friendshipStatus == status && (!own || own->id != profile.id) &&
                profile.id != besides)
                return profile;
        }
        return std::nullopt;
    }

    // Launches the window and finds a listed member with the given friendship; the card is not open yet.
    void launchWithMember(FriendshipStatus status, std::optional<TradeloomProfile> &member)
    {
        // A failed launch leaves state null, and memberWith would then dereference it.
        launch();
        if (QTest::currentTestFailed())
            return;
        member = memberWith(status);
        QVERIFY(member);
    }

    // Chooses the member in the list with the keyboard and waits for the card.
    void choose(const TradeloomProfile &profile)
    {
        // Only ProfileListModel can map a profile id to a row; a missing row means the member is
        // not listed.
        const auto *model = qobject_cast<const ProfileListModel *>(list()->model());
        QVERIFY(model);
        const int row = model->rowOfProfile(profile.id);
        QVERIFY(row >= 0);
        // The list needs the focus first so that the Return key below reaches it.
        list()->setFocus(Qt::TabFocusReason);
        list()->setCurrentIndex(model->index(row));
        list()->scrollTo(model->index(row)); // as the arrow keys do
        // Return activates the current row, which opens that member's card on the map.
        QTest::keyClick(list(), Qt::Key_Return);
        // Waits for a shown popover whose card belongs to this very profile, not merely for any
        // open card.
        QTRY_VERIFY_WITH_TIMEOUT(popover() && popover()->isShown() && card() && cardProfileID() == profile.id,
                                 testsupport::kEventNetMs);
        // Then waits for the coordinator to finish its programmatic change, so that later checks
        // of focus and geometry see the map at rest.
        QTRY_VERIFY_WITH_TIMEOUT(!workspace()->coordinator()->isApplyingProgrammaticChange(),
                                 testsupport::kEventNetMs);
    }
};

} // namespace

// The map's profile card in the main window: reached from the keyboard, the dialogs it opens, and where
// it stands beside the open inspector.
class TestMapCard : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before the application object exists, so the test screens are in
    // place before any window is made.
    static void initMain() { useTestScreens(); }

private Q_SLOTS:
    void tabReachesTheCardsButtons();
    void refreshedCardKeepsTheKeyboard();
    void removeFriendFromTheCardTakesTheKeyboard();
    void cardKeepsClearOfTheInspectorsButtons();
    void cardStandsBesideItsPin_data();
    void cardStandsBesideItsPin();
};

void TestMapCard::tabReachesTheCardsButtons()
{
    CardWindow w;
    std::optional<TradeloomProfile> member;
    w.launchWithMember(FriendshipStatus::Friends, member);
    if (QTest::currentTestFailed())
        return;
    w.choose(*member);
    if (QTest::currentTestFailed())
        return;
    // Choosing with Return leaves the keyboard on the list rather than moving it to the card.
    QCOMPARE(QApplication::focusWidget(), w.list());

    // Round the whole window once: every stop is a visible, enabled control that marks its focus (it
    // looks different with and without the keyboard).
    QList<QWidget *> reached;
    QStringList trail;
    QWidget *focus = w.list();
    // Allows at most 80 Tab presses; the loop stops as soon as focus lands on a widget it has
    // already reached.
    for (int i = 0; i < 80; ++i) {
        reached << focus;
        trail << describe(focus);
        QVERIFY2(focus->isVisible() && !focus->visibleRegion().isEmpty(), qPrintable(describe(focus)));
        QVERIFY2(focus->isEnabled(), qPrintable(describe(focus)));
        // Grabbed while the widget has focus and compared after Tab has moved the focus away, so
        // an identical image means the focus was never marked.
        const QImage focused = focus->grab().toImage();
        QTest::keyClick(focus, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        // Tab must always move the focus somewhere new; the trail shows the path taken so far.
        QVERIFY2(next && next != focus, qPrintable(trail.join(QStringLiteral(" -> "))));
        QVERIFY2(focus->grab().toImage() != focused,
                 qPrintable(QStringLiteral("no focus mark: ") + describe(focus) + QStringLiteral(" in ") +
                            trail.join(QStringLiteral(" -> "))));
        focus = next;
        if (reached.contains(focus))
            break;
    }
    // The round must close at the list; a cycle that returns to some other widget, or 80 stops
    // with no repeat, fails here.
    QCOMPARE(focus, w.list());
    const QString path = trail.join(QStringLiteral(" -> "));

    // The card's buttons follow the map it stands on, in the card's own order, before Tab leaves the
    // map for the toolbar.
    QPushButton *more = w.cardButton(QStringLiteral("moreButton"));
    QPushButton *friendship = w.cardButton(QStringLiteral("friendButton"));
    QVERIFY(more && friendship);
    // Positions in reached are the Tab order, so these index checks compare the order of the
    // stops.
    const qsizetype map = reached.indexOf(w.workspace()->mapView());
    QVERIFY2(map >= 0, qPrintable(path));
    // The More button must be the very next stop after the map view.
    QVERIFY2(reached.indexOf(more) == map + 1, qPrintable(path));
    // The friendship button comes later than More but still after the map.
    QVERIFY2(reached.indexOf(friendship) > map + 1, qPrintable(path));
    // If the toolbar button was never reached its index is -1, and this check fails.
    QWidget *toolbar = w.root()->toolbar()->widgetForAction(w.root()->toggleSidebarAction());
    QVERIFY2(reached.indexOf(friendship) < reached.indexOf(toolbar), qPrintable(path));

    // Space presses the focused card button: "Remove Friend" asks first.
    friendship->setFocus(Qt::TabFocusReason);
    QTest::keyClick(friendship, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(w.root()->removalDialog(), testsupport::kEventNetMs);
    // Rejecting the dialog must clear the pending removal, so nothing is removed.
    w.root()->removalDialog()->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!w.root()->pendingRemoval(), testsupport::kEventNetMs);

    // Esc on the card closes it, and the keyboard goes back to the map.
    more->setFocus(Qt::TabFocusReason);
    QTest::keyClick(more, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!w.popover(), testsupport::kEventNetMs);
    QCOMPARE(QApplication::focusWidget(), w.workspace()->mapView());
}

void TestMapCard::refreshedCardKeepsTheKeyboard()
{
    CardWindow w;
    std::optional<TradeloomProfile> member;
    // A member with no friendship is chosen, so the button offers "Add Friend".
    w.launchWithMember(FriendshipStatus::None, member);
    if (QTest::currentTestFailed())
        return;
    w.choose(*member);
    if (QTest::currentTestFailed())
        return;

    // "Add Friend" from the keyboard: the card is rebuilt while the request runs and again when it is
    // answered, and the keyboard stays on the card each time.
    QPushButton *friendship = w.cardButton(QStringLiteral("friendButton"));
    QVERIFY(friendship);
    // The text before the press is kept so that the answered request can be recognised by a
    // changed label.
    const QString before = friendship->text();
    // QPointer becomes null if the popover is deleted, so the comparison below fails if the card's
    // rebuilds replaced the whole popover.
    const QPointer<mapview::MapPopover> popover = w.popover();
    friendship->setFocus(Qt::TabFocusReason);
    QTest::keyClick(friendship, Qt::Key_Space);
    // The button is looked up again on each try because the card is rebuilt, and the old button
    // may no longer belong to it.
    QTRY_VERIFY_WITH_TIMEOUT(w.cardButton(QStringLiteral("friendButton")) &&
                                 w.cardButton(QStringLiteral("friendButton"))->isEnabled() &&
                                 w.cardButton(QStringLiteral("friendButton"))->text() != before,
                             testsupport::kEventNetMs);
    QCOMPARE(w.popover(), popover.data());
    // The focus must be inside the rebuilt card, and on a visible widget.
    QVERIFY2(w.card()->isAncestorOf(QApplication::focusWidget()),
             qPrintable(describe(QApplication::focusWidget())));
    QVERIFY(QApplication::focusWidget()->isVisible());
}

void TestMapCard::removeFriendFromTheCardTakesTheKeyboard()
{
    CardWindow w;
    std::optional<TradeloomProfile> member;
    w.launchWithMember(FriendshipStatus::Friends, member);
    if (QTest::currentTestFailed())
        return;
    // The inspector shows the member too, as after "More...".
    w.state->selectProfile(*member);
    QTRY_VERIFY_WITH_TIMEOUT(w.workspace()->inspectorView(), testsupport::kEventNetMs);
    w.choose(*member);
    if (QTest::currentTestFailed())
        return;
    QPushButton *friendship = w.cardButton(QStringLiteral("friendButton"));
    QVERIFY(friendship);

    // A mouse click, unlike the keyboard test above, still has to move the keyboard into the
    // dialog.
    QTest::mouseClick(friendship, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.root()->removalDialog(), testsupport::kEventNetMs);
    QMessageBox *dialog = w.root()->removalDialog();
    // The dialog must become the active window and hold the focus, so that Esc goes to it.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), dialog, testsupport::kEventNetMs);
    QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));

    // The first Esc closes the dialog and nothing else; the card and the inspector stay.
    const QPointer<QMessageBox> guard(dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), testsupport::kEventNetMs);
    QVERIFY(!w.root()->pendingRemoval());
    QVERIFY(w.popover() && w.popover()->isShown());
    QVERIFY(w.state->showsProfileInspector());
    // The selection and the inspector still show the same member after Esc.
    QCOMPARE(w.state->selectedProfileID(), std::optional<qint64>(member->id));
    QVERIFY(friendship->isEnabled());
}

// Opens the inspector for one friend, then chooses up to six other members and checks each card
// against the inspector's action bar.
void TestMapCard::cardKeepsClearOfTheInspectorsButtons()
{
    CardWindow w;
    std::optional<TradeloomProfile> first;
    w.launchWithMember(FriendshipStatus::Friends, first);
    if (QTest::currentTestFailed())
        return;
    w.state->selectProfile(*first);
    QTRY_VERIFY_WITH_TIMEOUT(w.workspace()->inspectorView(), testsupport::kEventNetMs);
    const ProfileListing profiles = w.state->filteredProfiles();
    int checked = 0;
    for (const TradeloomProfile &other : profiles) {
        // After six checks the remaining profiles are skipped rather than breaking out of the
        // loop; the first member is always skipped.
        if (other.id == first->id || checked == 6)
            continue;
        ++checked;
        w.choose(other);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(w.state->showsProfileInspector());
        QWidget *frame = w.popover()->frame();
        QWidget *window = w.app->mainWindow();
        // The card's frame is mapped into window coordinates so that it can be compared with the
        // action bar, which is mapped the same way.
        const QRect card(frame->mapTo(window, QPoint()), frame->size());
        QWidget *panel = w.workspace()->inspectorPanel();
        // Waits until the panel is visible and has reached its target position, so the action bar
        // is measured where it will stay.
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible() && w.workspace()->inspectorPanelTarget().topLeft() ==
                                                           panel->geometry().topLeft(),
                                 testsupport::kEventNetMs);
        auto *bar = w.workspace()->inspectorView()->findChild<QWidget *>(QStringLiteral("actionBar"));
        QVERIFY(bar && bar->isVisible());
        const QRect actions(bar->mapTo(window, QPoint()), bar->size());
        // The message gives the member's name and both rectangles in window coordinates.
        QVERIFY2(!card.intersects(actions),
                 qPrintable(QStringLiteral("%1: card %2,%3 %4x%5, actions %6,%7 %8x%9")
                                .arg(other.displayName)
                                .arg(card.x())
                                .arg(card.y())
                                .arg(card.width())
                                .arg(card.height())
                                .arg(actions.x())
                                .arg(actions.y())
                                .arg(actions.width())
                                .arg(actions.height())));
        // The card must also lie entirely inside the window.
        QVERIFY(window->rect().contains(card));
    }
    // Fails if the listing held no member besides the first.
    QVERIFY(checked > 0);
}

void TestMapCard::cardStandsBesideItsPin_data()
{
    QTest::addColumn<bool>("smallScreen");
    QTest::addColumn<bool>("sidebar");
    // The first row keeps the 900 x 800 size that launch sets.
    QTest::newRow("first-start size") << false << true;
    // The small screen is what a 1600 x 1000 display offers at scale 2.
    QTest::newRow("small screen") << true << true;
    QTest::newRow("small screen, sidebar hidden") << true << false;
}

void TestMapCard::cardStandsBesideItsPin()
{
    QFETCH(bool, smallScreen);
    QFETCH(bool, sidebar);
    CardWindow w;
    std::optional<TradeloomProfile> member;
    w.launchWithMember(FriendshipStatus::None, member);
    if (QTest::currentTestFailed())
        return;
    QWidget *window = w.app->mainWindow();
    if (smallScreen) {
        QScreen *small = nullptr;
        // Picks the test screen named "small"; if several had that name, the last one would win.
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->name() == u"small")
                small = screen;
        }
        QVERIFY(small);
        // The window is moved to the small screen's available top-left corner and waited on until
        // it really reports that screen.
        window->windowHandle()->setScreen(small);
        window->move(small->availableGeometry().topLeft());
        QTRY_COMPARE_WITH_TIMEOUT(window->screen(), small, testsupport::kEventNetMs);
        // The window is then given the size that roomOnScreen computes for it and waited on until
        // it has that size.
        const QSize room = TradeloomAppDelegate::roomOnScreen(window);
        window->resize(room);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), room, testsupport::kEventNetMs);
    }
    if (sidebar) {
        w.choose(*member);
        if (QTest::currentTestFailed())
            return;
    } else {
        // Without the list, the member is chosen as a search result or a pin is.
        w.root()->toggleSidebarAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.root()->sidebar()->isVisible(), testsupport::kEventNetMs);
        w.state->focusProfile(*member, true);
        QTRY_VERIFY_WITH_TIMEOUT(w.popover() && w.popover()->isShown() && w.cardProfileID() == member->id,
                                 testsupport::kEventNetMs);
    }

    // The card, its pin and the map, in the window's coordinates.
    TradeloomMKMapView *map = w.workspace()->mapView();
    // Maps a rectangle given in a widget's coordinates into the window's coordinates, keeping its
    // size.
    const auto inWindow = [window](const QWidget *widget, const QRect &rect) {
        return QRect(widget->mapTo(window, rect.topLeft()), rect.size());
    };
    // Returns an empty string when the layout is right, otherwise the first fault found: no pin,
    // then the card over its pin, then the card outside the map, then the pin outside the map,
    // followed by all three rectangles.
    const auto report = [&] {
        const mapview::MapAnnotationView *pin = w.popover()->anchor();
        const QRect card = inWindow(w.popover()->frame(), w.popover()->frame()->rect());
        // The pin's frame is taken in the map view's coordinates; without a pin an empty rect is
        // used, and the "no pin" fault is reported first.
        const QRect pinRect = pin ? inWindow(map, pin->frame().toRect()) : QRect();
        const QRect mapRect = inWindow(map, map->rect());
        QString fault;
        if (!pin)
            fault = QStringLiteral("no pin");
        else if (card.intersects(pinRect))
            fault = QStringLiteral("the card covers its pin");
        else if (!mapRect.contains(card))
            fault = QStringLiteral("the card leaves the map");
        else if (!mapRect.contains(pinRect))
            fault = QStringLiteral("the pin is off the map");
        const auto text = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        return fault.isEmpty() ? fault
                               : QStringLiteral("%1: card %2, pin %3, map %4")
                                     .arg(fault, text(card), text(pinRect), text(mapRect));
    };
    // Retried until the layout holds or the timeout ends; the message is built from a fresh
    // report.
    QTRY_VERIFY2_WITH_TIMEOUT(report().isEmpty(), qPrintable(report()), testsupport::kEventNetMs);
    // The card must still belong to the chosen member.
    QCOMPARE(w.cardProfileID(), member->id);
    // Still so once the map has come to rest.
    QTRY_VERIFY_WITH_TIMEOUT(!w.workspace()->coordinator()->isApplyingProgrammaticChange(),
                             testsupport::kEventNetMs);
    // Checked once more so that the layout also holds after the map has stopped moving, not only
    // on the way there.
    QVERIFY2(report().isEmpty(), qPrintable(report()));
}

QTEST_MAIN(TestMapCard)
#include "tst_mapcard.moc"
