#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "platform/UserDefaults.h"

class TestUserDefaults : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("defaults.conf")); }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    // Every kind of value must read back with its type after the file is written and read by a new store,
    // because the INI file keeps most values as text.
    void valuesSurviveAReopen()
    {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        {
            UserDefaults defaults(path());
            defaults.setString(QStringLiteral("tradeloom.sessionRole"), QStringLiteral("admin"));
            defaults.setInteger(QStringLiteral("tradeloom.sessionExpiresInDays"), 30);
            defaults.setBoolean(QStringLiteral("tradeloom.clusterPins"), false);
            defaults.setReal(QStringLiteral("tradeloom.zoom"), 2.5);
            defaults.setDate(QStringLiteral("tradeloom.sessionIssuedAt"), when);
            defaults.setData(QStringLiteral("tradeloom.savedSearches"), QByteArrayLiteral("[{\"a\":1}]"));
            defaults.setIntegerList(QStringLiteral("tradeloom.notifiedFriendRequestIDs"), {3, 7, 42});
            defaults.setIntegerList(QStringLiteral("one"), {9});
            defaults.setIntegerList(QStringLiteral("none"), {});
        }
        UserDefaults reopened(path());
        QCOMPARE(reopened.string(QStringLiteral("tradeloom.sessionRole")), QStringLiteral("admin"));
        QCOMPARE(reopened.integer(QStringLiteral("tradeloom.sessionExpiresInDays")), 30);
        QCOMPARE(reopened.boolean(QStringLiteral("tradeloom.clusterPins"), true), false);
        QCOMPARE(reopened.real(QStringLiteral("tradeloom.zoom")), 2.5);
        QCOMPARE(reopened.date(QStringLiteral("tradeloom.sessionIssuedAt")), when);
        QCOMPARE(reopened.data(QStringLiteral("tradeloom.savedSearches")), QByteArrayLiteral("[{\"a\":1}]"));
        QCOMPARE(reopened.integerList(QStringLiteral("tradeloom.notifiedFriendRequestIDs")),
                 (QList<qint64>{3, 7, 42}));
        QCOMPARE(reopened.integerList(QStringLiteral("one")), (QList<qint64>{9}));
        QCOMPARE(reopened.integerList(QStringLiteral("none")), QList<qint64>{});
    }

    void typedReadsRefuseOtherKinds_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("isDate");
        QTest::addColumn<bool>("isData");
        QTest::addColumn<bool>("isIntegerList");
        QTest::addColumn<qint64>("integer");

        QTest::newRow("text") << QVariant(QStringLiteral("hello")) << false << false << false << qint64(-1);
        QTest::newRow("number text") << QVariant(QStringLiteral("12")) << false << false << true
                                     << qint64(12);
        QTest::newRow("date") << QVariant(QDateTime::currentDateTimeUtc()) << true << false << false
                              << qint64(-1);
        QTest::newRow("bytes") << QVariant(QByteArrayLiteral("x")) << false << true << false << qint64(-1);
        QTest::newRow("mixed list") << QVariant(QVariantList{1, QStringLiteral("two")}) << false << false
                                    << false << qint64(-1);
        QTest::newRow("fraction list")
            << QVariant(QVariantList{1, QStringLiteral("2.5")}) << false << false << false << qint64(-1);
    }

    void typedReadsRefuseOtherKinds()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, isDate);
        QFETCH(bool, isData);
        QFETCH(bool, isIntegerList);
        QFETCH(qint64, integer);
        {
            UserDefaults defaults(path());
            defaults.setValue(QStringLiteral("key"), stored);
        }
        UserDefaults defaults(path());
        QCOMPARE(defaults.date(QStringLiteral("key")).has_value(), isDate);
        QCOMPARE(defaults.data(QStringLiteral("key")).has_value(), isData);
        QCOMPARE(defaults.integerList(QStringLiteral("key")).has_value(), isIntegerList);
        QCOMPARE(defaults.integer(QStringLiteral("key"), -1), integer);
    }

    void absentKeysGiveDefaults()
    {
        UserDefaults defaults(path());
        QVERIFY(!defaults.contains(QStringLiteral("missing")));
        QCOMPARE(defaults.string(QStringLiteral("missing")), std::nullopt);
        QCOMPARE(defaults.integer(QStringLiteral("missing")), 0);
        QCOMPARE(defaults.boolean(QStringLiteral("missing"), true), true);
        QCOMPARE(defaults.integerList(QStringLiteral("missing")), std::nullopt);
    }

    void changesAreSignalledPerKey()
    {
        UserDefaults defaults(path());
        QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
        defaults.setInteger(QStringLiteral("tradeloom.private.client.seed"), 1);
        defaults.setInteger(QStringLiteral("tradeloom.private.client.seed"), 1); // same value: silent
        defaults.setInteger(QStringLiteral("tradeloom.private.client.seed"), 2);
        defaults.remove(QStringLiteral("tradeloom.private.client.seed"));
        defaults.remove(QStringLiteral("tradeloom.private.client.seed")); // already gone: silent
        QCOMPARE(spy.count(), 3);
        for (const auto &arguments : spy)
            QCOMPARE(arguments.at(0).toString(), QStringLiteral("tradeloom.private.client.seed"));
        QVERIFY(!defaults.contains(QStringLiteral("tradeloom.private.client.seed")));
    }

    void standardStoreLivesInTheConfigurationFolder()
    {
        UserDefaults &standard = UserDefaults::standard();
        QCOMPARE(&standard, &UserDefaults::standard());
        QVERIFY(standard.filePath().endsWith(QStringLiteral("/Knackmap.conf")));
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
