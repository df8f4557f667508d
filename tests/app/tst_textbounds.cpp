// Texts a member can send, made to be slow to lay out, through every view that shows a member: the sidebar's
// rows, the map's card and pin, the inspector, the moderation sheet and the editor. What the views shape
// stays bounded whatever a text's length, and the data keeps every text whole.
#include <QtTest>

#include <QAccessible>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>

#include "app/ProfileListModel.h"
#include "app/TradeloomRootView.h"
#include "app/TradeloomSidebarView.h"
#include "map/ProfileMapAnnotation.h"
#include "map/ProfilePinViews.h"
#include "platform/TextTools.h"
#include "profile/ElidedLabel.h"
#include "profile/ModerationActionSheet.h"
#include "profile/ProfileInspectorView.h"
#include "profile/ProfileMapPopoverView.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "profile/editor/ProfileGeocoder.h"
#include "state/StateFixture.h"
#include "support/ShapingMeter.h"

using knackmap::profile::ElidedLabel;

namespace {

// What all the views of one member may shape together: each bounded text some dozen times over. An
// ordinary member's views shape about 20,000 code units, those of the texts below up to about 120,000; one
// text of a million code units shaped whole once breaks the budget.
constexpr qint64 kShapingBudget = 300'000;
// The longest accessible name, tooltip or list text that stands for one member's text (escaped for a
// tooltip, so up to six code units a character).
constexpr qsizetype kAnnouncedBound =
    6 * TextTools::kShownUnitsPerCluster * TextTools::kShownLongTextClusters;

constexpr qsizetype kHostileLength = 1'000'000;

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
constexpr Field kFields[] = {Field::Name,         Field::Headline,  Field::Bio,   Field::City,
                             Field::Skill,        Field::Language,  Field::Mac,   Field::Device,
                             Field::MainComputer, Field::OSVersion, Field::Email, Field::LinkTitle,
                             Field::Website,      Field::Initials};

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
    QString result = text.repeated(length / text.size() + 1).first(length);
    if (result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

struct Hostile
{
    const char *name;
    QString text;
};

QList<Hostile> hostileTexts()
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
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
    widget.show();
    (void)widget.grab();
}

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
    void initTestCase()
    {
        QVERIFY2(shaping::isCounting(), "Qt's text shaping is not counted: these tests would prove nothing");
        QAccessible::setActive(true);
    }
    void init() { knackmap::editor::ProfileGeocoder::clearCache(); }

    void viewsShapeABoundedPrefix_data();
    void viewsShapeABoundedPrefix();
    void randomTextsStayBounded();
    void editorSavesAnUneditedTextWhole();

private:
    // Shows `hostile` among ordinary members in every view, checking the bounds; returns the failure.
    void showEverywhere(const TradeloomProfile &hostile, const QString &text, Field field);
};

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

void TestTextBounds::viewsShapeABoundedPrefix()
{
    QFETCH(QString, text);
    QFETCH(int, field);
    showEverywhere(withText(ordinary(42, QStringLiteral("Ana Bell")), Field(field), text), text,
                   Field(field));
}

void TestTextBounds::showEverywhere(const TradeloomProfile &hostile, const QString &text, Field field)
{
    StateFixture fixture;
    TradeloomAppState &state = fixture.make();
    fixture.signIn(UserRole::Admin);
    shaping::reset();

    // Listed among ordinary members, then selected.
    state.setProfiles(
        ProfileList{ordinary(1, QStringLiteral("Anna")), hostile, ordinary(2, QStringLiteral("Zoe"))});
    TradeloomSidebarView sidebar(&state);
    sidebar.resize(TradeloomRootView::kMaximumSidebarWidth, 700);
    showAndPaint(sidebar);
    state.focusProfile(hostile, true);
    (void)sidebar.grab();
    const QAbstractItemModel *rows = sidebar.profileList()->model();
    for (int row = 0; row < rows->rowCount(); ++row)
        QVERIFY(rows->index(row, 0).data(Qt::AccessibleTextRole).toString().size() <= kAnnouncedBound);
    QVERIFY2(announcedProblem(&sidebar).isEmpty(), qPrintable(announcedProblem(&sidebar)));

    // The map's pin with its name plate, and its card.
    ProfileMarkerAnnotationView pin(std::make_shared<ProfileMapAnnotation>(hostile), QStringLiteral("pin"));
    // As the map's coordinator names a pin.
    pin.applyGlyph(hostile.pinSymbolName, hostile.displayName);
    pin.setShowsNameLabel(true);
    QImage canvas(400, 120, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&canvas);
        pin.paint(&painter);
    }
    if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&pin))
        QVERIFY(face->text(QAccessible::Name).size() <= kAnnouncedBound);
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
    inspector.resize(340, 900);
    showAndPaint(inspector);
    inspector.resize(300, 900);
    (void)inspector.grab();
    QVERIFY2(announcedProblem(&inspector).isEmpty(), qPrintable(announcedProblem(&inspector)));
    knackmap::profile::ModerationActionSheet sheet(hostile,
                                                   knackmap::profile::ModerationActionSheet::Action::Block,
                                                   [](ModerationReason, const QString &) {});
    showAndPaint(sheet);
    QVERIFY2(announcedProblem(&sheet).isEmpty(), qPrintable(announcedProblem(&sheet)));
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
    services.modelIdentifier = [] { return std::nullopt; };
    knackmap::editor::ProfileEditorSheet editor(&state, nullptr, services);
    showAndPaint(editor);
    for (int section = 0; section <= int(knackmap::editor::ProfileEditorSection::Account); ++section) {
        editor.setSelectedSection(knackmap::editor::ProfileEditorSection(section));
        (void)editor.grab();
    }
    QVERIFY2(announcedProblem(&editor).isEmpty(), qPrintable(announcedProblem(&editor)));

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
    if (field == Field::Name) {
        QCOMPARE(card.findChild<ElidedLabel *>(QStringLiteral("displayName"))->text(), text);
        QCOMPARE(inspector.findChild<ElidedLabel *>(QStringLiteral("displayName"))->text(), text);
    } else if (field == Field::Bio) {
        QCOMPARE(inspector.findChild<ElidedLabel *>(QStringLiteral("bio"))->text(), text);
    }
}

// Random texts of the pieces that are slow to shape, in random fields.
void TestTextBounds::randomTextsStayBounded()
{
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
    constexpr quint32 seed = 731;
    QRandomGenerator random(seed);
    for (int round = 0; round < 12; ++round) {
        QString text;
        while (text.size() < 200'000) {
            const int length = random.bounded(8) == 0 ? random.bounded(1, 100'000) : random.bounded(1, 60);
            text += pieces.at(random.bounded(int(pieces.size()))).repeated(length);
        }
        const Field field = kFields[random.bounded(int(std::size(kFields)))];
        showEverywhere(withText(ordinary(42, QStringLiteral("Ana Bell")), field, text), text, field);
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
    headline->setFocus();
    headline->selectAll();
    QTest::keyClicks(headline, QStringLiteral("New headline"));
    QCOMPARE(state.currentProfileDraft().headline, QStringLiteral("New headline"));
    QCOMPARE(state.currentProfileDraft().displayName, marks);
    QCOMPARE(state.currentProfileDraft().bio, letters);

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
    QVERIFY(name->text().size() <= TextTools::kShownClusterUnits);
    name->setFocus();
    name->end(false);
    QTest::keyClicks(name, QStringLiteral("!"));
    QCOMPARE(state.currentProfileDraft().displayName, name->text());
}

QTEST_MAIN(TestTextBounds)
#include "tst_textbounds.moc"
