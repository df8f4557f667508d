// A test program for tst_testshards: test functions of every kind QtTest tells apart, some data-driven,
// one inherited, among slots and methods that are no test functions.
#include "support/TestShards.h"

// Its private slot reaches ShardFixture by inheritance and counts as a test function, listed
// before the derived class's own slots.
class ShardFixtureBase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inherited() {}
};

class ShardFixture : public ShardFixtureBase
{
    Q_OBJECT

public:
    // Invokable methods, public and protected slots and signals are not test functions, so the
    // shard helper must skip them.
    Q_INVOKABLE void invokable() {}

public Q_SLOTS:
    void publicSlot() {}

Q_SIGNALS:
    void aSignal();

protected Q_SLOTS:
    void protectedSlot() {}

private Q_SLOTS:
    // testFunctions drops every name ending in _data, as it drops initTestCase, init, cleanup and
    // cleanupTestCase.
    void initTestCase_data()
    {
        QTest::addColumn<int>("round");
        QTest::newRow("first round") << 1;
        QTest::newRow("second round") << 2;
    }
    void initTestCase() {}
    void init() {}
    void first() {}
    void second_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }
    void second()
    {
        QFETCH(int, value);
        QVERIFY(value > 0);
    }
    // A parameter or a non-void result keeps a private slot out of the test functions.
    void withParameter(int) {}
    int withResult() { return 0; }
    void third() {}
    void fourth() {}
    void fifth_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("only") << 5;
    }
    void fifth()
    {
        QFETCH(int, value);
        QCOMPARE(value, 5);
    }
    void sixth() {}
    void cleanup() {}
    void cleanupTestCase() {}
};

// Reads -shard K/N before QtTest sees the command line and exits with status 2 when the shard is
// bad.
KNACKMAP_QTEST_SHARDED_GUILESS_MAIN(ShardFixture)
#include "shard_fixture.moc"
