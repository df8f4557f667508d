/*
 * Checks the app state's filtered and sorted profile list against rules that judge one profile at
 * a time: visibility by role, each filter and sort order, map areas across the 180th meridian, and
 * the index and rank columns behind long lists. naiveFiltered rebuilds the expected list with
 * plain loops and a stable sort, and most tests compare filteredProfiles() with it after each
 * change, including changes made while lists are built on worker threads. Other tests cover shared
 * profile storage, selection, map requests, the own profile and saved searches. Each test runs
 * once per initTestCase_data row, and init first sets that row's locale as the default.
 */
#include <algorithm>
#include <cmath>

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "StateFixture.h"
#include "platform/Concurrency.h"
#include "platform/TextTools.h"
#include "state/ProfileListIndex.h"
#include "support/EventNet.h"
#include "support/TestShards.h"

using Profiles = QList<TradeloomProfile>;

namespace {

// Collects the ids in iteration order from any container of profiles (a plain list, a ProfileList
// or a listing), so comparing two results checks both membership and order.
template <typename List>
QList<qint64> ids(const List &profiles)
{
    QList<qint64> result;
    for (const TradeloomProfile &p : profiles)
        result.append(p.id);
    return result;
}

// Builds a JSON skills array whose ids count up from 1 in the order given: {Swift, Figma} gives
// [{id 1, Swift}, {id 2, Figma}]. Ids restart with each call, so different profiles share skill
// ids.
QJsonArray skillsJson(const QStringList &names)
{
    QJsonArray skills;
    qint64 id = 1;
    for (const QString &name : names)
        skills.append(QJsonObject{{QStringLiteral("id"), id++}, {QStringLiteral("name"), name}});
    return skills;
}

// The directory the filter cases run against.
Profiles directory()
{
    // Nine profiles, each set up for one rule. Profile 1 has a mixed-case headline, a city, a
    // country and two skills. Profile 2 is a business account with English and a lowercase skill.
    // Profiles 3 and 4 are friends, and 3 has a Mac and coordinates. Profile 5 is friends-only on
    // the map without being a friend. Profile 6 is moderation hidden, 7 is off the map, 8 is
    // hidden on the map and 9 has an approximate location.
    return {
        makeProfile(
            1, QStringLiteral("Ana Design"),
            {{QStringLiteral("headline"), QStringLiteral("Product DESIGN lead")},
             {QStringLiteral("city"), QStringLiteral("Berlin")},
             {QStringLiteral("country"), QStringLiteral("Germany")},
             {QStringLiteral("skills"), skillsJson({QStringLiteral("Swift"), QStringLiteral("Figma")})}}),
        makeProfile(2, QStringLiteral("Bo"),
                    {{QStringLiteral("city"), QStringLiteral("Warsaw")},
                     {QStringLiteral("country"), QStringLiteral("Poland")},
                     {QStringLiteral("spoken_languages"), QJsonArray{QStringLiteral("English")}},
                     {QStringLiteral("account_type"), QStringLiteral("business")},
                     {QStringLiteral("skills"), skillsJson({QStringLiteral("swift")})}}),
        makeProfile(3, QStringLiteral("Cy"),
                    {{QStringLiteral("friendship_status"), QStringLiteral("friends")},
                     {QStringLiteral("mac_computers"), QJsonArray{QStringLiteral("MacBook Pro")}},
                     {QStringLiteral("skills"), skillsJson({QStringLiteral("iMovie")})},
                     {QStringLiteral("latitude"), 48.14},
                     {QStringLiteral("longitude"), 11.58}}),
        makeProfile(4, QStringLiteral("Dee"),
                    {{QStringLiteral("map_visibility"), QStringLiteral("friends")},
                     {QStringLiteral("friendship_status"), QStringLiteral("friends")}}),
        makeProfile(5, QStringLiteral("Eve"),
                    {{QStringLiteral("map_visibility"), QStringLiteral("friends")}}),
        makeProfile(6, QStringLiteral("Fay"), {{QStringLiteral("moderation_hidden"), true}}),
        makeProfile(7, QStringLiteral("Gus"), {{QStringLiteral("is_visible_on_map"), false}}),
        makeProfile(8, QStringLiteral("Hal"), {{QStringLiteral("map_visibility"), QStringLiteral("hidden")}}),
        makeProfile(9, QStringLiteral("Ida"),
                    {{QStringLiteral("location_precision"), QStringLiteral("approximate")},
                     {QStringLiteral("latitude"), 52.46},
                     {QStringLiteral("longitude"), 13.0}}),
    };
}

// Whether a coordinate is in a region: within its latitudes, and within its longitude span going east
// from its west edge, around the world and across the 180th meridian.
bool oracleInRegion(const GeoCoordinate &c, const MapRegion &region)
{
    // The negated comparison puts a NaN latitude or latitudeDelta outside, because any comparison
    // with NaN is false. For a centre of 52 and a delta of 1, latitudes 51.5 to 52.5 pass, both
    // edges included.
    if (!(std::abs(c.latitude - region.centerLatitude) <= region.latitudeDelta / 2))
        return false;
    // A span of a full turn or more, such as 500, holds every longitude whatever the centre.
    if (region.longitudeDelta >= 360)
        return true;
    // east is how far the longitude lies east of the west edge. std::fmod keeps the sign of its
    // first argument, so the result lies in (-360, 360) and is moved into [0, 360) below. For
    // centre 180 and span 10 the west edge is 175. Longitude -179 gives fmod(-354, 360) = -354,
    // then 6, which is within 10, so it is inside.
    double east = std::fmod(c.longitude - (region.centerLongitude - region.longitudeDelta / 2), 360.0);
    if (east < 0)
        east += 360;
    // The east edge counts as inside. A NaN span fails both this test and the full-turn test
    // above, so such a region holds no longitude.
    return east <= region.longitudeDelta;
}

// The list computed one profile at a time, written here apart from the index, to hold the fast list against.
bool oracleMatches(const TradeloomProfile &p, const ProfileFilters &filters,
                   const std::optional<MapRegion> &region)
{
    // The filter is trimmed and lowercased in the default locale, and an empty one accepts every
    // profile. The texts are joined with spaces, so a needle can also match across two
    // neighbouring texts.
    const auto contains = [](const QStringList &texts, const QString &filter) {
        const QString needle = TextTools::localizedLowercase(TextTools::trimmed(filter));
        return needle.isEmpty() || TextTools::localizedLowercase(texts.join(u' ')).contains(needle);
    };
    // Scopes other than Friends and MapArea add no condition here.
    if (filters.scope == ProfileScopeFilter::Friends && p.friendshipStatus != FriendshipStatus::Friends)
        return false;
    // MapArea only narrows the list when a visible region is known; without one, every visible
    // profile passes. The test uses the shown coordinate, not the stored one. Profile 9 is stored
    // at latitude 52.46, which a box of 52 ± 0.48 holds, yet the filters test expects that box to
    // list nothing.
    if (filters.scope == ProfileScopeFilter::MapArea && region &&
        !oracleInRegion(p.displayCoordinate(), *region))
        return false;
    // Unlike the other text filters, the query is lowercased but not trimmed, and it is skipped
    // only when blank. So " Ana" lists nothing: the joined text starts with the display name, and
    // no space stands before "ana design".
    if (!TextTools::isBlank(filters.query)) {
        // The searched texts include the location line, so a city such as Warsaw is found by the
        // query, and the Mac lists, so "macbook" finds profile 3.
        const QStringList texts{p.displayName,
                                p.headline,
                                p.bio,
                                p.locationLine(),
                                p.spokenLanguages.join(u' '),
                                p.macComputers.join(u' '),
                                p.mainComputer,
                                p.mainOSVersion,
                                p.appleDevices.join(u' ')};
        // This is a plain substring test on the lowercased joined texts, so the needle may span
        // the space that joins two texts.
        if (!TextTools::localizedLowercase(texts.join(u' '))
                 .contains(TextTools::localizedLowercase(filters.query)))
            return false;
    }
    // Every selected skill must equal one of the profile's skill names, ignoring case. A substring
    // is not enough, and two selected skills need both, so {figma, Swift} lists only profile 1.
    for (const QString &selected : filters.selectedSkills)
        if (std::none_of(p.skills.cbegin(), p.skills.cend(), [&](const TradeloomSkill &s) {
                return TextTools::localizedCaseInsensitiveEquals(selected, s.name);
            }))
            return false;
    // The iLife filter searches the spoken languages as well as the computers and devices, which
    // is why "english" lists profile 2.
    const QStringList equipment =
        p.spokenLanguages + p.macComputers + QStringList{p.mainComputer, p.mainOSVersion} + p.appleDevices;
    // All remaining filters must pass, and an unset account type accepts every profile. City and
    // country are each searched on their own, so "land" lists Poland's profile 2 but not Germany's
    // profile 1.
    return contains(p.spokenLanguages, filters.language) && contains(equipment, filters.iLife) &&
           contains({p.city}, filters.city) && contains({p.country}, filters.country) &&
           (!filters.accountType || p.accountType == *filters.accountType);
}

// Trimmed, non-empty before empty, then the locale's case-insensitive order; 0 when it does not decide.
int oracleCompare(const QString &x, const QString &y)
{
    // Texts are trimmed first, so "  Ann" sorts as "Ann" and a city of spaces counts as empty.
    const QString a = TextTools::trimmed(x);
    const QString b = TextTools::trimmed(y);
    // An empty text goes after a non-empty one whatever the locale says. When both are empty, the
    // collator compares two empty strings and returns 0.
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;
    return TextTools::localizedCaseInsensitiveCompare(a, b);
}

// Gives the strict weak order for the stable sort: the chosen key first, then the ascending name
// for every order that is not by name, then the id. For names descending the arguments are
// swapped, so empty names come first, while equal names still fall to ascending id. The sorting
// test expects 10, 16, 12, 14, 15, 11, 13, with the two Eves, 12 and 14, kept in id order.
bool oracleLess(const TradeloomProfile &a, const TradeloomProfile &b, ProfileSortOrder order)
{
    int decided = 0;
    switch (order) {
    case ProfileSortOrder::NameAscending:
        decided = oracleCompare(a.displayName, b.displayName);
        break;
    case ProfileSortOrder::NameDescending:
        decided = oracleCompare(b.displayName, a.displayName);
        break;
    case ProfileSortOrder::AccountType:
        // The account type is compared by its title text, so the order follows the titles in the
        // current locale, not the enum values.
        decided = oracleCompare(title(a.accountType), title(b.accountType));
        break;
    case ProfileSortOrder::City:
        decided = oracleCompare(a.city, b.city);
        break;
    case ProfileSortOrder::Country:
        decided = oracleCompare(a.country, b.country);
        break;
    // More skills come first and decide at once. Equal counts fall through to the name and then
    // the id.
    case ProfileSortOrder::MostSkills:
        if (a.skills.size() != b.skills.size())
            return a.skills.size() > b.skills.size();
        break;
    }
    // byName is true for the orders that are not by name, and those orders break ties by ascending
    // name.
    const bool byName = order != ProfileSortOrder::NameAscending && order != ProfileSortOrder::NameDescending;
    if (decided == 0 && byName)
        decided = oracleCompare(a.displayName, b.displayName);
    if (decided != 0)
        return decided < 0;
    // The ascending id is the last resort. Profiles with the same id keep their visible order
    // because the sort is stable.
    return a.id < b.id;
}

// Starts from the profiles visible to the session, keeps those the rules accept with the state's
// own filters and region, and sorts them stably. Its result is what the state's fast list must
// equal element by element.
Profiles naiveFiltered(const TradeloomAppState &state)
{
    Profiles result;
    for (const TradeloomProfile &p : state.visibleProfiles())
        if (oracleMatches(p, state.filters(), state.visibleMapRegion()))
            result.append(p);
    const ProfileSortOrder order = state.filters().sortOrder;
    std::stable_sort(result.begin(), result.end(),
                     [order](const auto &a, const auto &b) { return oracleLess(a, b, order); });
    return result;
}

// A long directory with repeated, differently cased, padded and empty texts, in a fixed random order.
Profiles randomDirectory(int count, quint32 seed)
{
    // A fixed seed gives the same directory on every run. Ids are drawn below 3000, so a long
    // directory repeats ids, and names and cities differ only in case, padding or accents, to
    // press the collator.
    QRandomGenerator random(seed);
    const QStringList names{QStringLiteral("Ana"),    QStringLiteral("ana"),   QStringLiteral("Émile"),
                            QStringLiteral("Zoë"),    QStringLiteral(" Bo "),  QString(),
                            QStringLiteral("Mac 10"), QStringLiteral("Mac 9"), QStringLiteral("Øyvind")};
    // The same list supplies the countries, so countries such as "Köln" or a single space appear
    // too.
    const QStringList cities{QStringLiteral("Berlin"), QStringLiteral("berlin"), QString(),
                             QStringLiteral("Köln"),   QStringLiteral("Zürich"), QStringLiteral(" ")};
    const QStringList skills{QStringLiteral("Swift"), QStringLiteral("SWIFT"), QStringLiteral("Go"),
                             QStringLiteral("Rust")};
    Profiles profiles;
    for (int i = 0; i < count; ++i) {
        QJsonArray profileSkills;
        // The bound is drawn again on every pass, so a profile gets zero, one or two skills. Their
        // ids are 0 and 1, and their names may differ only in case.
        for (int s = 0; s < int(random.bounded(3)); ++s)
            profileSkills.append(QJsonObject{
                {QStringLiteral("id"), s}, {QStringLiteral("name"), skills[random.bounded(skills.size())]}});
        // Each display name gets a digit from 0 to 2 appended, so even the empty name becomes "0",
        // "1" or "2". About one profile in ten is moderation hidden, and about one in four is a
        // friend.
        profiles.append(makeProfile(
            random.bounded(3000), names[random.bounded(names.size())] + QString::number(random.bounded(3)),
            {{QStringLiteral("city"), cities[random.bounded(cities.size())]},
             {QStringLiteral("country"), cities[random.bounded(cities.size())]},
             {QStringLiteral("skills"), profileSkills},
             {QStringLiteral("moderation_hidden"), random.bounded(10) == 0},
             {QStringLiteral("latitude"), random.bounded(180.0) - 90},
             {QStringLiteral("longitude"), random.bounded(360.0) - 180},
             {QStringLiteral("account_type"), rawValue(AccountType(random.bounded(6)))},
             {QStringLiteral("friendship_status"),
              random.bounded(4) == 0 ? QStringLiteral("friends") : QStringLiteral("none")}}));
    }
    return profiles;
}

// Filters of each kind, each with every sort order.
QList<ProfileFilters> filterCases()
{
    // Five filter bases: none, a query, a skill with a city prefix, the map area with a school
    // account type, and friends only.
    QList<ProfileFilters> bases;
    bases << ProfileFilters{};
    ProfileFilters query;
    query.query = QStringLiteral("ana");
    bases << query;
    ProfileFilters skill;
    skill.selectedSkills = {QStringLiteral("swift")};
    skill.city = QStringLiteral("BER");
    bases << skill;
    ProfileFilters area;
    area.scope = ProfileScopeFilter::MapArea;
    area.accountType = AccountType::School;
    bases << area;
    ProfileFilters friends;
    friends.scope = ProfileScopeFilter::Friends;
    bases << friends;
    QList<ProfileFilters> cases;
    // Each base is repeated for every sort order. A case's index is therefore its base's position
    // times the number of orders, plus the order's position; the probes in
    // indexFollowsSingleChanges pick cases by these indexes.
    for (const ProfileFilters &base : std::as_const(bases)) {
        for (ProfileSortOrder order : allCases<ProfileSortOrder>()) {
            ProfileFilters filters = base;
            filters.sortOrder = order;
            cases << filters;
        }
    }
    return cases;
}

// Waits until the list made on worker threads has landed and every job has ended, so that a late result
// would have landed too.
bool settle(TradeloomAppState &state)
{
    (void)QTest::qWaitFor([&state] { return !state.isFilteredListPending(); }, testsupport::kEventNetMs);
    // Waiting for the pool lets a job that ended after the flag cleared finish. The event loop
    // then delivers any result it posted, so a late result cannot slip past the checks.
    Concurrency::backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    // Reports whether the list is still pending afterwards; callers assert the result with
    // QVERIFY.
    return !state.isFilteredListPending();
}

// Default filters with only the sort order set.
ProfileFilters sortedBy(ProfileSortOrder order)
{
    ProfileFilters filters;
    filters.sortOrder = order;
    return filters;
}

// Makes a profile match the filter of filtersFor(filter), or not; `filter` is "query", "language",
// "equipment", "city", "country" or "skill".
void matchFilter(TradeloomProfile &profile, const QString &filter, bool matches)
{
    // Each matching value contains the filter text from filtersFor, and each other value does not.
    // "A needle here" holds "needle", "Atlantis" holds "atlant", "Apple IIe" lowercases to "apple
    // iie", and "Rust" equals "rust" ignoring case. Plain, English, iMac, Berlin, Germany and Go
    // all fail.
    if (filter == QLatin1String("query")) {
        profile.headline = matches ? QStringLiteral("A needle here") : QStringLiteral("Plain");
    } else if (filter == QLatin1String("language")) {
        profile.spokenLanguages = {matches ? QStringLiteral("Klingon") : QStringLiteral("English")};
    } else if (filter == QLatin1String("equipment")) {
        profile.mainComputer = matches ? QStringLiteral("Apple IIe") : QStringLiteral("iMac");
    } else if (filter == QLatin1String("city")) {
        profile.city = matches ? QStringLiteral("Atlantis") : QStringLiteral("Berlin");
    } else if (filter == QLatin1String("country")) {
        profile.country = matches ? QStringLiteral("Atlantis") : QStringLiteral("Germany");
    } else {
        // Any filter name not recognised is treated as the skill filter, here and in filtersFor.
        profile.skills = {
            TradeloomSkill{1, matches ? QStringLiteral("Rust") : QStringLiteral("Go"), SkillLevel::Working}};
    }
}

ProfileFilters filtersFor(const QString &filter)
{
    ProfileFilters filters;
    // The name order is set so that the listing's order is fixed and can be compared.
    filters.sortOrder = ProfileSortOrder::NameAscending;
    if (filter == QLatin1String("query"))
        filters.query = QStringLiteral("needle");
    else if (filter == QLatin1String("language"))
        filters.language = QStringLiteral("klingon");
    else if (filter == QLatin1String("equipment"))
        filters.iLife = QStringLiteral("apple iie");
    else if (filter == QLatin1String("city"))
        filters.city = QStringLiteral("atlant");
    else if (filter == QLatin1String("country"))
        filters.country = QStringLiteral("atlant");
    else
        filters.selectedSkills = {QStringLiteral("rust")};
    return filters;
}

// Members 1 to `count`, every one visible, every third of them matching the filter.
Profiles indexedMembers(int count, const QString &filter)
{
    Profiles profiles;
    for (int id = 1; id <= count; ++id) {
        // Names repeat every 17 ids, so rank columns see ties. With a count of 600, the matching
        // members are ids 3, 6, ..., 600, which makes 200 of them.
        TradeloomProfile profile = makeProfile(id, QStringLiteral("Member %1").arg(id % 17));
        matchFilter(profile, filter, id % 3 == 0);
        profiles.append(profile);
    }
    return profiles;
}

} // namespace

// A Qt Test suite. Each test with a _data slot runs once per data row, and inside each global
// locale row.
class TestProfileList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every case runs under English and under the C locale, a fresh system's default, whose collation
    // has no rules of its own.
    void initTestCase_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("C") << QLocale::c();
    }
    void init()
    {
        // Setting the default locale before each test makes the lowercasing and collation used by
        // both the state and the rules here follow this row.
        QFETCH_GLOBAL(QLocale, locale);
        QLocale::setDefault(locale);
    }

    void visibility_data()
    {
        // An empty role means nobody signs in.
        QTest::addColumn<std::optional<UserRole>>("role");
        QTest::addColumn<QList<qint64>>("expected");
        // Only an administrator sees profiles 5 to 8. Profile 4 is listed for every role even
        // though it is friends-only on the map, just as 5 would be; the two differ only in 4 being
        // a friend.
        QTest::newRow("signed out") << std::optional<UserRole>() << QList<qint64>{1, 2, 3, 4, 9};
        QTest::newRow("member") << std::optional<UserRole>(UserRole::User) << QList<qint64>{1, 2, 3, 4, 9};
        QTest::newRow("moderator") << std::optional<UserRole>(UserRole::Moderator)
                                   << QList<qint64>{1, 2, 3, 4, 9};
        QTest::newRow("admin sees all")
            << std::optional<UserRole>(UserRole::Admin) << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    }

    void visibility()
    {
        QFETCH(std::optional<UserRole>, role);
        QFETCH(QList<qint64>, expected);
        StateFixture f;
        TradeloomAppState &state = f.make();
        if (role)
            f.signIn(*role);
        state.setProfiles(directory());
        QCOMPARE(ids(state.visibleProfiles()), expected);
        // With no filters set, the filtered list must equal the visible one, in the same order.
        QCOMPARE(ids(state.filteredProfiles()), expected);
    }

    void filters_data()
    {
        QTest::addColumn<ProfileFilters>("filters");
        QTest::addColumn<std::optional<MapRegion>>("region");
        QTest::addColumn<QList<qint64>>("expected");
        // Builds default filters with one change applied, so each row states only what it sets.
        const auto with = [](auto change) {
            ProfileFilters filters;
            change(filters);
            return filters;
        };
        const std::optional<MapRegion> none;
        // "design" matches profile 1's headline and name, whatever their case.
        QTest::newRow("query in any case")
            << with([](auto &f) { f.query = QStringLiteral("design"); }) << none << QList<qint64>{1};
        // A blank query is skipped entirely, so every visible profile is listed.
        QTest::newRow("query of spaces matches all")
            << with([](auto &f) { f.query = QStringLiteral("   "); }) << none << QList<qint64>{1, 2, 3, 4, 9};
        QTest::newRow("query is not trimmed")
            << with([](auto &f) { f.query = QStringLiteral(" Ana"); }) << none << QList<qint64>{};
        QTest::newRow("query finds the Mac")
            << with([](auto &f) { f.query = QStringLiteral("macbook"); }) << none << QList<qint64>{3};
        // City and country filters are trimmed, so padding around berlin still finds profile 1's
        // Berlin.
        QTest::newRow("city trimmed substring")
            << with([](auto &f) { f.city = QStringLiteral("  berlin "); }) << none << QList<qint64>{1};
        QTest::newRow("city prefix") << with([](auto &f) { f.city = QStringLiteral("ber"); }) << none
                                     << QList<qint64>{1};
        QTest::newRow("country substring")
            << with([](auto &f) { f.country = QStringLiteral("land"); }) << none << QList<qint64>{2};
        QTest::newRow("iLife over languages")
            << with([](auto &f) { f.iLife = QStringLiteral("english"); }) << none << QList<qint64>{2};
        QTest::newRow("language") << with([](auto &f) { f.language = QStringLiteral("ENG"); }) << none
                                  << QList<qint64>{2};
        QTest::newRow("one skill any case")
            << with([](auto &f) { f.selectedSkills = {QStringLiteral("SWIFT")}; }) << none
            << QList<qint64>{1, 2};
        QTest::newRow("two skills need both") << with([](auto &f) {
            f.selectedSkills = {QStringLiteral("figma"), QStringLiteral("Swift")};
        }) << none << QList<qint64>{1};
        // An exact, case-insensitive comparison keeps the spelling with a small first letter
        // matching.
        QTest::newRow("skill spelt with a small first letter")
            << with([](auto &f) { f.selectedSkills = {QStringLiteral("iMovie")}; }) << none
            << QList<qint64>{3};
        QTest::newRow("unknown skill")
            << with([](auto &f) { f.selectedSkills = {QStringLiteral("Rust")}; }) << none << QList<qint64>{};
        QTest::newRow("account type")
            << with([](auto &f) { f.accountType = AccountType::Business; }) << none << QList<qint64>{2};
        QTest::newRow("friends scope")
            << with([](auto &f) { f.scope = ProfileScopeFilter::Friends; }) << none << QList<qint64>{3, 4};
        // Without a visible region, the map-area scope does not narrow the list.
        QTest::newRow("map area without region")
            << with([](auto &f) { f.scope = ProfileScopeFilter::MapArea; }) << none
            << QList<qint64>{1, 2, 3, 4, 9};
        // This box covers latitudes 51.5 to 52.5 and longitudes 12.8 to 13.2, and it lists only
        // profile 9.
        QTest::newRow("map area box")
            << with([](auto &f) { f.scope = ProfileScopeFilter::MapArea; })
            << std::optional<MapRegion>(MapRegion{52.0, 13.0, 1.0, 0.4}) << QList<qint64>{9};
        QTest::newRow("map area uses the shown coordinate")
            << with([](auto &f) { f.scope = ProfileScopeFilter::MapArea; })
            << std::optional<MapRegion>(MapRegion{52.0, 13.0, 0.96, 0.4}) << QList<qint64>{};
        // Widening the longitude span to 1 also lists 1, 2 and 4, which carry no coordinates in
        // their JSON. Profile 3, at latitude 48.14, stays outside.
        QTest::newRow("map area edges are inside")
            << with([](auto &f) { f.scope = ProfileScopeFilter::MapArea; })
            << std::optional<MapRegion>(MapRegion{52.0, 13.0, 1.0, 1.0}) << QList<qint64>{1, 2, 4, 9};
        // With the default scope, a known region changes nothing.
        QTest::newRow("region ignored for everyone")
            << ProfileFilters{} << std::optional<MapRegion>(MapRegion{0, 0, 1, 1})
            << QList<qint64>{1, 2, 3, 4, 9};
    }

    void filters()
    {
        QFETCH(ProfileFilters, filters);
        QFETCH(std::optional<MapRegion>, region);
        QFETCH(QList<qint64>, expected);
        StateFixture f;
        TradeloomAppState &state = f.make();
        state.setProfiles(directory());
        // The region is given to the state before the filters, so the listing made on setFilters
        // already uses it.
        if (region)
            state.updateMapRegion(region->centerLatitude, region->centerLongitude, region->latitudeDelta,
                                  region->longitudeDelta);
        state.setFilters(filters);
        QCOMPARE(ids(state.filteredProfiles()), expected);
        QCOMPARE(ids(naiveFiltered(state)), expected);
        // The single-profile rule, which the state applies while a long list is made, agrees.
        const ProfileListIndex::Query query{filters, false, state.visibleMapRegion()};
        QList<qint64> matched;
        // The directory still includes profiles 5 to 8, so matches must reject them itself for the
        // two lists to agree.
        for (const TradeloomProfile &p : directory())
            if (ProfileListIndex::matches(p, query))
                matched.append(p.id);
        // matches is asked in directory order, which is ascending id, so the expected ids are
        // sorted before the comparison.
        QList<qint64> listed = expected;
        std::sort(listed.begin(), listed.end());
        QCOMPARE(matched, listed);
    }

    // A Greek sigma is ς at a word's end and σ elsewhere, so the same word is spelt with either,
    // depending on where it stands and whether it was typed in capitals.
    void greekSigmaMatchesInEitherForm_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("listed");
        QTest::newRow("country in capitals") << "country"
                                             << "ΟΔΟΣ"
                                             << "οδος" << true;
        QTest::newRow("country in small letters, written in capitals") << "country"
                                                                       << "οδος"
                                                                       << "ΟΔΟΣ" << true;
        // "Αγιος" ends in a final sigma but stands at the start of a longer word, where the
        // written form has σ.
        QTest::newRow("city: a whole word at the start of a longer one") << "city"
                                                                         << "Αγιος"
                                                                         << "Αγιοσπυριδων" << true;
        QTest::newRow("query: a word's end inside a phrase") << "query"
                                                             << "ΟΔΟΣ ΕΡΜΟΥ"
                                                             << "Οδος Ερμου 5" << true;
        // A lone final sigma typed as the query must still find the capital Σ at the end of ΟΔΟΣ.
        QTest::newRow("query: a final sigma typed alone") << "query"
                                                          << "ς"
                                                          << "ΟΔΟΣ" << true;
        // Ι differs from Σ, so a different last letter keeps the profile out.
        QTest::newRow("another letter does not match") << "country"
                                                       << "ΟΔΟΙ"
                                                       << "οδος" << false;
    }
    void greekSigmaMatchesInEitherForm()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, listed);
        // The default locale set by init is saved, and the guard restores it when the function
        // returns, even after a failed check, so later tests run under their own row's locale.
        const QLocale global;
        const auto restore = qScopeGuard([global] { QLocale::setDefault(global); });
        // Each row is checked under the locale set by init and again under Greek.
        for (const QLocale &locale : {global, QLocale(QLocale::Greek, QLocale::Greece)}) {
            QLocale::setDefault(locale);
            StateFixture f;
            TradeloomAppState &state = f.make();
            // For city or country, the written text goes into that field. For the query it goes
            // into the bio, and the country gets an unrelated word, so that only the bio can
            // match.
            const TradeloomProfile profile =
                makeProfile(1, QStringLiteral("Eleni"),
                            {{field == u"city" ? QStringLiteral("city") : QStringLiteral("country"),
                              field == u"query" ? QStringLiteral("Hellas") : written},
                             {QStringLiteral("bio"), field == u"query" ? written : QString()}});
            state.setProfiles({profile});
            ProfileFilters filters;
            if (field == u"country")
                filters.country = typed;
            else if (field == u"city")
                filters.city = typed;
            else
                filters.query = typed;
            state.setFilters(filters);
            QVERIFY2(ids(state.filteredProfiles()) == (listed ? QList<qint64>{1} : QList<qint64>{}),
                     qPrintable(locale.name()));
            // The single-profile rule must agree without any region.
            QCOMPARE(
                ProfileListIndex::matches(profile, ProfileListIndex::Query{filters, false, std::nullopt}),
                listed);
        }
    }

    void sorting_data()
    {
        QTest::addColumn<ProfileSortOrder>("order");
        QTest::addColumn<QList<qint64>>("expected");
        // Trimmed names give Ann(13), bob(11), Cat(15), Eve(12), Eve(14) and Zed(16), with 10's
        // empty name last. The two Eves tie and fall to id order.
        QTest::newRow("name ascending, empty last, ties by id")
            << ProfileSortOrder::NameAscending << QList<qint64>{13, 11, 15, 12, 14, 16, 10};
        QTest::newRow("name descending, empty first")
            << ProfileSortOrder::NameDescending << QList<qint64>{10, 16, 12, 14, 15, 11, 13};
        // Association (14) and business (13) come first. The five profiles without an account type
        // share one title, so they follow in name order, with the empty name last.
        QTest::newRow("account type then name")
            << ProfileSortOrder::AccountType << QList<qint64>{14, 13, 11, 15, 12, 16, 10};
        // Trimmed cities give aachen(11), then Berlin and berlin tied (12 and 14, by name and then
        // id), then Cologne(15). The two Zurichs follow by name, Zed(16) before the empty name
        // (10), and 13's city of spaces comes last.
        QTest::newRow("city, empty city last, then name")
            << ProfileSortOrder::City << QList<qint64>{11, 12, 14, 15, 16, 10, 13};
        // Austria(15), Germany(12, 14), Italy(13), Spain(11), then the two Zimbabwes by name:
        // Zed(16) before 10's empty name.
        QTest::newRow("country then name")
            << ProfileSortOrder::Country << QList<qint64>{15, 12, 14, 13, 11, 16, 10};
        // Three skills (16), then two (15), then one each for Ann(13) and bob(11). Last come the
        // profiles with none: Eve(12), Eve(14) and the empty name (10).
        QTest::newRow("most skills then name")
            << ProfileSortOrder::MostSkills << QList<qint64>{16, 15, 13, 11, 12, 14, 10};
    }

    void sorting()
    {
        QFETCH(ProfileSortOrder, order);
        QFETCH(QList<qint64>, expected);
        StateFixture f;
        TradeloomAppState &state = f.make();
        // Wraps a UTF-8 literal as a JSON string value.
        const auto city = [](const char *c) { return QJsonValue(QString::fromUtf8(c)); };
        state.setProfiles({
            makeProfile(
                10, QString(),
                {{QStringLiteral("city"), city("Zurich")}, {QStringLiteral("country"), city("Zimbabwe")}}),
            makeProfile(11, QStringLiteral("bob"),
                        {{QStringLiteral("city"), city("  aachen ")},
                         {QStringLiteral("country"), city("Spain")},
                         {QStringLiteral("skills"), skillsJson({QStringLiteral("a")})}}),
            makeProfile(
                12, QStringLiteral("Eve"),
                {{QStringLiteral("city"), city("Berlin")}, {QStringLiteral("country"), city("Germany")}}),
            makeProfile(13, QStringLiteral("  Ann"),
                        {{QStringLiteral("city"), city("   ")},
                         {QStringLiteral("account_type"), QStringLiteral("business")},
                         {QStringLiteral("country"), city("Italy")},
                         {QStringLiteral("skills"), skillsJson({QStringLiteral("a")})}}),
            makeProfile(14, QStringLiteral("Eve"),
                        {{QStringLiteral("city"), city("berlin")},
                         {QStringLiteral("account_type"), QStringLiteral("association")},
                         {QStringLiteral("country"), city("Germany")}}),
            makeProfile(15, QStringLiteral("Cat"),
                        {{QStringLiteral("city"), city("Cologne")},
                         {QStringLiteral("country"), city("Austria")},
                         {QStringLiteral("skills"), skillsJson({QStringLiteral("a"), QStringLiteral("b")})}}),
            makeProfile(16, QStringLiteral("Zed"),
                        {{QStringLiteral("city"), city("Zurich")},
                         {QStringLiteral("country"), city("Zimbabwe")},
                         {QStringLiteral("skills"),
                          skillsJson({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})}}),
        });
        ProfileFilters filters;
        filters.sortOrder = order;
        state.setFilters(filters);
        QCOMPARE(ids(state.filteredProfiles()), expected);
        QCOMPARE(ids(naiveFiltered(state)), expected);
    }

    // The indexed list must equal the one-at-a-time rules on a large random directory, for every sort
    // order and a spread of filters, including after one profile changes in place.
    void largeListMatchesTheRules()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        // For a moderator, the moderation-hidden profiles, about one in ten here, stay out of the
        // visible list.
        f.signIn(UserRole::Moderator);
        // 12000 profiles with ids below 3000, so many ids repeat.
        state.setProfiles(randomDirectory(12000, 7));
        // The region spans latitudes -35 to 55 and longitudes -40 to 80; it matters only for the
        // map-area cases.
        state.updateMapRegion(10, 20, 90, 120);

        for (const ProfileFilters &filters : filterCases()) {
            state.setFilters(filters);
            QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
        }

        // A renamed profile must move in the list.
        const qint64 renamed = state.filteredProfiles().constFirst().id;
        TradeloomProfile changed = state.lookupProfile(renamed).value();
        changed.displayName = QStringLiteral("zzzz last");
        state.upsertProfile(changed);
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));

        // So must a profile whose city changes while a city filter and the city order are in force.
        ProfileFilters byCity;
        // No random city or country contains "zzcity", so the list starts empty.
        byCity.city = QStringLiteral("zzcity");
        byCity.sortOrder = ProfileSortOrder::City;
        state.setFilters(byCity);
        QVERIFY(state.filteredProfiles().isEmpty());
        // Row 5 may be moderation hidden, which a moderator does not see, so it is made visible as
        // well as moved into the filter.
        TradeloomProfile moved = state.profiles().at(5);
        moved.city = QStringLiteral("ZZCity");
        moved.moderationHidden = false;
        state.upsertProfile(moved);
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
        QVERIFY(ids(state.filteredProfiles()).contains(moved.id));
    }

    // Profiles that change, join or leave one at a time keep the list exactly as a list indexed afresh
    // would be, also when they bring names, cities or skills the list has not seen before.
    void indexFollowsSingleChanges()
    {
        StateFixture f;
        // The fixture's server answers the block request, so blockProfile can complete.
        f.replyStatus("POST", QStringLiteral("friends/block"));
        TradeloomAppState &state = f.make();
        f.signIn(UserRole::Moderator);
        state.setProfiles(randomDirectory(3000, 11));
        state.updateMapRegion(10, 20, 90, 120);
        const QList<ProfileFilters> cases = filterCases();
        // Everything the filters and orders use is indexed before the changes start.
        for (const ProfileFilters &filters : cases) {
            state.setFilters(filters);
            QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
        }
        // One case of each filter, with each order that has its own rank column.
        const QList<int> probes{0, 5, 7, 14, 15, 21, 28};
        // Returns the first probe whose fast list differs from the rules, or an empty string when
        // all agree, so the QCOMPARE output names the case that broke.
        const auto mismatch = [&]() -> QString {
            for (int probe : probes) {
                state.setFilters(cases.at(probe));
                if (ids(state.filteredProfiles()) != ids(naiveFiltered(state)))
                    return QStringLiteral("filter case %1").arg(probe);
            }
            return QString();
        };

        TradeloomProfile renamed = state.profiles().at(10);
        // A padded name that sorts first once trimmed. The profile is also made visible in case it
        // was moderation hidden.
        renamed.displayName = QStringLiteral("  Aaron the first ");
        renamed.moderationHidden = false;
        state.upsertProfile(renamed);
        QCOMPARE(mismatch(), QString());

        TradeloomProfile moved = state.profiles().at(20);
        moved.city = QStringLiteral("Aachen");
        moved.country = QStringLiteral("ALBANIA");
        // A new city, a country in capitals and a skill that no profile in the directory has.
        moved.skills.append(TradeloomSkill{99, QStringLiteral("Ada"), SkillLevel::Working});
        state.upsertProfile(moved);
        QCOMPARE(mismatch(), QString());

        // An id beyond every random one joins, with texts that are new or differ from known ones
        // only in case, padding or accents.
        const TradeloomProfile joined = makeProfile(
            100001, QStringLiteral("Ångström"),
            {{QStringLiteral("city"), QStringLiteral(" berlin ")},
             {QStringLiteral("country"), QStringLiteral("Zürich")},
             {QStringLiteral("latitude"), 50.0},
             {QStringLiteral("longitude"), 30.0},
             {QStringLiteral("skills"), skillsJson({QStringLiteral("swift"), QStringLiteral("Go")})}});
        state.upsertProfile(joined);
        QCOMPARE(mismatch(), QString());

        // A joined profile with an empty name and a skill never seen before. The ZIG filter must
        // then list it alone, ignoring case.
        state.upsertProfile(makeProfile(100002, QString(),
                                        {{QStringLiteral("skills"), skillsJson({QStringLiteral("Zig")})}}));
        QCOMPARE(mismatch(), QString());
        ProfileFilters newSkill;
        newSkill.selectedSkills = {QStringLiteral("ZIG")};
        state.setFilters(newSkill);
        QCOMPARE(ids(state.filteredProfiles()), QList<qint64>{100002});

        // Blocking a loaded member takes it off the list, and the probes must still agree.
        QCoro::waitFor(state.blockProfile(state.profiles().at(30), ModerationReason::Spam, QString()));
        QCOMPARE(mismatch(), QString());
        QCoro::waitFor(state.blockProfile(joined, ModerationReason::Spam, QString()));
        // After the block, the joined profile can no longer be looked up.
        QVERIFY(!state.lookupProfile(joined.id));
        QCOMPARE(mismatch(), QString());
    }

    // A list shown with the index prepared for it lists what a list indexed on the spot lists, also when
    // the filters changed meanwhile, the list changed before the first read or the index was for another.
    void preparedIndexListsTheSame()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        state.updateMapRegion(10, 20, 90, 120);
        const QList<ProfileFilters> cases = filterCases();

        const Profiles first = randomDirectory(4000, 3);
        state.setFilters(cases.at(15));
        // The index is prepared for the very list handed over, after the filters are set.
        state.setProfiles(first, state.prepareIndex(first).result());
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));

        const Profiles second = randomDirectory(4000, 4);
        std::shared_ptr<ProfileListIndex> index = state.prepareIndex(second).result();
        // Here the filters change between preparing the index and handing it over.
        state.setFilters(cases.at(21));
        state.setProfiles(second, index);
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));

        const Profiles third = randomDirectory(4000, 5);
        state.setFilters(cases.at(3));
        // The index is prepared for a different directory from the one set, so the list shown must
        // not be taken from it.
        state.setProfiles(third, state.prepareIndex(randomDirectory(4000, 6)).result());
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));

        const Profiles fourth = randomDirectory(4000, 8);
        state.setProfiles(fourth, state.prepareIndex(fourth).result());
        TradeloomProfile renamed = fourth.at(0);
        renamed.displayName = QStringLiteral("Aaron");
        renamed.moderationHidden = false;
        // A single change follows right after a prepared list is set.
        state.upsertProfile(renamed);
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
    }

    // An index prepared for a list is taken with it, however the list is handed over (the same QList twice
    // makes two ProfileLists of the same storage): the new list is then shown at once, not made again.
    void preparedIndexIsTakenWithItsList()
    {
        StateFixture f;
        // With the size at 1, the listing would otherwise be left to the workers. The check that
        // nothing is pending shows that the prepared one was used.
        f.backgroundListSize = 1;
        TradeloomAppState &state = f.make();
        state.setProfiles(randomDirectory(2000, 41));
        // The first list settles, so the handover below starts with no job pending.
        QVERIFY(settle(state));
        const Profiles next = randomDirectory(2000, 42);
        std::shared_ptr<ProfileListIndex> index = state.prepareIndex(next).result();
        QVERIFY(index->isFor(next));
        state.setProfiles(next, std::move(index));
        QVERIFY(!state.isFilteredListPending());
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
    }

    // The list shows the loaded profiles themselves, never copies of them, whether it is made at once or on
    // workers; an earlier list keeps showing what it showed when a single profile changes afterwards.
    void listPointsIntoTheProfiles_data()
    {
        QTest::addColumn<qsizetype>("backgroundListSize");
        // The row named at once keeps the services' default size; the other row lowers it to 1.
        QTest::newRow("at once") << TradeloomAppStateServices{}.backgroundListSize;
        QTest::newRow("on workers") << qsizetype(1);
    }
    void listPointsIntoTheProfiles()
    {
        QFETCH(qsizetype, backgroundListSize);
        StateFixture f;
        f.backgroundListSize = backgroundListSize;
        TradeloomAppState &state = f.make();
        state.setProfiles(randomDirectory(3000, 11));
        QVERIFY(settle(state));
        // True when every profile the listing yields sits at an address inside the given list's
        // storage; a copied profile anywhere makes it false.
        const auto pointsInto = [](const auto &listing, const ProfileList &profiles) {
            QSet<const TradeloomProfile *> stored;
            for (const TradeloomProfile &profile : profiles)
                stored.insert(&profile);
            for (const TradeloomProfile &profile : listing)
                if (!stored.contains(&profile))
                    return false;
            return true;
        };
        // Holding the loaded list keeps its storage alive and unchanged through later changes, for
        // the checks at the end.
        const ProfileList loaded = state.profiles();
        for (const ProfileSortOrder order : {ProfileSortOrder::City, ProfileSortOrder::NameAscending}) {
            ProfileFilters filters = sortedBy(order);
            filters.query = QStringLiteral("a");
            state.setFilters(filters);
            QVERIFY(settle(state));
            // The query "a" must leave enough profiles for the address check to mean something.
            QVERIFY(state.filteredProfiles().size() > 100);
            QVERIFY(pointsInto(state.filteredProfiles(), loaded));
            QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
        }

        // The listing and value copies of its profiles are kept, to check later that the earlier
        // listing still shows the same profiles.
        const auto earlier = state.filteredProfiles();
        Profiles shown;
        for (const TradeloomProfile &profile : earlier)
            shown.append(profile);
        // A profile from the middle is renamed so that it sorts first under the name order.
        TradeloomProfile renamed = earlier.at(earlier.size() / 2);
        renamed.displayName = QStringLiteral("aaaa first");
        state.upsertProfile(renamed);
        QVERIFY(settle(state));

        const auto now = state.filteredProfiles();
        const auto listed = std::find_if(
            now.begin(), now.end(), [&renamed](const TradeloomProfile &p) { return p.id == renamed.id; });
        QVERIFY(listed != now.end());
        // The listing must show the new name, so it points at the updated profile.
        QCOMPARE(*listed, renamed);
        QVERIFY(pointsInto(state.filteredProfiles(), state.profiles()));
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
        QCOMPARE(earlier.size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            QCOMPARE(earlier.at(i), shown.at(i));
        // The earlier listing still points into the list that was loaded before the change.
        QVERIFY(pointsInto(earlier, loaded));
    }

    // A change to one profile while listings, pins or workers share the list changes that profile: every
    // other one stays where it was, shared with the list held before, which keeps showing what it showed.
    void singleChangeKeepsTheOthersShared_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qsizetype>("backgroundListSize");
        for (const QString &change :
             {QStringLiteral("friend request"), QStringLiteral("hidden by a moderator"),
              QStringLiteral("own profile changes"), QStringLiteral("own profile joins"),
              QStringLiteral("member blocked")}) {
            // Each change runs once with the default background size and once with a size of 1.
            QTest::addRow("%s, at once", qPrintable(change))
                << change << TradeloomAppStateServices{}.backgroundListSize;
            QTest::addRow("%s, on workers", qPrintable(change)) << change << qsizetype(1);
        }
    }
    void singleChangeKeepsTheOthersShared()
    {
        QFETCH(QString, change);
        QFETCH(qsizetype, backgroundListSize);
        StateFixture f;
        f.backgroundListSize = backgroundListSize;
        // Deleting a profile and blocking one each post to the fixture's server, which must answer
        // them.
        f.replyStatus("POST", QStringLiteral("profiles/delete"));
        f.replyStatus("POST", QStringLiteral("friends/block"));
        TradeloomAppState &state = f.make();
        f.signIn(UserRole::Moderator);
        Profiles directory;
        // Three times kMinimumChunk profiles, with ids counting up from 1 and distinct names.
        for (int i = 0; i < 3 * int(ProfileRankColumn::kMinimumChunk); ++i)
            directory.append(makeProfile(i + 1, QStringLiteral("Member %1").arg(i + 1)));
        state.setProfiles(directory);
        QVERIFY(settle(state));
        const ProfileListing earlier = state.filteredProfiles();
        const ProfileList before = state.profiles();
        // The profile in the middle is the one that changes.
        const qsizetype at = before.size() / 2;
        const TradeloomProfile target = before.at(at);

        // changedAt is the row of the new list whose value must differ, and removedAt is the old
        // row that must be gone; -1 means none.
        qsizetype changedAt = at;
        qsizetype removedAt = -1;
        if (change == QLatin1String("friend request")) {
            state.applyFriendshipStatus(FriendshipStatus::PendingSent, target.id);
        } else if (change == QLatin1String("hidden by a moderator")) {
            QCoro::waitFor(state.deleteProfile(target));
        } else if (change == QLatin1String("own profile changes")) {
            TradeloomProfile own = target;
            own.headline = QStringLiteral("Edited");
            state.setMyProfile(own);
            state.upsertProfile(own);
        } else if (change == QLatin1String("own profile joins")) {
            // A joined profile is appended after every existing row, at index before.size().
            changedAt = before.size();
            state.upsertProfile(makeProfile(before.size() + 1, QStringLiteral("Me")));
        } else {
            changedAt = -1;
            removedAt = at;
            QCoro::waitFor(state.blockProfile(target, ModerationReason::Spam, QString()));
        }
        QVERIFY(settle(state));

        const ProfileList after = state.profiles();
        // One row fewer after a block, one more after a join, and the same count otherwise.
        QCOMPARE(after.size(), removedAt >= 0               ? before.size() - 1
                               : changedAt == before.size() ? before.size() + 1
                                                            : before.size());
        // Walks both lists in step. At the removed row, j is held back so the rows after it line
        // up. The changed row must differ in value, and every other row must be the very same
        // object, not a copy. For a join, changedAt equals before.size(), which the loop never
        // reaches, so the new row is only counted in the size check.
        for (qsizetype i = 0, j = 0; i < before.size(); ++i, ++j) {
            if (i == removedAt) {
                --j;
                continue;
            }
            if (j == changedAt) {
                QVERIFY(after.at(j) != before.at(i));
                continue;
            }
            QVERIFY2(&after.at(j) == &before.at(i),
                     qPrintable(QStringLiteral("profile %1 was copied").arg(i)));
        }
        // What was shown before is as it was.
        QCOMPARE(before.at(at), target);
        QCOMPARE(before.toList(), directory);
        // The listing taken before the change still rests on the old list.
        QVERIFY(earlier.base().isSameList(before));
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
    }

    // Signing out forgets what the session showed (friendships, friends-only members and, for an
    // administrator, hidden ones) and nothing else: every other profile stays where it was, shared with the
    // list held before, which keeps showing what it showed.
    void signOutKeepsTheOthersShared_data()
    {
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<int>("sessionProfiles");
        QTest::addColumn<qsizetype>("backgroundListSize");
        QTest::addColumn<bool>("idTwice"); // a friends-only member's id is also a later member's
        const qsizetype atOnce = TradeloomAppStateServices{}.backgroundListSize;
        QTest::newRow("a few friends, at once") << false << 5 << atOnce << false;
        QTest::newRow("a few friends, on workers") << false << 5 << qsizetype(1) << false;
        QTest::newRow("a few friends, an id twice") << false << 5 << atOnce << true;
        QTest::newRow("many friends, at once") << false << 20 << atOnce << false;
        QTest::newRow("many friends, on workers") << false << 20 << qsizetype(1) << false;
        QTest::newRow("many friends, an id twice") << false << 20 << atOnce << true;
        QTest::newRow("administrator's hidden members") << true << 20 << atOnce << false;
    }
    void signOutKeepsTheOthersShared()
    {
        QFETCH(bool, administrator);
        const UserRole role = administrator ? UserRole::Admin : UserRole::User;
        QFETCH(int, sessionProfiles);
        QFETCH(qsizetype, backgroundListSize);
        QFETCH(bool, idTwice);
        StateFixture f;
        f.backgroundListSize = backgroundListSize;
        f.replyStatus("POST", QStringLiteral("auth/logout"));
        TradeloomAppState &state = f.make();
        f.signIn(role);
        // The session's profiles far apart, each kind in turn.
        constexpr int kApart = 300;
        const QList<QJsonObject> kinds{
            {{QStringLiteral("friendship_status"), QStringLiteral("friends")}},
            {{QStringLiteral("friendship_status"), QStringLiteral("pendingReceived")}},
            {{QStringLiteral("map_visibility"), QStringLiteral("friends")},
             {QStringLiteral("friendship_status"), QStringLiteral("friends")}},
            {{QStringLiteral("moderation_hidden"), true}},
            {{QStringLiteral("map_visibility"), QStringLiteral("hidden")}},
        };
        Profiles directory;
        // The directory has sessionProfiles + 2 blocks of 300 rows. The session's profile of block
        // b + 1 sits at the block's middle row with kind b, for b from 0 to sessionProfiles - 1,
        // so the first and last blocks have none. With 5, these are rows 450, 750, 1050, 1350 and
        // 1650 of 2100.
        for (int i = 0; i < (sessionProfiles + 2) * kApart; ++i) {
            const int kind = i / kApart - 1;
            const bool ofSession = i % kApart == kApart / 2 && kind >= 0 && kind < sessionProfiles;
            // A visitor is never sent a hidden member; a member is, when their session is an administrator's.
            const QJsonObject extra = !ofSession                ? QJsonObject{}
                                      : role == UserRole::Admin ? kinds[3 + kind % 2]
                                                                : kinds[kind % 3];
            directory.append(makeProfile(i + 1, QStringLiteral("Member %1").arg(i + 1), extra));
        }
        // The first friends-only member.
        const qint64 twice = 3 * kApart + kApart / 2 + 1;
        // The last member then shares that id, so the lookups below must tell the two rows apart.
        if (idTwice)
            directory.last().id = twice;
        state.setProfiles(directory);
        QVERIFY(settle(state));
        const ProfileListing earlier = state.filteredProfiles();
        const ProfileList before = state.profiles();
        Profiles expected;
        // The expected list after signing out: every friendship cleared, and only public, on-map
        // profiles that are not hidden kept, in directory order.
        for (TradeloomProfile profile : directory) {
            profile.friendshipStatus = FriendshipStatus::None;
            if (profile.mapVisibility == MapVisibility::Public && profile.isVisibleOnMap &&
                !profile.moderationHidden)
                expected.append(profile);
        }
        // At least one of the session's profiles must leave the list.
        QVERIFY(expected.size() < directory.size());
        // Looked up once, so that the state keeps where each id stands.
        QCOMPARE(state.lookupProfile(twice), directory.at(twice - 1));

        state.signOut();
        QVERIFY(settle(state));

        const ProfileList after = state.profiles();
        QCOMPARE(after.toList(), expected);
        qsizetype shared = 0;
        // A merge walk: each old profile whose id is the next expected one is paired with it, and
        // if the two are equal in value they must be the same object. Profiles that left, or whose
        // friendship was cleared, are not counted.
        for (qsizetype i = 0, j = 0; i < before.size(); ++i) {
            const TradeloomProfile &was = before.at(i);
            if (j < after.size() && after.at(j).id == was.id) {
                if (was == after.at(j)) {
                    QVERIFY2(&after.at(j) == &was,
                             qPrintable(QStringLiteral("profile %1 was copied").arg(i)));
                    ++shared;
                }
                ++j;
            }
        }
        // Every profile outside the session is shared, and none of the session's, since each of
        // those either leaves or loses its friendship status.
        QCOMPARE(shared, directory.size() - sessionProfiles);
        // Each id is looked up where it now stands first, or not at all when it left.
        for (const qint64 id : {qint64(1), twice, directory.last().id}) {
            // Finds the first expected profile with the id. When the id appears twice, the
            // friends-only row has left, so the last member is the one found.
            const auto first =
                std::find_if(expected.begin(), expected.end(), [id](const auto &p) { return p.id == id; });
            QCOMPARE(state.lookupProfile(id),
                     first == expected.end() ? std::nullopt : std::optional<TradeloomProfile>(*first));
        }
        // What was shown before is as it was.
        QCOMPARE(before.toList(), directory);
        QVERIFY(earlier.base().isSameList(before));
        QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
        // The sign-out request reaches the server exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("POST", StateFixture::path(QStringLiteral("auth/logout"))),
                                  1, testsupport::kEventNetMs);
    }

    // A rank column taken over by a list made from another orders the profiles exactly as a column built
    // afresh: shared profiles keep their ranks, the others are placed among the known texts, new texts
    // (case variants, padded, empty, several the same) among them.
    // Ranks order texts as the collator's sort keys do, equal texts sharing one, over lists long enough to
    // be keyed on every core: texts that tie over many bytes of their keys (long common beginnings, case and
    // accents apart), texts that repeat, and empty ones, which rank last.
    void collationRanksOrderAsTheCollator_data()
    {
        QTest::addColumn<bool>("repeated");
        QTest::addColumn<int>("seed");
        for (int seed : {1, 2, 3}) {
            QTest::addRow("distinct, seed %d", seed) << false << seed;
            QTest::addRow("repeated, seed %d", seed) << true << seed;
        }
    }

    void collationRanksOrderAsTheCollator()
    {
        QFETCH(bool, repeated);
        QFETCH(int, seed);
        QRandomGenerator random{quint32(seed)};
        // Beginnings that differ in case, one accented variant and CJK text give long shared
        // prefixes.
        const QStringList beginnings = {QString(),
                                        QStringLiteral("Member "),
                                        QStringLiteral("member "),
                                        QStringLiteral("Alexandria Konstantinopolous "),
                                        QStringLiteral("ALEXANDRIA KONSTANTINOPOLOUS "),
                                        QStringLiteral("Alexandria Konstantinop\u00F6lous "),
                                        QStringLiteral("\u6771\u4EAC ")};
        // The letters include a precomposed é as well as an e followed by a combining acute
        // accent.
        const QString letters = QStringLiteral("aAbBzZ \u00E9\u00C9e\u0301-09");
        // Three times kMinimumChunk plus 17, so the text count is not a multiple of kMinimumChunk.
        const int count = 3 * int(ProfileRankColumn::kMinimumChunk) + 17;
        std::vector<QString> texts;
        for (int i = 0; i < count; ++i) {
            // In repeated mode, about half the texts copy an earlier one, so equal texts must
            // share a rank.
            if (repeated && i > 0 && random.bounded(2) == 0) {
                texts.push_back(texts[random.bounded(quint32(texts.size()))]);
                continue;
            }
            QString text = beginnings.at(random.bounded(beginnings.size()));
            for (int k = int(random.bounded(4)); k > 0; --k)
                text.append(letters.at(random.bounded(letters.size())));
            // About one text in 50 is empty.
            texts.push_back(random.bounded(50) == 0 ? QString() : text);
        }
        std::vector<int> firstOfRank;
        // firstOfRank receives an index for each rank, and the loop below checks that each of
        // those indexes holds that rank.
        const std::vector<int> ranks = ProfileRankColumn::collationRanks(
            std::vector<QStringView>(texts.begin(), texts.end()), repeated, &firstOfRank);
        QCOMPARE(ranks.size(), texts.size());
        for (size_t r = 0; r < firstOfRank.size(); ++r)
            QCOMPARE(ranks[size_t(firstOfRank[r])], int(r));
        QCollator &collator = TextTools::caseInsensitiveCollator();
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        for (int round = 0; round < 20000; ++round) {
            const auto i = size_t(random.bounded(count));
            const auto j = size_t(random.bounded(count));
            // The expected sign: an empty text goes after any other and ties with another empty
            // one, and otherwise the collator's sort keys decide. With texts[i] empty and texts[j]
            // not, it is sign(1 - 0) = 1.
            const int expected = texts[i].isEmpty() || texts[j].isEmpty()
                                     ? sign(int(texts[i].isEmpty()) - int(texts[j].isEmpty()))
                                     : sign(collator.sortKey(texts[i]).compare(collator.sortKey(texts[j])));
            const QByteArray context = QStringLiteral("\"%1\" and \"%2\"").arg(texts[i], texts[j]).toUtf8();
            // For each of 20000 random pairs, comparing the ranks must give the same sign.
            QVERIFY2(sign(ranks[i] < ranks[j]   ? -1
                          : ranks[i] > ranks[j] ? 1
                                                : 0) == expected,
                     context.constData());
        }
    }

    void derivedRanksOrderAsBuiltAfresh_data()
    {
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("repeated");
        // Names are ranked with repeated set to false and cities with it set to true. The change
        // counts cover none, a few and many edits.
        QTest::newRow("names, none changed") << 0 << false;
        QTest::newRow("names, a few changed") << 40 << false;
        QTest::newRow("cities, many changed") << 400 << true;
    }
    void derivedRanksOrderAsBuiltAfresh()
    {
        QFETCH(int, changes);
        QFETCH(bool, repeated);
        const QStringList texts{QStringLiteral("Zoë"),
                                QStringLiteral("zoe"),
                                QStringLiteral(" Ana "),
                                QStringLiteral("ANA"),
                                QStringLiteral("Émile"),
                                QStringLiteral("emile"),
                                QString(),
                                QStringLiteral("  "),
                                QStringLiteral("Mac 10"),
                                QStringLiteral("Mac 9"),
                                QStringLiteral("Øyvind"),
                                QStringLiteral("Aaron"),
                                QStringLiteral("zzz"),
                                QStringLiteral("Bo")};
        const ProfileList original = randomDirectory(3000, 21);
        ProfileList changed = original;
        QRandomGenerator random(23);
        // Changes cycle through replace, append and remove, so 40 changes make 14 replacements, 13
        // appends and 13 removals, and 3000 profiles remain.
        for (int c = 0; c < changes; ++c) {
            // The changed profile is taken from a random row and may be written to another, so ids
            // can repeat.
            TradeloomProfile profile = changed.at(random.bounded(changed.size()));
            profile.displayName = texts.at(random.bounded(texts.size())) + QString::number(random.bounded(3));
            profile.city = texts.at(random.bounded(texts.size()));
            switch (c % 3) {
            case 0:
                changed.replace(random.bounded(changed.size()), profile);
                break;
            case 1:
                changed.append(profile);
                break;
            default:
                changed.removeAt(random.bounded(changed.size()));
                break;
            }
        }
        // A pointer to the member that the column ranks by.
        QString TradeloomProfile::*field =
            repeated ? &TradeloomProfile::city : &TradeloomProfile::displayName;
        ProfileRankColumn earlier;
        earlier.build(original, field, repeated);
        // The derived column reuses the earlier column's ranks over the runs the two lists share.
        // The last argument caps how many profiles may lie outside those runs; the final check
        // shows that above the cap no column is built.
        const ProfileRankColumn derived =
            earlier.derived(changed, field, changed.sharedRuns(original), changed.size());
        QVERIFY(derived.isBuilt());
        ProfileRankColumn afresh;
        afresh.build(changed, field, repeated);
        // Ranks may leave gaps (texts no profile has any more); the order they give is what counts.
        const auto dense = [&changed](const ProfileRankColumn &column) {
            std::vector<int> ranks;
            for (qsizetype i = 0; i < changed.size(); ++i)
                ranks.push_back(column[i]);
            std::vector<int> distinct = ranks;
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            for (int &rank : ranks)
                rank = int(std::lower_bound(distinct.begin(), distinct.end(), rank) - distinct.begin());
            return ranks;
        };
        QCOMPARE(dense(derived), dense(afresh));
        // Too many new profiles: building afresh is left to the caller.
        QCOMPARE(earlier.derived(changed, field, {}, 10).isBuilt(), false);
    }

    // A refresh that shares most of the list shown, and takes over what its index worked out, lists what a
    // list indexed afresh lists, in every order.
    void refreshedListListsAsIndexedAfresh()
    {
        StateFixture f;
        // A size of 1 makes every listing go through the workers.
        f.backgroundListSize = 1;
        const QStringList names{QStringLiteral("Ana"),
                                QStringLiteral("ana "),
                                QStringLiteral("Émile"),
                                QStringLiteral("Zoë"),
                                QString(),
                                QStringLiteral("Mac 10")};
        const QStringList cities{QStringLiteral("Berlin"), QStringLiteral("berlin"), QStringLiteral("Köln"),
                                 QString()};
        QJsonArray first;
        // Ids 1 to 3000 in order. Names cycle through the six bases with id mod 7 appended, cities
        // cycle through four, and the country changes every three ids.
        for (int id = 1; id <= 3000; ++id)
            first.append(profileJson(id, names.at(id % names.size()) + QString::number(id % 7),
                                     {{QStringLiteral("city"), cities.at(id % cities.size())},
                                      {QStringLiteral("country"), cities.at((id / 3) % cities.size())}}));
        f.scriptRefresh(first);
        TradeloomAppState &state = f.make();
        ProfileFilters filters = sortedBy(ProfileSortOrder::City);
        state.setFilters(filters);
        QCoro::waitFor(state.refresh());
        QVERIFY(settle(state));

        QJsonArray second = first;
        // Inserting at 700 shifts the later rows by one, so row 1500 now holds id 1500 and row
        // 2200 holds id 2200. The replacements keep those ids while changing the name and city or
        // country, and removing row 2600 drops id 2600, leaving 3000 profiles.
        second.insert(700, profileJson(5001, QStringLiteral("Aaron new"),
                                       {{QStringLiteral("city"), QStringLiteral("Aachen")}}));
        second.replace(1500, profileJson(1500, QStringLiteral("ANA3"),
                                         {{QStringLiteral("city"), QStringLiteral(" köln")}}));
        second.replace(2200, profileJson(2200, QStringLiteral("zz last"),
                                         {{QStringLiteral("country"), QStringLiteral("Zürich")}}));
        second.removeAt(2600);
        f.scriptRefresh(second);
        QCoro::waitFor(state.refresh());
        QVERIFY(settle(state));
        QCOMPARE(state.profiles().size(), second.size());
        // After the refresh, every sort order must match the rules.
        for (const ProfileSortOrder order : allCases<ProfileSortOrder>()) {
            state.setFilters(sortedBy(order));
            QVERIFY(settle(state));
            QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
        }
    }

    // The list shown may change while a refresh is under way (a member renamed, a friend action, a member
    // blocked). The refreshed list shares the storage of the list as it was, and takes over the ranks the
    // index shown worked out only for the profiles the two lists still share: it lists what a list indexed
    // afresh lists.
    void refreshAfterTheListChangedListsAsIndexedAfresh()
    {
        StateFixture f;
        f.backgroundListSize = 1;
        const QStringList names{QStringLiteral("Ana"), QStringLiteral("Émile"), QStringLiteral("Zoë"),
                                QStringLiteral("Mac 10")};
        const QStringList cities{QStringLiteral("Berlin"), QStringLiteral("Köln"), QString()};
        QJsonArray members;
        for (int id = 1; id <= 3000; ++id)
            members.append(profileJson(id, names.at(id % names.size()) + QString::number(id % 7),
                                       {{QStringLiteral("city"), cities.at(id % cities.size())}}));
        f.scriptRefresh(members);
        // The closing step's own profile is member 1 as listed.
        f.reply("GET", QStringLiteral("me/profile"), 200, members.at(0));
        // Blocking posts to the server while the refresh below is under way.
        f.replyStatus("POST", QStringLiteral("friends/block"));
        TradeloomAppState &state = f.make();
        f.signIn();
        state.setFilters(sortedBy(ProfileSortOrder::City));
        QCoro::waitFor(state.refresh());
        QVERIFY(settle(state));

        // The same list again, held back until the list shown has changed.
        const QString listPath = StateFixture::path(QStringLiteral("profiles/map"));
        // The second answer to the list request is held until releaseHeld, so the changes below
        // happen while the refresh waits.
        f.server.script("GET", listPath,
                        testsupport::ScriptedReply::json(200, QJsonDocument(members).toJson()).heldBack());
        QCoro::Task<> refreshing = state.refresh();
        // The list path has now been requested twice, once by the first refresh and once by this
        // one, so this refresh is waiting on the held reply.
        QVERIFY(
            QTest::qWaitFor([&] { return f.server.count("GET", listPath) == 2; }, testsupport::kEventNetMs));
        TradeloomProfile renamed = state.profiles().at(1200);
        renamed.displayName = QStringLiteral("zz renamed");
        renamed.city = QStringLiteral("Aachen");
        state.upsertProfile(renamed);
        state.applyFriendshipStatus(FriendshipStatus::Friends, state.profiles().at(2000).id);
        QCoro::waitFor(state.blockProfile(state.profiles().constLast(), ModerationReason::Spam, QString()));
        // The block took one member off, so the list shown has 2999.
        QCOMPARE(state.profiles().size(), members.size() - 1);
        f.server.releaseHeld();
        QCoro::waitFor(std::move(refreshing));
        QVERIFY(settle(state));

        // The refreshed list has all 3000 members again, the blocked one included, since the
        // server still sends it.
        QCOMPARE(state.profiles().size(), members.size());
        for (const ProfileSortOrder order : {ProfileSortOrder::City, ProfileSortOrder::NameAscending}) {
            state.setFilters(sortedBy(order));
            QVERIFY(settle(state));
            QCOMPARE(ids(state.filteredProfiles()), ids(naiveFiltered(state)));
        }
    }

    // An index answers only for the list it was made for: asked about another list, even one as long, it
    // answers as an index made for that list does, never with what it worked out for its own.
    void indexAnswersOnlyForItsOwnList_data()
    {
        QTest::addColumn<QString>("question");
        for (const char *question : {"listed", "prepared listing", "position", "unique position",
                                     "known positions", "friend requests"})
            QTest::newRow(question) << QString::fromLatin1(question);
    }
    void indexAnswersOnlyForItsOwnList()
    {
        QFETCH(QString, question);
        // 600 members, every third of them matching the query filter.
        Profiles own = indexedMembers(600, QStringLiteral("query"));
        // Another list as long: the same members the other way round, every fifth with a friend request.
        Profiles other(own.crbegin(), own.crend());
        // Rows 0, 5, 10 and so on get a pending received request.
        for (qsizetype i = 0; i < other.size(); i += 5)
            other[i].friendshipStatus = FriendshipStatus::PendingReceived;
        const ProfileList mine(own);
        const ProfileList theirs(other);
        ProfileListIndex::Query query;
        query.filters = filtersFor(QStringLiteral("query"));

        const std::shared_ptr<ProfileListIndex> index = ProfileListIndex::prepared(mine, query);
        QVERIFY(index->isFor(mine));
        QVERIFY(!index->isFor(theirs));
        ProfileListIndex fresh;
        // fresh is first asked about theirs, and its answers serve as the reference below.
        fresh.positionOf(theirs, 0);
        if (question == QLatin1String("listed")) {
            QCOMPARE(index->listed(theirs, query), fresh.listed(theirs, query));
        } else if (question == QLatin1String("prepared listing")) {
            // A prepared listing may be refused for another list; if one is given, it must list as
            // the fresh index does.
            const std::optional<ProfileListing> listing = index->takePreparedList(theirs, query);
            if (listing)
                QCOMPARE(ids(*listing), ids(ProfileListing(theirs, fresh.listed(theirs, query))));
        } else if (question == QLatin1String("position")) {
            for (const TradeloomProfile &profile : other)
                QCOMPARE(index->positionOf(theirs, profile.id), fresh.positionOf(theirs, profile.id));
        } else if (question == QLatin1String("unique position")) {
            // Nothing is a right answer too: the index cannot tell without work.
            for (const TradeloomProfile &profile : other) {
                const std::optional<qsizetype> position = index->knownUniquePosition(theirs, profile.id);
                QVERIFY(!position || *position == fresh.positionOf(theirs, profile.id));
            }
        } else if (question == QLatin1String("known positions")) {
            // Positions the index already knows. Every one it gives must be right for theirs, and
            // giving none passes too.
            const QHash<qint64, qsizetype> known = index->knownPositions(theirs);
            for (auto it = known.cbegin(); it != known.cend(); ++it)
                QCOMPARE(it.value(), fresh.positionOf(theirs, it.key()));
        } else {
            QCOMPARE(index->pendingRequestPositions(theirs), fresh.pendingRequestPositions(theirs));
        }
    }

    // A branch shares the columns its index built; a change on either side afterwards leaves the other
    // side's columns as they were: each lists its own list as an index made afresh for it does.
    void branchAndIndexChangeApart_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("change");
        // Six filters times three changes, making eighteen rows.
        for (const char *filter : {"query", "language", "equipment", "city", "country", "skill"})
            for (const char *change : {"changed", "appended", "removed"})
                QTest::addRow("%s, %s", filter, change)
                    << QString::fromLatin1(filter) << QString::fromLatin1(change);
    }
    void branchAndIndexChangeApart()
    {
        QFETCH(QString, filter);
        QFETCH(QString, change);
        const ProfileList original = indexedMembers(300, filter);
        ProfileListIndex::Query query;
        query.filters = filtersFor(filter);
        const std::shared_ptr<ProfileListIndex> index = ProfileListIndex::prepared(original, query);
        // The query must list some members, ids 3, 6, ..., 300, so that a change can matter.
        QVERIFY(!index->listed(original, query).empty());
        const std::shared_ptr<ProfileListIndex> branch = index->branch();

        // The index's side: a member comes to match, or one that matches comes or goes; the branch's side: a
        // member that matched no longer does, or one that does not match comes, or another goes.
        const auto changeOn = [&](ProfileListIndex &side, qsizetype at, bool matches, qint64 newID) {
            // Each side changes its own copy of the original list and is told about that change
            // only.
            ProfileList changed = original;
            if (change == QLatin1String("changed")) {
                TradeloomProfile profile = original.at(at);
                matchFilter(profile, filter, matches);
                changed.replace(at, profile);
                side.profileChanged(changed, at, original.at(at), profile);
            } else if (change == QLatin1String("appended")) {
                TradeloomProfile profile = makeProfile(newID, QStringLiteral("Newcomer"));
                matchFilter(profile, filter, matches);
                changed.append(profile);
                side.profileAppended(changed);
            } else {
                changed.removeAt(at);
                side.profileRemoved(changed, at, original.at(at).id);
            }
            return changed;
        };
        // The index side turns row 1 (id 2, not matching) into a match, appends a matching id
        // 1001, or removes id 2.
        const ProfileList ofIndex = changeOn(*index, 1, true, 1001);
        // The branch side turns row 5 (id 6, matching) into a non-match, appends an id 1002 that
        // does not match, or removes id 6.
        const ProfileList ofBranch = changeOn(*branch, 5, false, 1002);
        // Each side is checked against a fresh index of its own list, so a change leaking into the
        // other side's columns would show.
        QCOMPARE(index->listed(ofIndex, query), ProfileListIndex().listed(ofIndex, query));
        QCOMPARE(branch->listed(ofBranch, query), ProfileListIndex().listed(ofBranch, query));
    }

    // The state finds a row of its list by id as a walk over the rows would, also after single changes;
    // with ids that repeat, the first row that shows one.
    void stateFindsTheRowOfAnID_data()
    {
        QTest::addColumn<bool>("repeatedIDs");
        QTest::newRow("every id once") << false;
        QTest::newRow("ids repeated") << true;
    }
    void stateFindsTheRowOfAnID()
    {
        QFETCH(bool, repeatedIDs);
        StateFixture f;
        TradeloomAppState &state = f.make();
        f.signIn(UserRole::Moderator);
        Profiles directory = randomDirectory(3000, 31);
        // Without repeats the ids are 1 to 3000 by row; otherwise the random ids below 3000
        // repeat.
        if (!repeatedIDs)
            for (qsizetype i = 0; i < directory.size(); ++i)
                directory[i].id = i + 1;
        state.setProfiles(directory);
        TradeloomProfile changed = directory.at(100);
        changed.displayName = QStringLiteral("Aaa changed");
        changed.moderationHidden = false;
        state.upsertProfile(changed);
        // A joined profile with id 5000, which no random profile has.
        state.upsertProfile(makeProfile(5000, QStringLiteral("Joined")));
        for (const ProfileSortOrder order : {ProfileSortOrder::NameDescending, ProfileSortOrder::City}) {
            state.setFilters(sortedBy(order));
            QVERIFY(settle(state));
            const ProfileListing listed = state.filteredProfiles();
            // The ids checked: the first one, the changed one, one near the top of the range, the
            // joined one, and 7777, which no profile has and which must give -1.
            for (const qint64 id : {qint64(1), changed.id, qint64(2999), qint64(5000), qint64(7777)}) {
                qsizetype expected = -1;
                // Walking backwards and overwriting leaves the first row that shows the id, or -1.
                for (qsizetype row = listed.size() - 1; row >= 0; --row)
                    if (listed.at(row).id == id)
                        expected = row;
                QCOMPARE(state.filteredRowOf(id), expected);
            }
        }
    }

    // A listing finds the row of an id as a walk over its rows would: the first row that shows it.
    void listingFindsTheFirstRowOfAnID()
    {
        ProfileList base{makeProfile(1, QStringLiteral("A")), makeProfile(2, QStringLiteral("B")),
                         makeProfile(3, QStringLiteral("C")), makeProfile(2, QStringLiteral("B again")),
                         makeProfile(5, QStringLiteral("E"))};
        // Replacing row 2 changes the profile behind id 3 after the list was built.
        base.replace(2, makeProfile(3, QStringLiteral("C changed")));
        // A long one is walked by several cores.
        Profiles many;
        for (int i = 0; i < 50'000; ++i)
            many.append(makeProfile(i + 1, QString()));
        // Id 7 now appears twice, at rows 6 and 50000; in the reversed listing it is first found
        // at row 0.
        many.append(makeProfile(7, QStringLiteral("Seven again")));
        ProfileList longBase = many;
        // Row 30000 held id 30001, which is now gone, and id 2 appears a second time far down the
        // list.
        longBase.replace(30'000, makeProfile(2, QStringLiteral("Two again")));
        std::vector<qsizetype> backwards(size_t(longBase.size()));
        for (qsizetype i = 0; i < longBase.size(); ++i)
            backwards[size_t(i)] = longBase.size() - 1 - i;
        // Listings over all rows, a reordering (rows 4, 3, 0, 1, where id 2 first appears at row
        // 1), a subset (rows 0 and 2), the long list, and the long list reversed.
        const QList<ProfileListing> listings{ProfileListing(base), ProfileListing(base, {4, 3, 0, 1}),
                                             ProfileListing(base, {0, 2}), ProfileListing(longBase),
                                             ProfileListing(longBase, backwards)};
        for (const ProfileListing &listing : listings) {
            // Ids 9, 30001 and 60000 appear in none of the short listings, and 30001 and 60000 in
            // none at all.
            for (const qint64 id : {1, 2, 3, 5, 7, 9, 30'001, 49'999, 60'000}) {
                qsizetype expected = -1;
                for (qsizetype row = listing.size() - 1; row >= 0; --row)
                    if (listing.at(row).id == id)
                        expected = row;
                QCOMPARE(listing.rowOf(id), expected);
            }
        }
    }

    void listFollowsItsInputs()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        state.setProfiles(directory());
        QSignalSpy spy(&state, &TradeloomAppState::filteredProfilesChanged);
        // Five visible profiles, as the visibility test lists for a signed-out state.
        QCOMPARE(state.filteredProfiles().size(), 5);

        ProfileFilters filters;
        // The query searches the location line, so Warsaw finds profile 2.
        filters.query = QStringLiteral("warsaw");
        state.setFilters(filters);
        QCOMPARE(ids(state.filteredProfiles()), QList<qint64>{2});
        f.signIn(UserRole::Admin);
        filters.query.clear();
        state.setFilters(filters);
        // Signed in as an administrator with an empty query, all nine are shown.
        QCOMPARE(state.filteredProfiles().size(), 9);
        state.setSession(std::nullopt);
        // Dropping the session hides profiles 5 to 8 again.
        QCOMPARE(state.filteredProfiles().size(), 5);
        // At least one announcement for each of the four changes above.
        QVERIFY(spy.count() >= 4);

        // Setting an equal value changes and announces nothing.
        spy.clear();
        QSignalSpy filtersSpy(&state, &TradeloomAppState::filtersChanged);
        state.setFilters(filters);
        // The directory set again is equal to the one already loaded.
        state.setProfiles(directory());
        QCOMPARE(filtersSpy.count(), 0);
        QCOMPARE(spy.count(), 0);
    }

    // A long list keeps answering with the list shown until the list for its new inputs, made on worker
    // threads, is ready; that one is announced once and is what the one-at-a-time rules list.
    void backgroundListFollowsAfterTheWorkers()
    {
        StateFixture f;
        // 1000 is below the 12000 profiles, so each change here is left to the workers.
        f.backgroundListSize = 1000;
        TradeloomAppState &state = f.make();
        f.signIn(UserRole::Moderator);
        state.setProfiles(randomDirectory(12000, 7));
        state.updateMapRegion(10, 20, 90, 120);
        QList<qint64> shown = ids(state.filteredProfiles());
        QSignalSpy changed(&state, &TradeloomAppState::filteredProfilesChanged);
        // Runs a change and reports the first broken expectation, or an empty string. The change
        // must be pending, the old list must still be shown with no announcement, exactly one
        // announcement must follow within the time limit, and the new list must match the rules.
        const auto follows = [&](const std::function<void()> &change) {
            changed.clear();
            change();
            if (!state.isFilteredListPending())
                return QStringLiteral("the change was not left to the workers");
            if (ids(state.filteredProfiles()) != shown || changed.count() != 0)
                return QStringLiteral("the list shown changed before the new one was ready");
            if (!changed.wait(testsupport::kEventNetMs) || !settle(state) || changed.count() != 1)
                return QStringLiteral("the new list was announced %1 times").arg(changed.count());
            shown = ids(state.filteredProfiles());
            if (shown != ids(naiveFiltered(state)))
                return QStringLiteral("the new list differs from the rules");
            return QString();
        };

        for (const ProfileFilters &filters : filterCases()) {
            // Filters equal to the current ones change nothing, so they would not start a job.
            if (filters == state.filters())
                continue;
            QCOMPARE(follows([&] { state.setFilters(filters); }), QString());
        }
        ProfileFilters area;
        area.scope = ProfileScopeFilter::MapArea;
        area.sortOrder = ProfileSortOrder::Country;
        QCOMPARE(follows([&] { state.setFilters(area); }), QString());
        // Moving the map changes the list only because the map-area scope is now in force.
        QCOMPARE(follows([&] { state.updateMapRegion(-20, -40, 60, 60); }), QString());
        // Signing in as an administrator brings the hidden profiles into the visible list.
        QCOMPARE(follows([&] { f.signIn(UserRole::Admin); }), QString());
        TradeloomProfile renamed = state.lookupProfile(shown.constFirst()).value();
        renamed.displayName = QStringLiteral("zzzz last");
        QCOMPARE(follows([&] { state.upsertProfile(renamed); }), QString());
    }

    // Changes while a job runs: what lands in the end is the list for the latest inputs, whatever the
    // older jobs made.
    void newerChangeWins_data()
    {
        // Each step sets a sort order, or with -1 renames the first profile of the list.
        QTest::addColumn<QList<int>>("steps");
        // Steps are ints, so a negative value can stand for the rename.
        const int city = int(ProfileSortOrder::City);
        const int country = int(ProfileSortOrder::Country);
        QTest::newRow("a second order") << QList<int>{city, country};
        QTest::newRow("back to the first order") << QList<int>{city, country, city};
        QTest::newRow("a profile changes") << QList<int>{city, -1};
        QTest::newRow("a profile changes, then the order")
            << QList<int>{-1, int(ProfileSortOrder::MostSkills)};
    }
    void newerChangeWins()
    {
        QFETCH(QList<int>, steps);
        StateFixture f;
        f.backgroundListSize = 1000;
        TradeloomAppState &state = f.make();
        state.setProfiles(randomDirectory(12000, 9));
        const QList<qint64> first = ids(state.filteredProfiles());
        QList<QList<qint64>> announced;
        // Every announced list is recorded, so the last one can be checked.
        connect(&state, &TradeloomAppState::filteredProfilesChanged, this,
                [&] { announced.append(ids(state.filteredProfiles())); });
        for (int step : steps) {
            if (step < 0) {
                TradeloomProfile renamed = state.lookupProfile(first.constFirst()).value();
                renamed.displayName = QStringLiteral("zzzz last");
                state.upsertProfile(renamed);
            } else {
                state.setFilters(sortedBy(ProfileSortOrder(step)));
            }
            // The job for this step starts, so that the next step finds it under way.
            QCoreApplication::processEvents();
        }
        QVERIFY(settle(state));
        const QList<qint64> expected = ids(naiveFiltered(state));
        QCOMPARE(ids(state.filteredProfiles()), expected);
        QVERIFY(!announced.isEmpty());
        // Earlier jobs may announce their own lists, but the last announcement must be the list
        // for the final inputs.
        QCOMPARE(announced.constLast(), expected);
    }

    // The state may go while a job is queued or under way; nothing of the job touches it afterwards.
    void destroyingTheStateWhileListing_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("queued") << false;
        QTest::newRow("under way") << true;
    }
    void destroyingTheStateWhileListing()
    {
        QFETCH(bool, started);
        StateFixture f;
        f.backgroundListSize = 1000;
        TradeloomAppState &state = f.make();
        state.setProfiles(randomDirectory(12000, 5));
        QVERIFY(!state.filteredProfiles().isEmpty());
        ProfileFilters filters = sortedBy(ProfileSortOrder::City);
        filters.query = QStringLiteral("a");
        state.setFilters(filters);
        // The change is pending, so a job is queued.
        QVERIFY(state.isFilteredListPending());
        // Running the event loop once starts the job in the under-way row.
        if (started)
            QCoreApplication::processEvents();
        // The state is destroyed while the job is outstanding. Waiting for the pool and running
        // events afterwards lets the job finish and delivers whatever it posted, with no state
        // left to receive it.
        f.state.reset();
        Concurrency::backgroundPool().waitForDone();
        QCoreApplication::processEvents();
    }

    // A friend action that takes the selected member off a list still being made moves the selection to
    // the first member of the list to come, as it does at once for a short list.
    void friendActionMovesTheSelectionWhileListing()
    {
        StateFixture f;
        // A size of 1 makes even this short list go through the workers.
        f.backgroundListSize = 1;
        TradeloomAppState &state = f.make();
        f.signIn();
        state.setProfiles(directory());
        ProfileFilters friends;
        friends.scope = ProfileScopeFilter::Friends;
        state.setFilters(friends);
        QVERIFY(settle(state));
        QCOMPARE(ids(state.filteredProfiles()), (QList<qint64>{3, 4}));
        state.setSelectedProfileID(3);

        // Ending the friendship with 3 makes the new list pending. The selection moves at once to
        // 4, the first of the list to come, while the list shown is still 3 and 4.
        state.applyFriendshipStatus(FriendshipStatus::None, 3);
        QVERIFY(state.isFilteredListPending());
        QCOMPARE(state.selectedProfileID(), 4);
        QCOMPARE(ids(state.filteredProfiles()), (QList<qint64>{3, 4}));
        QVERIFY(settle(state));
        QCOMPARE(ids(state.filteredProfiles()), QList<qint64>{4});

        // With the last friend gone, there is nothing left to select.
        state.applyFriendshipStatus(FriendshipStatus::None, 4);
        QVERIFY(state.isFilteredListPending());
        QCOMPARE(state.selectedProfileID(), std::nullopt);
        QVERIFY(settle(state));
        QVERIFY(state.filteredProfiles().isEmpty());
    }

    // The refresh's closing step decides on the selection by the new filters while the list is still
    // being made: the member's own profile stays selected, others only when listed.
    void refreshKeepsTheSelectionByTheNewList_data()
    {
        QTest::addColumn<qint64>("selected");
        QTest::addColumn<bool>("kept");
        QTest::newRow("listed") << qint64(1) << true;
        QTest::newRow("filtered out") << qint64(2) << false;
        QTest::newRow("own profile, filtered out") << qint64(7) << true;
        QTest::newRow("not loaded") << qint64(99) << false;
    }
    void refreshKeepsTheSelectionByTheNewList()
    {
        QFETCH(qint64, selected);
        QFETCH(bool, kept);
        StateFixture f;
        f.backgroundListSize = 1;
        // The refresh sends Ana and Bo, and the own profile is 7.
        f.scriptRefresh({profileJson(1, QStringLiteral("Ana")), profileJson(2, QStringLiteral("Bo"))});
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(7, QStringLiteral("Me")));
        TradeloomAppState &state = f.make();
        f.signIn();
        // Nothing is listed before the refresh.
        QVERIFY(state.filteredProfiles().isEmpty());
        ProfileFilters filters;
        filters.query = QStringLiteral("ana");
        state.setFilters(filters);
        state.setSelectedProfileID(selected);

        QCoro::waitFor(state.refresh());
        // Checked right after the refresh, while the list for the query "ana" is still being made.
        // Id 1 is kept, 2 is dropped, 7 is kept as the own profile, and 99 is dropped because it
        // is not loaded.
        QCOMPARE(state.selectedProfileID(), kept ? std::optional<qint64>(selected) : std::nullopt);
        QVERIFY(settle(state));
        QCOMPARE(ids(state.filteredProfiles()), QList<qint64>{1});
        // The own profile joins the loaded list after the two that were sent.
        QCOMPARE(ids(state.profiles()), (QList<qint64>{1, 2, 7}));
    }

    void skillToggleKeepsCaseInsensitiveOrder()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        // Selected skills stay sorted ignoring case: beta goes between Alpha and Zeta, and
        // toggling Alpha a second time removes it.
        state.toggleSkillFilter(QStringLiteral("Zeta"));
        state.toggleSkillFilter(QStringLiteral("Alpha"));
        QCOMPARE(state.filters().selectedSkills,
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Zeta")}));
        state.toggleSkillFilter(QStringLiteral("beta"));
        QCOMPARE(state.filters().selectedSkills,
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Zeta")}));
        state.toggleSkillFilter(QStringLiteral("Alpha"));
        QCOMPARE(state.filters().selectedSkills,
                 (QStringList{QStringLiteral("beta"), QStringLiteral("Zeta")}));
    }

    // A map area that crosses the 180th meridian, as the member's own moves of the map make it, holds
    // the members on both sides of it.
    void regionAcrossTheMeridian_data()
    {
        QTest::addColumn<MapRegion>("region");
        QTest::addColumn<QList<double>>("inside");
        QTest::addColumn<QList<double>>("outside");
        // Centred on 180 with a span of 10, longitudes from 175 east to -175 are inside, both
        // edges included. 174.9 is 359.9 east of the west edge and -174.9 is 10.1 east, both
        // outside.
        QTest::newRow("centred on it")
            << MapRegion{0, 180, 10, 10} << QList<double>{179, -179, 180, -180, 175, -175}
            << QList<double>{174.9, -174.9, 0};
        // The west edge is -181, which is 179. Longitude 179.5 lies 0.5 east of it and -177 lies
        // exactly 4 east, on the east edge. 178.9 lies 359.9 east and -176.9 lies 4.1 east, both
        // outside.
        QTest::newRow("centre west of it, wrapped")
            << MapRegion{0, -179, 4, 4} << QList<double>{179.5, -180, 180, -177}
            << QList<double>{178.9, -176.9};
        // The west edge is 177 and the east edge -179, across the meridian. -179.5 lies 3.5 east,
        // -179 lies exactly 4 east, and -178.9 lies 4.1 east, outside.
        QTest::newRow("centre east of it")
            << MapRegion{0, 179, 4, 4} << QList<double>{177, -179.5, -179} << QList<double>{176.9, -178.9};
        // A span of 360 or more holds every longitude.
        QTest::newRow("all the way round")
            << MapRegion{0, 100, 10, 360} << QList<double>{-100, -180, 180, 0} << QList<double>{};
        QTest::newRow("wider than the world")
            << MapRegion{0, -30, 10, 500} << QList<double>{150, -180} << QList<double>{};
        // The west edge is 9 and the east edge 13; -169 lies 182 east of the west edge.
        QTest::newRow("not crossing")
            << MapRegion{0, 11, 10, 4} << QList<double>{9, 13, 11} << QList<double>{8.9, 13.1, -169};
        // A NaN span holds nothing, not even its own centre.
        QTest::newRow("span not a number")
            << MapRegion{0, 180, 10, qQNaN()} << QList<double>{} << QList<double>{180, -180, 0};
    }

    void regionAcrossTheMeridian()
    {
        QFETCH(MapRegion, region);
        QFETCH(QList<double>, inside);
        QFETCH(QList<double>, outside);
        // Builds a profile in which only the longitude is set.
        const auto at = [](double longitude) {
            TradeloomProfile profile;
            profile.longitude = longitude;
            return profile;
        };
        for (double longitude : inside)
            QVERIFY2(ProfileListIndex::isInRegion(at(longitude), region),
                     qPrintable(QString::number(longitude)));
        for (double longitude : outside)
            QVERIFY2(!ProfileListIndex::isInRegion(at(longitude), region),
                     qPrintable(QString::number(longitude)));

        // The list of the map area holds the same members.
        StateFixture f;
        TradeloomAppState &state = f.make();
        Profiles profiles;
        QList<qint64> expected;
        // The inside longitudes come first in the combined list, so the first inside.size() ids
        // are the expected ones.
        for (double longitude : inside + outside) {
            const qint64 id = profiles.size() + 1;
            profiles.append(
                makeProfile(id, QStringLiteral("Member %1").arg(id),
                            {{QStringLiteral("latitude"), 0}, {QStringLiteral("longitude"), longitude}}));
            if (expected.size() < inside.size())
                expected.append(id);
        }
        state.setProfiles(profiles);
        state.updateMapRegion(region.centerLatitude, region.centerLongitude, region.latitudeDelta,
                              region.longitudeDelta);
        ProfileFilters area;
        area.scope = ProfileScopeFilter::MapArea;
        state.setFilters(area);
        QList<qint64> listed = ids(state.filteredProfiles());
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, expected);
    }

    // The map-area rule against the plain one: within the span going east from the region's west edge,
    // for regions that cross the 180th meridian or not, up to all the way round, and any coordinate.
    void regionAgreesWithTheWayEast()
    {
        const quint32 seed = 20240611;
        QRandomGenerator random(seed);
        int inside = 0;
        int outside = 0;
        for (int i = 0; i < 20000; ++i) {
            // One centre in three lies within 10 degrees of 180; the rest lie anywhere.
            const double nearMeridian = random.bounded(3) == 0 ? 1.0 : 0.0;
            const double centre = nearMeridian ? 180 - random.bounded(10.0) * (random.bounded(2) ? 1 : -1)
                                               : random.bounded(360.0) - 180;
            double span = random.bounded(360.0);
            // Every 50th case has a span of exactly 360, and the case after it a span of 0.
            if (i % 50 == 0)
                span = 360;
            else if (i % 50 == 1)
                span = 0;
            const MapRegion region{random.bounded(160.0) - 80, centre, random.bounded(60.0), span};
            TradeloomProfile profile;
            // The latitude lies within 0.8 deltas of the centre, so about 5 in 8 pass the latitude
            // test.
            profile.latitude = region.centerLatitude + (random.bounded(1.6) - 0.8) * region.latitudeDelta;
            // One longitude in four is exactly 180 or -180.
            profile.longitude =
                random.bounded(4) == 0 ? (random.bounded(2) ? 180.0 : -180.0) : random.bounded(360.0) - 180;
            // Exactly on an edge, rounding could go either way in either rule.
            double east = std::fmod(profile.longitude - (centre - span / 2), 360.0);
            if (east < 0)
                east += 360;
            // When the span lies strictly between 0 and 360, cases within 1e-9 of either edge are
            // skipped.
            if (span > 0 && span < 360 && (std::abs(east - span) < 1e-9 || east < 1e-9 || 360 - east < 1e-9))
                continue;
            // The reference rule is given the shown coordinate, while isInRegion takes the whole
            // profile.
            const bool expected = oracleInRegion(profile.displayCoordinate(), region);
            (expected ? inside : outside) += 1;
            if (ProfileListIndex::isInRegion(profile, region) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("seed %1, case %2: longitude %3 in centre %4 span %5 should be %6")
                        .arg(seed)
                        .arg(i)
                        .arg(profile.longitude, 0, 'g', 17)
                        .arg(centre, 0, 'g', 17)
                        .arg(span, 0, 'g', 17)
                        .arg(expected ? QStringLiteral("in") : QStringLiteral("out"))));
        }
        // Both answers came up often.
        QVERIFY(inside > 2000);
        // Both answers must come up more than 2000 times each, so the agreement is tested on both
        // sides.
        QVERIFY(outside > 2000);
    }

    void focusAndRegionRequests()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        state.setProfiles(directory());
        QCOMPARE(state.mapRegion(), TradeloomAppState::kDefaultMapRegion);
        QSignalSpy requests(&state, &TradeloomAppState::mapRegionRequestIDChanged);

        // Focusing without moving the map selects profile 9 and sends no region request.
        state.focusProfile(directory().at(8), false);
        QCOMPARE(state.selectedProfileID(), 9);
        QCOMPARE(requests.count(), 0);
        state.focusProfile(directory().at(8), true);
        // Moving the map to the profile requests a region 0.22 wide around 52.5, 13.0, while the
        // stored latitude is 52.46, so the request does not use the stored coordinate.
        QCOMPARE(state.mapRegion(), (MapRegion{52.5, 13.0, 0.22, 0.22}));
        QCOMPARE(state.mapRegionRequestID(), 1u);
        // A requested region is not visible until updateMapRegion reports it, and focusing alone
        // does not open the inspector.
        QVERIFY(!state.visibleMapRegion());
        QVERIFY(!state.showsProfileInspector());

        // Reporting a region makes it visible and raises the request id to 2.
        state.updateMapRegion(48, 11, 2, 4);
        QCOMPARE(state.visibleMapRegion(), (MapRegion{48, 11, 2, 4}));
        QCOMPARE(state.mapRegionRequestID(), 2u);

        // Selecting a profile opens the inspector.
        state.selectProfile(directory().at(0));
        QCOMPARE(state.selectedProfileID(), 1);
        QVERIFY(state.showsProfileInspector());
        QCOMPARE(state.selectedProfile()->displayName, QStringLiteral("Ana Design"));
    }

    void ownProfileStandsInForItsRow()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        state.setProfiles(directory());
        TradeloomProfile own = directory().at(1);
        own.displayName = QStringLiteral("Bo (me)");
        // The own profile stands in for the row with id 2 in displayedProfile and lookupProfile;
        // other rows are untouched.
        state.setMyProfile(own);
        QCOMPARE(state.displayedProfile(directory().at(1)).displayName, QStringLiteral("Bo (me)"));
        QCOMPARE(state.displayedProfile(directory().at(0)).displayName, QStringLiteral("Ana Design"));
        QCOMPARE(state.lookupProfile(2)->displayName, QStringLiteral("Bo (me)"));
        // An id that no profile has gives nothing.
        QVERIFY(!state.lookupProfile(99));
    }

    void activeFilterDescriptions()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        ProfileFilters filters;
        filters.query = QStringLiteral(" mac ");
        filters.selectedSkills = {QStringLiteral("Swift"), QStringLiteral(" Go")};
        filters.scope = ProfileScopeFilter::Friends;
        filters.accountType = AccountType::School;
        filters.language = QStringLiteral("  ");
        filters.city = QStringLiteral(" Berlin\n");
        state.setFilters(filters);
        // The query and city are trimmed, the newline included, while the skill " Go" is kept as
        // written. The blank language is left out, and the order is query, skills, scope, account
        // type, then city.
        QCOMPARE(
            state.activeFilterDescriptions(),
            (QStringList{QStringLiteral("mac"), QStringLiteral("Swift"), QStringLiteral(" Go"),
                         QStringLiteral("Friends"), QStringLiteral("School"), QStringLiteral("Berlin")}));
    }

    void savedSearches()
    {
        StateFixture f;
        TradeloomAppState &state = f.make();
        ProfileFilters filters;
        filters.sortOrder = ProfileSortOrder::City;
        state.setFilters(filters);
        // Filters that differ from the defaults only in sort order are not saved.
        state.saveCurrentSearch(QStringLiteral("Default only"));
        QVERIFY(state.savedSearches().isEmpty());

        filters.query = QStringLiteral("swift");
        state.setFilters(filters);
        // A blank name is refused.
        state.saveCurrentSearch(QStringLiteral("   "));
        QVERIFY(state.savedSearches().isEmpty());

        // Thirteen saves a minute apart. Names are trimmed, the newest comes first, and only 12
        // are kept, so Search 1 drops out.
        for (int i = 1; i <= 13; ++i) {
            f.clock = f.clock.addSecs(60);
            state.saveCurrentSearch(QStringLiteral(" Search %1 ").arg(i));
        }
        QCOMPARE(state.savedSearches().size(), 12);
        QCOMPARE(state.savedSearches().first().name, QStringLiteral("Search 13"));
        QCOMPARE(state.savedSearches().last().name, QStringLiteral("Search 2"));

        // The same name in other letters replaces the entry and comes first.
        filters.query = QStringLiteral("go");
        state.setFilters(filters);
        // Saving under "search 5" replaces "Search 5" instead of adding an entry; the entry takes
        // the new filters and time and moves to the front.
        state.saveCurrentSearch(QStringLiteral("search 5"));
        QCOMPARE(state.savedSearches().size(), 12);
        QCOMPARE(state.savedSearches().first().name, QStringLiteral("search 5"));
        QCOMPARE(state.savedSearches().first().filters.query, QStringLiteral("go"));
        QCOMPARE(state.savedSearches().first().createdAt, f.clock);
        QCOMPARE(std::count_if(state.savedSearches().cbegin(), state.savedSearches().cend(),
                               [](const SavedProfileSearch &s) {
                                   return s.name.compare(QStringLiteral("search 5"), Qt::CaseInsensitive) ==
                                          0;
                               }),
                 1);

        const QUuid removed = state.savedSearches().at(1).id;
        // The second entry is deleted by its id.
        state.deleteSavedSearch(removed);
        QCOMPARE(state.savedSearches().size(), 11);

        // A new state reads back what was stored.
        const QList<SavedProfileSearch> stored = state.savedSearches();
        // Destroying the state and making a new one on the same defaults reads the stored searches
        // back.
        f.state.reset();
        TradeloomAppState &again = f.make();
        QCOMPARE(again.savedSearches(), stored);
        QVERIFY(!again.someSavedSearchesUnreadable());
    }

    void damagedSavedSearchesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("data");
        // Text that is not JSON, JSON that is not an array, and an entry with an unknown scope
        // each leave no searches and mark some as unreadable.
        QTest::newRow("not json") << QByteArrayLiteral("[{");
        QTest::newRow("object") << QByteArrayLiteral("{}");
        QTest::newRow("unknown scope") << QByteArrayLiteral(
            "[{\"id\":\"6B29FC40-CA47-1067-B31D-00DD010662DA\",\"name\":\"x\",\"createdAt\":0,"
            "\"filters\":{\"query\":\"\",\"selectedSkills\":[],\"scope\":\"nearby\","
            "\"sortOrder\":\"city\",\"language\":\"\",\"iLife\":\"\",\"city\":\"\","
            "\"country\":\"\"}}]");
    }

    void damagedSavedSearchesAreIgnored()
    {
        QFETCH(QByteArray, data);
        StateFixture f;
        f.defaults->setData(TradeloomAppState::kSavedSearchesKey, data);
        TradeloomAppState &state = f.make();
        QVERIFY(state.savedSearches().isEmpty());
        QVERIFY(state.someSavedSearchesUnreadable());
    }

    // An entry that cannot be read is neither shown nor lost: the readable ones are listed, and saves
    // keep it stored after them. Stored data that is no list at all is set aside before a save.
    void unreadableSavedSearchesSurviveSaves_data()
    {
        // Builds one stored entry in compact JSON from a real saved search, then overwrites its
        // sort order, so that an unknown sort order makes the entry unreadable.
        const auto entry = [](const char *id, const char *name, const char *sortOrder) {
            SavedProfileSearch search;
            search.id = QUuid::fromString(QLatin1StringView(id));
            search.name = QString::fromLatin1(name);
            search.filters.query = QStringLiteral("mac");
            search.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
            QJsonObject object = search.toSettingsJson();
            QJsonObject filters = object.value(QStringLiteral("filters")).toObject();
            filters.insert(QStringLiteral("sortOrder"), QString::fromLatin1(sortOrder));
            object.insert(QStringLiteral("filters"), filters);
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        };
        const QByteArray first = entry("6B29FC40-CA47-1067-B31D-00DD010662DA", "First", "city");
        // "distance" is not a sort order the state knows, so this entry is kept but not shown.
        const QByteArray newer = entry("6B29FC40-CA47-1067-B31D-00DD010662DB", "Nearby", "distance");
        const QByteArray second = entry("6B29FC40-CA47-1067-B31D-00DD010662DC", "Second", "country");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QJsonArray>("kept");
        QTest::addColumn<QByteArray>("setAside");
        // The readable entries are shown, and the unreadable middle one is written after them on
        // save.
        QTest::newRow("good, unreadable, good")
            << '[' + first + ',' + newer + ',' + second + ']'
            << QStringList{QStringLiteral("First"), QStringLiteral("Second")}
            << QJsonArray{QJsonDocument::fromJson(newer).object()} << QByteArray();
        // A null entry and an entry with only a name are kept just as they were stored.
        QTest::newRow("damaged entries")
            << "[null,{\"name\":\"x\"}," + first + ']' << QStringList{QStringLiteral("First")}
            << QJsonArray{QJsonValue(), QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}}}
            << QByteArray();
        // Stored text that is not a list is set aside whole under its own key, and nothing is kept
        // in the list.
        QTest::newRow("not json") << QByteArrayLiteral("[{") << QStringList() << QJsonArray()
                                  << QByteArrayLiteral("[{");
        QTest::newRow("no list") << QByteArrayLiteral("{}") << QStringList() << QJsonArray()
                                 << QByteArrayLiteral("{}");
        // Damaged text: the searches that are whole are shown, and kept once a save sets the text aside.
        const QByteArray three = '[' + first + ',' + newer + ',' + second + ']';
        // Cut inside the third entry: the first is shown, the second is kept as unreadable, and
        // the whole cut text is set aside.
        QTest::newRow("cut inside the last entry")
            << three.left(three.indexOf("Second")) << QStringList{QStringLiteral("First")}
            << QJsonArray{QJsonDocument::fromJson(newer).object()} << three.left(three.indexOf("Second"));
        QByteArray wrongByte = three;
        // Puts a byte that breaks the JSON in place of the opening quote of the first entry's
        // createdAt key. The first entry is lost, the second is kept and the third is shown.
        wrongByte[wrongByte.indexOf("\"createdAt")] = '\x7f';
        QTest::newRow("a wrong byte in the first entry")
            << wrongByte << QStringList{QStringLiteral("Second")}
            << QJsonArray{QJsonDocument::fromJson(newer).object()} << wrongByte;
    }

    void unreadableSavedSearchesSurviveSaves()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, shown);
        QFETCH(QJsonArray, kept);
        QFETCH(QByteArray, setAside);
        const auto names = [](const QList<SavedProfileSearch> &searches) {
            QStringList result;
            for (const SavedProfileSearch &search : searches)
                result << search.name;
            return result;
        };
        StateFixture f;
        f.defaults->setData(TradeloomAppState::kSavedSearchesKey, stored);
        TradeloomAppState &state = f.make();
        QCOMPARE(names(state.savedSearches()), shown);
        // Each stored value has something unreadable in it.
        QVERIFY(state.someSavedSearchesUnreadable());

        ProfileFilters filters;
        filters.query = QStringLiteral("swift");
        state.setFilters(filters);
        state.saveCurrentSearch(QStringLiteral("Newest"));
        // The new search comes first, then the readable ones in stored order.
        const QStringList listed = QStringList{QStringLiteral("Newest")} + shown;
        QCOMPARE(names(state.savedSearches()), listed);

        const QJsonArray written =
            QJsonDocument::fromJson(*f.defaults->data(TradeloomAppState::kSavedSearchesKey)).array();
        // The written array holds the listed searches, followed by the kept unreadable entries in
        // stored order.
        QCOMPARE(written.size(), listed.size() + kept.size());
        for (qsizetype i = 0; i < kept.size(); ++i)
            QCOMPARE(written.at(listed.size() + i), kept.at(i));
        // The set-aside key holds the original text when it could not be read as a whole list, and
        // nothing otherwise.
        QCOMPARE(f.defaults->data(TradeloomAppState::kSavedSearchesSetAsideKey).value_or(QByteArray()),
                 setAside);

        // Deleting writes the list again and still keeps them; a new state lists what it can read.
        state.deleteSavedSearch(state.savedSearches().first().id);
        // After the newest search is deleted, the written list still ends with the kept entries.
        QCOMPARE(
            QJsonDocument::fromJson(*f.defaults->data(TradeloomAppState::kSavedSearchesKey)).array().size(),
            shown.size() + kept.size());
        f.state.reset();
        // A new state again lists only the readable entries.
        QCOMPARE(names(f.make().savedSearches()), shown);
    }
};

KNACKMAP_QTEST_SHARDED_GUILESS_MAIN(TestProfileList)
#include "tst_profilelist.moc"
