#include <QtTest>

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
    void corruptDataIsReplacedByTheFirstSave();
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
    m_defaults = std::make_unique<UserDefaults>(
        m_dir.filePath(QStringLiteral("defaults-%1.ini").arg(QTest::currentTestFunction())));
    m_defaults->remove(SavedMapRegionStore::kKey);
    m_store = std::make_unique<SavedMapRegionStore>(*m_defaults, NotificationCenter::instance());
    m_changes = std::make_unique<QSignalSpy>(&NotificationCenter::instance(),
                                             &NotificationCenter::savedMapRegionsDidChange);
}

void TestSavedMapRegionStore::cleanup()
{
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
    QVERIFY(m_store->add(QStringLiteral("  zurich \n"), 47.37, 8.54, 0.2, 0.3));
    QVERIFY(m_store->add(QStringLiteral("Berlin"), 52.5, 13.4, 0.5, 0.6));
    QVERIFY(m_store->add(QStringLiteral("amsterdam"), 52.37, 4.9, 0.1, 0.1));
    QCOMPARE(m_changes->count(), 3);
    QCOMPARE(names(), (QStringList{"amsterdam", "Berlin", "zurich"}));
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
    QVERIFY(!m_store->add(name, 1, 2, 3, 4));
    QCOMPARE(m_changes->count(), 0);
    QVERIFY(!m_defaults->contains(SavedMapRegionStore::kKey));
}

void TestSavedMapRegionStore::duplicateNamesKeepSaveOrder()
{
    m_store->add(QStringLiteral("Home"), 1, 1, 1, 1);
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
    QCOMPARE(storedNames, (QStringList{"a", "b", "0"}));
}

void TestSavedMapRegionStore::corruptDataIsReplacedByTheFirstSave()
{
    m_defaults->setData(SavedMapRegionStore::kKey, QByteArray(R"([{"id":"x","name":"Old"}])"));
    QVERIFY(m_store->load().isEmpty());
    QCOMPARE(m_defaults->data(SavedMapRegionStore::kKey),
             std::optional(QByteArray(R"([{"id":"x","name":"Old"}])")));
    QVERIFY(m_store->add(QStringLiteral("New"), 1, 2, 3, 4));
    QCOMPARE(names(), QStringList{"New"});
}

void TestSavedMapRegionStore::nonFiniteRegionIsNotStored()
{
    m_store->add(QStringLiteral("Kept"), 1, 2, 3, 4);
    m_changes->clear();
    QVERIFY(!m_store->add(QStringLiteral("Broken"), qQNaN(), 2, 3, 4));
    QCOMPARE(m_changes->count(), 0);
    QCOMPARE(names(), QStringList{"Kept"});
}

QTEST_GUILESS_MAIN(TestSavedMapRegionStore)
#include "tst_savedmapregionstore.moc"
