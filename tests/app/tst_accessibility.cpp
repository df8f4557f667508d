/*
 * Qt Test suite that reads the application as a screen reader would, through the QAccessible tree,
 * and checks what each control is called and what it acts as. Each test launches its own
 * application over the sample service with AppFixture and, where needed, drives it into a scene:
 * signed in, a map card open, or a sheet or popup shown. listControls walks the accessible tree
 * depth first from a window into HeardControl records, and unnamedControls turns those records
 * into one fault line per problem. The other tests query single widgets, the scope radio group,
 * the count badge, the banner, the map and its pins, and pressing a pin through its accessible
 * action. initTestCase runs first and switches accessibility on, which the interfaces queried
 * later need.
 */
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "AppFixture.h"
#include "app/AdvancedFiltersPopover.h"
#include "app/ContentView.h"
#include "app/LoginSheet.h"
#include "app/ProfileCountBadge.h"
#include "app/ProfileListModel.h"
#include "app/RegisterSheet.h"
#include "app/SaveSearchSheet.h"
#include "app/TradeloomRootView.h"
#include "app/TradeloomSidebarView.h"
#include "map/MapBannerCard.h"
#include "map/ProfilePinViews.h"
#include "map/TradeloomMapCoordinator.h"
#include "platform/EnglishPluralTranslator.h"
#include "platform/map/MapPopover.h"
#include "profile/AvatarView.h"
#include "profile/ModerationActionSheet.h"
#include "profile/SearchableListPopup.h"
#include "profile/editor/PinSymbolPicker.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "support/EventNet.h"
#include "windows/AboutView.h"
#include "windows/TradeloomUpdateSheet.h"

using knackmap::sample::testing::kMember;

namespace {
// One thing a screen reader can land on: where it is, what it acts as and what it is called.
struct HeardControl
{
    // Slash-joined describe() of every node from the window down, so a fault line shows where the
    // control sits.
    QString path;
    QAccessible::Role role;
    // The accessible Name text, which is what the reader announces and what the checks test for
    // emptiness.
    QString name;
    bool focusable;
    // The name of what holds it: radio buttons are told apart as a named group of choices.
    QString parentName;
    // A scroll area with no control inside: its own Tab stop is where the arrow keys scroll it.
    bool scrollsForTheKeyboard;
};

// The roles of the things a member can operate; each needs a name to be told apart, as does anything
// that takes the keyboard.
bool isInteractive(QAccessible::Role role)
{
    // Roles not listed here, such as static text or graphics, still need a name when their state
    // says they take focus; unnamedControls checks that through the focusable flag.
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::HotkeyField:
        return true;
    default:
        return false;
    }
}

// Labels one step of a path: the object name if it has one, else its class name. A node with no
// QObject behind it, such as a list row, reads as its role in hex without a "0x", e.g. "role 22"
// for a ListItem.
QString describe(QAccessibleInterface *node)
{
    if (QObject *object = node->object()) {
        if (!object->objectName().isEmpty())
            return object->objectName();
        return QString::fromLatin1(object->metaObject()->className());
    }
    return QStringLiteral("role %1").arg(int(node->role()), 0, 16);
}

// What a screen reader walks below a node, depth first, leaving out what is not shown. Long lists are
// read to their first rows only.
void listControls(QAccessibleInterface *node, const QString &path, QList<HeardControl> &out)
{
    // A null, stale or invisible node ends the walk there, and its whole subtree is skipped with
    // it, so hidden pages and closed popups raise no faults.
    if (!node || !node->isValid() || node->state().invisible)
        return;
    const QString here = path + u'/' + describe(node);
    QAccessibleInterface *parent = node->parent();
    bool scrollsForTheKeyboard = false;
    // Only plain scroll areas are weighed. Item views are left out because their rows take the
    // arrow keys themselves.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(node->object());
        area && !qobject_cast<QAbstractItemView *>(area)) {
        // The flag is true when nothing inside the viewport is both visible within its window and
        // reachable by Tab. An empty viewport also counts, since none_of over no widgets is true.
        const QList<QWidget *> inside = area->viewport()->findChildren<QWidget *>();
        scrollsForTheKeyboard = std::none_of(inside.cbegin(), inside.cend(), [](const QWidget *widget) {
            return widget->isVisibleTo(widget->window()) && (widget->focusPolicy() & Qt::TabFocus);
        });
    }
    // The top node has no parent, so its parentName stays empty.
    out.append({here, node->role(), node->text(QAccessible::Name), bool(node->state().focusable),
                parent ? parent->text(QAccessible::Name) : QString(), scrollsForTheKeyboard});
    const int count = node->childCount();
    const bool isList = node->role() == QAccessible::List || node->role() == QAccessible::Table ||
                        node->role() == QAccessible::Tree;
    // Children of lists, tables and trees are cut at 20: a list of 150 rows walks rows 0 to 19,
    // and a list of 12 walks all 12. Other roles walk every child.
    for (int i = 0; i < (isList ? std::min(count, 20) : count); ++i)
        listControls(node->child(i), here, out);
}

// The path starts empty, so the window's own entry reads "/" followed by its describe() label.
QList<HeardControl> controlsOf(QWidget *window)
{
    QList<HeardControl> controls;
    listControls(QAccessible::queryAccessibleInterface(window), QString(), controls);
    return controls;
}

// Roles of what only holds or frames other things: a Tab stop there does nothing but take a keypress.
bool isContainer(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::ScrollBar:
    case QAccessible::Separator:
        return true;
    default:
        return false;
    }
}

// "path (role): fault" for every control under the window that a screen reader would announce without
// a name, every Tab stop that does nothing, and every group of choices without a name.
QStringList unnamedControls(QWidget *window)
{
    // One control can add up to three lines here, one for each check it fails.
    QStringList faults;
    for (const HeardControl &control : controlsOf(window)) {
        // E.g. an unnamed push button named saveButton gives "/…/saveButton (role 0x2b)", since
        // Button is 0x2B.
        const QString where =
            QStringLiteral("%1 (role 0x%2)").arg(control.path).arg(int(control.role), 0, 16);
        // Trimming means a name of only spaces counts as none. Any focusable node needs a name,
        // whatever its role.
        if ((isInteractive(control.role) || control.focusable) && control.name.trimmed().isEmpty())
            faults << where + QStringLiteral(": no name");
        // A container may take focus only in one case: it is a plain scroll area with nothing
        // inside to Tab into, so its own stop is where the keyboard scrolls it.
        if (control.focusable && isContainer(control.role) && !control.scrollsForTheKeyboard)
            faults << where + QStringLiteral(": takes focus and does nothing");
        if (control.role == QAccessible::RadioButton && control.parentName.trimmed().isEmpty())
            faults << where + QStringLiteral(": its group has no name");
    }
    return faults;
}

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// One value per row of everyControlHasAName_data; the switch in that test decides how each scene
// is reached and which widget is read.
enum class Scene
{
    SignedOut,
    SignedIn,
    MapCard,
    Inspector,
    LoginSheet,
    RegisterSheet,
    SaveSearchSheet,
    AdvancedFilters,
    SkillsList,
    ProfileEditor,
    PinIconPicker,
    SaveMapView,
};
} // namespace

// Lets QTest::addColumn<Scene> and QFETCH carry the enum through the test data.
Q_DECLARE_METATYPE(Scene)

// What a screen reader hears of the application: every control has a name, and the controls that act
// as something other than what they are built from say what they act as.
class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    // The running application over the sample service, its list loaded and its map made.
    struct Running
    {
        // Members are destroyed in reverse order: the app goes first, then the state it was
        // launched over, and the fixture with its service and settings goes last.
        AppFixture fixture;
        std::unique_ptr<TradeloomAppState> state;
        std::unique_ptr<TradeloomApp> app;

        // Reached through the application's content view, so these accessors are valid only after
        // launch has set app.
        TradeloomRootView *root() const { return app->contentView()->rootView(); }
        TradeloomSidebarView *sidebar() const { return root()->sidebar(); }
        TradeloomMapWorkspaceView *workspace() const { return root()->mapWorkspace(); }
    };

    // Returns null when the fixture did not start, the window was not exposed, or the list and map
    // were not ready within the net. Callers QVERIFY the result.
    static std::unique_ptr<Running> launch(bool clusterPins = true)
    {
        auto running = std::make_unique<Running>();
        if (!running->fixture.isReady())
            return nullptr;
        // The cluster setting is written into the fixture's settings before the state and the
        // application are built, so the map starts with it. The pin tests pass false.
        running->fixture.defaults->setBoolean(TradeloomMapWorkspaceView::kClusterPinsKey, clusterPins);
        running->state = running->fixture.makeState();
        running->app = running->fixture.launch(running->state.get());
        running->app->mainWindow()->resize(1200, 800);
        if (!QTest::qWaitForWindowExposed(running->app->mainWindow(), testsupport::kEventNetMs))
            return nullptr;
        TradeloomAppState *state = running->state.get();
        TradeloomRootView *root = running->root();
        // Ready means loading has finished, the member list has at least one row and the map view
        // exists.
        if (!QTest::qWaitFor(
                [&] {
                    return !state->isLoading() && root->sidebar()->profileModel()->rowCount() > 0 &&
                           root->mapWorkspace()->mapView();
                },
                testsupport::kEventNetMs))
            return nullptr;
        return running;
    }

    // Signs in as the sample service's member. Returns false when login reports failure or loading
    // does not end within the net.
    static bool signIn(TradeloomAppState &state)
    {
        LoginDraft draft;
        draft.email = QString::fromLatin1(kMember.email);
        draft.password = QString::fromLatin1(kMember.password);
        state.setLoginDraft(draft);
        if (!QCoro::waitFor(state.login()))
            return false;
        return QTest::qWaitFor([&] { return !state.isLoading(); }, testsupport::kEventNetMs);
    }

    // A listed member with a place on the map.
    static std::optional<TradeloomProfile> memberOnTheMap(const TradeloomAppState &state)
    {
        // The first match in the filtered order is returned; the result is nullopt when no listed
        // member is placed and visible.
        for (const TradeloomProfile &profile : state.filteredProfiles()) {
            if (profile.isVisibleOnMap && profile.mapVisibility != MapVisibility::Hidden)
                return profile;
        }
        return std::nullopt;
    }

    // Selects a member on the map and waits for its card.
    static mapview::MapPopover *openCard(Running &running, const TradeloomProfile &profile)
    {
        running.state->focusProfile(profile, true);
        mapview::MapPopover *popover = nullptr;
        // The coordinator's popover is polled, not read once, because it may only appear after the
        // focus takes effect. The result is null on timeout.
        const bool shown = QTest::qWaitFor(
            [&] {
                popover = running.workspace()->coordinator()->popover();
                return popover && popover->isShown();
            },
            testsupport::kEventNetMs);
        return shown ? popover : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Accessibility must be active before any window is read, so the interfaces queried later
        // exist.
        QAccessible::setActive(true);
        // Counted texts read as the application shows them.
        EnglishPluralTranslator::install();
    }

    void everyControlHasAName_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::newRow("main window, signed out") << Scene::SignedOut;
        QTest::newRow("main window, signed in") << Scene::SignedIn;
        QTest::newRow("map card") << Scene::MapCard;
        QTest::newRow("inspector") << Scene::Inspector;
        QTest::newRow("login sheet") << Scene::LoginSheet;
        QTest::newRow("register sheet") << Scene::RegisterSheet;
        QTest::newRow("save search sheet") << Scene::SaveSearchSheet;
        QTest::newRow("advanced filters") << Scene::AdvancedFilters;
        QTest::newRow("skills list") << Scene::SkillsList;
        QTest::newRow("profile editor") << Scene::ProfileEditor;
        QTest::newRow("pin icon picker") << Scene::PinIconPicker;
        QTest::newRow("save map view") << Scene::SaveMapView;
    }

    // Each row launches a fresh application, so no scene inherits sign-in or open sheets from
    // another.
    void everyControlHasAName()
    {
        QFETCH(Scene, scene);
        auto running = launch();
        QVERIFY(running);
        TradeloomRootView *root = running->root();
        TradeloomSidebarView *sidebar = running->sidebar();
        QWidget *window = running->app->mainWindow();
        // Each scene is read where it is shown: the window, or the sheet or popup it opens.
        QWidget *read = window;
        switch (scene) {
        case Scene::SignedOut:
            break;
        case Scene::SignedIn:
            QVERIFY(signIn(*running->state));
            // One typed letter reads the signed-in sidebar with a search in progress rather than
            // an empty field.
            QTest::keyClicks(sidebar->searchField(), QStringLiteral("a"));
            break;
        case Scene::MapCard:
        case Scene::Inspector: {
            QVERIFY(signIn(*running->state));
            const std::optional<TradeloomProfile> member = memberOnTheMap(*running->state);
            QVERIFY(member);
            QVERIFY(openCard(*running, *member));
            // The inspector scene builds on the map card scene and adds the inspector panel on
            // top.
            if (scene == Scene::Inspector) {
                running->state->setShowsProfileInspector(true);
                TradeloomMapWorkspaceView *workspace = running->workspace();
                QTRY_VERIFY_WITH_TIMEOUT(workspace->inspectorView() &&
                                             workspace->inspectorPanel()->isVisible(),
                                         testsupport::kEventNetMs);
            }
            break;
        }
        case Scene::LoginSheet:
            root->signInAction()->trigger();
            QVERIFY(root->loginSheet());
            read = root->loginSheet();
            break;
        case Scene::RegisterSheet:
            // The register sheet is reached only through the login sheet's create-account button.
            root->signInAction()->trigger();
            QVERIFY(root->loginSheet());
            root->loginSheet()->createAccountButton()->click();
            QVERIFY(root->loginSheet()->registerSheet());
            read = root->loginSheet()->registerSheet();
            break;
        case Scene::SaveSearchSheet:
            sidebar->openSaveSearchSheet();
            QVERIFY(sidebar->saveSearchSheet());
            read = sidebar->saveSearchSheet();
            break;
        case Scene::AdvancedFilters:
            sidebar->toggleAdvancedFilters();
            QVERIFY(sidebar->advancedFiltersPopover());
            read = sidebar->advancedFiltersPopover();
            break;
        case Scene::SkillsList:
            sidebar->openSkillsPopup();
            read = sidebar->skillsPopup();
            // Typed text brings the field's clear button.
            QTest::keyClicks(sidebar->skillsPopup()->searchField(), QStringLiteral("s"));
            break;
        case Scene::ProfileEditor:
            QVERIFY(signIn(*running->state));
            root->editProfile();
            QTRY_VERIFY_WITH_TIMEOUT(root->profileEditorSheet(), testsupport::kEventNetMs);
            read = root->profileEditorSheet();
            break;
        case Scene::PinIconPicker: {
            QVERIFY(signIn(*running->state));
            root->editProfile();
            QTRY_VERIFY_WITH_TIMEOUT(root->profileEditorSheet(), testsupport::kEventNetMs);
            auto *editor = qobject_cast<knackmap::editor::ProfileEditorSheet *>(root->profileEditorSheet());
            QVERIFY(editor);
            // The Map section is selected first, then the picker is looked up inside the editor.
            editor->setSelectedSection(knackmap::editor::ProfileEditorSection::Map);
            auto *picker = editor->findChild<knackmap::editor::PinSymbolPicker *>();
            QVERIFY(picker);
            knackmap::editor::PinSymbolPickerSheet *sheet = picker->browse();
            QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), testsupport::kEventNetMs);
            // Filtering by "star" and requiring cells means the sheet is read with a grid to walk,
            // not an empty result.
            QTest::keyClicks(sheet->searchField(), QStringLiteral("star"));
            QVERIFY(!sheet->cells().isEmpty());
            read = sheet;
            break;
        }
        case Scene::SaveMapView:
            running->workspace()->requestRegionSave();
            QTRY_VERIFY_WITH_TIMEOUT(running->workspace()->regionSaveDialog(), testsupport::kEventNetMs);
            read = running->workspace()->regionSaveDialog();
            break;
        }
        // listControls skips invisible nodes, so reading a window before it shows would find
        // nothing and pass without checking.
        QTRY_VERIFY_WITH_TIMEOUT(read->isVisible(), testsupport::kEventNetMs);
        QStringList unnamed = unnamedControls(read);
        // The editor shows one section at a time: each is read in turn.
        if (auto *editor = qobject_cast<knackmap::editor::ProfileEditorSheet *>(read)) {
            // The integers 1 through Account are cast to sections, so each page is read once it is
            // shown. The section shown first has already been read above.
            for (int section = 1; section <= int(knackmap::editor::ProfileEditorSection::Account);
                 ++section) {
                editor->setSelectedSection(knackmap::editor::ProfileEditorSection(section));
                unnamed << unnamedControls(read);
            }
        }
        // Controls outside the section pages are read once per section, so the same fault would
        // repeat without this.
        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(QStringLiteral("Unnamed controls:\n  ") + unnamed.join(QStringLiteral("\n  "))));
    }

    // The windows and sheets that stand on their own, read without the application around them.
    void sideWindowsNameEveryControl_data()
    {
        QTest::addColumn<QString>("window");
        // The four texts are both the row tags and the keys that choose the branch below.
        for (const char *window : {"About", "update", "report", "block"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }

    void sideWindowsNameEveryControl()
    {
        QFETCH(QString, window);
        std::unique_ptr<QWidget> shown;
        if (window == u"About") {
            shown = std::make_unique<knackmap::windows::AboutView>();
        } else if (window == u"update") {
            knackmap::windows::UpdateInfo info;
            info.version = QStringLiteral("9.1");
            info.releaseNotes = QStringLiteral("Faster maps.\nA clearer card.\nFixes.");
            shown = std::make_unique<knackmap::windows::TradeloomUpdateSheet>(
                info, QUrl(QStringLiteral("http://127.0.0.1:9/download")));
        } else {
            // An id and a display name are all the sheet is given to show.
            TradeloomProfile profile;
            profile.id = 7;
            profile.displayName = QStringLiteral("Ada Lovelace");
            const auto action = window == u"report" ? knackmap::profile::ModerationActionSheet::Action::Report
                                                    : knackmap::profile::ModerationActionSheet::Action::Block;
            // The callback does nothing, because the test only reads the sheet.
            shown = std::make_unique<knackmap::profile::ModerationActionSheet>(
                profile, action, [](ModerationReason, const QString &) {});
        }
        // Each window is shown on its own, and the test waits until it is exposed before reading
        // it.
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get(), testsupport::kEventNetMs));
        QStringList unnamed = unnamedControls(shown.get());
        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(QStringLiteral("Unnamed controls:\n  ") + unnamed.join(QStringLiteral("\n  "))));
    }

    void controlsSayWhatTheyAre_data()
    {
        QTest::addColumn<QString>("objectName");
        // The expected role is kept as an int column and compared as an int.
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("search field") << "searchField" << int(QAccessible::EditableText) << "Search";
        QTest::newRow("skills") << "skillsMenuButton" << int(QAccessible::Button) << "Skills";
        QTest::newRow("advanced filters")
            << "advancedFiltersButton" << int(QAccessible::Button) << "Advanced filters";
        QTest::newRow("apply filters") << "applyFiltersButton" << int(QAccessible::Button) << "Apply filters";
        // Sort is expected as ButtonMenu, not Button, since it opens a menu.
        QTest::newRow("sort") << "sortMenuButton" << int(QAccessible::ButtonMenu) << "Sort profiles";
        QTest::newRow("members") << "profileList" << int(QAccessible::List) << "Members";
    }

    void controlsSayWhatTheyAre()
    {
        QFETCH(QString, objectName);
        QFETCH(int, role);
        QFETCH(QString, name);
        auto running = launch();
        QVERIFY(running);
        // The widget is found by object name anywhere under the sidebar.
        auto *widget = running->sidebar()->findChild<QWidget *>(objectName);
        QVERIFY(widget);
        QAccessibleInterface *node = accessible(widget);
        QVERIFY(node);
        QCOMPARE(int(node->role()), role);
        QCOMPARE(node->text(QAccessible::Name), name);
    }

    void scopeIsOneChoiceOfThree()
    {
        auto running = launch();
        QVERIFY(running);
        // The picker is expected to hold exactly three buttons, in the order the expected lists
        // use.
        const QList<QAbstractButton *> segments = running->sidebar()->scopePicker()->buttons();
        QCOMPARE(segments.size(), 3);
        // The texts are rebuilt on each call, so after a click they show the new checked state.
        // Each line reads as "Name radio checked".
        const auto heard = [&segments] {
            QStringList texts;
            for (QAbstractButton *segment : segments) {
                QAccessibleInterface *node = accessible(segment);
                texts << QStringLiteral("%1 %2 %3")
                             .arg(node->text(QAccessible::Name))
                             .arg(node->role() == QAccessible::RadioButton ? "radio" : "other")
                             .arg(node->state().checked ? "checked" : "unchecked");
            }
            return texts;
        };
        QCOMPARE(heard(), QStringList({"Everyone radio checked", "Friends radio unchecked",
                                       "Map Area radio unchecked"}));
        // The three sit together under one name, apart from the other controls.
        QAccessibleInterface *group = accessible(segments.first())->parent();
        QVERIFY(group);
        QCOMPARE(group->text(QAccessible::Name), QStringLiteral("Scope"));
        QCOMPARE(group->childCount(), 3);

        // Clicking the third segment sets the state's scope to MapArea and moves the check to it.
        segments.at(2)->click();
        QCOMPARE(running->state->filters().scope, ProfileScopeFilter::MapArea);
        QCOMPARE(heard(), QStringList({"Everyone radio unchecked", "Friends radio unchecked",
                                       "Map Area radio checked"}));
        // Choosing the chosen one again keeps it chosen, as a click on a segment does.
        segments.at(2)->click();
        QCOMPARE(running->state->filters().scope, ProfileScopeFilter::MapArea);
        QVERIFY(segments.at(2)->isChecked());
    }

    void labelsOfCountAvatarBannerAndMap()
    {
        auto running = launch(false);
        QVERIFY(running);
        // The badge name must match the model's row count, e.g. 12 rows give "12 profiles", worded
        // through the translator installed in initTestCase.
        const int rows = int(running->sidebar()->profileModel()->rowCount());
        QCOMPARE(accessible(running->sidebar()->countBadge())->text(QAccessible::Name),
                 QStringLiteral("%1 profiles").arg(rows));

        // The banners' symbols are read by name.
        TradeloomMapWorkspaceView *workspace = running->workspace();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->announcementBanner()->isVisible(), testsupport::kEventNetMs);
        QStringList images;
        // Only labels the tree presents as graphics are collected, and the banner must have
        // exactly one, named "Megaphone".
        for (QLabel *label : workspace->announcementBanner()->findChildren<QLabel *>()) {
            QAccessibleInterface *node = accessible(label);
            if (node->role() == QAccessible::Graphic)
                images << node->text(QAccessible::Name);
        }
        QCOMPARE(images, QStringList{"Megaphone"});

        // The map is a named picture; its pins are buttons named after their members.
        TradeloomMKMapView *map = workspace->mapView();
        QAccessibleInterface *mapNode = accessible(map);
        QCOMPARE(mapNode->role(), QAccessible::Graphic);
        QCOMPARE(mapNode->text(QAccessible::Name), QStringLiteral("Map"));
        const std::optional<TradeloomProfile> member = memberOnTheMap(*running->state);
        QVERIFY(member);
        running->state->focusProfile(*member, true);
        QAccessibleInterface *pin = nullptr;
        // Pins come and go as the map updates, so the map's accessible children are polled until
        // one bears the member's display name.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < mapNode->childCount(); ++i) {
                    QAccessibleInterface *child = mapNode->child(i);
                    if (child && child->text(QAccessible::Name) == member->displayName)
                        pin = child;
                }
                return pin != nullptr;
            }(),
            testsupport::kEventNetMs);
        QCOMPARE(pin->role(), QAccessible::Button);
        QCOMPARE(pin->parent()->object(), map);
        QCOMPARE(mapNode->indexOfChild(pin) >= 0, true);
        // The pin's rect is in screen coordinates. The pin must lie inside the map, and
        // hit-testing at its centre must return the same interface, so the tree and hit-testing
        // agree.
        QVERIFY(map->rect().contains(map->mapFromGlobal(pin->rect().center())));
        QCOMPARE(mapNode->childAt(pin->rect().center().x(), pin->rect().center().y()), pin);

        // The card's avatar carries the member's name.
        mapview::MapPopover *popover = openCard(*running, *member);
        QVERIFY(popover);
        // The card must hold exactly one avatar, whose name is the member's display name.
        const auto avatars = popover->contentWidget()->findChildren<knackmap::profile::AvatarView *>();
        QCOMPARE(avatars.size(), 1);
        QAccessibleInterface *avatar = accessible(avatars.first());
        QCOMPARE(avatar->text(QAccessible::Name), member->displayName);
        QCOMPARE(avatar->role(), QAccessible::Graphic);
    }

    void pressingAPinSelectsItsMember()
    {
        // Clustering is off, so members stand as their own pins.
        auto running = launch(false);
        QVERIFY(running);
        TradeloomMKMapView *map = running->workspace()->mapView();
        QAccessibleInterface *mapNode = accessible(map);
        QAccessibleInterface *pin = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The loop stops at the first member pin that is a Button, offers actions and is
                // backed by a ProfileMarkerAnnotationView.
                for (int i = 0; i < mapNode->childCount() && !pin; ++i) {
                    QAccessibleInterface *child = mapNode->child(i);
                    if (child && child->role() == QAccessible::Button && child->actionInterface() &&
                        qobject_cast<ProfileMarkerAnnotationView *>(child->object()))
                        pin = child;
                }
                return pin != nullptr;
            }(),
            testsupport::kEventNetMs);
        const QString name = pin->text(QAccessible::Name);
        QVERIFY(!name.isEmpty());
        // The pin must start unselected, so the selected check after the press shows a change.
        QVERIFY(!pin->state().selected);
        QCOMPARE(pin->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});
        // The press goes through the accessible action, not the mouse. It must select the member
        // bearing the pin's name and then mark the pin selected.
        pin->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY_WITH_TIMEOUT(running->state->selectedProfile().has_value(), testsupport::kEventNetMs);
        QCOMPARE(running->state->selectedProfile()->displayName, name);
        QTRY_VERIFY_WITH_TIMEOUT(pin->state().selected, testsupport::kEventNetMs);
    }
};

// QTEST_MAIN builds the application object and runs the private slots, each _data function feeding
// the test of the same name.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
