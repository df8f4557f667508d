/*
 * Checks UserDefaults, a key-value store kept in an INI file at a given path. Most tests open a
 * store on a file in a temporary folder and write through the typed setters or through setValue.
 * They then end that store and open a second one on the same file, so each read goes through a
 * separate store. Other tests write raw bytes to the file first, to check what the store reports
 * as damage, how it mends lines that run on, and how it holds writes that fail until the file can
 * take them.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "platform/UserDefaults.h"

// QTest runs each private slot as a test, and for a data-driven slot it runs the slot once per
// row.
class TestUserDefaults : public QObject
{
    Q_OBJECT

private:
    // Removed with the test object, so each run starts in a fresh folder and leaves nothing
    // behind.
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("defaults.conf")); }

private Q_SLOTS:
    // Runs before every test function and every data row, so no row sees values left by another;
    // removing a file that is not there just returns false.
    void init() { QFile::remove(path()); }

    // Every kind of value must read back with its type after the file is written and read by a new store,
    // because the INI file keeps most values as text.
    void valuesSurviveAReopen()
    {
        // QDateTime equality compares the moment in time, so this check still passes if the store
        // reads the date back in another time spec.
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
            // A one-element list and an empty list are the cases an INI text could mix up with a
            // single value or an empty string; both must come back as lists.
            defaults.setIntegerList(QStringLiteral("one"), {9});
            defaults.setIntegerList(QStringLiteral("none"), {});
        }
        UserDefaults reopened(path());
        QCOMPARE(reopened.string(QStringLiteral("tradeloom.sessionRole")), QStringLiteral("admin"));
        QCOMPARE(reopened.integer(QStringLiteral("tradeloom.sessionExpiresInDays")), 30);
        // The default true means a missing or unreadable value would fail the check, so only a
        // stored false read back as false passes.
        QCOMPARE(reopened.boolean(QStringLiteral("tradeloom.clusterPins"), true), false);
        QCOMPARE(reopened.real(QStringLiteral("tradeloom.zoom")), 2.5);
        QCOMPARE(reopened.date(QStringLiteral("tradeloom.sessionIssuedAt")), when);
        QCOMPARE(reopened.data(QStringLiteral("tradeloom.savedSearches")), QByteArrayLiteral("[{\"a\":1}]"));
        QCOMPARE(reopened.integerList(QStringLiteral("tradeloom.notifiedFriendRequestIDs")),
                 (QList<qint64>{3, 7, 42}));
        QCOMPARE(reopened.integerList(QStringLiteral("one")), (QList<qint64>{9}));
        // Comparing the optional with an empty list passes only if a value is present, so an empty
        // list must not come back as nullopt.
        QCOMPARE(reopened.integerList(QStringLiteral("none")), QList<qint64>{});
    }

    // Each row stores a raw QVariant through setValue and states which typed reads must accept it;
    // integer's column is the expected result with a default of -1.
    void typedReadsRefuseOtherKinds_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("isDate");
        QTest::addColumn<bool>("isData");
        QTest::addColumn<bool>("isIntegerList");
        QTest::addColumn<qint64>("integer");

        QTest::newRow("text") << QVariant(QStringLiteral("hello")) << false << false << false << qint64(-1);
        // The text "12" is taken by integer as 12 and by integerList as a one-element list, the
        // same form a single-element list gets.
        QTest::newRow("number text") << QVariant(QStringLiteral("12")) << false << false << true
                                     << qint64(12);
        QTest::newRow("date") << QVariant(QDateTime::currentDateTimeUtc()) << true << false << false
                              << qint64(-1);
        QTest::newRow("bytes") << QVariant(QByteArrayLiteral("x")) << false << true << false << qint64(-1);
        // One element that is not a number makes integerList refuse the whole list rather than
        // keep the part it can read.
        QTest::newRow("mixed list") << QVariant(QVariantList{1, QStringLiteral("two")}) << false << false
                                    << false << qint64(-1);
        // The text "2.5" is not an integer, so this list is refused as well.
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
        // A default of -1 that comes back shows the store refused to convert the stored kind.
        QCOMPARE(defaults.integer(QStringLiteral("key"), -1), integer);
    }

    void absentKeysGiveDefaults()
    {
        UserDefaults defaults(path());
        QVERIFY(!defaults.contains(QStringLiteral("missing")));
        QCOMPARE(defaults.string(QStringLiteral("missing")), std::nullopt);
        // Without a default argument, integer gives 0 for a key that is absent.
        QCOMPARE(defaults.integer(QStringLiteral("missing")), 0);
        QCOMPARE(defaults.boolean(QStringLiteral("missing"), true), true);
        QCOMPARE(defaults.integerList(QStringLiteral("missing")), std::nullopt);
    }

    // Expects one signal per real change. Setting the same value again emits nothing, and removing
    // a key that is already gone emits nothing, so the five calls give exactly three emissions.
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
        // Every emission carries the changed key as its first argument.
        for (const auto &arguments : spy)
            QCOMPARE(arguments.at(0).toString(), QStringLiteral("tradeloom.private.client.seed"));
        QVERIFY(!defaults.contains(QStringLiteral("tradeloom.private.client.seed")));
    }

    // What the store tells of the file it opened: only a file that is there and no whole settings text is
    // damaged.
    void fileDamageIsTold_data()
    {
        QTest::addColumn<QByteArray>("text"); // null: no file
        QTest::addColumn<bool>("damaged");
        // Built from the store's own output for awkward values, so the "as written" row proves
        // every form the store writes passes its own damage check. The values include quotes,
        // commas, semicolons, an equals sign, an at sign, non-ASCII text, a line break and a tab,
        // bytes with a NUL, a date, lists, and an empty string under a key with a slash.
        QByteArray written;
        {
            const QString scratch = m_dir.filePath(QStringLiteral("scratch.conf"));
            QFile::remove(scratch);
            {
                UserDefaults defaults(scratch);
                defaults.setString(QStringLiteral("text"), QStringLiteral("a \"b\", c; d = \u00e9 @e\n\tf"));
                // The explicit length of 10 keeps the bytes after the leading NUL, where the
                // C-string constructor would stop.
                defaults.setData(QStringLiteral("bytes"), QByteArray("\0\1 \x7f\xff ,;\"\\", 10));
                defaults.setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
                defaults.setIntegerList(QStringLiteral("list"), {1, 2});
                defaults.setIntegerList(QStringLiteral("none"), {});
                defaults.setString(QStringLiteral("group/key"), QString());
            }
            QFile file(scratch);
            QVERIFY(file.open(QIODevice::ReadOnly));
            written = file.readAll();
        }
        // A null array means no file is written; a missing file is not damage, unlike the empty
        // file in the "emptied" row.
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("as written") << written << false;
        QTest::newRow("written by hand")
            << QByteArray("; settings\n[General]\nkey = value\n\n[Other]\nx=1\n") << false;
        QTest::newRow("emptied") << QByteArray("") << true;
        QTest::newRow("blank") << QByteArray(" \n\n") << true;
        // Appending one line without an equals sign to otherwise valid output is enough to count
        // as damage.
        QTest::newRow("a line that is no setting") << written + "garbage\n" << true;
        QTest::newRow("a control byte") << QByteArray("[General]\nkey=a\x01"
                                                      "b\n")
                                        << true;
        QTest::newRow("not UTF-8") << QByteArray("[General]\nkey=caf\xe9\n") << true;
        QTest::newRow("a quote that does not close") << QByteArray("[General]\nkey=\"a\n") << true;
        QTest::newRow("a quote that runs into the next line")
            << QByteArray("[General]\nkey=\"a\nb=1\n") << true;
        QTest::newRow("a line break inside quotes") << QByteArray("[General]\nkey=\"a\nb\"\n") << true;
    }

    void fileDamageIsTold()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, damaged);
        // isNull, not isEmpty, tells the "no file" row apart from the "emptied" row, whose array
        // is empty but not null.
        if (!text.isNull()) {
            QFile file(path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(text), text.size());
        }
        UserDefaults defaults(path());
        QCOMPARE(defaults.fileWasDamaged(), damaged);
    }

    void aFolderInPlaceOfTheFileIsDamage()
    {
        // A folder made at the file's path; the guard removes it even when a QVERIFY returns
        // early, since init only removes files.
        QVERIFY(QDir().mkpath(path()));
        const auto removeFolder = qScopeGuard([this] { QDir().rmdir(path()); });
        UserDefaults defaults(path());
        QVERIFY(defaults.fileWasDamaged());
    }

    // A stray quote would make QSettings read every line after it as part of its value, and drop them from
    // the next save: the line is mended in the file before it is read, and its value keeps the quote.
    void runOnLinesAreMendedBeforeReading_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("value"); // what the damaged key's value text reads
        // Each row breaks one line between a=1 and later=2. The value column is the raw text
        // expected for key, with the stray quote, line break or backslash kept in it.
        QTest::newRow("a quoted value")
            << QByteArray("[General]\na=1\nkey=\"x, \"y\"\nlater=2\nlast=@ByteArray(z)\n")
            << QByteArray("x, \"y");
        QTest::newRow("a plain value")
            << QByteArray("[General]\na=1\nkey=x\"y\nlater=2\nlast=@ByteArray(z)\n") << QByteArray("x\"y");
        QTest::newRow("a line break in it")
            << QByteArray("[General]\na=1\nkey=\"x\ny\"z\"\nlater=2\nlast=@ByteArray(z)\n")
            << QByteArray("x\ny\"z");
        QTest::newRow("a trailing backslash")
            << QByteArray("[General]\na=1\nkey=x\\\nlater=2\nlast=@ByteArray(z)\n") << QByteArray("x\\");
        // The line starts with a bracket that never closes; its value is still expected to read
        // back under key.
        QTest::newRow("a key made a section")
            << QByteArray("[General]\na=1\n[ey=\"v, w\"\nlater=2\nlast=@ByteArray(z)\n")
            << QByteArray("v, w");
        // With the section header misspelled, a, later and last are still expected to be read as
        // top-level keys.
        QTest::newRow("the section's name damaged")
            << QByteArray("[Genxral]\na=1\nkey=\"v, w\"\nlater=2\nlast=@ByteArray(z)\n")
            << QByteArray("v, w");
    }

    void runOnLinesAreMendedBeforeReading()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, value);
        {
            QFile file(path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(text), text.size());
        }
        UserDefaults defaults(path());
        // The file is still reported as damaged after it has been mended.
        QVERIFY(defaults.fileWasDamaged());
        QCOMPARE(defaults.integer(QStringLiteral("a")), 1);
        QCOMPARE(defaults.integer(QStringLiteral("later")), 2);
        QCOMPARE(defaults.data(QStringLiteral("last")), QByteArray("z"));
        // fileValue gives the value's text as it stood in the file, before any typed read.
        const std::optional<UserDefaults::FileValue> read = defaults.fileValue(QStringLiteral("key"));
        QVERIFY(read);
        QCOMPARE(read->text, value);

        // A save keeps every line.
        defaults.setInteger(QStringLiteral("new"), 3);
        // sync returns true once the write succeeds; the reopen then checks that the lines after
        // the damaged one survived the save.
        QVERIFY(defaults.sync());
        UserDefaults reopened(path());
        QCOMPARE(reopened.integer(QStringLiteral("later")), 2);
        QCOMPARE(reopened.data(QStringLiteral("last")), QByteArray("z"));
        QCOMPARE(reopened.integer(QStringLiteral("new")), 3);
    }

    // A write the file cannot take is told, and kept to be written once the file can take it.
    void unwritableFileIsTold_data()
    {
        // The first row puts a folder where the file goes; the second puts a plain file where the
        // file's folder goes.
        QTest::addColumn<QString>("blocker"); // what stands in the way: made a folder, or a file
        QTest::addColumn<QString>("file");
        QTest::newRow("a folder in place of the file")
            << QStringLiteral("blocked.conf") << QStringLiteral("blocked.conf");
        QTest::newRow("a file in place of its folder")
            << QStringLiteral("notafolder") << QStringLiteral("notafolder/settings.conf");
    }

    void unwritableFileIsTold()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, file);
        const QString blockerPath = m_dir.filePath(blocker);
        const QString filePath = m_dir.filePath(file);
        UserDefaults defaults(filePath);
        defaults.setString(QStringLiteral("kept"), QStringLiteral("before"));
        // The first sync succeeds, so kept is on disk and not pending.
        QVERIFY(defaults.sync());
        QFile::remove(filePath);
        if (blocker == file) {
            QVERIFY(QDir().mkpath(blockerPath));
        } else {
            // For the second row the blocker is the file's own folder: it is removed and a plain
            // file with the same name is created in its place.
            QVERIFY(QDir(blockerPath).removeRecursively());
            QFile stand(blockerPath);
            QVERIFY(stand.open(QIODevice::WriteOnly));
        }

        defaults.setString(QStringLiteral("key"), QStringLiteral("first"));
        // The failed sync leaves key pending and marked unsaved, while kept, written before, is
        // not.
        QVERIFY(!defaults.sync());
        QVERIFY(defaults.unsaved(QStringLiteral("key")));
        QVERIFY(!defaults.unsaved(QStringLiteral("kept")));
        // A second write to the pending key replaces the first, and reads come from memory while
        // the file still refuses writes.
        defaults.setString(QStringLiteral("key"), QStringLiteral("second"));
        QVERIFY(!defaults.sync());
        QCOMPARE(defaults.string(QStringLiteral("key")), QStringLiteral("second"));

        if (blocker == file)
            QVERIFY(QDir().rmdir(blockerPath));
        else
            QVERIFY(QFile::remove(blockerPath) && QDir().mkpath(blockerPath));
        // After the blocker is gone, a new write and sync also flush the held key. kept is not
        // checked, since the file holding it was deleted earlier.
        defaults.setString(QStringLiteral("other"), QStringLiteral("x"));
        QVERIFY(defaults.sync());
        QVERIFY(!defaults.unsaved(QStringLiteral("key")));
        UserDefaults reopened(filePath);
        QCOMPARE(reopened.string(QStringLiteral("key")), QStringLiteral("second"));
        QCOMPARE(reopened.string(QStringLiteral("other")), QStringLiteral("x"));
    }

    // standard() returns one shared store, the same reference on each call, whose file has a fixed
    // name in the configuration folder.
    void standardStoreLivesInTheConfigurationFolder()
    {
        UserDefaults &standard = UserDefaults::standard();
        QCOMPARE(&standard, &UserDefaults::standard());
        QVERIFY(standard.filePath().endsWith(QStringLiteral("/Knackmap.conf")));
    }
};

// QTEST_GUILESS_MAIN starts a QCoreApplication, which is enough here because no widgets are made.
QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
