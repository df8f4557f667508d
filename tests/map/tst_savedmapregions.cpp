/*
 * Checks the JSON coding of saved map regions: encoding and decoding keep every field, a stored
 * entry has exactly six keys, damaged input decodes to nothing, a region with a non-finite number
 * cannot be encoded, and sorting by name ignores case and keeps equal names in order. The region
 * helper gives every entry a fresh UUID, so entries with equal names still differ by id.
 */
#include <cmath>

#include <QtTest>

#include "map/SavedMapRegion.h"

class TestSavedMapRegions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsEveryField();
    void storedEntryHasExactlyTheSixKeys();
    void corruptData_data();
    void corruptData();
    void nonFiniteNumberIsNotEncoded();
    void sortIsCaseInsensitiveAndStable();
};

static SavedMapRegion region(const QString &name, double latitude = 1)
{
    // Only the name and the first number vary between the regions the tests build.
    return SavedMapRegion{QUuid::createUuid(), name, latitude, 2, 3, 4};
}

void TestSavedMapRegions::roundTripKeepsEveryField()
{
    const QList<SavedMapRegion> regions{region(QStringLiteral("Zürich"), 47.37),
                                        region(QStringLiteral("Ö"), -33.5)};
    const auto bytes = SavedMapRegionCoding::encode(regions);
    QVERIFY(bytes);
    // decode must return the very list given, so the non-ASCII names and the negative latitude
    // survive unchanged.
    QCOMPARE(SavedMapRegionCoding::decode(*bytes), std::optional(regions));
}

void TestSavedMapRegions::storedEntryHasExactlyTheSixKeys()
{
    const auto bytes = SavedMapRegionCoding::encode({region(QStringLiteral("Home"))});
    const QJsonArray array = QJsonDocument::fromJson(*bytes).array();
    QCOMPARE(array.size(), 1);
    QStringList keys = array.first().toObject().keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"centerLatitude", "centerLongitude", "id", "name", "spanLatitudeDelta",
                                "spanLongitudeDelta"}));
    const QString id = array.first().toObject().value(QLatin1String("id")).toString();
    // 36 characters are 32 hex digits and 4 hyphens with no braces, written in upper case.
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
}

void TestSavedMapRegions::corruptData_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray good = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","centerLatitude":1,)"
                            R"("centerLongitude":2,"spanLatitudeDelta":3,"spanLongitudeDelta":4})";
    QTest::newRow("not json") << QByteArray("{[");
    QTest::newRow("object instead of array") << QByteArray("{}");
    // The second entry lacks its numbers, and the whole decode fails, not just that entry.
    QTest::newRow("missing key in second entry")
        << QByteArray("[" + good + R"(,{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","name":"B"}])");
    // A value of the wrong JSON type is rejected, not converted.
    QTest::newRow("name is a number") << QByteArray(good).replace("\"A\"", "5").prepend('[').append(']');
    QTest::newRow("latitude is text") << QByteArray(good).replace(":1,", ":\"1\",").prepend('[').append(']');
    QTest::newRow("id is no uuid")
        << QByteArray(good).replace("6F9619FF-8B86-D011-B42D-00C04FC964FF", "x").prepend('[').append(']');
    QTest::newRow("null entry") << QByteArray("[null]");
}

void TestSavedMapRegions::corruptData()
{
    QFETCH(QByteArray, json);
    QVERIFY(!SavedMapRegionCoding::decode(json).has_value());
}

void TestSavedMapRegions::nonFiniteNumberIsNotEncoded()
{
    SavedMapRegion bad = region(QStringLiteral("Bad"));
    bad.spanLongitudeDelta = std::numeric_limits<double>::infinity();
    // One non-finite number makes the whole encode fail, not only its entry.
    QVERIFY(!SavedMapRegionCoding::encode({region(QStringLiteral("Good")), bad}).has_value());
}

void TestSavedMapRegions::sortIsCaseInsensitiveAndStable()
{
    QList<SavedMapRegion> regions{region(QStringLiteral("beta"), 1), region(QStringLiteral("Alpha")),
                                  region(QStringLiteral("Beta"), 2), region(QStringLiteral("alpha")),
                                  region(QStringLiteral("beta"), 3)};
    const QList<SavedMapRegion> original = regions;
    SavedMapRegionCoding::sortByName(regions);
    QStringList names;
    for (const auto &entry : regions)
        names << entry.name;
    // "Alpha" was added before "alpha", so it stays first; the three "beta" entries, from original
    // indexes 0, 2 and 4, keep that order, as the id checks confirm.
    QCOMPARE(names, (QStringList{"Alpha", "alpha", "beta", "Beta", "beta"}));
    QCOMPARE(regions[2].id, original[0].id);
    QCOMPARE(regions[3].id, original[2].id);
    QCOMPARE(regions[4].id, original[4].id);
}

// No GUI is needed, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestSavedMapRegions)
#include "tst_savedmapregions.moc"
