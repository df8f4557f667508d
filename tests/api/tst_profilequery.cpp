/*
 * Tests how ProfileQuery::make turns ProfileFilters and an optional visible map region into a path
 * and ordered name/value items, and tests how formatCoordinate prints numbers. The table rows pin
 * down the rules. No filter gives profiles/map with no items. A set scope, non-blank text, skills
 * or an account type gives profiles/search. A region is used only under MapArea scope. Blank text
 * is dropped and other text trimmed, except skills, which are joined with commas as they are. A
 * seeded random test checks the longitude box over 5000 regions, and sentQuery sends a real
 * request to a scripted server to check the exact encoded target.
 */
#include <cmath>
#include <random>

#include <QTest>

#include "api/ProfileQuery.h"
#include "api/TradeloomAPIClient.h"
#include "support/EventNet.h"
#include "support/ScriptedHttpServer.h"
#include "support/TaskOutcome.h"

using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;
using testsupport::waitForOutcome;

// Lets table rows carry filters and optional regions.
Q_DECLARE_METATYPE(ProfileFilters)
Q_DECLARE_METATYPE(std::optional<VisibleMapRegion>)

namespace {

// Flattens the items into "name=value" strings, so order and values compare as one list. The
// values are the unencoded ones.
QStringList itemTexts(const ProfileQuery &query)
{
    QStringList texts;
    for (const auto &[name, value] : query.items)
        texts.append(name + QLatin1Char('=') + value);
    return texts;
}

} // namespace

class TestProfileQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathAndItems_data()
    {
        QTest::addColumn<ProfileFilters>("filters");
        QTest::addColumn<std::optional<VisibleMapRegion>>("region");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("items");

        const std::optional<VisibleMapRegion> noRegion;
        // Latitude 48 and longitude 11, with spans 2 and 4, give the box 47–49 by 9–13 used in
        // "map area with region".
        const std::optional<VisibleMapRegion> munich = VisibleMapRegion{48, 11, 2, 4};
        const QString map = QStringLiteral("profiles/map");
        const QString search = QStringLiteral("profiles/search");

        ProfileFilters filters;
        QTest::newRow("default") << filters << noRegion << map << QStringList();

        // Whitespace-only text and a sort order alone leave the path at profiles/map with no
        // items, so the sort is not sent.
        filters.query = QStringLiteral(" \n\t ");
        filters.sortOrder = ProfileSortOrder::MostSkills;
        QTest::newRow("blank query, other sort") << filters << noRegion << map << QStringList();

        filters = {};
        filters.scope = ProfileScopeFilter::Friends;
        QTest::newRow("friends") << filters << noRegion << search
                                 << QStringList{QStringLiteral("scope=friends")};

        filters = {};
        filters.scope = ProfileScopeFilter::MapArea;
        // MapArea scope without a region still switches to profiles/search but adds no box.
        QTest::newRow("map area, no region") << filters << noRegion << search << QStringList();
        QTest::newRow("map area with region")
            << filters << munich << search
            << QStringList{QStringLiteral("min_lat=47.0"), QStringLiteral("max_lat=49.0"),
                           QStringLiteral("min_lon=9.0"), QStringLiteral("max_lon=13.0")};
        // -33.5 ± 0.5 and 151.25 ± 0.25 give -34.0 to -33.0 and 151.0 to 151.5.
        QTest::newRow("map area, fractional box")
            << filters << std::optional<VisibleMapRegion>(VisibleMapRegion{-33.5, 151.25, 1, 0.5}) << search
            << QStringList{QStringLiteral("min_lat=-34.0"), QStringLiteral("max_lat=-33.0"),
                           QStringLiteral("min_lon=151.0"), QStringLiteral("max_lon=151.5")};
        // The service reads longitudes as a plain range within [-180, 180]: a box across the 180th meridian
        // asks for all of them, one beyond that range is brought into it. Latitudes are sent as they are.
        const auto box = [](const char *minLat, const char *maxLat, const char *minLon, const char *maxLon) {
            return QStringList{QStringLiteral("min_lat=") + QLatin1String(minLat),
                               QStringLiteral("max_lat=") + QLatin1String(maxLat),
                               QStringLiteral("min_lon=") + QLatin1String(minLon),
                               QStringLiteral("max_lon=") + QLatin1String(maxLon)};
        };
        const auto region = [](double latitude, double longitude, double latitudeSpan, double longitudeSpan) {
            return std::optional<VisibleMapRegion>(
                VisibleMapRegion{latitude, longitude, latitudeSpan, longitudeSpan});
        };
        // 80 ± 15 gives latitudes 65 to 95, with no clamp at 90. 170 ± 20 runs to 190, past 180,
        // so the full longitude range is sent.
        QTest::newRow("map area across the meridian, latitudes not clamped")
            << filters << region(80, 170, 30, 40) << search << box("65.0", "95.0", "-180.0", "180.0");
        // -175 ± 10 starts at -185, across the meridian, so the full range is sent.
        QTest::newRow("map area across the meridian, west of it")
            << filters << region(0, -175, 2, 20) << search << box("-1.0", "1.0", "-180.0", "180.0");
        // 170 ± 10 ends exactly at 180, which does not count as a crossing.
        QTest::newRow("map area up to the meridian")
            << filters << region(0, 170, 2, 20) << search << box("-1.0", "1.0", "160.0", "180.0");
        QTest::newRow("map area from the meridian")
            << filters << region(0, -170, 2, 20) << search << box("-1.0", "1.0", "-180.0", "-160.0");
        // 195 to 205, moved back by 360, gives -165 to -155.
        QTest::newRow("map area a turn east")
            << filters << region(0, 200, 2, 10) << search << box("-1.0", "1.0", "-165.0", "-155.0");
        // -355 to -345, moved forward by 360, gives 5 to 15.
        QTest::newRow("map area a turn west")
            << filters << region(0, -350, 2, 10) << search << box("-1.0", "1.0", "5.0", "15.0");
        QTest::newRow("map area all the way round")
            << filters << region(0, 100, 2, 360) << search << box("-1.0", "1.0", "-180.0", "180.0");
        // Any span of 360 or more asks for every longitude.
        QTest::newRow("map area wider than the world")
            << filters << region(0, 0, 2, 500) << search << box("-1.0", "1.0", "-180.0", "180.0");

        filters = {};
        // Without MapArea scope the region is ignored and the path stays profiles/map.
        QTest::newRow("region ignored for everyone") << filters << munich << map << QStringList();

        filters.selectedSkills = {QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("skills in order")
            << filters << noRegion << search << QStringList{QStringLiteral("skills=A,B")};
        // " Swift " keeps its spaces and the empty skill still adds its separator, giving "skills=
        // Swift ,".
        filters.selectedSkills = {QStringLiteral(" Swift "), QString()};
        QTest::newRow("skills untrimmed, empty kept")
            << filters << noRegion << search << QStringList{QStringLiteral("skills= Swift ,")};

        filters = {};
        filters.query = QStringLiteral("  maker\n ");
        QTest::newRow("query trimmed")
            << filters << noRegion << search << QStringList{QStringLiteral("q=maker")};

        filters = {};
        filters.accountType = AccountType::Business;
        QTest::newRow("account type alone")
            << filters << noRegion << search << QStringList{QStringLiteral("account_type=business")};

        filters = {};
        // Blank advanced filters are dropped as well, so the path stays profiles/map.
        filters.iLife = QStringLiteral("   ");
        QTest::newRow("blank advanced filter") << filters << noRegion << map << QStringList();

        filters = {};
        filters.scope = ProfileScopeFilter::Friends;
        filters.query = QStringLiteral("ann");
        filters.selectedSkills = {QStringLiteral("Swift")};
        filters.language = QStringLiteral(" German ");
        filters.iLife = QStringLiteral("\tiPad\n");
        filters.city = QStringLiteral("Berlin");
        filters.country = QStringLiteral(" ");
        filters.accountType = AccountType::School;
        // Items come in a fixed order: scope, q, skills, language, ilife, city, account_type. The
        // blank country is left out. No box appears despite the region, because the scope is
        // Friends.
        QTest::newRow("everything, in order")
            << filters << munich << search
            << QStringList{QStringLiteral("scope=friends"),      QStringLiteral("q=ann"),
                           QStringLiteral("skills=Swift"),       QStringLiteral("language=German"),
                           QStringLiteral("ilife=iPad"),         QStringLiteral("city=Berlin"),
                           QStringLiteral("account_type=school")};
    }

    void pathAndItems()
    {
        QFETCH(ProfileFilters, filters);
        QFETCH(std::optional<VisibleMapRegion>, region);
        QFETCH(QString, path);
        QFETCH(QStringList, items);

        const ProfileQuery query = ProfileQuery::make(filters, region);
        QCOMPARE(query.path, path);
        QCOMPARE(itemTexts(query), items);
    }

    // Whatever the region, the box sent is a range the service reads, and holds every longitude of the
    // region (within its span going east from its west edge).
    void boxHoldsTheRegionsLongitudes()
    {
        // A fixed seed makes every run identical. The failure text names the seed and case number
        // so a case can be replayed.
        const quint32 seed = 180;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(0, 1);
        ProfileFilters filters;
        filters.scope = ProfileScopeFilter::MapArea;
        for (int i = 0; i < 5000; ++i) {
            // Every third centre lies within 10 degrees of 180, to hit meridian crossings often.
            // The others range over -360 to 360, to exercise wrapping.
            const double centre =
                i % 3 == 0 ? 180 + (uniform(random) - 0.5) * 20 : uniform(random) * 720 - 360;
            // Every fortieth span is exactly 360; the others range from 0 to 400.
            const double span = i % 40 == 0 ? 360 : uniform(random) * 400;
            const ProfileQuery query = ProfileQuery::make(filters, VisibleMapRegion{0, centre, 1, span});
            QCOMPARE(query.items.size(), 4);
            // Items 2 and 3 are min_lon and max_lon, the order the box rows show.
            const double west = query.items[2].second.toDouble();
            const double east = query.items[3].second.toDouble();
            const QString context = QStringLiteral("seed %1, case %2: centre %3, span %4 sent %5 to %6")
                                        .arg(seed)
                                        .arg(i)
                                        .arg(centre, 0, 'g', 17)
                                        .arg(span, 0, 'g', 17)
                                        .arg(west)
                                        .arg(east);
            if (!(west >= -180 && west <= east && east <= 180))
                QFAIL(qPrintable(context));
            // Samples 41 longitudes from the west edge eastwards over the span, capped at 360. The
            // 1e-9 tolerance absorbs rounding.
            for (int step = 0; step <= 40; ++step) {
                // A longitude of the region, brought into [-180, 180].
                double longitude =
                    std::fmod(centre - span / 2 + std::min(span, 360.0) * step / 40 + 180, 360.0);
                // For centre -350 and span 10, step 0 gives fmod(-175, 360) = -175, then -175 +
                // 360 - 180 = 5, the west edge of the expected 5–15 box.
                longitude = (longitude < 0 ? longitude + 360 : longitude) - 180;
                if (longitude < west - 1e-9 || longitude > east + 1e-9)
                    QFAIL(qPrintable(context + QStringLiteral(", without %1").arg(longitude)));
            }
        }
    }

    void coordinateText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Whole numbers keep a ".0".
        QTest::newRow("ten") << 10.0 << QStringLiteral("10.0");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
        QTest::newRow("negative whole") << -122.0 << QStringLiteral("-122.0");
        QTest::newRow("fraction") << 0.1 << QStringLiteral("0.1");
        // The sum is printed with all the digits needed to read it back exactly, not rounded to
        // 0.3.
        QTest::newRow("sum keeps its digits") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
        QTest::newRow("many digits") << 37.3349 << QStringLiteral("37.3349");
    }

    void coordinateText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ProfileQuery::formatCoordinate(value), text);
        // Parsing the text must give back the very same double.
        QCOMPARE(ProfileQuery::formatCoordinate(value).toDouble(), value);
    }

    // What reaches the server: the path under the base, the query exactly as encoded, no "?" without items.
    void sentQuery_data()
    {
        QTest::addColumn<ProfileFilters>("filters");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("rawTarget");

        ProfileFilters filters;
        QTest::newRow("no items") << filters << QStringLiteral("/api/v110/profiles/map")
                                  << QByteArray("/api/v110/profiles/map");

        // The text holds "+", "&", "=", "#" and spaces, all of which must be percent-encoded
        // rather than read as query syntax.
        filters.query = QStringLiteral("c++ & go=1 #x");
        filters.selectedSkills = {QStringLiteral("A+B"), QStringLiteral("C")};
        filters.city = QStringLiteral("São Paulo");
        QTest::newRow("reserved characters")
            << filters << QStringLiteral("/api/v110/profiles/search")
            << QByteArray("/api/v110/profiles/"
                          "search?q=c%2B%2B%20%26%20go%3D1%20%23x&skills=A%2BB,C&city=S%C3%A3o%20Paulo");
    }

    void sentQuery()
    {
        QFETCH(ProfileFilters, filters);
        QFETCH(QString, path);
        QFETCH(QByteArray, rawTarget);

        // Each row uses its own server, so its single recorded request is the one made here.
        ScriptedHttpServer server;
        QVERIFY(server.start());
        server.script("GET", path, ScriptedReply::json(200, "[{\"id\":3,\"display_name\":\"Ann\"}]"));
        // The scripted server answers every request: the bounds of a transfer are only nets.
        TransportTimings timings;
        timings.attemptTimeout = testsupport::kEventNet;
        timings.idleTimeout = testsupport::kEventNet;
        timings.resourceTimeout = testsupport::kEventNet;
        const TradeloomAPIClient client(server.url(QStringLiteral("/api/v110")), nullptr, timings);

        // Without a region or a session, the query depends only on the filters.
        const auto outcome = waitForOutcome(client.queryProfiles(filters, std::nullopt, std::nullopt));
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->size(), 1);
        QCOMPARE(outcome.value->first().displayName, QStringLiteral("Ann"));

        QCOMPARE(server.requests().size(), 1);
        const auto received = server.requests().first();
        // The target is compared byte for byte, so any change in encoding breaks this check.
        QCOMPARE(received.rawTarget, rawTarget);
        // Decoding the received q item must give back the trimmed query text.
        QCOMPARE(received.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
                 filters.query.trimmed());
        QCOMPARE(received.query.queryItemValue(QStringLiteral("city"), QUrl::FullyDecoded), filters.city);
    }
};

// Runs the slots under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestProfileQuery)
#include "tst_profilequery.moc"
