// Texts a member can send, made to be slow to lay out, and lists of any length, through every view that shows
// a member: the sidebar's rows, the map's card and pin, the inspector, the moderation sheet and the editor.
// What the views shape and build stays bounded whatever a text's length or a list's count, and the data keeps
// every text and every item whole.
#include <QtTest>

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>

#include "app/ProfileListModel.h"
#include "app/TradeloomRootView.h"
#include "app/TradeloomSidebarView.h"
#include "map/ProfileMapAnnotation.h"
#include "map/ProfilePinViews.h"
#include "model/AppleDeviceCatalog.h"
#include "model/MacModelCatalog.h"
#include "platform/TextTools.h"
#include "profile/ElidedLabel.h"
#include "profile/ModerationActionSheet.h"
#include "profile/ProfileChip.h"
#include "profile/ProfileDetailTags.h"
#include "profile/ProfileInspectorView.h"
#include "profile/ProfileMapPopoverView.h"
#include "profile/ProfileWidgets.h"
#include "profile/SymbolLabel.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "profile/editor/ProfileGeocoder.h"
#include "profile/editor/TokenEditors.h"
#include "state/StateFixture.h"
#include "support/ShapingMeter.h"
#include "support/TestShards.h"

using knackmap::editor::ProfileEditorSheet;
using knackmap::editor::TokenListView;
using knackmap::profile::ElidedLabel;
using knackmap::profile::ProfileChip;
using knackmap::profile::ProfileInspectorView;

namespace {

// What all the views of one member may shape together: each bounded text some dozen times over. An
// ordinary member's views shape about 20,000 code units, those of the texts below up to about 120,000; one
// text of a million code units shaped whole once breaks the budget.
constexpr qint64 kShapingBudget = 300'000;
// The longest accessible name, tooltip or list text that stands for one member's text (escaped for a
// tooltip, so up to six code units a character).
constexpr qsizetype kAnnouncedBound =
    6 * TextTools::kShownUnitsPerCluster * TextTools::kShownLongTextClusters;

// The length in UTF-16 code units that every hostile text is built to; filled may stop one unit
// short.
constexpr qsizetype kHostileLength = 1'000'000;

// Each member text a test can replace; withText maps each one to its place in a profile.
enum class Field
{
    Name,
    Headline,
    Bio,
    City,
    Skill,
    Language,
    Mac,
    Device,
    MainComputer,
    OSVersion,
    Email,
    LinkTitle,
    Website,
    Initials,
};
// Every Field, used for the data rows and indexed through std::size by randomTextsStayBounded, so
// a new enumerator belongs here too.
constexpr Field kFields[] = {Field::Name,         Field::Headline,  Field::Bio,   Field::City,
                             Field::Skill,        Field::Language,  Field::Mac,   Field::Device,
                             Field::MainComputer, Field::OSVersion, Field::Email, Field::LinkTitle,
                             Field::Website,      Field::Initials};

// Names a field in row names and failure warnings; the empty fallback is reached only by a value
// outside the enumerators.
const char *fieldName(Field field)
{
    switch (field) {
    case Field::Name:
        return "name";
    case Field::Headline:
        return "headline";
    case Field::Bio:
        return "bio";
    case Field::City:
        return "city";
    case Field::Skill:
        return "skill";
    case Field::Language:
        return "language";
    case Field::Mac:
        return "mac";
    case Field::Device:
        return "device";
    case Field::MainComputer:
        return "main computer";
    case Field::OSVersion:
        return "os version";
    case Field::Email:
        return "email";
    case Field::LinkTitle:
        return "link title";
    case Field::Website:
        return "website";
    case Field::Initials:
        return "initials";
    }
    return "";
}

// `text` repeated to `length` code units, never ending between the halves of a surrogate pair.
QString filled(const QString &text, qsizetype length)
{
    // Repeats text once more than fits, then cuts: "abc" to 7 gives "abcabcabc", cut to "abcabca".
    // text must not be empty and length must be positive. The family below is 11 code units, and
    // 1,000,000 = 90,909 × 11 + 1, so the cut ends on a high surrogate that is chopped, leaving
    // 999,999 units.
    QString result = text.repeated(length / text.size() + 1).first(length);
    if (result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

// A hostile text with the label its data rows are named by.
struct Hostile
{
    const char *name;
    QString text;
};

QList<Hostile> hostileTexts()
{
    // Four emoji joined by zero-width joiners, one cluster of 11 code units.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    // The first text is one letter carrying 999,999 marks, a single cluster. The others give long
    // runs without break points, spaced words, joined emoji, mixed directions with marks, dense
    // marks and many line breaks.
    return {
        {"a letter and a million combining marks", u'E' + QString(kHostileLength - 1, QChar(0x0301))},
        {"a million letters", QString(kHostileLength, u'x')},
        {"a long line without spaces", filled(QStringLiteral("knack-map_2024.Ünïcødé/"), kHostileLength)},
        {"words", filled(QStringLiteral("lorem ipsum dolor "), kHostileLength)},
        {"joined emoji", filled(family, kHostileLength)},
        {"right-to-left with marks",
         filled(QStringLiteral("\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u0645\u064E\u0631\u0652"
                               "\u062D\u064E\u0628\u064B\u0627 a\u0301\u0302"),
                kHostileLength)},
        {"marks on every letter", filled(u'a' + QString(40, QChar(0x0301)), kHostileLength)},
        {"lines", filled(QStringLiteral("line\n"), kHostileLength)},
    };
}

// A member with every text set and one item in each list, public on the map, so every section of
// every view has something to show; the tests then replace one text or one list.
TradeloomProfile ordinary(qint64 id, const QString &name)
{
    TradeloomProfile profile;
    profile.id = id;
    profile.displayName = name;
    profile.headline = QStringLiteral("Mac repairs and coffee");
    profile.bio = QStringLiteral("I fix old PowerBooks.");
    profile.city = QStringLiteral("Lyon");
    profile.country = QStringLiteral("France");
    profile.latitude = 45.76;
    profile.longitude = 4.84;
    profile.isVisibleOnMap = true;
    profile.mapVisibility = MapVisibility::Public;
    profile.skills = {TradeloomSkill{7, QStringLiteral("Soldering"), SkillLevel::Expert}};
    profile.spokenLanguages = {QStringLiteral("French")};
    profile.macComputers = {QStringLiteral("PowerBook G4")};
    profile.appleDevices = {QStringLiteral("iPod classic")};
    profile.mainComputer = QStringLiteral("PowerBook G4");
    profile.mainOSVersion = QStringLiteral("Mac OS X 10.4");
    profile.publicEmail = QStringLiteral("ana@example.com");
    profile.website = LinkURL(QUrl(QStringLiteral("https://example.com/ana")));
    profile.socialLinks = {SocialLink{3, QStringLiteral("Mastodon"),
                                      LinkURL(QUrl(QStringLiteral("https://example.social/@ana")))}};
    profile.avatarInitials = QStringLiteral("AB");
    return profile;
}

// Returns the profile with one text replaced or added. List fields get the text prepended, so it
// is the first item, while a skill goes after the one ordinary skill. The website takes the text
// as a URL path, and a link title replaces the whole link list with one link.
TradeloomProfile withText(TradeloomProfile profile, Field field, const QString &text)
{
    switch (field) {
    case Field::Name:
        profile.displayName = text;
        break;
    case Field::Headline:
        profile.headline = text;
        break;
    case Field::Bio:
        profile.bio = text;
        break;
    case Field::City:
        profile.city = text;
        break;
    case Field::Skill:
        profile.skills.append(TradeloomSkill{8, text, SkillLevel::Learning});
        break;
    case Field::Language:
        profile.spokenLanguages.prepend(text);
        break;
    case Field::Mac:
        profile.macComputers.prepend(text);
        break;
    case Field::Device:
        profile.appleDevices.prepend(text);
        break;
    case Field::MainComputer:
        profile.mainComputer = text;
        break;
    case Field::OSVersion:
        profile.mainOSVersion = text;
        break;
    case Field::Email:
        profile.publicEmail = text;
        break;
    case Field::LinkTitle:
        profile.socialLinks = {
            SocialLink{3, text, LinkURL(QUrl(QStringLiteral("https://example.social/@ana")))}};
        break;
    case Field::Website:
        profile.website = LinkURL(QUrl(QStringLiteral("https://example.com/") + text));
        break;
    case Field::Initials:
        profile.avatarInitials = text;
        break;
    }
    return profile;
}

// The lists a profile holds, each of which a member can make as long as the service takes.
enum class ListKind
{
    Skills,
    Languages,
    Macs,
    Devices,
    Links,
};
// Every ListKind, iterated by the data rows and by randomListsStayBounded.
constexpr ListKind kListKinds[] = {ListKind::Skills, ListKind::Languages, ListKind::Macs, ListKind::Devices,
                                   ListKind::Links};

const char *listName(ListKind kind)
{
    switch (kind) {
    case ListKind::Skills:
        return "skills";
    case ListKind::Languages:
        return "languages";
    case ListKind::Macs:
        return "macs";
    case ListKind::Devices:
        return "devices";
    case ListKind::Links:
        return "links";
    }
    return "";
}

// The widgets a view of one member may build, whatever the member's lists hold: what a member with every
// list shown up to its bound takes (about 140 widgets in the inspector, 1,700 in the editor), with room to
// spare; a widget an item of a long list is far beyond.
constexpr qsizetype kSidebarWidgetBound = 100;
constexpr qsizetype kCardWidgetBound = 100;
constexpr qsizetype kInspectorWidgetBound = 400;
constexpr qsizetype kEditorWidgetBound = 3000;

// Far beyond every shown bound; the longest count in each data row and the top of randomCount's
// widest range.
constexpr qsizetype kLongList = 100'000;

// `count` distinct items of a kind, in the form the editor writes back (trimmed, no repeats, catalog names
// as the catalog spells them): saved untouched, the list comes back the same. A Mac and a device list
// start with a catalog name when there is a catalog.
QStringList listItems(ListKind kind, qsizetype count)
{
    QStringList items;
    items.reserve(count);
    // Pads the index to six digits, so "Skill " and 41 give "Skill 000041": the items are
    // distinct, and indices 0 to 99,999 all fit the width.
    const auto numbered = [](const char *stem, qsizetype i) -> QString {
        return QString::fromLatin1(stem) + QString::number(i).rightJustified(6, u'0');
    };
    for (qsizetype i = 0; i < count; ++i) {
        switch (kind) {
        case ListKind::Skills:
            items.append(numbered("Skill ", i));
            break;
        case ListKind::Languages:
            items.append(numbered("Language ", i));
            break;
        case ListKind::Macs:
            // Item 0 is the catalog's first friendly name, spelled as the catalog spells it, when
            // the catalog has entries; the rest keep the numbered form.
            items.append(i == 0 && !MacModelCatalog::all().isEmpty()
                             ? MacModelCatalog::all().first().friendlyName
                             : numbered("Workbench Mac ", i));
            break;
        case ListKind::Devices:
            items.append(i == 0 && !AppleDeviceCatalog::all().isEmpty()
                             ? AppleDeviceCatalog::all().first().friendlyName
                             : numbered("Gadget ", i));
            break;
        case ListKind::Links:
            items.append(numbered("Link ", i));
            break;
        }
    }
    return items;
}

// One address per index, so the save test can tell that each sent link kept its own after the
// first is removed.
QUrl linkURL(qsizetype i)
{
    return QUrl(QStringLiteral("https://example.social/@member%1").arg(i));
}

// Replaces the whole list of that kind with count items, unlike withText, which adds one. Skills
// get ids from 1 and levels cycling through SkillLevel 0 to 3. Links get ids from 1, listItems
// titles and linkURL(i) as their address.
TradeloomProfile withItems(TradeloomProfile profile, ListKind kind, qsizetype count)
{
    const QStringList items = listItems(kind, count);
    switch (kind) {
    case ListKind::Skills:
        profile.skills.clear();
        for (qsizetype i = 0; i < items.size(); ++i)
            profile.skills.append(TradeloomSkill{i + 1, items.at(i), SkillLevel(i % 4)});
        break;
    case ListKind::Languages:
        profile.spokenLanguages = items;
        break;
    case ListKind::Macs:
        profile.macComputers = items;
        break;
    case ListKind::Devices:
        profile.appleDevices = items;
        break;
    case ListKind::Links: {
        QList<SocialLink> links;
        for (qsizetype i = 0; i < items.size(); ++i)
            links.append(SocialLink{i + 1, items.at(i), LinkURL(linkURL(i))});
        profile.socialLinks = SocialLinkList(links);
        break;
    }
    }
    return profile;
}

// What a view says of the items it leaves out.
QString moreText(qsizetype count)
{
    return QStringLiteral("%1 more not shown").arg(count);
}

// What a member's texts announce beyond what is drawn: accessible names and descriptions, tooltips.
QString announcedProblem(const QWidget *root)
{
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : widgets) {
        const QString what =
            QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName();
        if (widget->toolTip().size() > kAnnouncedBound)
            return QStringLiteral("tooltip of %1: %2 code units").arg(what).arg(widget->toolTip().size());
        // Widgets without an accessible interface are skipped.
        if (QAccessibleInterface *face =
                QAccessible::queryAccessibleInterface(const_cast<QWidget *>(widget))) {
            for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description})
                if (face->text(kind).size() > kAnnouncedBound)
                    return QStringLiteral("accessible text of %1: %2 code units")
                        .arg(what)
                        .arg(face->text(kind).size());
        }
    }
    return {};
}

// Lays out and paints a widget as a window would.
void showAndPaint(QWidget &widget)
{
    // grab renders into a pixmap that is thrown away; what matters is that layout and painting
    // run, so their shaping enters the tally.
    widget.show();
    (void)widget.grab();
}

// The failure message for both shaping checks.
QString tallyText(const shaping::Tally &tally)
{
    return QStringLiteral("%1 code units shaped, longest run of marks %2")
        .arg(tally.units)
        .arg(tally.longestMarkRun);
}

} // namespace

class TestTextBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Turning accessibility on lets the views' accessible names and descriptions be queried and
    // bounded below.
    void initTestCase()
    {
        QVERIFY2(shaping::isCounting(), "Qt's text shaping is not counted: these tests would prove nothing");
        QAccessible::setActive(true);
    }
    // Runs before every test function and every data row, so geocoder results cached for one
    // editor do not reach the next.
    void init() { knackmap::editor::ProfileGeocoder::clearCache(); }

    void viewsShapeABoundedPrefix_data();
    void viewsShapeABoundedPrefix();
    void randomTextsStayBounded();
    void editorSavesAnUneditedTextWhole();

    void viewsBuildABoundedNumberOfItems_data();
    void viewsBuildABoundedNumberOfItems();
    void randomListsStayBounded();
    void editorSavesAnUntouchedListWhole_data();
    void editorSavesAnUntouchedListWhole();

private:
    // References to views on showEverywhere's stack; they are valid only during the check call.
    struct Views
    {
        const TradeloomSidebarView &sidebar;
        const knackmap::profile::ProfileMapPopoverView &card;
        const ProfileInspectorView &inspector;
        const ProfileEditorSheet &editor;
    };
    // Shows `hostile` among ordinary members in every view, checking the bounds, then hands the views to
    // `check`.
    void showEverywhere(const TradeloomProfile &hostile, const std::function<void(const Views &)> &check);
    // The views show the whole of a text where they keep it.
    static std::function<void(const Views &)> keepsTextWhole(Field field, const QString &text);
    // What the views show of lists of `counts[kind]` items (listItems) of each kind.
    void checkLists(const Views &views, const QMap<ListKind, qsizetype> &counts);
};

// One row per hostile text per field: eight texts by fourteen fields, less two, for 110 rows.
void TestTextBounds::viewsShapeABoundedPrefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("field");
    for (const Hostile &hostile : hostileTexts())
        for (const Field field : kFields) {
            // In a list of one device a line the lines are 200,000 items, each matched against the
            // catalog: a cost of the list's rules, not of laying out.
            if (hostile.text.startsWith(QStringLiteral("line\n")) &&
                (field == Field::Mac || field == Field::Device))
                continue;
            QTest::addRow("%s: %s", fieldName(field), hostile.name) << hostile.text << int(field);
        }
}

// Member 42 with one field made hostile; keepsTextWhole then checks the name or bio that the views
// keep.
void TestTextBounds::viewsShapeABoundedPrefix()
{
    QFETCH(QString, text);
    QFETCH(int, field);
    showEverywhere(withText(ordinary(42, QStringLiteral("Ana Bell")), Field(field), text),
                   keepsTextWhole(Field(field), text));
}

// For the name, the card's and the inspector's displayName labels must return the whole text, and
// for the bio the inspector's bio label must; the tally bounds what they lay out. Other fields get
// no extra check.
std::function<void(const TestTextBounds::Views &)> TestTextBounds::keepsTextWhole(Field field,
                                                                                  const QString &text)
{
    return [field, text](const Views &views) {
        if (field == Field::Name) {
            QCOMPARE(views.card.findChild<ElidedLabel *>(QStringLiteral("displayName"))->text(), text);
            QCOMPARE(views.inspector.findChild<ElidedLabel *>(QStringLiteral("displayName"))->text(), text);
        } else if (field == Field::Bio) {
            QCOMPARE(views.inspector.findChild<ElidedLabel *>(QStringLiteral("bio"))->text(), text);
        }
    };
}

void TestTextBounds::showEverywhere(const TradeloomProfile &hostile,
                                    const std::function<void(const Views &)> &check)
{
    // Signs in as an admin, then resets the tally so only what the views below lay out and paint
    // is counted; everything to the end forms one tally.
    StateFixture fixture;
    TradeloomAppState &state = fixture.make();
    fixture.signIn(UserRole::Admin);
    shaping::reset();

    // Listed among ordinary members, then selected.
    state.setProfiles(
        ProfileList{ordinary(1, QStringLiteral("Anna")), hostile, ordinary(2, QStringLiteral("Zoe"))});
    TradeloomSidebarView sidebar(&state);
    // At the widest a sidebar may be, where most of each row fits.
    sidebar.resize(TradeloomRootView::kMaximumSidebarWidth, 700);
    showAndPaint(sidebar);
    // Selecting after the first paint and grabbing again lays the rows out a second time, with the
    // hostile member selected.
    state.focusProfile(hostile, true);
    (void)sidebar.grab();
    const QAbstractItemModel *rows = sidebar.profileList()->model();
    // Every row's accessible text is bounded, not only the hostile member's.
    for (int row = 0; row < rows->rowCount(); ++row)
        QVERIFY(rows->index(row, 0).data(Qt::AccessibleTextRole).toString().size() <= kAnnouncedBound);
    QVERIFY2(announcedProblem(&sidebar).isEmpty(), qPrintable(announcedProblem(&sidebar)));

    // The map's pin with its name plate, and its card.
    ProfileMarkerAnnotationView pin(std::make_shared<ProfileMapAnnotation>(hostile), QStringLiteral("pin"));
    // As the map's coordinator names a pin.
    pin.applyGlyph(hostile.pinSymbolName, hostile.displayName);
    pin.setShowsNameLabel(true);
    // A fixed-size off-screen canvas for the pin to paint into.
    QImage canvas(400, 120, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&canvas);
        pin.paint(&painter);
    }
    // Checked only when the pin has an accessible interface.
    if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&pin))
        QVERIFY(face->text(QAccessible::Name).size() <= kAnnouncedBound);
    // No-op callbacks: the views are only laid out and inspected.
    const auto action = [](const TradeloomProfile &) {};
    knackmap::profile::ProfileMapPopoverView card(hostile, true, false, action, action);
    showAndPaint(card);
    QVERIFY2(announcedProblem(&card).isEmpty(), qPrintable(announcedProblem(&card)));

    // The inspector, at two widths, and the report sheet.
    knackmap::profile::ProfileInspectorView::Actions actions;
    actions.onFriendAction = action;
    actions.onDeleteProfile = action;
    actions.onReportProfile = [](const TradeloomProfile &, ModerationReason, const QString &) {};
    actions.onBlockProfile = actions.onReportProfile;
    knackmap::profile::ProfileInspectorView inspector(hostile, UserRole::Admin, true, false, actions);
    // Painted at 340 wide, then grabbed at 300, so the inspector is laid out at both widths and
    // both passes are counted.
    inspector.resize(340, 900);
    showAndPaint(inspector);
    inspector.resize(300, 900);
    (void)inspector.grab();
    QVERIFY2(announcedProblem(&inspector).isEmpty(), qPrintable(announcedProblem(&inspector)));
    // The block sheet, built from the hostile profile, with a callback that does nothing.
    knackmap::profile::ModerationActionSheet sheet(hostile,
                                                   knackmap::profile::ModerationActionSheet::Action::Block,
                                                   [](ModerationReason, const QString &) {});
    showAndPaint(sheet);
    QVERIFY2(announcedProblem(&sheet).isEmpty(), qPrintable(announcedProblem(&sheet)));
    // The removal title and message built from the profile are held to the same bound as the
    // announced texts.
    QVERIFY(TradeloomRootView::removalTitle(hostile).size() <= kAnnouncedBound);
    QVERIFY(TradeloomRootView::removalMessage(hostile).size() <= kAnnouncedBound);

    // The member's own profile in the editor, every section shown.
    state.setMyProfile(hostile);
    state.beginEditingProfile();
    const ProfileDraft before = state.currentProfileDraft();
    knackmap::editor::ProfileEditorServices services;
    services.defaults = fixture.defaults.get();
    services.geocoder = std::make_shared<knackmap::editor::ProfileGeocoder>(
        nullptr, fixture.server.url(QStringLiteral("/geo")));
    // The model identifier service returns none.
    services.modelIdentifier = [] { return std::nullopt; };
    knackmap::editor::ProfileEditorSheet editor(&state, nullptr, services);
    showAndPaint(editor);
    // Selects each section from the first value through Account and grabs after each, so every
    // section is laid out and painted.
    for (int section = 0; section <= int(knackmap::editor::ProfileEditorSection::Account); ++section) {
        editor.setSelectedSection(knackmap::editor::ProfileEditorSection(section));
        (void)editor.grab();
    }
    QVERIFY2(announcedProblem(&editor).isEmpty(), qPrintable(announcedProblem(&editor)));

    // Checked once, after every view, so the budget holds for all of them together. No shaped run
    // of marks may be longer than one shown cluster, so the million-mark text was cut before
    // shaping.
    const shaping::Tally tally = shaping::tally();
    QVERIFY2(tally.units <= kShapingBudget, qPrintable(tallyText(tally)));
    QVERIFY2(tally.longestMarkRun <= TextTools::kShownClusterUnits, qPrintable(tallyText(tally)));

    // The data keeps the whole text.
    QCOMPARE(state.currentProfileDraft(), before);
    QCOMPARE(card.profile(), hostile);
    QCOMPARE(inspector.profile(), hostile);
    bool listed = false;
    for (const TradeloomProfile &profile : state.profiles())
        listed = listed || profile == hostile;
    QVERIFY(listed);

    // What is built, whatever the lists hold.
    const auto widgets = [](const QWidget &root) { return root.findChildren<QWidget *>().size(); };
    QCOMPARE_LE(widgets(sidebar), kSidebarWidgetBound);
    QCOMPARE_LE(widgets(card), kCardWidgetBound);
    QCOMPARE_LE(widgets(inspector), kInspectorWidgetBound);
    QCOMPARE_LE(widgets(editor), kEditorWidgetBound);

    // An empty function skips the extra checks.
    if (check)
        check(Views{sidebar, card, inspector, editor});
}

// Random texts of the pieces that are slow to shape, in random fields.
void TestTextBounds::randomTextsStayBounded()
{
    // Each piece is one or two code units; a text is built from runs of them.
    const QStringList pieces{QStringLiteral("a"),
                             QStringLiteral(" "),
                             QStringLiteral("\u0301"),
                             QStringLiteral("\u05D0"),
                             QStringLiteral("\u05B8"),
                             QStringLiteral("\u0627"),
                             QStringLiteral("\u064B"),
                             QStringLiteral("\u200D"),
                             QStringLiteral("\U0001F468"),
                             QStringLiteral("\U0001F3FD"),
                             QStringLiteral("\U0001F1E9"),
                             QStringLiteral("\n"),
                             QStringLiteral("\u0E01"),
                             QStringLiteral("\u0E34"),
                             QStringLiteral("\u1100"),
                             QStringLiteral("\u1161"),
                             QStringLiteral("\u0915\u094D"),
                             QStringLiteral("\uFEFF")};
    // The fixed seed builds the same twelve texts on every run, and the warning below names the
    // failing round.
    constexpr quint32 seed = 731;
    QRandomGenerator random(seed);
    for (int round = 0; round < 12; ++round) {
        QString text;
        // Appends runs until the text reaches 200,000 code units. One run in eight repeats its
        // piece 1 to 99,999 times and the others 1 to 59 times, since bounded excludes its upper
        // limit. The last run may carry the text past 200,000.
        while (text.size() < 200'000) {
            const int length = random.bounded(8) == 0 ? random.bounded(1, 100'000) : random.bounded(1, 60);
            text += pieces.at(random.bounded(int(pieces.size()))).repeated(length);
        }
        const Field field = kFields[random.bounded(int(std::size(kFields)))];
        showEverywhere(withText(ordinary(42, QStringLiteral("Ana Bell")), field, text),
                       keepsTextWhole(field, text));
        // A QVERIFY inside showEverywhere returns only from that function, so the loop checks for
        // failure itself, stops and logs what reproduces it.
        if (QTest::currentTestFailed()) {
            qWarning("seed %u, round %d, field %s, %lld code units", seed, round, fieldName(field),
                     static_cast<long long>(text.size()));
            return;
        }
    }
}

// Shown cut, kept whole: saving without touching a field sends its text as it came, and editing another
// field leaves it so.
void TestTextBounds::editorSavesAnUneditedTextWhole()
{
    StateFixture fixture;
    TradeloomAppState &state = fixture.make();
    fixture.signIn();
    // A name that is a single cluster of a million code units and a bio of a million code units of
    // words, both far longer than any view shows.
    const QString marks = u'E' + QString(kHostileLength - 1, QChar(0x0301));
    const QString letters = filled(QStringLiteral("lorem ipsum "), kHostileLength);
    TradeloomProfile own = ordinary(1, marks);
    own.bio = letters;
    state.setMyProfile(own);
    state.beginEditingProfile();
    knackmap::editor::ProfileEditorServices services;
    services.defaults = fixture.defaults.get();
    services.geocoder = std::make_shared<knackmap::editor::ProfileGeocoder>(
        nullptr, fixture.server.url(QStringLiteral("/geo")));
    services.modelIdentifier = [] { return std::nullopt; };
    knackmap::editor::ProfileEditorSheet editor(&state, nullptr, services);
    showAndPaint(editor);

    auto *headline = editor.findChild<QLineEdit *>(QStringLiteral("headline"));
    QVERIFY(headline);
    // Selecting all and typing replaces the headline. The draft then holds the new headline and
    // still the whole name and bio, which the editor shows cut.
    headline->setFocus();
    headline->selectAll();
    QTest::keyClicks(headline, QStringLiteral("New headline"));
    QCOMPARE(state.currentProfileDraft().headline, QStringLiteral("New headline"));
    QCOMPARE(state.currentProfileDraft().displayName, marks);
    QCOMPARE(state.currentProfileDraft().bio, letters);

    // The stubbed server answers the PUT with 200, and waitFor blocks until the save finishes;
    // exactly one request may reach me/profile.
    fixture.reply("PUT", QStringLiteral("me/profile"), 200, QJsonObject{});
    (void)QCoro::waitFor(state.saveProfile());
    const QList<testsupport::RecordedRequest> puts = fixture.requestsTo(QStringLiteral("me/profile"));
    QCOMPARE(puts.size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(puts.first().body).object();
    QCOMPARE(sent.value(QStringLiteral("display_name")).toString(), marks);
    QCOMPARE(sent.value(QStringLiteral("bio")).toString(), letters);
    QCOMPARE(sent.value(QStringLiteral("headline")).toString(), QStringLiteral("New headline"));

    // Editing the cut field itself makes what it shows the new text.
    auto *name = editor.findChild<QLineEdit *>(QStringLiteral("displayName"));
    QVERIFY(name);
    // The field shows at most one shown cluster's worth of code units, not the million.
    QVERIFY(name->text().size() <= TextTools::kShownClusterUnits);
    name->setFocus();
    // Moving to the end without selecting and typing one character appends it to what the field
    // shows. The draft's name becomes that shown text, so the rest of the million units is
    // dropped.
    name->end(false);
    QTest::keyClicks(name, QStringLiteral("!"));
    QCOMPARE(state.currentProfileDraft().displayName, name->text());
}

namespace {

// What a view shows of a list: the first `bound` items, then a line that counts the rest.
QString shownListProblem(const char *where, const QStringList &shown, const std::optional<QString> &more,
                         const QStringList &items, qsizetype bound)
{
    // With count 12 and bound 10, shown must be items 0 to 9 and more must be "2 more not shown".
    // With 10 or fewer, every item must be shown with no more line. Wrong items are reported
    // before a wrong more line, and an empty result means the view was right.
    const qsizetype count = items.size();
    const qsizetype expected = std::min(count, bound);
    QString problem;
    if (shown != items.first(expected))
        problem = QStringLiteral("%1 items shown, %2 expected").arg(shown.size()).arg(expected);
    else if (count > bound && more != moreText(count - bound))
        problem =
            QStringLiteral("\"%1\" instead of \"%2\"").arg(more.value_or(QString()), moreText(count - bound));
    else if (count <= bound && more)
        problem = QStringLiteral("\"%1\" with every item shown").arg(*more);
    return problem.isEmpty() ? problem : QStringLiteral("%1: %2").arg(QLatin1StringView(where), problem);
}

// The text of a line, chip or label that is not hidden.
std::optional<QString> visibleText(const QWidget *widget)
{
    // Null and explicitly hidden widgets give nothing; other than those, only labels, elided
    // labels and chips give text.
    if (!widget || widget->isHidden())
        return std::nullopt;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *label = qobject_cast<const ElidedLabel *>(widget))
        return label->text();
    if (const auto *chip = qobject_cast<const ProfileChip *>(widget))
        return chip->title();
    return std::nullopt;
}

// Collects every tokenText label under the list, in findChildren order, together with the
// moreTokens label, and checks them against the first kShownTokens items. A missing list is a
// problem even when items is empty.
QString tokenListProblem(const char *where, const TokenListView *list, const QStringList &items)
{
    if (!list)
        return QStringLiteral("%1: no list").arg(QLatin1StringView(where));
    QStringList shown;
    for (const QLabel *text : list->findChildren<QLabel *>(QStringLiteral("tokenText")))
        shown << text->text();
    return shownListProblem(where, shown,
                            visibleText(list->findChild<QLabel *>(QStringLiteral("moreTokens"))), items,
                            TokenListView::kShownTokens);
}

// A list shown as one line of text: what it lays out is what the whole list joined would lay out.
QString joinedLineProblem(const char *where, const knackmap::profile::SymbolLabel *label,
                          const QStringList &items, const QString &separator)
{
    // No label is right only for an empty list. Otherwise the label must show exactly what an
    // ElidedLabel holding the whole join shows at the same line count, and its own text must be a
    // prefix of that join, so it need not hold the whole list.
    if (!label)
        return items.isEmpty() ? QString() : QStringLiteral("%1: no line").arg(QLatin1StringView(where));
    if (items.isEmpty())
        return QStringLiteral("%1: a line without items").arg(QLatin1StringView(where));
    const QString whole = items.join(separator);
    ElidedLabel reference(whole);
    reference.setMaxLines(label->textLabel()->maxLines());
    if (label->textLabel()->shownText() != reference.shownText() || !whole.startsWith(label->text()))
        return QStringLiteral("%1: shows \"%2\"")
            .arg(QLatin1StringView(where), label->textLabel()->shownText());
    return {};
}

} // namespace

void TestTextBounds::checkLists(const Views &views, const QMap<ListKind, qsizetype> &counts)
{
    using knackmap::editor::SkillTokenEditor;
    using knackmap::editor::TextTokenEditor;
    using knackmap::profile::LinkRow;
    using knackmap::profile::ProfileTokenLine;
    using knackmap::profile::SkillCloudView;
    using knackmap::profile::SymbolLabel;
    // Each kind in counts is checked against listItems of its count, the same items that withItems
    // put in the profile.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const ListKind kind = it.key();
        const QStringList items = listItems(kind, it.value());
        const ProfileInspectorView &inspector = views.inspector;
        const ProfileEditorSheet &editor = views.editor;
        QStringList problems;
        switch (kind) {
        case ListKind::Skills: {
            // The inspector has a skill cloud exactly when there are skills.
            const auto *cloud = inspector.findChild<SkillCloudView *>();
            QCOMPARE(cloud != nullptr, !items.isEmpty());
            QStringList chips;
            for (const ProfileChip *chip :
                 cloud ? cloud->findChildren<ProfileChip *>() : QList<ProfileChip *>())
                if (chip->objectName() != QStringLiteral("moreSkills"))
                    chips << chip->title();
            problems << shownListProblem(
                "inspector", chips,
                visibleText(cloud ? cloud->findChild<ProfileChip *>(QStringLiteral("moreSkills")) : nullptr),
                items, ProfileInspectorView::kShownSkills);
            const auto *cardCloud = views.card.findChild<SkillCloudView *>();
            QStringList cardChips;
            for (const ProfileChip *chip :
                 cardCloud ? cardCloud->findChildren<ProfileChip *>() : QList<ProfileChip *>())
                cardChips << chip->title();
            // The card shows at most the first three skills and no count of the rest: items cut to
            // three with a bound of three expresses this.
            problems << shownListProblem("card", cardChips, std::nullopt,
                                         items.first(std::min<qsizetype>(items.size(), 3)), 3);
            const auto *skills = editor.findChild<SkillTokenEditor *>(QStringLiteral("skills"));
            problems << tokenListProblem("editor", skills ? skills->listView() : nullptr, items);
            break;
        }
        case ListKind::Languages: {
            const auto *line = inspector.findChild<ProfileTokenLine *>(QStringLiteral("languages"));
            // Languages are joined with two spaces, Macs and devices with a comma and a space.
            problems << joinedLineProblem("inspector", line ? line->findChild<SymbolLabel *>() : nullptr,
                                          items, QStringLiteral("  "));
            const auto *languages = editor.findChild<TextTokenEditor *>(QStringLiteral("languages"));
            problems << tokenListProblem("editor", languages ? languages->listView() : nullptr, items);
            break;
        }
        case ListKind::Macs:
        case ListKind::Devices: {
            // The inspector's line and the editor's token list share the list's object name.
            const QString name =
                kind == ListKind::Macs ? QStringLiteral("macComputers") : QStringLiteral("appleDevices");
            problems << joinedLineProblem("inspector", inspector.findChild<SymbolLabel *>(name), items,
                                          QStringLiteral(", "));
            const auto *tokens = editor.findChild<TextTokenEditor *>(name);
            problems << tokenListProblem("editor", tokens ? tokens->listView() : nullptr, items);
            break;
        }
        case ListKind::Links: {
            QStringList rows;
            for (const LinkRow *row : inspector.findChildren<LinkRow *>(QStringLiteral("socialLink")))
                rows << row->text();
            problems << shownListProblem(
                "inspector", rows,
                visibleText(inspector.findChild<ElidedLabel *>(QStringLiteral("moreLinks"))), items,
                ProfileInspectorView::kShownLinks);
            QStringList editorRows;
            for (const QWidget *row : editor.findChildren<QWidget *>(QStringLiteral("socialLinkRow")))
                editorRows << row->findChild<QLineEdit *>(QStringLiteral("linkTitle"))->text();
            problems << shownListProblem("editor", editorRows,
                                         visibleText(editor.findChild<QLabel *>(QStringLiteral("moreLinks"))),
                                         items, ProfileEditorSheet::kShownLinkRows);
            break;
        }
        }
        // Empty strings stand for checks that passed.
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 %2: %3")
                                                    .arg(items.size())
                                                    .arg(QString::fromLatin1(listName(kind)),
                                                         problems.join(QStringLiteral("; ")))));
    }
}

// Counts around each view's bound: none, one, the inspector's and the editor's bounds and one past
// each, and kLongList.
void TestTextBounds::viewsBuildABoundedNumberOfItems_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qsizetype>("count");
    for (const ListKind kind : kListKinds) {
        // Around what the inspector and the editor show of the list.
        const qsizetype inspectorBound = kind == ListKind::Skills  ? ProfileInspectorView::kShownSkills
                                         : kind == ListKind::Links ? ProfileInspectorView::kShownLinks
                                                                   : TokenListView::kShownTokens;
        const qsizetype editorBound =
            kind == ListKind::Links ? ProfileEditorSheet::kShownLinkRows : TokenListView::kShownTokens;
        QList<qsizetype> counts{0,        1, inspectorBound, inspectorBound + 1, editorBound, editorBound + 1,
                                kLongList};
        // For languages, Macs and devices both bounds are kShownTokens, so without this they would
        // give rows of the same name.
        std::sort(counts.begin(), counts.end());
        counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
        for (const qsizetype count : counts)
            QTest::addRow("%s: %lld", listName(kind), static_cast<long long>(count)) << int(kind) << count;
    }
}

// The profile gets count items of one kind, and checkLists compares what each view shows with
// them.
void TestTextBounds::viewsBuildABoundedNumberOfItems()
{
    QFETCH(int, kind);
    QFETCH(qsizetype, count);
    showEverywhere(withItems(ordinary(42, QStringLiteral("Ana Bell")), ListKind(kind), count),
                   [&](const Views &views) {
                       checkLists(views, {{ListKind(kind), count}});
                   });
}

// Every list at once, each of a random count: none, a few, around what a view shows, up to a long list.
void TestTextBounds::randomListsStayBounded()
{
    // The bounds a count may land around: three skills on the card, then each view's shown bound.
    const qsizetype bounds[] = {3, ProfileInspectorView::kShownSkills, ProfileInspectorView::kShownLinks,
                                TokenListView::kShownTokens, ProfileEditorSheet::kShownLinkRows};
    constexpr quint32 seed = 1187;
    QRandomGenerator random(seed);
    // Four equally likely ranges: 0 to 2, a bound plus -1, 0 or 1, 0 to 999, and 0 to kLongList
    // inclusive.
    const auto randomCount = [&]() -> qsizetype {
        switch (random.bounded(4)) {
        case 0:
            return random.bounded(3);
        case 1:
            return bounds[random.bounded(int(std::size(bounds)))] + random.bounded(-1, 2);
        case 2:
            return random.bounded(1000);
        default:
            return random.bounded(int(kLongList) + 1);
        }
    };
    // Six rounds, each giving every list its own count in one profile.
    for (int round = 0; round < 6; ++round) {
        QMap<ListKind, qsizetype> counts;
        TradeloomProfile profile = ordinary(42, QStringLiteral("Ana Bell"));
        for (const ListKind kind : kListKinds) {
            counts.insert(kind, randomCount());
            profile = withItems(profile, kind, counts.value(kind));
        }
        // counts is captured by reference and read during this round's call.
        showEverywhere(profile, [&](const Views &views) { checkLists(views, counts); });
        if (QTest::currentTestFailed()) {
            qWarning("seed %u, round %d: %lld skills, %lld languages, %lld Macs, %lld devices, %lld links",
                     seed, round, static_cast<long long>(counts.value(ListKind::Skills)),
                     static_cast<long long>(counts.value(ListKind::Languages)),
                     static_cast<long long>(counts.value(ListKind::Macs)),
                     static_cast<long long>(counts.value(ListKind::Devices)),
                     static_cast<long long>(counts.value(ListKind::Links)));
            return;
        }
    }
}

// Five kinds, two counts, and with or without removing the first item: twenty rows. kShownTokens +
// 1 leaves one item of a token list unshown.
void TestTextBounds::editorSavesAnUntouchedListWhole_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<bool>("removesFirst");
    for (const ListKind kind : kListKinds)
        for (const qsizetype count : {TokenListView::kShownTokens + 1, kLongList})
            for (const bool removesFirst : {false, true})
                QTest::addRow("%s: %lld%s", listName(kind), static_cast<long long>(count),
                              removesFirst ? ", the first removed" : "")
                    << int(kind) << count << removesFirst;
}

// Shown in part, kept whole: saving without touching a list sends every item as it came, in order, and
// removing the first item sends all the others.
void TestTextBounds::editorSavesAnUntouchedListWhole()
{
    QFETCH(int, kind);
    QFETCH(qsizetype, count);
    QFETCH(bool, removesFirst);
    StateFixture fixture;
    TradeloomAppState &state = fixture.make();
    fixture.signIn();
    // The member's own profile with count items of one kind, opened in the editor with every
    // section painted, as in showEverywhere.
    state.setMyProfile(withItems(ordinary(1, QStringLiteral("Ana Bell")), ListKind(kind), count));
    state.beginEditingProfile();
    knackmap::editor::ProfileEditorServices services;
    services.defaults = fixture.defaults.get();
    services.geocoder = std::make_shared<knackmap::editor::ProfileGeocoder>(
        nullptr, fixture.server.url(QStringLiteral("/geo")));
    services.modelIdentifier = [] { return std::nullopt; };
    ProfileEditorSheet editor(&state, nullptr, services);
    showAndPaint(editor);
    for (int section = 0; section <= int(knackmap::editor::ProfileEditorSection::Account); ++section) {
        editor.setSelectedSection(knackmap::editor::ProfileEditorSection(section));
        (void)editor.grab();
    }

    // An unrelated edit first, so the save sends a changed draft whose list was not touched.
    auto *headline = editor.findChild<QLineEdit *>(QStringLiteral("headline"));
    QVERIFY(headline);
    headline->setFocus();
    headline->selectAll();
    QTest::keyClicks(headline, QStringLiteral("New headline"));
    QStringList expected = listItems(ListKind(kind), count);
    if (removesFirst) {
        // Removes the first item through the first token's remove button, or for links through the
        // first row's removeLink button; the expected list drops its first item to match.
        QAbstractButton *remove = nullptr;
        switch (ListKind(kind)) {
        case ListKind::Skills:
            remove = editor.findChild<knackmap::editor::SkillTokenEditor *>(QStringLiteral("skills"))
                         ->listView()
                         ->removeButton(0);
            break;
        case ListKind::Languages:
        case ListKind::Macs:
        case ListKind::Devices: {
            const QString name = ListKind(kind) == ListKind::Languages ? QStringLiteral("languages")
                                 : ListKind(kind) == ListKind::Macs    ? QStringLiteral("macComputers")
                                                                       : QStringLiteral("appleDevices");
            remove = editor.findChild<knackmap::editor::TextTokenEditor *>(name)->listView()->removeButton(0);
            break;
        }
        case ListKind::Links:
            remove = editor.findChild<QWidget *>(QStringLiteral("socialLinkRow"))
                         ->findChild<QAbstractButton *>(QStringLiteral("removeLink"));
            break;
        }
        QVERIFY(remove);
        remove->click();
        expected.removeFirst();
    }

    // One PUT to me/profile is stubbed, awaited and read back, as in
    // editorSavesAnUneditedTextWhole.
    fixture.reply("PUT", QStringLiteral("me/profile"), 200, QJsonObject{});
    (void)QCoro::waitFor(state.saveProfile());
    const QList<testsupport::RecordedRequest> puts = fixture.requestsTo(QStringLiteral("me/profile"));
    QCOMPARE(puts.size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(puts.first().body).object();
    QCOMPARE(sent.value(QStringLiteral("headline")).toString(), QStringLiteral("New headline"));
    // Reads the sent list back per kind: skill names and link titles from their objects, the other
    // lists as string arrays.
    QStringList sentItems;
    switch (ListKind(kind)) {
    case ListKind::Skills:
        for (const QJsonValue skill : sent.value(QStringLiteral("skills")).toArray())
            sentItems << skill.toObject().value(QStringLiteral("name")).toString();
        break;
    case ListKind::Languages:
        sentItems = sent.value(QStringLiteral("spoken_languages")).toVariant().toStringList();
        break;
    case ListKind::Macs:
        sentItems = sent.value(QStringLiteral("mac_computers")).toVariant().toStringList();
        break;
    case ListKind::Devices:
        sentItems = sent.value(QStringLiteral("apple_devices")).toVariant().toStringList();
        break;
    case ListKind::Links: {
        const QJsonArray links = sent.value(QStringLiteral("social_links")).toArray();
        for (qsizetype i = 0; i < links.size(); ++i) {
            // After removal, sent link 0 must go to linkURL(1), "@member1", and so on, so
            // addresses shift along with their titles.
            const QJsonObject link = links.at(i).toObject();
            // Each link keeps its own address.
            if (QUrl(link.value(QStringLiteral("url")).toString()) != linkURL(i + (removesFirst ? 1 : 0)))
                QFAIL(qPrintable(QStringLiteral("link %1 sent to %2")
                                     .arg(i)
                                     .arg(link.value(QStringLiteral("url")).toString())));
            sentItems << link.value(QStringLiteral("title")).toString();
        }
        break;
    }
    }
    // Sizes first, so a lost or extra item among up to 100,000 is reported as a count.
    QCOMPARE(sentItems.size(), expected.size());
    QCOMPARE(sentItems, expected);
}

KNACKMAP_QTEST_SHARDED_MAIN(TestTextBounds)
#include "tst_textbounds.moc"
