/*
 * Tests how TradeloomConfig::fromJson decodes the server configuration and how AppVersionPolicy
 * reads and compares version strings. Each data-driven slot is paired with a _data slot: the _data
 * slot fills a table of columns and named rows, and QTest runs the plain slot once per row,
 * reading the values with QFETCH. JSON comes from parseJson on single-quoted text. Decoding
 * failures are caught through failsToDecode, which reports a DecodingError whose coding path must
 * name the field that broke. The version tests move from splitting a version into numbers, to
 * ordering two versions, to deciding whether the current version needs an update.
 */
#include <limits>

#include <QTest>

#include "JsonFixtures.h"
#include "model/TradeloomConfig.h"

// The server's configuration: sections, live banner and items, version policy.
class TestServerConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectHasNoSections();
    void fullConfiguration();
    // Each _data slot fills the table for the slot of the same name without the suffix.
    void activeBanner_data();
    void activeBanner();
    void adsDisabledHaveNoActiveItems();
    void adItemUrlIsLenient_data();
    void adItemUrlIsLenient();
    void sectionFailuresFailTheWhole_data();
    void sectionFailuresFailTheWhole();
    void versionComponents_data();
    void versionComponents();
    void compareVersions_data();
    void compareVersions();
    void requiresUpdate_data();
    void requiresUpdate();
};

void TestServerConfig::emptyObjectHasNoSections()
{
    // With no keys, every optional section stays absent, so the result equals a
    // default-constructed config.
    const auto config = TradeloomConfig::fromJson(parseJson("{}"));
    QCOMPARE(config, TradeloomConfig{});
    QVERIFY(!config.activeMapBanner());
    QVERIFY(!config.appVersion);
    // Explicit nulls count as absent sections, not malformed ones, so they also give the default
    // config.
    const auto nulls = TradeloomConfig::fromJson(
        parseJson("{'app_version': null, 'map_banner': null, 'ads': null, 'catalogs': null}"));
    QCOMPARE(nulls, TradeloomConfig{});
}

void TestServerConfig::fullConfiguration()
{
    // A single text holds all four sections, so one decode runs through each section's parser.
    const auto config = TradeloomConfig::fromJson(
        parseJson("{"
                  " 'app_version': {'minimum_supported': '1.2', 'latest': '1.4', 'download_url': "
                  "'https://dl.example/app',"
                  " 'message': 'Please update'},"
                  " 'map_banner': {'enabled': true, 'message': ' Hello ', 'button_title': 'Go', 'url': "
                  "'https://b.example'},"
                  " 'ads': {'enabled': true, 'items': ["
                  " {'enabled': true, 'message': 'One', 'url': 'https://a.example'},"
                  " {'enabled': false, 'message': 'Two'},"
                  " {'enabled': true, 'message': 'Three', 'button_title': 'More'}]},"
                  " 'catalogs': {'mac_models': {'version': 3, 'models': ["
                  " {'friendly_name': 'Mac mini M2', 'family': 'Mac mini', 'year': 2023, 'chip': 'M2',"
                  " 'identifiers': ['Mac14,3'], 'aliases': []}]},"
                  " 'apple_devices': {'version': 2, 'devices': []}}}"));
    QVERIFY(config.appVersion);
    QCOMPARE(config.appVersion->downloadURL, QUrl(QStringLiteral("https://dl.example/app")));
    QCOMPARE(config.appVersion->latest, QStringLiteral("1.4"));
    // 1.1.9 against the minimum 1.2 is {1,1,9} against {1,2}. The second pieces decide: 1 < 2, so
    // an update is required.
    QVERIFY(config.appVersion->requiresUpdate(QStringLiteral("1.1.9")));
    const auto banner = config.activeMapBanner();
    QVERIFY(banner);
    QCOMPARE(banner->message, QStringLiteral(" Hello ")); // kept untrimmed
    QCOMPARE(banner->buttonTitle, QStringLiteral("Go"));
    QVERIFY(config.ads);
    QCOMPARE(config.ads->items.size(), 3);
    const QList<MapAdItem> active = config.ads->activeItems();
    QCOMPARE(active.size(), 2);
    // The disabled second item drops out of the active list, yet ids and stableIndex keep each
    // item's position in the full items list, so the third item is ad-2 with index 2, not 1.
    QCOMPARE(active.at(0).id(), QStringLiteral("ad-0"));
    QCOMPARE(active.at(1).id(), QStringLiteral("ad-2"));
    QCOMPARE(active.at(1).stableIndex, 2);
    QCOMPARE(active.at(1).buttonTitle, QStringLiteral("More"));
    QVERIFY(config.catalogs && config.catalogs->macModels && config.catalogs->appleDevices);
    QCOMPARE(config.catalogs->macModels->models.at(0).identifiers, QStringList{QStringLiteral("Mac14,3")});
    QCOMPARE(config.catalogs->appleDevices->version, 2);
}

void TestServerConfig::activeBanner_data()
{
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<bool>("active");
    QTest::newRow("enabled") << QByteArray("{'enabled': true, 'message': 'Hi'}") << true;
    QTest::newRow("disabled") << QByteArray("{'enabled': false, 'message': 'Hi'}") << false;
    // An enabled banner whose message is only whitespace is inactive. fullConfiguration shows that
    // a non-blank message is still kept untrimmed.
    QTest::newRow("blank message") << QByteArray("{'enabled': true, 'message': ' \\n\\t '}") << false;
    QTest::newRow("empty message") << QByteArray("{'enabled': true, 'message': ''}") << false;
}

void TestServerConfig::activeBanner()
{
    QFETCH(QByteArray, banner);
    QFETCH(bool, active);
    // The row's banner is wrapped in a whole config object, so it is decoded through
    // TradeloomConfig.
    const QByteArray text = "{'map_banner': " + banner + "}";
    QCOMPARE(TradeloomConfig::fromJson(parseJson(text.constData())).activeMapBanner().has_value(), active);
}

void TestServerConfig::adsDisabledHaveNoActiveItems()
{
    // When ads are disabled, no item is active, even an enabled one with a message.
    const auto ads =
        MapAdsConfig::fromJson(parseJson("{'enabled': false, 'items': [{'enabled': true, 'message': 'a'}]}"));
    QVERIFY(ads.activeItems().isEmpty());
    const auto blank =
        MapAdsConfig::fromJson(parseJson("{'enabled': true, 'items': [{'enabled': true, 'message': '  '}]}"));
    QVERIFY(blank.activeItems().isEmpty());
}

void TestServerConfig::adItemUrlIsLenient_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("url");
    // Item urls never fail the decode. Numbers, blank text and unparsable text give no url, and
    // spaces around a url are trimmed. In sectionFailuresFailTheWhole the same banner inputs are
    // errors.
    QTest::newRow("number") << QByteArray("{'enabled': true, 'message': 'm', 'url': 3}") << "<none>";
    QTest::newRow("empty") << QByteArray("{'enabled': true, 'message': 'm', 'url': ''}") << "<none>";
    QTest::newRow("spaces") << QByteArray("{'enabled': true, 'message': 'm', 'url': '   '}") << "<none>";
    QTest::newRow("missing") << QByteArray("{'enabled': true, 'message': 'm'}") << "<none>";
    QTest::newRow("unparsable") << QByteArray("{'enabled': true, 'message': 'm', 'url': 'a b'}") << "<none>";
    QTest::newRow("trimmed") << QByteArray("{'enabled': true, 'message': 'm', 'url': ' https://x.example/ '}")
                             << "https://x.example/";
}

void TestServerConfig::adItemUrlIsLenient()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, url);
    const QByteArray text = "{'ads': {'enabled': true, 'items': [" + item + "]}}";
    const auto config = TradeloomConfig::fromJson(parseJson(text.constData()));
    const auto &decoded = config.ads->items.at(0).url;
    QCOMPARE(decoded ? decoded->toString() : QStringLiteral("<none>"), url);
}

void TestServerConfig::sectionFailuresFailTheWhole_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    // Each row breaks one field. The path column is the dotted coding path, with [index] for list
    // entries, that the error must report.
    QTest::newRow("banner without enabled")
        << QByteArray("{'map_banner': {'message': 'm'}}") << "map_banner.enabled";
    QTest::newRow("banner without message")
        << QByteArray("{'map_banner': {'enabled': true}}") << "map_banner.message";
    QTest::newRow("banner bad url") << QByteArray(
                                           "{'map_banner': {'enabled': true, 'message': 'm', 'url': 'a b'}}")
                                    << "map_banner.url";
    QTest::newRow("banner untrimmed url")
        << QByteArray("{'map_banner': {'enabled': true, 'message': 'm', 'url': ' https://a.example'}}")
        << "map_banner.url";
    QTest::newRow("banner url number")
        << QByteArray("{'map_banner': {'enabled': true, 'message': 'm', 'url': 1}}") << "map_banner.url";
    QTest::newRow("items not a list") << QByteArray("{'ads': {'enabled': true, 'items': {}}}") << "ads.items";
    QTest::newRow("items missing") << QByteArray("{'ads': {'enabled': true}}") << "ads.items";
    QTest::newRow("item without message")
        << QByteArray("{'ads': {'enabled': true, 'items': [{'enabled': true}]}}") << "ads.items[0].message";
    QTest::newRow("bad download url")
        << QByteArray("{'app_version': {'download_url': 'h ttp://x'}}") << "app_version.download_url";
    QTest::newRow("minimum as number")
        << QByteArray("{'app_version': {'minimum_supported': 2}}") << "app_version.minimum_supported";
    QTest::newRow("catalog wrong form")
        << QByteArray("{'catalogs': {'mac_models': {'version': 1}}}") << "catalogs.mac_models.models";
    QTest::newRow("catalog device without aliases")
        << QByteArray("{'catalogs': {'apple_devices': {'version': 1, 'devices': [{'friendly_name': 'a', "
                      "'category': 'b'}]}}}")
        << "catalogs.apple_devices.devices[0].aliases";
    // A section of the wrong JSON type fails at the section key itself, not deeper.
    QTest::newRow("section not an object") << QByteArray("{'ads': []}") << "ads";
}

void TestServerConfig::sectionFailuresFailTheWhole()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    // failsToDecode receives this error's address. Only its codingPath is compared with the row's
    // path afterwards.
    DecodingError error(DecodingError::Kind::DataCorrupted, {});
    QVERIFY(failsToDecode([&] { TradeloomConfig::fromJson(parseJson(json.constData())); }, &error));
    QCOMPARE(error.codingPath(), path);
}

void TestServerConfig::versionComponents_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<qint64>>("components");
    // Each dot-separated piece gives its leading ASCII digits. A piece that starts with anything
    // else ("v2", " 2", an Arabic-Indic digit) gives 0, and empty pieces are dropped. A value
    // beyond qint64 clamps to its maximum, even when leading zeros pad it.
    QTest::newRow("plain") << "1.2.3" << QList<qint64>{1, 2, 3};
    QTest::newRow("empty pieces dropped") << "1..2" << QList<qint64>{1, 2};
    QTest::newRow("empty") << "" << QList<qint64>{};
    QTest::newRow("suffix") << "2.0b3" << QList<qint64>{2, 0};
    QTest::newRow("beta") << "10.4.1-beta" << QList<qint64>{10, 4, 1};
    QTest::newRow("letters first") << "v2.1" << QList<qint64>{0, 1};
    QTest::newRow("leading space") << " 2.0" << QList<qint64>{0, 0};
    QTest::newRow("overflow") << "99999999999999999999.1"
                              << QList<qint64>{std::numeric_limits<qint64>::max(), 1};
    QTest::newRow("largest that fits") << "9223372036854775807" << QList<qint64>{9223372036854775807};
    QTest::newRow("overflow with leading zeros")
        << "0009223372036854775808" << QList<qint64>{std::numeric_limits<qint64>::max()};
    QTest::newRow("arabic digits") << QString::fromUtf8("٣.1") << QList<qint64>{0, 1};
    QTest::newRow("only letters") << "abc" << QList<qint64>{0};
}

void TestServerConfig::versionComponents()
{
    QFETCH(QString, version);
    QFETCH(QList<qint64>, components);
    QCOMPARE(AppVersionPolicy::versionComponents(version), components);
}

void TestServerConfig::compareVersions_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("order");
    // compareVersions returns -1, 0 or 1. Missing trailing pieces act as zero, so 1.2 equals
    // 1.2.0, and 1.0 is below 1.0.1.
    QTest::newRow("trailing zero") << "1.2"
                                   << "1.2.0" << 0;
    QTest::newRow("numeric pieces") << "1.10"
                                    << "1.9" << 1;
    QTest::newRow("lower") << "1.9.9"
                           << "2.0" << -1;
    QTest::newRow("both empty") << ""
                                << "" << 0;
    QTest::newRow("missing third") << "1.0"
                                   << "1.0.1" << -1;
    // The first version clamps to 9223372036854775807, which beats 9223372036854775806 in the
    // first piece, so the trailing .9 is never reached.
    QTest::newRow("overflowing piece is higher") << "99999999999999999999"
                                                 << "9223372036854775806.9" << 1;
}

void TestServerConfig::compareVersions()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, order);
    QCOMPARE(AppVersionPolicy::compareVersions(first, second), order);
    // Swapping the arguments must negate the result, so every row also checks that the order is
    // antisymmetric.
    QCOMPARE(AppVersionPolicy::compareVersions(second, first), -order);
}

void TestServerConfig::requiresUpdate_data()
{
    QTest::addColumn<QString>("minimum"); // "<absent>" for none
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("required");
    QTest::newRow("below") << "2.0"
                           << "1.9.9" << true;
    QTest::newRow("equal short") << "2.0"
                                 << "2" << false;
    QTest::newRow("equal long") << "2.0"
                                << "2.0.0" << false;
    QTest::newRow("above") << "2.0"
                           << "2.0.1" << false;
    QTest::newRow("numeric not text") << "9.9"
                                      << "10.0" << false;
    QTest::newRow("missing piece") << "1.0.1"
                                   << "1.0" << true;
    // An empty or blank minimum imposes nothing, just like a missing one.
    QTest::newRow("empty minimum") << ""
                                   << "1.0" << false;
    QTest::newRow("blank minimum") << "  \n"
                                   << "1.0" << false;
    QTest::newRow("no minimum") << "<absent>"
                                << "1.0" << false;
    // An empty or blank current version never requires an update. A current made of letters parses
    // as {0}, which falls below 0.1.
    QTest::newRow("empty current") << "2.0"
                                   << "" << false;
    QTest::newRow("blank current") << "2.0"
                                   << "   " << false;
    // A minimum with a leading space parses as {0,0}, and 0.0.1 is above that.
    QTest::newRow("minimum with space") << " 2.0"
                                        << "0.0.1" << false;
    QTest::newRow("letters current") << "0.1"
                                     << "beta" << true;
    // Overflowing pieces clamp to the qint64 maximum. 1.999… becomes {1, max}, which is above 1.5
    // but below 2.0.
    QTest::newRow("overflowing minimum") << "99999999999999999999999"
                                         << "1.0" << true;
    QTest::newRow("overflowing minor of minimum") << "1.99999999999999999999999"
                                                  << "1.5" << true;
    QTest::newRow("overflowing piece below a higher one") << "1.99999999999999999999999"
                                                          << "2.0" << false;
}

void TestServerConfig::requiresUpdate()
{
    QFETCH(QString, minimum);
    QFETCH(QString, current);
    QFETCH(bool, required);
    AppVersionPolicy policy;
    // "<absent>" leaves minimumSupported unset, and the "no minimum" row relies on that.
    if (minimum != u"<absent>")
        policy.minimumSupported = minimum;
    QCOMPARE(policy.requiresUpdate(current), required);
}

QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
