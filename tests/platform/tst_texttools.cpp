#include <QLocale>
#include <QTest>

#include <algorithm>

#include "platform/TextTools.h"

class TestTextTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void trimming_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("blanks and newlines")
            << QStringLiteral(" \t\n berlin \r\n") << QStringLiteral("berlin");
        QTest::newRow("no-break and ideographic space")
            << QStringLiteral("\u00A0Ana\u3000") << QStringLiteral("Ana");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("\u2028x y\u2029\u0085") << QStringLiteral("x y");
        QTest::newRow("inner space kept") << QStringLiteral("a  b") << QStringLiteral("a  b");
        QTest::newRow("only blanks") << QStringLiteral(" \n ") << QString();
    }

    void trimming()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(TextTools::trimmed(text), trimmed);
        QCOMPARE(TextTools::isBlank(text), trimmed.isEmpty());
    }

    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("ascii") << QStringLiteral("Ana B") << qsizetype(5);
        QTest::newRow("combining accent") << QStringLiteral("Jose\u0301") << qsizetype(4);
        QTest::newRow("emoji with skin tone") << QStringLiteral("\U0001F44B\U0001F3FD!") << qsizetype(2);
        QTest::newRow("flag") << QStringLiteral("\U0001F1E9\U0001F1EA") << qsizetype(1);
        QTest::newRow("crlf is one") << QStringLiteral("a\r\nb") << qsizetype(3);
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QCOMPARE(TextTools::graphemeCount(text), count);
    }

    void canonicalEquality_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("composed vs decomposed")
            << QStringLiteral("caf\u00E9") << QStringLiteral("cafe\u0301") << true;
        QTest::newRow("case differs") << QStringLiteral("Secret") << QStringLiteral("secret") << false;
        QTest::newRow("trailing blank") << QStringLiteral("password") << QStringLiteral("password ") << false;
    }

    void canonicalEquality()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(TextTools::canonicallyEqual(a, b), equal);
    }

    // The C locale has no collation rules of its own and must order as English does, sort keys included.
    void comparisons_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("caseInsensitive");
        QTest::addColumn<int>("standard");
        for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
            const auto row = [&locale](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(locale.name()), name) << locale;
            };
            row("case only") << QStringLiteral("alpha") << QStringLiteral("ALPHA") << 0 << 0;
            row("letters") << QStringLiteral("beta") << QStringLiteral("Zeta") << -1 << -1;
            row("small letter before capital")
                << QStringLiteral("iMovie") << QStringLiteral("Keynote") << -1 << -1;
            row("digits") << QStringLiteral("Mac 9") << QStringLiteral("Mac 10") << 1 << -1;
            row("accent counts") << QStringLiteral("resume") << QStringLiteral("r\u00E9sum\u00E9") << -1
                                 << -1;
            row("accented letter among its plain ones")
                << QStringLiteral("\u00C9mile") << QStringLiteral("Fay") << -1 << -1;
        }
    }

    void comparisons()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, caseInsensitive);
        QFETCH(int, standard);
        QLocale::setDefault(locale);
        const auto restore =
            qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(sign(TextTools::localizedCaseInsensitiveCompare(a, b)), caseInsensitive);
        QCOMPARE(sign(TextTools::localizedStandardCompare(a, b)), standard);
        QCOMPARE(TextTools::localizedCaseInsensitiveEquals(a, b), caseInsensitive == 0);
        QCOMPARE(sign(TextTools::caseInsensitiveSortKey(a).compare(TextTools::caseInsensitiveSortKey(b))),
                 caseInsensitive);
    }

    // Every Latin-1 character must lower-case as the general conversion does.
    void lowercaseOfLatinOneMatchesUnicode()
    {
        QString all;
        for (char16_t c = 1; c < 0x100; ++c)
            all.append(QChar(c));
        QCOMPARE(TextTools::localizedLowercase(all), all.toLower());
        QCOMPARE(TextTools::localizedLowercase(QStringLiteral("\u00C9COLE \u0130STANBUL")),
                 QStringLiteral("\u00C9COLE \u0130STANBUL").toLower());
    }

    void lowercaseFollowsTheLocale()
    {
        QCOMPARE(TextTools::localizedLowercase(QStringLiteral("DESIGN \u00C9T\u00C9")),
                 QStringLiteral("design \u00E9t\u00E9"));
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        QCOMPARE(TextTools::localizedLowercase(QStringLiteral("I")), QStringLiteral("\u0131"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(TextTools::localizedLowercase(QStringLiteral("I")), QStringLiteral("i"));
    }

    // Both small sigmas come out as σ, whatever the locale, so that typed and written words meet.
    void greekSigmaLowercasesOneWay_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lowercase");
        for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Greek, QLocale::Greece), QLocale(QLocale::Turkish)}) {
            const QByteArray name = locale.name().toUtf8();
            QTest::addRow("%s capitals", name.constData()) << locale << "ΟΔΟΣ ΑΣ."
                                                           << "οδοσ ασ.";
            QTest::addRow("%s final sigma", name.constData()) << locale << "Οδος"
                                                              << "οδοσ";
            QTest::addRow("%s with Latin letters", name.constData()) << locale << "Café ΣΟΦΙΑΣ"
                                                                     << "café σοφιασ";
        }
    }
    void greekSigmaLowercasesOneWay()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(QString, lowercase);
        QCOMPARE(TextTools::localizedLowercase(text, locale), lowercase);
    }
};

QTEST_GUILESS_MAIN(TestTextTools)
#include "tst_texttools.moc"
