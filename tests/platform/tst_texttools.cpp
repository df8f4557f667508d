#include <QLocale>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/TextTools.h"

namespace {

// The code units of the combining mark at `at`; 0 when none starts there.
qsizetype markUnitsAt(const QString &text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::isMark(QChar::surrogateToUcs4(text.at(at), text.at(at + 1))) ? 2 : 0;
    return text.at(at).isMark() ? 1 : 0;
}

// Grapheme clusters as Qt finds them, but for boundaries between the halves of a surrogate pair, which it
// finds in a text with Thai in it.
qsizetype clusterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    for (qsizetype at; (at = finder.toNextBoundary()) != -1;)
        if (at == text.size() || !(text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate()))
            ++count;
    return count;
}

// The code units of the combining marks in a row that end at `at`, and the most in a row before it.
struct MarkRuns
{
    qsizetype last = 0;
    qsizetype longest = 0;
};
MarkRuns markRuns(const QString &text, qsizetype at)
{
    MarkRuns runs;
    for (qsizetype i = 0; i < at;) {
        const qsizetype mark = markUnitsAt(text, i);
        runs.last = mark > 0 ? runs.last + mark : 0;
        runs.longest = std::max(runs.longest, runs.last);
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
    }
    return runs;
}

} // namespace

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

    // What a view lays out of a text: a prefix of whole clusters, "…" when the text goes on.
    void shownText_data()
    {
        using TextTools::kShownClusterUnits;
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("maxClusters");
        QTest::addColumn<QString>("shown");
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        const QString marks = QStringLiteral("E") + QString(1'000'000, QChar(0x0301));
        QTest::newRow("short name") << QStringLiteral("Ana B") << qsizetype(400) << QStringLiteral("Ana B");
        QTest::newRow("empty") << QString() << qsizetype(400) << QString();
        QTest::newRow("a million marks on one letter")
            << marks << qsizetype(400) << marks.first(kShownClusterUnits) + u'…';
        QTest::newRow("a million letters")
            << QString(1'000'000, u'x') << qsizetype(400) << QString(400, u'x') + u'…';
        QTest::newRow("exactly the clusters allowed")
            << QString(400, u'x') << qsizetype(400) << QString(400, u'x');
        QTest::newRow("accented letters count as clusters")
            << QStringLiteral("Jose\u0301 Jose\u0301") << qsizetype(4) << QStringLiteral("Jose\u0301…");
        QTest::newRow("crlf is one cluster")
            << QStringLiteral("a\r\nb\r\nc") << qsizetype(4) << QStringLiteral("a\r\nb\r\n…");
        // Family emoji are 11 code units a cluster: the code units run out before the clusters do.
        QTest::newRow("family emoji") << family.repeated(1000) << qsizetype(40) << family.repeated(10) + u'…';
        QTest::newRow("marks on every letter, under a cluster's bound")
            << QString(QStringLiteral("a") + QString(9, QChar(0x0301))).repeated(1000) << qsizetype(400)
            << QString(QStringLiteral("a") + QString(9, QChar(0x0301))).repeated(120) + u'…';
        // Cut inside a long cluster of surrogate pairs: never between the halves of a pair.
        QTest::newRow("skin tones after a hand")
            << QStringLiteral("\U0001F44B") + QStringLiteral("\U0001F3FD").repeated(100) << qsizetype(400)
            << QStringLiteral("\U0001F44B") + QStringLiteral("\U0001F3FD").repeated(15) + u'…';
        QTest::newRow("pointed Hebrew")
            << QStringLiteral("\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD ").repeated(500) << qsizetype(5)
            << QStringLiteral("\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD ") + u'…';
        // Qt counts each of these marks as a cluster of its own; a shaper stacks them all on the letter.
        QTest::newRow("Thai vowel marks on one letter")
            << QStringLiteral("\u0E01") + QString(1000, QChar(0x0E34)) << qsizetype(400)
            << QStringLiteral("\u0E01") + QString(kShownClusterUnits, QChar(0x0E34)) + u'…';
    }

    void shownText()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, maxClusters);
        QFETCH(QString, shown);
        QCOMPARE(TextTools::shownText(text, maxClusters), shown);
        const QString prefix = TextTools::shownPrefix(text, maxClusters);
        QCOMPARE(prefix, shown.endsWith(u'…') && !text.endsWith(u'…') ? shown.chopped(1) : shown);
        if (prefix.size() == text.size())
            QCOMPARE(prefix.constData(), text.constData()); // whole texts are not copied
    }

    // Random texts of the pieces that hurt (long runs of marks, joiners, surrogate pairs, regional
    // indicators, Hangul jamo, prepended marks, lone surrogates, right-to-left letters with points, marks
    // outside the first plane): the prefix stays within every bound, and a text within them comes back whole.
    // (Where a prefix stops is left to the table above: Qt's clusters in a text with Thai in it differ from
    // those of the same text's beginning.)
    void shownPrefixStaysWithinItsBounds()
    {
        const QStringList pieces{
            QStringLiteral("a"),          QStringLiteral(" "),          QStringLiteral("\u0301"),
            QStringLiteral("\u05D0"),     QStringLiteral("\u05B8"),     QStringLiteral("\u200D"),
            QStringLiteral("\U0001F468"), QStringLiteral("\U0001F3FD"), QStringLiteral("\U0001F1E9"),
            QStringLiteral("\r\n"),       QStringLiteral("\n"),         QStringLiteral("\u1100"),
            QStringLiteral("\u1161"),     QStringLiteral("\u11A8"),     QStringLiteral("\u0600"),
            QString(QChar(0xD800)),       QString(QChar(0xDC00)),       QStringLiteral("\uFEFF"),
            QStringLiteral("\u0E34"),     QStringLiteral("\U0001D167")};
        const qsizetype limits[] = {1, 3, 8, 40, 400, 3000};
        constexpr quint32 seed = 20240611;
        QRandomGenerator random(seed);
        for (int round = 0; round < 1500; ++round) {
            QString text;
            const int runs = random.bounded(1, 12);
            for (int run = 0; run < runs; ++run) {
                // Short runs mostly; now and then one long enough to outgrow every bound.
                const int length = random.bounded(8) == 0 ? random.bounded(1, 20'000) : random.bounded(1, 40);
                text += pieces.at(random.bounded(int(pieces.size()))).repeated(length);
            }
            const qsizetype maxClusters = limits[random.bounded(int(std::size(limits)))];
            const QString prefix = TextTools::shownPrefix(text, maxClusters);
            const QByteArray context = QStringLiteral("seed %1, round %2, %3 code units, %4 clusters")
                                           .arg(seed)
                                           .arg(round)
                                           .arg(text.size())
                                           .arg(maxClusters)
                                           .toUtf8();
            const char *const where = context.constData();
            QVERIFY2(text.startsWith(prefix), where);
            QVERIFY2(prefix.size() <= std::max(maxClusters * TextTools::kShownUnitsPerCluster,
                                               TextTools::kShownClusterUnits),
                     where);
            QVERIFY2(clusterCount(prefix) <= maxClusters, where);
            // What a shaper pays for beyond the length: combining marks stacked on one letter.
            QVERIFY2(markRuns(prefix, prefix.size()).longest <= TextTools::kShownClusterUnits, where);
            if (!prefix.isEmpty() && prefix.size() < text.size())
                QVERIFY2(!(prefix.back().isHighSurrogate() && text.at(prefix.size()).isLowSurrogate()),
                         where);
            if (prefix.size() == text.size())
                QVERIFY2(prefix.constData() == text.constData(), where);
            QCOMPARE(TextTools::shownText(text, maxClusters),
                     prefix.size() == text.size() ? text : prefix + u'…');
            // A text that is within every bound comes back whole.
            if (clusterCount(text) <= maxClusters &&
                text.size() <= maxClusters * TextTools::kShownUnitsPerCluster) {
                QTextBoundaryFinder all(QTextBoundaryFinder::Grapheme, text);
                bool shortClusters = true;
                for (qsizetype start = 0, end; (end = all.toNextBoundary()) != -1; start = end)
                    shortClusters = shortClusters && end - start <= TextTools::kShownClusterUnits;
                shortClusters =
                    shortClusters && markRuns(text, text.size()).longest <= TextTools::kShownClusterUnits;
                if (shortClusters)
                    QVERIFY2(prefix.size() == text.size(), where);
            }
        }
    }

    // A list shown as one text: of random lists of random items (the same hurtful pieces, any count, a
    // separator of any kind), the shown join reads as the whole join does at every bound, and it is short.
    void shownJoinReadsAsTheWholeJoin()
    {
        const QStringList pieces{
            QStringLiteral("a"),          QStringLiteral(" "),      QStringLiteral("\u0301"),
            QStringLiteral("\u05D0"),     QStringLiteral("\u200D"), QStringLiteral("\U0001F468"),
            QStringLiteral("\U0001F1E9"), QStringLiteral("\n"),     QString(QChar(0xD800)),
            QStringLiteral("\u0E34"),     QStringLiteral("\uFEFF")};
        const QStringList separators{QString(), QStringLiteral(", "), QStringLiteral("  "),
                                     QStringLiteral("\u0301"), QStringLiteral("\U0001F468")};
        const qsizetype limits[] = {1, 8, TextTools::kShownLineClusters, 2 * TextTools::kShownLineClusters,
                                    TextTools::kShownLongTextClusters};
        constexpr quint32 seed = 90210;
        QRandomGenerator random(seed);
        for (int round = 0; round < 400; ++round) {
            QStringList items;
            // Lists of a few items and lists of many; items mostly short, now and then a long one.
            const int count = random.bounded(4) == 0 ? random.bounded(1, 100'000) : random.bounded(0, 40);
            for (int i = 0; i < count; ++i) {
                QString item;
                for (int run = random.bounded(1, 4); run > 0; --run) {
                    const int length =
                        random.bounded(1024) == 0 ? random.bounded(1, 20'000) : random.bounded(1, 6);
                    item += pieces.at(random.bounded(int(pieces.size()))).repeated(length);
                }
                items << item;
            }
            const QString separator = separators.at(random.bounded(int(separators.size())));
            const QString whole = items.join(separator);
            const QString shown = TextTools::shownJoin(items, separator);
            const QByteArray where =
                QStringLiteral("seed %1, round %2, %3 items").arg(seed).arg(round).arg(count).toUtf8();
            QVERIFY2(whole.startsWith(shown), where.constData());
            QVERIFY2(shown.size() <= TextTools::kShownLongTextClusters * TextTools::kShownUnitsPerCluster +
                                         3 + separator.size(),
                     where.constData());
            for (const qsizetype limit : limits) {
                QVERIFY2(TextTools::shownText(shown, limit) == TextTools::shownText(whole, limit),
                         where.constData());
                QVERIFY2(TextTools::shownPrefix(shown, limit) == TextTools::shownPrefix(whole, limit),
                         where.constData());
            }
        }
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
            row("marks in either order")
                << QStringLiteral("c\u0327\u0301a") << QStringLiteral("c\u0301\u0327a") << 0 << 0;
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
        std::string keys;
        const std::size_t ka = TextTools::SortKeyWriter().append(a, keys);
        const std::size_t kb = TextTools::SortKeyWriter().append(b, keys);
        QCOMPARE(sign(std::strcmp(keys.data() + ka, keys.data() + kb)), caseInsensitive);
    }

    // Keys made as bytes order any two texts as the collator compares them, in every locale's rules, for
    // whatever members type: letter case, accents precomposed or combined, other scripts, digits,
    // punctuation, spaces, emoji and broken surrogates.
    void byteSortKeysOrderAsTheCollator_data()
    {
        QTest::addColumn<QLocale>("locale");
        for (const char *name : {"en_US", "C", "de_DE", "sv_SE", "tr_TR", "fr_CA", "ja_JP", "da_DK", "es_ES"})
            QTest::addRow("%s", name) << QLocale(QString::fromLatin1(name));
    }

    void byteSortKeysOrderAsTheCollator()
    {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        const auto restore =
            qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        const QString alphabet =
            QStringLiteral(
                "aAbBoOzZiI\u0131\u0130\u00E5\u00C5\u00E4\u00F6\u00FC\u00DF\u00E9\u00C9\u00E6\u00F8\u00F1"
                "\u0301\u0308\u030A\u0327 -.'_09\u00A0\u03C3\u03C2\u03A3\u0436\u0416\u6771\u4EAC\uAC00"
                "\u30AB\u30FC\uFB01\uFF21\u200D\U0001F600") +
            QChar(0xD800) + QChar(0xDC00);
        constexpr quint32 seed = 31337;
        QRandomGenerator random(seed);
        const auto randomText = [&] {
            QString text;
            const int length = int(random.bounded(7));
            for (int i = 0; i < length; ++i)
                text.append(alphabet.at(qsizetype(random.bounded(quint32(alphabet.size())))));
            return text;
        };
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        QCollator &collator = TextTools::caseInsensitiveCollator();
        for (int round = 0; round < 3000; ++round) {
            const QString a = randomText();
            const QString b = random.bounded(4) == 0 ? a.toUpper() : randomText();
            std::string keys;
            const std::size_t ka = TextTools::SortKeyWriter().append(a, keys);
            const std::size_t kb = TextTools::SortKeyWriter().append(b, keys);
            const QByteArray context = QStringLiteral("seed %1, round %2: \"%3\" and \"%4\"")
                                           .arg(seed)
                                           .arg(round)
                                           .arg(a, b)
                                           .toUtf8();
            // One zero byte, at each key's end.
            QVERIFY2(kb > ka && keys.size() > kb, context.constData());
            QVERIFY2(std::strlen(keys.data() + ka) == kb - ka - 1, context.constData());
            QVERIFY2(std::strlen(keys.data() + kb) == keys.size() - kb - 1, context.constData());
            const int bytes = sign(std::strcmp(keys.data() + ka, keys.data() + kb));
            QVERIFY2(bytes == sign(collator.sortKey(a).compare(collator.sortKey(b))), context.constData());
            // The collator puts the empty text first on its own, before texts of nothing but ignorables.
            if (!a.isEmpty() && !b.isEmpty())
                QVERIFY2(bytes == sign(collator.compare(a, b)), context.constData());
        }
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
