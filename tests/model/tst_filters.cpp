/*
 * Checks the profile search filters, the saved searches built on them, and the editable draft copy
 * of a profile. ProfileFilters and SavedProfileSearch are encoded to settings JSON and decoded
 * back, and decoding failures are caught as DecodingError through failsToDecode. A saved search
 * nests its filters, so a filter error shows up under the search's coding path. ProfileDraft is
 * built from a profile, compared with sameValues, and rebased over a newer profile. The rebase
 * check drives random edits through changeDraftField and copyDraftField, which must number the
 * same fields, 0 to kDraftFields - 1.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

#include "JsonFixtures.h"
#include "model/ProfileDraft.h"
#include "model/ProfileFilters.h"
#include "model/SavedProfileSearch.h"
#include "model/TradeloomProfile.h"

// Search state, saved searches and the editable profile copy.
class TestFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultState_data();
    void defaultState();
    void filtersRoundTripThroughSettings();
    void filterDecodingFailures_data();
    void filterDecodingFailures();
    void savedSearchRoundTrip();
    void savedSearchFailures_data();
    void savedSearchFailures();
    void savedSearchListFailsAsAWhole();
    void newDraftDefaults();
    void draftFromProfile();
    void draftRebaseKeepsEveryChange();
    void titles();
};

// Each row names one change as "field" or "field=value". isDefault says whether the filters still
// count as untouched, and advanced whether an advanced filter is set. A sort order alone, or a
// query or city of only whitespace, keeps the state default. A query, a skill or a scope makes it
// non-default without counting as advanced. Account type, city, language, iLife and country are
// advanced.
void TestFilters::defaultState_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("advanced");
    QTest::newRow("new") << "" << true << false;
    QTest::newRow("sort order only") << "sort" << true << false;
    QTest::newRow("query of spaces") << "query=   " << true << false;
    QTest::newRow("query") << "query=a" << false << false;
    QTest::newRow("skill") << "skill" << false << false;
    QTest::newRow("friends scope") << "scope=friends" << false << false;
    QTest::newRow("map area scope") << "scope=mapArea" << false << false;
    QTest::newRow("account type") << "accountType" << false << true;
    QTest::newRow("city of spaces") << "city= \n " << true << false;
    QTest::newRow("city") << "city=Paris" << false << true;
    QTest::newRow("language") << "language=fr" << false << true;
    QTest::newRow("iLife") << "iLife=iPad" << false << true;
    QTest::newRow("country") << "country=FR" << false << true;
}

void TestFilters::defaultState()
{
    QFETCH(QString, change);
    QFETCH(bool, isDefault);
    QFETCH(bool, advanced);
    ProfileFilters f;
    // Takes the text after the first '=', so "city= \n " gives " \n ". Rows without '=' give an
    // empty value.
    const QString value = change.section(QLatin1Char('='), 1);
    if (change == u"sort")
        f.sortOrder = ProfileSortOrder::MostSkills;
    else if (change.startsWith(u"query"))
        f.query = value;
    else if (change == u"skill")
        f.selectedSkills = {QStringLiteral("Swift")};
    else if (change.startsWith(u"scope"))
        f.scope = *fromRawValue<ProfileScopeFilter>(value);
    else if (change == u"accountType")
        f.accountType = AccountType::Individual;
    else if (change.startsWith(u"city"))
        f.city = value;
    else if (change.startsWith(u"language"))
        f.language = value;
    else if (change.startsWith(u"iLife"))
        f.iLife = value;
    else if (change.startsWith(u"country"))
        f.country = value;
    QCOMPARE(f.isDefault(), isDefault);
    QCOMPARE(f.hasAdvancedFilters(), advanced);
}

// Every field is written, including the empty city, country and language, and the keys come back
// in QJsonObject's sorted order. Enums are stored as lower-camel raw names. accountType is the
// only key that can be missing: when it is unset it is left out, and decoding its absence gives
// back the unset value.
void TestFilters::filtersRoundTripThroughSettings()
{
    ProfileFilters f;
    f.query = QStringLiteral("mac");
    f.selectedSkills = {QStringLiteral("Swift"), QStringLiteral("Go")};
    f.scope = ProfileScopeFilter::MapArea;
    f.sortOrder = ProfileSortOrder::NameDescending;
    f.iLife = QStringLiteral("iPhone");
    f.accountType = AccountType::Community;
    const QJsonObject json = f.toSettingsJson();
    QCOMPARE(json.keys(), QStringList({"accountType", "city", "country", "iLife", "language", "query",
                                       "scope", "selectedSkills", "sortOrder"}));
    QCOMPARE(json.value(u"scope").toString(), QStringLiteral("mapArea"));
    QCOMPARE(json.value(u"sortOrder").toString(), QStringLiteral("nameDescending"));
    QCOMPARE(json.value(u"accountType").toString(), QStringLiteral("community"));
    QCOMPARE(ProfileFilters::fromSettingsJson(json), f);

    f.accountType.reset();
    QVERIFY(!f.toSettingsJson().contains(u"accountType"));
    QCOMPARE(ProfileFilters::fromSettingsJson(f.toSettingsJson()), f);
}

// base holds every key except iLife. Decoding needs all of them, so the row without iLife fails,
// while a null accountType is accepted. "city" is a valid sortOrder, because the "complete" row
// decodes. An unknown scope, an unknown account type, or a string in place of the skill array
// fails.
void TestFilters::filterDecodingFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");
    const QByteArray base = "'query': '', 'selectedSkills': [], 'scope': 'everyone', 'sortOrder': 'city', "
                            "'language': '', 'city': '', 'country': ''";
    QTest::newRow("without iLife") << "{" + base + "}" << true;
    QTest::newRow("complete") << "{" + base + ", 'iLife': ''}" << false;
    QTest::newRow("null account type") << "{" + base + ", 'iLife': '', 'accountType': null}" << false;
    QTest::newRow("unknown scope") << "{" + QByteArray(base).replace("everyone", "nearby") + ", 'iLife': ''}"
                                   << true;
    QTest::newRow("unknown account type") << "{" + base + ", 'iLife': '', 'accountType': 'club'}" << true;
    QTest::newRow("skills not a list")
        << "{" + QByteArray(base).replace("[]", "'a'") + ", 'iLife': ''}" << true;
}

void TestFilters::filterDecodingFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    // parseJson stops the run on invalid text, so every row must be valid JSON and only decoding
    // can fail.
    QCOMPARE(failsToDecode([&] { ProfileFilters::fromSettingsJson(parseJson(json.constData())); }), fails);
}

// The id is generated for the search and written as the 36-character UUID text, upper-case and
// without braces. createdAt is a JSON number whose fraction .25 keeps the 250 milliseconds. The
// search must compare equal after decoding, and again after a trip through JSON text, so the
// double survives being written as text.
void TestFilters::savedSearchRoundTrip()
{
    SavedProfileSearch search;
    search.name = QStringLiteral("Berlin devs");
    search.filters.city = QStringLiteral("Berlin");
    search.createdAt = QDateTime(QDate(2025, 3, 1), QTime(12, 0, 0, 250), QTimeZone::utc());
    const QJsonObject json = search.toSettingsJson();
    QCOMPARE(json.keys(), QStringList({"createdAt", "filters", "id", "name"}));
    const QString id = json.value(u"id").toString();
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
    QVERIFY(!id.startsWith(u'{'));
    QVERIFY(json.value(u"createdAt").isDouble());
    QCOMPARE(json.value(u"createdAt").toDouble(), 762523200.25);
    QCOMPARE(SavedProfileSearch::fromSettingsJson(json), search);
    // Stored text survives a trip through the settings' JSON text.
    const QByteArray text = QJsonDocument(json).toJson();
    QCOMPARE(SavedProfileSearch::fromSettingsJson(QJsonDocument::fromJson(text).object()), search);
}

void TestFilters::savedSearchFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    // The filters are complete here, so each row below fails only because of the search-level
    // field it breaks.
    const QByteArray filters =
        "{'query': '', 'selectedSkills': [], 'scope': 'everyone', 'sortOrder': 'city', "
        "'language': '', 'iLife': '', 'city': '', 'country': ''}";
    const QByteArray id = "'id': 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F'";
    // Each row breaks one rule: the id is missing or is not UUID text, the name or date is
    // missing, the date is text instead of a number, or the filters object is empty, which lacks
    // every required key.
    QTest::newRow("no id") << "{'name': 'n', 'filters': " + filters + ", 'createdAt': 1}";
    QTest::newRow("bad id") << "{'id': 'xyz', 'name': 'n', 'filters': " + filters + ", 'createdAt': 1}";
    QTest::newRow("no name") << "{" + id + ", 'filters': " + filters + ", 'createdAt': 1}";
    QTest::newRow("no date") << "{" + id + ", 'name': 'n', 'filters': " + filters + "}";
    QTest::newRow("date as text") << "{" + id + ", 'name': 'n', 'filters': " + filters +
                                         ", 'createdAt': '1'}";
    QTest::newRow("bad filters") << "{" + id + ", 'name': 'n', 'filters': {}, 'createdAt': 1}";
}

void TestFilters::savedSearchFailures()
{
    QFETCH(QByteArray, json);
    QVERIFY(failsToDecode([&] { SavedProfileSearch::fromSettingsJson(parseJson(json.constData())); }));
}

// A list decodes only if every element does. One bad element fails the whole list, and the error's
// coding path gives the element index and the key, "[1].filters.scope". A value that is not an
// array also fails.
void TestFilters::savedSearchListFailsAsAWhole()
{
    SavedProfileSearch first;
    first.name = QStringLiteral("one");
    SavedProfileSearch second;
    second.name = QStringLiteral("two");
    second.filters.scope = ProfileScopeFilter::Friends;
    QJsonArray stored = SavedProfileSearch::listToSettingsJson({first, second});
    QCOMPARE(SavedProfileSearch::listFromSettingsJson(stored), QList<SavedProfileSearch>({first, second}));

    QJsonObject broken = stored.at(1).toObject();
    QJsonObject filters = broken.value(u"filters").toObject();
    filters.insert(QStringLiteral("scope"), QStringLiteral("nearby"));
    broken.insert(QStringLiteral("filters"), filters);
    stored.replace(1, broken);
    // Starts with an arbitrary kind and an empty path. failsToDecode overwrites it with the error
    // it caught, so codingPath can be read below.
    DecodingError error(DecodingError::Kind::KeyNotFound, {});
    QVERIFY(failsToDecode([&] { SavedProfileSearch::listFromSettingsJson(stored); }, &error));
    QCOMPARE(error.codingPath(), QStringLiteral("[1].filters.scope"));
    QVERIFY(failsToDecode([&] { SavedProfileSearch::listFromSettingsJson(QJsonObject()); }));
}

// A new draft starts visible on a public map at fixed coordinates, with the default pin colour and
// symbol, and with an empty name, no links and no skills.
void TestFilters::newDraftDefaults()
{
    const ProfileDraft draft;
    QCOMPARE(draft.latitude, 37.3349);
    QCOMPARE(draft.longitude, -122.009);
    QVERIFY(draft.isVisibleOnMap);
    QCOMPARE(draft.mapVisibility, MapVisibility::Public);
    QCOMPARE(draft.pinColorHex, QStringLiteral("#2563EB"));
    QCOMPARE(draft.pinSymbolName, QStringLiteral("person.crop.circle.fill"));
    QVERIFY(draft.displayName.isEmpty() && draft.socialLinks.isEmpty() && draft.skills.isEmpty());
}

// Profile lists become editable text: languages joined with ", ", computers and devices one per
// line. A skill with id 0 gets its position plus one, so positions 0 and 2 become 1 and 3, while
// id 7 is kept. The latitude is the stored value, and a missing website or e-mail becomes empty
// text.
void TestFilters::draftFromProfile()
{
    TradeloomProfile p;
    p.displayName = QStringLiteral("Ada");
    p.latitude = 1.5;
    p.locationPrecision = LocationPrecision::Approximate;
    p.spokenLanguages = {QStringLiteral("English"), QStringLiteral("German")};
    p.macComputers = {QStringLiteral("MacBook Air"), QStringLiteral("Mac mini")};
    p.appleDevices = {QStringLiteral("iPhone 15")};
    p.skills = {TradeloomSkill{0, QStringLiteral("a"), SkillLevel::Learning},
                TradeloomSkill{7, QStringLiteral("b"), SkillLevel::Expert},
                TradeloomSkill{0, QStringLiteral("c"), SkillLevel::Working}};
    const ProfileDraft bare(p);
    QCOMPARE(bare.spokenLanguages, QStringLiteral("English, German"));
    QCOMPARE(bare.macComputers, QStringLiteral("MacBook Air\nMac mini"));
    QCOMPARE(bare.appleDevices, QStringLiteral("iPhone 15"));
    QVERIFY(bare.website.isEmpty() && bare.publicEmail.isEmpty());
    QCOMPARE(bare.skills.at(0).id, 1);
    QCOMPARE(bare.skills.at(1).id, 7);
    QCOMPARE(bare.skills.at(2).id, 3);
    QCOMPARE(bare.skills.at(1).level, SkillLevel::Expert);
    QCOMPARE(bare.latitude, 1.5); // the stored value, not the rounded one
    QCOMPARE(bare.locationPrecision, LocationPrecision::Approximate);
    QCOMPARE(ProfileDraft(p), bare); // no links: drafts compare equal

    // With links present, each draft gives every link a fresh non-null id, so two drafts of the
    // same profile no longer compare equal.
    p.website = QUrl(QStringLiteral("https://ada.example/x"));
    p.publicEmail = QStringLiteral("ada@example.com");
    p.socialLinks = {SocialLink{1, QStringLiteral("Code"), QUrl(QStringLiteral("https://github.com/ada"))}};
    const ProfileDraft full(p);
    QCOMPARE(full.website, QStringLiteral("https://ada.example/x"));
    QCOMPARE(full.publicEmail, QStringLiteral("ada@example.com"));
    QCOMPARE(full.socialLinks.size(), 1);
    QCOMPARE(full.socialLinks.at(0).title, QStringLiteral("Code"));
    QCOMPARE(full.socialLinks.at(0).url, QStringLiteral("https://github.com/ada"));
    QVERIFY(!full.socialLinks.at(0).id.isNull());
    QVERIFY(ProfileDraft(p) != full); // new link ids every time
}

namespace {

// The fields of a draft as a member edits them; the coordinates are one place.
constexpr int kDraftFields = 22;

// Gives the field a value made from `tag`, different from any other tag's.
void changeDraftField(ProfileDraft &d, int field, int tag)
{
    // Each tag is used once, so every text, number and URL differs from all other changes. Case 6
    // changes both coordinates as one field. The flag toggles, and enum fields step to the next
    // case, wrapping at 6, 3 and 2 cases, so each call differs from the current value.
    const QString text = QStringLiteral("value %1").arg(tag);
    switch (field) {
    case 0:
        d.displayName = text;
        break;
    case 1:
        d.headline = text;
        break;
    case 2:
        d.bio = text;
        break;
    case 3:
        d.streetAddress = text;
        break;
    case 4:
        d.city = text;
        break;
    case 5:
        d.country = text;
        break;
    case 6:
        d.latitude = tag / 1000.0;
        d.longitude = -tag / 1000.0;
        break;
    case 7:
        d.isVisibleOnMap = !d.isVisibleOnMap;
        break;
    case 8:
        d.accountType = AccountType((int(d.accountType) + 1) % 6);
        break;
    case 9:
        d.mapVisibility = MapVisibility((int(d.mapVisibility) + 1) % 3);
        break;
    case 10:
        d.locationPrecision = LocationPrecision((int(d.locationPrecision) + 1) % 2);
        break;
    case 11:
        // The tag padded to six decimal digits: tag 42 gives "#000042".
        d.pinColorHex = QStringLiteral("#%1").arg(tag, 6, 10, QLatin1Char('0'));
        break;
    case 12:
        d.pinSymbolName = text;
        break;
    case 13:
        d.website = QStringLiteral("https://example.org/%1").arg(tag);
        break;
    case 14:
        d.publicEmail = QStringLiteral("m%1@example.org").arg(tag);
        break;
    case 15:
        // A new uuid on each call, so even links with equal text differ by id.
        d.socialLinks = {SocialLinkDraft{QUuid::createUuid(), text, QStringLiteral("https://x.example")}};
        break;
    case 16:
        d.skills = {TradeloomSkill{tag, text, SkillLevel::Expert}};
        break;
    case 17:
        d.spokenLanguages = text;
        break;
    case 18:
        d.macComputers = text;
        break;
    case 19:
        d.mainComputer = text;
        break;
    case 20:
        d.mainOSVersion = text;
        break;
    case 21:
        d.appleDevices = text;
        break;
    }
}

// Copies one field, written out apart from the code under test.
void copyDraftField(ProfileDraft &to, const ProfileDraft &from, int field)
{
    // Uses the same field numbers as changeDraftField, so a field one side changed can be copied
    // across by its number alone. Case 6 copies both coordinates.
    switch (field) {
    case 0:
        to.displayName = from.displayName;
        break;
    case 1:
        to.headline = from.headline;
        break;
    case 2:
        to.bio = from.bio;
        break;
    case 3:
        to.streetAddress = from.streetAddress;
        break;
    case 4:
        to.city = from.city;
        break;
    case 5:
        to.country = from.country;
        break;
    case 6:
        to.latitude = from.latitude;
        to.longitude = from.longitude;
        break;
    case 7:
        to.isVisibleOnMap = from.isVisibleOnMap;
        break;
    case 8:
        to.accountType = from.accountType;
        break;
    case 9:
        to.mapVisibility = from.mapVisibility;
        break;
    case 10:
        to.locationPrecision = from.locationPrecision;
        break;
    case 11:
        to.pinColorHex = from.pinColorHex;
        break;
    case 12:
        to.pinSymbolName = from.pinSymbolName;
        break;
    case 13:
        to.website = from.website;
        break;
    case 14:
        to.publicEmail = from.publicEmail;
        break;
    case 15:
        to.socialLinks = from.socialLinks;
        break;
    case 16:
        to.skills = from.skills;
        break;
    case 17:
        to.spokenLanguages = from.spokenLanguages;
        break;
    case 18:
        to.macComputers = from.macComputers;
        break;
    case 19:
        to.mainComputer = from.mainComputer;
        break;
    case 20:
        to.mainOSVersion = from.mainOSVersion;
        break;
    case 21:
        to.appleDevices = from.appleDevices;
        break;
    }
}

} // namespace

// Whatever the member changed survives a rebase over a newer profile; every field they left alone takes
// the newer value, link rows whatever their ids. Random changes on both sides, fixed seed.
void TestFilters::draftRebaseKeepsEveryChange()
{
    const quint32 seed = 20260301;
    QRandomGenerator random(seed);
    int tag = 1;
    // 500 rounds, each drawing new random fields for base, theirs and mine. context names the seed
    // and round in every failure.
    for (int round = 0; round < 500; ++round) {
        const QByteArray context =
            QByteArray("seed ") + QByteArray::number(seed) + ", round " + QByteArray::number(round);
        // About half of base's fields are changed, so rebasing starts from values that are not the
        // defaults.
        ProfileDraft base;
        for (int field = 0; field < kDraftFields; ++field)
            if (random.bounded(2))
                changeDraftField(base, field, tag++);
        ProfileDraft mine = base;
        ProfileDraft theirs = base;
        // The newer profile is read afresh: its link rows get ids of their own.
        for (SocialLinkDraft &link : theirs.socialLinks)
            link.id = QUuid::createUuid();
        QList<int> changedByMember;
        // Each side changes each field with a chance of one in three, independently, so some
        // fields change on both sides. For those, the member's value must win.
        for (int field = 0; field < kDraftFields; ++field) {
            if (random.bounded(3) == 0)
                changeDraftField(theirs, field, tag++);
            if (random.bounded(3) == 0) {
                changeDraftField(mine, field, tag++);
                changedByMember.append(field);
            }
        }
        // The expected result is the newer profile with the member's changed fields copied over
        // it.
        ProfileDraft wanted = theirs;
        for (const int field : std::as_const(changedByMember))
            copyDraftField(wanted, mine, field);

        QVERIFY2(mine.rebased(base, theirs) == wanted, context.constData());
        // sameValues is true exactly when the member changed nothing. This holds because every
        // change gives a value different from base.
        QCOMPARE(mine.sameValues(base), changedByMember.isEmpty());
        // A draft nobody changed takes the newer profile whole; one changed in every field stays whole.
        QVERIFY2(base.rebased(base, theirs) == theirs, context.constData());
        // Changes every field to a new value, so no field still equals base and nothing may be
        // taken from theirs.
        ProfileDraft everything = base;
        for (int field = 0; field < kDraftFields; ++field)
            changeDraftField(everything, field, tag++);
        QVERIFY2(everything.rebased(base, theirs) == everything, context.constData());
        QVERIFY2(!everything.sameValues(base), context.constData());
    }
}

// Titles are readable spellings of the cases. allCases lists all six sort orders and ends the
// scopes with MapArea.
void TestFilters::titles()
{
    QCOMPARE(title(ProfileScopeFilter::MapArea), QStringLiteral("Map Area"));
    QCOMPARE(title(ProfileSortOrder::NameAscending), QStringLiteral("Name A-Z"));
    QCOMPARE(title(ProfileSortOrder::MostSkills), QStringLiteral("Most Skills"));
    QCOMPARE(allCases<ProfileSortOrder>().size(), 6u);
    QCOMPARE(allCases<ProfileScopeFilter>().back(), ProfileScopeFilter::MapArea);
}

QTEST_GUILESS_MAIN(TestFilters)
#include "tst_filters.moc"
