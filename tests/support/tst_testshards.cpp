// Shards of one test program run every test function exactly once between them, each with all its data
// rows, and nothing that QtTest would not run; checked against QtTest's own list and runs of a program.
#include <QMap>
#include <QProcess>
#include <QTest>

#include "support/EventNet.h"
#include "support/TestShards.h"

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray output;
    // Per test function (initTestCase and cleanupTestCase too), the rows that passed, in the order run.
    QList<QByteArray> order;
    QMap<QByteArray, int> passes;
};

Run runFixture(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SHARD_FIXTURE), arguments);
    Run run;
    if (!process.waitForFinished(testsupport::kEventNetMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAll();
    for (const QByteArray &line : run.output.split('\n')) {
        if (!line.startsWith("PASS   : ShardFixture::"))
            continue;
        const QByteArray call = line.mid(qsizetype(qstrlen("PASS   : ShardFixture::")));
        const QByteArray name = call.left(call.indexOf('('));
        if (!run.passes.contains(name))
            run.order.append(name);
        ++run.passes[name];
    }
    return run;
}

// What QtTest itself would run, in its order.
QList<QByteArray> listedByQtTest()
{
    QProcess process;
    process.start(QStringLiteral(SHARD_FIXTURE), {QStringLiteral("-functions")});
    if (!process.waitForFinished(testsupport::kEventNetMs))
        return {};
    QList<QByteArray> names;
    for (QByteArray line : process.readAllStandardOutput().split('\n')) {
        line = line.trimmed();
        if (line.endsWith("()"))
            names.append(line.chopped(2));
    }
    return names;
}

} // namespace

class TestShards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The helper lists what QtTest lists: no public, protected or parameterised slot, no signal, no
    // method, no set-up or data function, the inherited test function too.
    void listsWhatQtTestRuns()
    {
        const QList<QByteArray> expected{"inherited", "first", "second", "third", "fourth", "fifth", "sixth"};
        QCOMPARE(listedByQtTest(), expected);
        const Run whole = runFixture({});
        QCOMPARE(whole.exitCode, 0);
        QCOMPARE(whole.order,
                 QList<QByteArray>{"initTestCase"} + expected + QList<QByteArray>{"cleanupTestCase"});
    }

    void shardsSplitTheFunctions_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one shard") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three, of uneven size") << 3;
        QTest::newRow("four") << 4;
        QTest::newRow("one function each") << 7;
    }
    void shardsSplitTheFunctions()
    {
        QFETCH(int, count);
        const QList<QByteArray> functions = listedByQtTest();
        QCOMPARE(functions.size(), 7);
        const Run whole = runFixture({});
        QCOMPARE(whole.exitCode, 0);

        QMap<QByteArray, int> shardsRunning;
        QMap<QByteArray, int> passes;
        for (int index = 1; index <= count; ++index) {
            const QString shard = QStringLiteral("%1/%2").arg(index).arg(count);
            const Run run = runFixture({QStringLiteral("-shard"), shard});
            QVERIFY2(run.exitCode == 0, run.output.constData());
            // In declaration order, with the test case's own set-up and clean-up around them.
            QList<QByteArray> expected{"initTestCase"};
            for (qsizetype i = index - 1; i < functions.size(); i += count)
                expected.append(functions.at(i));
            expected.append("cleanupTestCase");
            QCOMPARE(run.order, expected);
            QCOMPARE(run.order.mid(1, run.order.size() - 2),
                     testsupport::shardFunctions(functions, index, count));
            for (auto it = run.passes.cbegin(); it != run.passes.cend(); ++it) {
                passes[it.key()] += it.value();
                ++shardsRunning[it.key()];
            }
        }
        // Every function in exactly one shard, with every row it has when run whole.
        for (const QByteArray &function : functions) {
            QVERIFY2(shardsRunning.value(function) == 1, function.constData());
            QVERIFY2(passes.value(function) == whole.passes.value(function), function.constData());
        }
        QCOMPARE(shardsRunning.value("initTestCase"), count);
        QCOMPARE(passes.size(), functions.size() + 2);
    }

    // A shard the program cannot fill, or a shard it cannot read, fails instead of running everything.
    void badShardsFail_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("more shards than functions")
            << QStringList{QStringLiteral("-shard"), QStringLiteral("8/8")};
        QTest::newRow("shard zero") << QStringList{QStringLiteral("-shard"), QStringLiteral("0/4")};
        QTest::newRow("beyond the count") << QStringList{QStringLiteral("-shard"), QStringLiteral("5/4")};
        QTest::newRow("no count") << QStringList{QStringLiteral("-shard"), QStringLiteral("2")};
        QTest::newRow("trailing text") << QStringList{QStringLiteral("-shard"), QStringLiteral("1/4x")};
        QTest::newRow("nothing after the option") << QStringList{QStringLiteral("-shard")};
    }
    void badShardsFail()
    {
        QFETCH(QStringList, arguments);
        const Run run = runFixture(arguments);
        QVERIFY2(run.exitCode > 0, run.output.constData());
        QVERIFY(run.passes.isEmpty());
    }

    void otherArgumentsStay()
    {
        // QtTest's own options still reach it beside the shard.
        const Run run =
            runFixture({QStringLiteral("-o"), QStringLiteral("-,txt"), QStringLiteral("-shard"),
                        QStringLiteral("2/3"), QStringLiteral("-maxwarnings"), QStringLiteral("5")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.order, (QList<QByteArray>{"initTestCase", "first", "fourth", "cleanupTestCase"}));
    }
};

QTEST_GUILESS_MAIN(TestShards)
#include "tst_testshards.moc"
