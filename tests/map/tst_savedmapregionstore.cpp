/*
 * Checks SavedMapRegionStore, which keeps regions as JSON under one key in a UserDefaults file and
 * reports changes through NotificationCenter. init gives each test function and data row its own
 * settings file, clears the key, builds the store and starts a QSignalSpy on
 * savedMapRegionsDidChange, and cleanup tears them down in reverse order. The tests add regions,
 * then check what load lists, which bytes are written under kKey, which unreadable entries are
 * kept, and what is moved to kSetAsideKey when the stored text is not a readable list.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "map/SavedMapRegionStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

class TestSavedMapRegionStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void nothingStoredLoadsEmpty();
    void addTrimsSortsAndAnnounces();
    void blankName_data();
    void blankName();
    void duplicateNamesKeepSaveOrder();
    void storedOrderIsPreviousListThenNewEntry();
    void unreadableEntriesSurviveSaves_data();
    void unreadableEntriesSurviveSaves();
    void nonFiniteRegionIsNotStored();

private:
    QStringList names() const;

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<SavedMapRegionStore> m_store;
    std::unique_ptr<QSignalSpy> m_changes;
};

void TestSavedMapRegionStore::init()
{
    // The file name holds the test function and data tag, so no two rows share stored state; the
    // files live in the fixture's temporary directory.
    m_defaults = std::make_unique<UserDefaults>(
        m_dir.filePath(QStringLiteral("defaults-%1-%2.ini")
                           .arg(QTest::currentTestFunction(), QString::fromUtf8(QTest::currentDataTag()))));
    m_defaults->remove(SavedMapRegionStore::kKey);
    m_store = std::make_unique<SavedMapRegionStore>(*m_defaults, NotificationCenter::instance());
    m_changes = std::make_unique<QSignalSpy>(&NotificationCenter::instance(),
                                             &NotificationCenter::savedMapRegionsDidChange);
}

void TestSavedMapRegionStore::cleanup()
{
    // Freed in the reverse of init's order, spy first, so the store goes before the defaults it
    // was built from.
    m_changes.reset();
    m_store.reset();
    m_defaults.reset();
}

QStringList TestSavedMapRegionStore::names() const
{
    QStringList result;
    for (const SavedMapRegion &region : m_store->load())
        result << region.name;
    return result;
}

void TestSavedMapRegionStore::nothingStoredLoadsEmpty()
{
    QVERIFY(m_store->load().isEmpty());
    QCOMPARE(m_changes->count(), 0);
}

void TestSavedMapRegionStore::addTrimsSortsAndAnnounces()
{
    // The name is trimmed, the list is sorted case-insensitively, and each successful add sends
    // one change notice.
    QVERIFY(m_store->add(QStringLiteral("  zurich \n"), 47.37, 8.54, 0.2, 0.3));
    QVERIFY(m_store->add(QStringLiteral("Berlin"), 52.5, 13.4, 0.5, 0.6));
    QVERIFY(m_store->add(QStringLiteral("amsterdam"), 52.37, 4.9, 0.1, 0.1));
    QCOMPARE(m_changes->count(), 3);
    QCOMPARE(names(), (QStringList{"amsterdam", "Berlin", "zurich"}));
    QVERIFY(!m_store->loadAll().someUnreadable);
    const SavedMapRegion zurich = m_store->load().last();
    QCOMPARE(zurich.centerLatitude, 47.37);
    QCOMPARE(zurich.centerLongitude, 8.54);
    QCOMPARE(zurich.spanLatitudeDelta, 0.2);
    QCOMPARE(zurich.spanLongitudeDelta, 0.3);
    QVERIFY(!zurich.id.isNull());
}

void TestSavedMapRegionStore::blankName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces and newlines") << QStringLiteral("  \n\t ");
}

void TestSavedMapRegionStore::blankName()
{
    QFETCH(QString, name);
    // A blank name is refused with no notice, and the key is not written at all, not even as an
    // empty list.
    QVERIFY(!m_store->add(name, 1, 2, 3, 4));
    QCOMPARE(m_changes->count(), 0);
    QVERIFY(!m_defaults->contains(SavedMapRegionStore::kKey));
}

void TestSavedMapRegionStore::duplicateNamesKeepSaveOrder()
{
    m_store->add(QStringLiteral("Home"), 1, 1, 1, 1);
    // Names equal but for case keep the order they were saved in.
    m_store->add(QStringLiteral("home"), 2, 2, 1, 1);
    m_store->add(QStringLiteral("Home"), 3, 3, 1, 1);
    const QList<SavedMapRegion> regions = m_store->load();
    QCOMPARE(regions.size(), 3);
    QCOMPARE(regions[0].centerLatitude, 1.0);
    QCOMPARE(regions[1].centerLatitude, 2.0);
    QCOMPARE(regions[2].centerLatitude, 3.0);
}

void TestSavedMapRegionStore::storedOrderIsPreviousListThenNewEntry()
{
    m_store->add(QStringLiteral("b"), 0, 0, 1, 1);
    m_store->add(QStringLiteral("a"), 0, 0, 1, 1);
    m_store->add(QStringLiteral("0"), 0, 0, 1, 1);
    const auto stored = SavedMapRegionCoding::decode(*m_defaults->data(SavedMapRegionStore::kKey));
    QVERIFY(stored);
    QStringList storedNames;
    for (const auto &region : *stored)
        storedNames << region.name;
    // Worked order: after "b" and then "a" the stored list is b, a. Adding "0" writes the previous
    // list as loaded, sorted a, b, and then the new entry, giving a, b, 0.
    QCOMPARE(storedNames, (QStringList{"a", "b", "0"}));
}

// Entries that cannot be read (damaged, or from a newer version) are not listed, and a save keeps them
// stored after the others; a stored value that is no list at all is set aside before a save replaces it.
void TestSavedMapRegionStore::unreadableEntriesSurviveSaves_data()
{
    const auto entry = [](const char *id, const char *name) {
        QJsonObject object = *SavedMapRegionCoding::encodeEntry(
            SavedMapRegion{QUuid::fromString(QLatin1StringView(id)), QString::fromLatin1(name), 1, 2, 3, 4});
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    const QByteArray paris = entry("6F9619FF-8B86-D011-B42D-00C04FC964F1", "Paris");
    const QByteArray berlin = entry("6F9619FF-8B86-D011-B42D-00C04FC964F2", "Berlin");
    QJsonObject newer =
        QJsonDocument::fromJson(entry("6F9619FF-8B86-D011-B42D-00C04FC964F3", "Tilted")).object();
    newer.insert(QStringLiteral("centerLatitude"), QStringLiteral("48.1 N"));
    const QByteArray newerBytes = QJsonDocument(newer).toJson(QJsonDocument::Compact);

    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QJsonArray>("kept");
    QTest::addColumn<QByteArray>("setAside");
    QTest::newRow("good, unreadable, good")
        << '[' + paris + ',' + newerBytes + ',' + berlin + ']' << QStringList{"Berlin", "Paris"}
        << QJsonArray{newer} << QByteArray();
    // An entry with no numbers is not listed but kept as it is; the text is a list, so nothing is
    // set aside.
    QTest::newRow("entry without numbers")
        << QByteArray(R"([{"id":"x","name":"Old"}])") << QStringList()
        << QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("x")},
                                  {QStringLiteral("name"), QStringLiteral("Old")}}}
        << QByteArray();
    // Text that is not JSON lists nothing and keeps no entry, and the whole text is set aside.
    QTest::newRow("not json") << QByteArray("[{") << QStringList() << QJsonArray() << QByteArray("[{");
    // Damaged text: the views that are whole are listed, and kept once a save sets the text aside.
    const QByteArray three = '[' + paris + ',' + newerBytes + ',' + berlin + ']';
    // Cut at Berlin's name, the text still yields Paris and the unreadable middle entry, and the
    // damaged text is set aside.
    QTest::newRow("cut inside the last entry") << three.left(three.indexOf("Berlin")) << QStringList{"Paris"}
                                               << QJsonArray{newer} << three.left(three.indexOf("Berlin"));
    QByteArray wrongByte = three;
    // One stray byte in the first entry's name key loses that entry, while Berlin is still listed.
    wrongByte[wrongByte.indexOf("\"name\"")] = '\x7f';
    QTest::newRow("a wrong byte in the first entry")
        << wrongByte << QStringList{"Berlin"} << QJsonArray{newer} << wrongByte;
}

void TestSavedMapRegionStore::unreadableEntriesSurviveSaves()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, listed);
    QFETCH(QJsonArray, kept);
    QFETCH(QByteArray, setAside);
    m_defaults->setData(SavedMapRegionStore::kKey, stored);
    QCOMPARE(names(), listed);
    QVERIFY(m_store->loadAll().someUnreadable);
    // Loading leaves the stored bytes exactly as they were; only a save rewrites them.
    QCOMPARE(m_defaults->data(SavedMapRegionStore::kKey), std::optional(stored));

    QVERIFY(m_store->add(QStringLiteral("Amsterdam"), 1, 2, 3, 4));
    // "Amsterdam" sorts before Berlin and Paris, so it leads the listing.
    const QStringList after = QStringList{QStringLiteral("Amsterdam")} + listed;
    QCOMPARE(names(), after);
    // The readable views in name order with the new one last, then the kept entries as they were.
    const QJsonArray written = QJsonDocument::fromJson(*m_defaults->data(SavedMapRegionStore::kKey)).array();
    // The readable entries come first, with the new one last among them at index after.size() - 1,
    // and the kept entries follow in their order.
    QCOMPARE(written.size(), after.size() + kept.size());
    QCOMPARE(written.at(after.size() - 1).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Amsterdam"));
    for (qsizetype i = 0; i < kept.size(); ++i)
        QCOMPARE(written.at(after.size() + i), kept.at(i));
    QCOMPARE(m_defaults->data(SavedMapRegionStore::kSetAsideKey).value_or(QByteArray()), setAside);

    // A second save keeps them too.
    QVERIFY(m_store->add(QStringLiteral("Newer"), 1, 2, 3, 4));
    const QJsonArray again = QJsonDocument::fromJson(*m_defaults->data(SavedMapRegionStore::kKey)).array();
    QCOMPARE(again.size(), after.size() + 1 + kept.size());
    // The second save finds a readable list, so the set-aside text stays what the first save put
    // there.
    QCOMPARE(m_defaults->data(SavedMapRegionStore::kSetAsideKey).value_or(QByteArray()), setAside);
}

void TestSavedMapRegionStore::nonFiniteRegionIsNotStored()
{
    m_store->add(QStringLiteral("Kept"), 1, 2, 3, 4);
    m_changes->clear();
    // A NaN latitude is refused with no notice, and the stored list keeps only "Kept".
    QVERIFY(!m_store->add(QStringLiteral("Broken"), qQNaN(), 2, 3, 4));
    QCOMPARE(m_changes->count(), 0);
    QCOMPARE(names(), QStringList{"Kept"});
}

// These store tests need no GUI.
QTEST_GUILESS_MAIN(TestSavedMapRegionStore)
#include "tst_savedmapregionstore.moc"
