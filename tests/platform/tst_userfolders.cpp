// File dialogs start in folders that exist.
#include <QtTest>

#include "platform/UserFolders.h"

// Each row points HOME and XDG_CONFIG_HOME at a fresh temporary folder and may write a pictures
// entry into user-dirs.dirs and create the folder. It then checks that existingFolder gives the
// pictures folder only when it exists, and the home folder otherwise.
class TestUserFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fallsBackToHome_data()
    {
        QTest::addColumn<QString>("configured"); // the XDG entry, relative to home; empty: none
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("expected"); // relative to home
        QTest::newRow("no Pictures folder") << QString() << false << QString();
        // With no entry, QStandardPaths uses the default Pictures folder under home.
        QTest::newRow("the default Pictures folder") << QString() << true << QStringLiteral("Pictures");
        QTest::newRow("a named folder") << QStringLiteral("Bilder") << true << QStringLiteral("Bilder");
        // An entry naming a folder that does not exist must fall back to home.
        QTest::newRow("a named folder that is gone") << QStringLiteral("Fotos") << false << QString();
    }
    void fallsBackToHome()
    {
        QFETCH(QString, configured);
        QFETCH(bool, create);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        // Puts both variables back even if a QVERIFY below returns early, so later tests see the
        // real environment.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        if (!configured.isEmpty()) {
            QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
            QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            // QStandardPaths expands $HOME when it reads this file, so the entry resolves inside
            // the temporary home.
            dirs.write("XDG_PICTURES_DIR=\"$HOME/" + configured.toUtf8() + "\"\n");
        }
        if (create)
            QVERIFY(QDir(home.path()).mkpath(configured.isEmpty() ? QStringLiteral("Pictures") : configured));

        // Both sides go through absolutePath, so the check does not depend on trailing separators
        // or relative forms.
        const QString expectedPath = expected.isEmpty() ? QDir(home.path()).absolutePath()
                                                        : QDir(home.path()).absoluteFilePath(expected);
        QCOMPARE(QDir(UserFolders::existingFolder(QStandardPaths::PicturesLocation)).absolutePath(),
                 expectedPath);
    }
};

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_userfolders.moc"
