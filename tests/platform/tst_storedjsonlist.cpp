#include <random>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "platform/StoredJsonList.h"
#include "platform/UserDefaults.h"

namespace {

const QString kKey = QStringLiteral("test.list");
const QString kSetAsideKey = QStringLiteral("test.listSetAside");

// Entries shaped like the stored lists: strings with brackets, quotes and escapes in them, and a nested
// object and array as a member's value.
QJsonArray sampleEntries()
{
    const QStringList names = {
        QStringLiteral("Plain"),
        QStringLiteral("Brackets } ] { [ and a comma, in a name"),
        QStringLiteral("Quoted \"name\" with a back\\slash"),
        QStringLiteral("Caf\u00e9 \u6771\u4eac"),
        QStringLiteral("Last"),
    };
    QJsonArray entries;
    for (qsizetype i = 0; i < names.size(); ++i) {
        entries.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964F%1").arg(i)},
            {QStringLiteral("name"), names.at(i)},
            {QStringLiteral("filters"),
             QJsonObject{
                 {QStringLiteral("query"), QStringLiteral("q%1").arg(i)},
                 {QStringLiteral("skills"), QJsonArray{QStringLiteral("Swift"), QStringLiteral("C")}}}},
            {QStringLiteral("latitude"), 48.5 + double(i)},
        });
    }
    return entries;
}

QByteArray compact(const QJsonArray &entries)
{
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

// Where each entry's text starts and ends in the compact array text.
QList<std::pair<qsizetype, qsizetype>> entrySpans(const QJsonArray &entries)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    qsizetype pos = 1;
    for (const QJsonValue &entry : entries) {
        const qsizetype size = QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact).size();
        spans.append({pos, pos + size});
        pos += size + 1;
    }
    return spans;
}

QJsonArray pick(const QJsonArray &entries, const QList<int> &indexes)
{
    QJsonArray picked;
    for (int index : indexes)
        picked.append(entries.at(index));
    return picked;
}

} // namespace

class TestStoredJsonList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void intactTextIsReadWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("compact") << compact(sampleEntries()) << sampleEntries() << false;
        QTest::newRow("indented") << QJsonDocument(sampleEntries()).toJson(QJsonDocument::Indented)
                                  << sampleEntries() << false;
        QTest::newRow("empty list") << QByteArray("[]") << QJsonArray() << false;
        QTest::newRow("scalars are entries too")
            << QByteArray("[null,3,{\"a\":1}]") << QJsonArray{QJsonValue(), 3, QJsonObject{{"a", 1}}}
            << false;
        QTest::newRow("an object, no list") << QByteArray("{\"a\":1}") << QJsonArray() << true;
        QTest::newRow("empty text") << QByteArray() << QJsonArray() << true;
    }

    void intactTextIsReadWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(QJsonArray, entries);
        QFETCH(bool, damaged);
        const StoredJsonList::Contents contents = StoredJsonList::parse(text);
        QCOMPARE(contents.entries, entries);
        QCOMPARE(contents.damaged, damaged);
    }

    // A damaged entry costs only itself, or its neighbour too when the damage hit what separates them.
    void damagedTextKeepsIntactEntries_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("kept");

        const QJsonArray entries = sampleEntries();
        const QByteArray text = compact(entries);
        const auto spans = entrySpans(entries);
        const auto replaced = [&](qsizetype at, char byte) {
            QByteArray damaged = text;
            damaged[at] = byte;
            return damaged;
        };
        const auto within = [&](int entry, const char *what) {
            const qsizetype at = text.indexOf(what, spans.at(entry).first);
            Q_ASSERT(at >= 0 && at < spans.at(entry).second);
            return at;
        };

        QTest::newRow("cut inside the third entry") << text.left(within(2, "q2")) << QList<int>{0, 1};
        QTest::newRow("cut after a comma") << text.left(spans.at(3).first) << QList<int>{0, 1, 2};
        QTest::newRow("cut before the closing bracket") << text.chopped(1) << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("cut inside a string of the last")
            << text.left(within(4, "Last") + 2) << QList<int>{0, 1, 2, 3};
        QTest::newRow("cut inside an escape") << text.left(within(2, "\\\"name") + 1) << QList<int>{0, 1};
        QTest::newRow("cut after the opening bracket") << text.left(1) << QList<int>{};
        QTest::newRow("a member's colon damaged")
            << replaced(within(1, "\":\"B") + 1, 'x') << QList<int>{0, 2, 3, 4};
        QTest::newRow("a quote inside an entry damaged")
            << replaced(within(1, "\"Brackets"), 'x') << QList<int>{0, 2, 3, 4};
        QTest::newRow("an escaped quote's backslash damaged")
            << replaced(within(2, "\\\"name"), 'x') << QList<int>{0, 1, 3, 4};
        QTest::newRow("a closing brace damaged")
            << replaced(spans.at(1).second - 1, 'x') << QList<int>{0, 2, 3, 4};
        QTest::newRow("a nested object's opening brace damaged")
            << replaced(within(3, "{\"query"), 'x') << QList<int>{0, 1, 2, 4};
        QTest::newRow("a nested array's bracket damaged")
            << replaced(within(0, "[\"Swift"), '{') << QList<int>{1, 2, 3, 4};
        QTest::newRow("an entry's opening brace damaged")
            << replaced(spans.at(2).first, '"') << QList<int>{0, 1, 3, 4};
        QTest::newRow("a comma between entries damaged")
            << replaced(spans.at(1).second, 'x') << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("a comma between entries turned into a quote")
            << replaced(spans.at(1).second, '"') << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("a comma between entries turned into a brace")
            << replaced(spans.at(1).second, '}') << QList<int>{0, 2, 3, 4};
        QTest::newRow("opening bracket damaged") << replaced(0, '{') << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("opening bracket turned into a quote") << replaced(0, '"') << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("closing bracket damaged")
            << replaced(text.size() - 1, '}') << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("a control byte in a string, then a cut")
            << replaced(within(3, "Caf"), '\n').left(spans.at(4).first + 3) << QList<int>{0, 1, 2};
        QTest::newRow("garbage after the list") << text + "\x01garbage" << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("a damaged number") << replaced(within(4, "52.5") + 2, '-') << QList<int>{0, 1, 2, 3};
    }

    void damagedTextKeepsIntactEntries()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, kept);
        const StoredJsonList::Contents contents = StoredJsonList::parse(text);
        QVERIFY(contents.damaged);
        QCOMPARE(contents.entries, pick(sampleEntries(), kept));
    }

    // Random damages of one to three bytes, favouring the bytes that give JSON its shape: every entry
    // whose own text and neighbours are untouched is read back, and nothing is read that was not stored,
    // beyond one changed entry per damaged one.
    void randomDamageCostsOnlyDamagedEntriesAndNeighbours()
    {
        const QJsonArray entries = sampleEntries();
        const QByteArray text = compact(entries);
        const auto spans = entrySpans(entries);
        const QByteArray shaping = "{}[]\",:\\ x0";
        std::mt19937 random(29);
        for (int round = 0; round < 3000; ++round) {
            QByteArray damaged = text;
            const int damages = 1 + int(random() % 3);
            QList<bool> touched(entries.size(), false);
            for (int d = 0; d < damages; ++d) {
                const qsizetype at = qsizetype(random() % quint32(text.size()));
                damaged[at] =
                    random() % 2 ? shaping[random() % quint32(shaping.size())] : char(random() % 256);
                // The bracket or comma next to an entry belongs to it.
                for (qsizetype e = 0; e < entries.size(); ++e)
                    touched[e] = touched[e] || (at >= spans.at(e).first - 1 && at <= spans.at(e).second);
            }
            if (damaged == text)
                continue;
            const StoredJsonList::Contents contents = StoredJsonList::parse(damaged);
            const auto context = [&] {
                return QStringLiteral("round %1: %2")
                    .arg(round)
                    .arg(QString::fromUtf8(damaged.toPercentEncoding("{}[]\",:\\ ")));
            };
            for (qsizetype e = 0; e < entries.size(); ++e) {
                const bool spared = !touched[e] && (e == 0 || !touched[e - 1]) &&
                                    (e + 1 == entries.size() || !touched[e + 1]);
                if (spared)
                    QVERIFY2(contents.entries.contains(entries.at(e)), qPrintable(context()));
            }
            qsizetype changed = 0;
            for (const QJsonValue &entry : contents.entries)
                changed += entries.contains(entry) ? 0 : 1;
            QVERIFY2(changed <= touched.count(true), qPrintable(context()));
            QVERIFY2(contents.entries.size() <= entries.size(), qPrintable(context()));
        }
    }

    void readTellsWhetherEverythingWasRead_data()
    {
        QTest::addColumn<QByteArray>("stored"); // null: nothing stored
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<bool>("complete");
        const QByteArray a = R"({"name":"a"})";
        const QByteArray b = R"({"name":"b"})";
        const QByteArray newer = R"({"title":"from a newer version"})";
        QTest::newRow("nothing stored") << QByteArray() << QStringList() << true;
        QTest::newRow("all readable") << '[' + a + ',' + b + ']' << QStringList{"a", "b"} << true;
        QTest::newRow("one it cannot read")
            << '[' + a + ',' + newer + ',' + b + ']' << QStringList{"a", "b"} << false;
        QTest::newRow("damaged") << '[' + a + ',' + b.chopped(3) << QStringList{"a"} << false;
        QTest::newRow("no list") << a << QStringList() << false;
    }

    void readTellsWhetherEverythingWasRead()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, read);
        QFETCH(bool, complete);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        if (!stored.isNull())
            defaults.setData(kKey, stored);
        const StoredJsonList::Read<QString> result =
            StoredJsonList(defaults, kKey, kSetAsideKey).read<QString>([](const QJsonValue &entry) {
                const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
                return name.isString() ? std::optional(name.toString()) : std::nullopt;
            });
        QCOMPARE(result.values, read);
        QCOMPARE(result.complete, complete);
    }

    // A save over damaged text keeps what could be read, and the text itself under a key no later save
    // takes; values set aside by earlier versions stay too. All of it reaches the file.
    void damagedTextIsSetAsideAndNeverReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.ini"));
        const auto isReadable = [](const QJsonValue &entry) { return entry.toObject().contains(u"name"); };
        const QJsonObject newer{{QStringLiteral("title"), QStringLiteral("from a newer version")}};
        const QByteArray first = "[{\"name\":\"a\"},{\"title\":\"from a newer version\"},{\"name\":\"b";
        const QByteArray second = "[{\"name\":\"c\"},{\"title\":\"from a newer version\"},{\"name\":";
        {
            UserDefaults defaults(path);
            defaults.setData(kSetAsideKey, "left by an earlier version");
            StoredJsonList list(defaults, kKey, kSetAsideKey);

            defaults.setData(kKey, first);
            const QJsonArray kept = list.entries();
            QCOMPARE(kept, (QJsonArray{QJsonObject{{"name", "a"}}, newer}));
            list.write(QJsonArray{QJsonObject{{"name", "a"}}}, isReadable);
            QCOMPARE(list.contents().damaged, false);
            QCOMPARE(list.entries(), (QJsonArray{QJsonObject{{"name", "a"}}, newer}));

            // A save over text that is whole sets nothing aside.
            list.write(QJsonArray{QJsonObject{{"name", "a"}}, QJsonObject{{"name", "b"}}}, isReadable);
            QCOMPARE(list.setAsideKeys().size(), 2);

            defaults.setData(kKey, second);
            list.write(QJsonArray{QJsonObject{{"name", "c"}}}, isReadable);
            defaults.sync();
        }

        UserDefaults reopened(path);
        StoredJsonList list(reopened, kKey, kSetAsideKey);
        QCOMPARE(list.setAsideKeys(), (QStringList{kSetAsideKey, kSetAsideKey + QStringLiteral(".2"),
                                                   kSetAsideKey + QStringLiteral(".3")}));
        QCOMPARE(reopened.data(kSetAsideKey), std::optional<QByteArray>("left by an earlier version"));
        QCOMPARE(reopened.data(kSetAsideKey + QStringLiteral(".2")), std::optional(first));
        QCOMPARE(reopened.data(kSetAsideKey + QStringLiteral(".3")), std::optional(second));
        QCOMPARE(list.contents().damaged, false);
        QCOMPARE(list.entries(), (QJsonArray{QJsonObject{{"name", "c"}}, newer}));
    }

    // A value of another kind under the key (written by hand, say) is set aside as it was.
    void valueOfAnotherKindIsSetAside()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        defaults.setString(kKey, QStringLiteral("not bytes"));
        StoredJsonList list(defaults, kKey, kSetAsideKey);
        QVERIFY(list.contents().damaged);
        QVERIFY(list.entries().isEmpty());
        list.write(QJsonArray{QJsonObject{{"name", "a"}}}, [](const QJsonValue &) { return true; });
        QCOMPARE(defaults.string(kSetAsideKey), std::optional(QStringLiteral("not bytes")));
        QCOMPARE(list.entries(), (QJsonArray{QJsonObject{{"name", "a"}}}));
    }
};

QTEST_GUILESS_MAIN(TestStoredJsonList)
#include "tst_storedjsonlist.moc"
