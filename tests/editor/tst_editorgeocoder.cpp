// Address lookup against a scripted geocoder on the loopback interface.
#include <QtTest>

#include <QNetworkAccessManager>

#include "profile/editor/ProfileGeocoder.h"
#include "support/EventNet.h"
#include "support/ScriptedHttpServer.h"
#include "support/TaskOutcome.h"

using knackmap::editor::ProfileGeocoder;
using testsupport::ScriptedReply;

// Declares ErrorKind to Qt's meta-type system so that it can be held in a QVariant.
Q_DECLARE_METATYPE(ProfileGeocoder::ErrorKind)

namespace {

// Builds a one-place list with lat and lon as strings. The default address supplies the Berlin and
// Germany that the found rows compare against.
ScriptedReply place(const char *lat, const char *lon,
                    const char *address = R"({"city":"Berlin","country":"Germany"})")
{
    return ScriptedReply::json(200, QByteArray(R"([{"lat":")") + lat + R"(","lon":")" + lon +
                                        R"(","display_name":"x","address":)" + address + "}]");
}

// Expected for a reply that cannot be parsed, including one refused for its size.
const QString kUnreadable = QStringLiteral("The geocoding service sent an answer that could not be read.");
// Says what is true here: the lookup goes to the configured address service, not to Apple's.
const QString kUnavailable = QStringLiteral(
    "The address lookup service is not available right now. Check the address or try again in a moment.");

} // namespace

// Drives ProfileGeocoder against m_server, which answers each method and path with scripted
// replies and records every request it receives.
class EditorGeocoderTest : public QObject
{
    Q_OBJECT

    testsupport::ScriptedHttpServer m_server;
    // Shared by all lookups. Each lookup builds a new geocoder on it, so only the class-wide cache
    // carries over between lookups, and init clears that.
    QNetworkAccessManager m_manager;

    // Waits until the geocode task settles and returns its value or its error, so each test reads
    // the outcome in sequence.
    testsupport::TaskOutcome<ProfileGeocoder::Result> lookup(const QString &street, const QString &city,
                                                             const QString &country)
    {
        ProfileGeocoder geocoder(&m_manager, m_server.url(QStringLiteral("/nominatim")));
        // The scripted server answers every request: the timeout is only a net.
        geocoder.setTransferTimeout(testsupport::kEventNetMs);
        return testsupport::waitForOutcome(geocoder.geocode(street, city, country));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    // Runs before each test. It empties the cache so an earlier success cannot answer, forgets
    // recorded requests, and gives the search path a 404 for tests that script nothing.
    void init()
    {
        ProfileGeocoder::clearCache();
        m_server.clearRequests();
        m_server.script({}, QStringLiteral("/nominatim/search"), ScriptedReply::empty(404));
    }

    void outcomes_data()
    {
        // "no result twice" gives one reply for two requests, so these rows rely on the server
        // answering later requests with the last reply.
        QTest::addColumn<QList<ScriptedReply>>("replies"); // structured, then free text
        QTest::addColumn<int>("requests"); // -1: the network layer may retry a dropped connection
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("message");

        // A hit on the structured search ends the lookup, with no free-text request.
        QTest::newRow("structured hit")
            << QList<ScriptedReply>{place("52.52", "13.405")} << 1 << true << QString();
        // An empty list from the structured search sends the same address again as free text.
        QTest::newRow("free text hit after no result")
            << QList<ScriptedReply>{ScriptedReply::json(200, "[]"), place("52.52", "13.405")} << 2 << true
            << QString();
        QTest::newRow("no result twice") << QList<ScriptedReply>{ScriptedReply::json(200, "[]")} << 2 << false
                                         << QStringLiteral("No location was found for that address.");
        // Latitude 95.1 lies outside ±90 and longitude -181 outside ±180, so both answers count as
        // empty rather than unreadable.
        QTest::newRow("out of range coordinates count as no place")
            << QList<ScriptedReply>{place("95.1", "13.4"), place("12", "-181")} << 2 << false
            << QStringLiteral("No location was found for that address.");
        QTest::newRow("bad JSON twice gives the search's own error")
            << QList<ScriptedReply>{ScriptedReply::json(200, "[{\"lat\": ")} << 2 << false << kUnreadable;
        QTest::newRow("coordinates of the wrong type")
            << QList<ScriptedReply>{ScriptedReply::json(200, R"([{"lat":true,"lon":"1"}])")} << 2 << false
            << kUnreadable;
        QTest::newRow("an object instead of a list")
            << QList<ScriptedReply>{ScriptedReply::json(200, R"({"lat":"1","lon":"1"})")} << 2 << false
            << kUnreadable;
        // A 503 reads as unavailable, while the 403 row below reports its status code instead.
        QTest::newRow("server trouble")
            << QList<ScriptedReply>{ScriptedReply::text(503, "busy")} << 2 << false << kUnavailable;
        QTest::newRow("refused request")
            << QList<ScriptedReply>{ScriptedReply::text(403, "blocked")} << 2 << false
            << QStringLiteral("The geocoding service answered with status 403.");
        // A miss on the structured search outranks the free-text search's server error, so the
        // outcome is "not found".
        QTest::newRow("no result, then server trouble")
            << QList<ScriptedReply>{ScriptedReply::json(200, "[]"), ScriptedReply::text(500, "")} << 2
            << false << QStringLiteral("No location was found for that address.");
        // A dropped connection reads as unavailable, and its request count goes unchecked.
        QTest::newRow("connection dropped")
            << QList<ScriptedReply>{ScriptedReply::dropped()} << -1 << false << kUnavailable;
    }
    void outcomes()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(int, requests);
        QFETCH(bool, found);
        QFETCH(QString, message);
        m_server.script("GET", QStringLiteral("/nominatim/search"), replies);

        // The city is empty and the country has spaces, so the cache key checked below keeps only
        // the trimmed street and country, joined by ", " and lower-cased.
        const auto outcome =
            lookup(QStringLiteral("Unter den Linden 1"), QString(), QStringLiteral(" Germany "));
        // -1 skips the count check.
        if (requests >= 0)
            QCOMPARE(m_server.requests().size(), requests);
        if (found) {
            QVERIFY(outcome.succeeded());
            QCOMPARE(*outcome.value, (ProfileGeocoder::Result{52.52, 13.405, QStringLiteral("Berlin"),
                                                              QStringLiteral("Germany")}));
        } else {
            const auto failure = outcome.errorAs<ProfileGeocoder::Failure>();
            QVERIFY(failure);
            QCOMPARE(failure->errorDescription(), message);
            // Failures are not remembered.
            QVERIFY(!ProfileGeocoder::cached(QStringLiteral("unter den linden 1, germany")));
        }
    }

    // The first request is the structured search and the second is the free-text one. The blank
    // city is left out and the newline is trimmed off the country.
    void sendsTheProtocolsRequests()
    {
        m_server.script("GET", QStringLiteral("/nominatim/search"),
                        QList<ScriptedReply>{ScriptedReply::json(200, "[]"), place("48.85", "2.35")});
        const auto outcome =
            lookup(QStringLiteral(" 5 Rue & Co + Fils "), QStringLiteral("  "), QStringLiteral("France\n"));
        QVERIFY(outcome.succeeded());
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        const QUrlQuery structured = requests.at(0).query;
        // "&" and "+" come back fully decoded, so they were percent-encoded rather than splitting
        // the query or turning into a space.
        QCOMPARE(structured.queryItemValue(QStringLiteral("street"), QUrl::FullyDecoded),
                 QStringLiteral("5 Rue & Co + Fils"));
        QVERIFY(!structured.hasQueryItem(QStringLiteral("city")));
        QCOMPARE(structured.queryItemValue(QStringLiteral("country")), QStringLiteral("France"));
        QCOMPARE(structured.queryItemValue(QStringLiteral("format")), QStringLiteral("jsonv2"));
        const QUrlQuery freeText = requests.at(1).query;
        // The free-text query joins the non-empty parts with ", ".
        QCOMPARE(freeText.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
                 QStringLiteral("5 Rue & Co + Fils, France"));
        QVERIFY(requests.at(0).header("User-Agent").startsWith("Knackmap/"));
    }

    void cachesByTrimmedLowerCasedQuery_data()
    {
        QTest::addColumn<QString>("locale"); // the member's
        QTest::newRow("English") << QStringLiteral("en_US");
        // Its capital I lower-cases to a dotless i: the key must not follow it.
        QTest::newRow("Turkish") << QStringLiteral("tr_TR");
    }
    // The second lookup differs only in blanks and letter case, so it must be answered from the
    // cache. A single recorded request proves it.
    void cachesByTrimmedLowerCasedQuery()
    {
        QFETCH(QString, locale);
        // The scope guard restores the locale even when a QVERIFY returns early.
        const QLocale before;
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        QLocale::setDefault(QLocale(locale));
        m_server.script("GET", QStringLiteral("/nominatim/search"), place("52.52", "13.405"));
        QVERIFY(lookup(QString(), QStringLiteral("Berlin"), QStringLiteral("Germany")).succeeded());
        const auto again =
            lookup(QStringLiteral(" "), QStringLiteral("  BERLIN "), QStringLiteral("germany"));
        QVERIFY(again.succeeded());
        QCOMPARE(again.value->latitude, 52.52);
        QCOMPARE(m_server.requests().size(), 1);
    }

    // Parts made only of whitespace count as empty, so the query is refused before any request is
    // sent.
    void emptyAddressAsksNobody()
    {
        const auto outcome = lookup(QStringLiteral(" "), QStringLiteral("\n"), QString());
        QCOMPARE(outcome.errorAs<ProfileGeocoder::Failure>()->kind(), ProfileGeocoder::ErrorKind::EmptyQuery);
        QCOMPARE(outcome.errorAs<ProfileGeocoder::Failure>()->errorDescription(),
                 QStringLiteral("Enter a street address, city, or country to geocode."));
        QCOMPARE(m_server.requests().size(), 0);
    }

    void parsesTheFirstPlace_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("country");
        // A numeric lon is accepted like a string, and town stands in for a missing city.
        QTest::newRow("town when there is no city")
            << QByteArray(
                   R"([{"lat":"1.5","lon":2.5,"address":{"town":"Tiny","state":"Big","country":"Land"}}])")
            << QStringLiteral("Tiny") << QStringLiteral("Land");
        // With only state present, the city falls back to it. The second element with an
        // unreadable lat does not matter, since only the first place is read.
        QTest::newRow("county, then state")
            << QByteArray(R"([{"lat":"1.5","lon":"2.5","address":{"state":"Big"}}, {"lat":"x"}])")
            << QStringLiteral("Big") << QString();
        // With no address the place is still found, with an empty city and country.
        QTest::newRow("no address") << QByteArray(R"([{"lat":"1.5","lon":"2.5"}])") << QString() << QString();
        // Names of the wrong type are left empty instead of failing the parse.
        QTest::newRow("names of the wrong type are ignored")
            << QByteArray(R"([{"lat":"1.5","lon":"2.5","address":{"city":7,"country":["x"]}}])") << QString()
            << QString();
    }
    void parsesTheFirstPlace()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, city);
        QFETCH(QString, country);
        // Static, so the reply parsing is checked with no network at all.
        const auto result = ProfileGeocoder::parseSearchReply(body);
        QVERIFY(result);
        QCOMPARE(result->latitude, 1.5);
        QCOMPARE(result->longitude, 2.5);
        QCOMPARE(result->city, city);
        QCOMPARE(result->country, country);
    }

    void refusesOversizedAnswers()
    {
        // Each repeated element is 22 bytes, so the body is 30000 x 22 + 23 = 660,023 bytes of
        // otherwise valid JSON.
        QByteArray huge =
            "[" + QByteArray(R"({"lat":"1","lon":"1"},)").repeated(30000) + R"({"lat":"1","lon":"1"}])";
        QVERIFY(huge.size() > ProfileGeocoder::kMaximumReplyBytes);
        m_server.script("GET", QStringLiteral("/nominatim/search"), ScriptedReply::json(200, huge));
        const auto outcome = lookup(QStringLiteral("Somewhere"), QString(), QString());
        // The JSON is well formed, so this error can only come from the size limit.
        QCOMPARE(outcome.errorAs<ProfileGeocoder::Failure>()->errorDescription(), kUnreadable);
    }
};

// Needs only a core application whose event loop carries the network replies.
QTEST_GUILESS_MAIN(EditorGeocoderTest)
#include "tst_editorgeocoder.moc"
