/*
 * Tests StoredJsonList, which reads a JSON list stored under a settings key and saves it back.
 * parse() returns the entries with a damaged flag, salvaging every entry it can from broken text
 * within a bounded amount of work. read() converts entries and reports whether all of them
 * converted. write() keeps stored entries the caller cannot read, and moves damaged text or a
 * value of another kind to a numbered set-aside key (base key, then .2, .3, ...). Helpers build
 * sample entries and record the byte span of each entry, either in compact JSON or in the INI text
 * QSettings writes. That lets rows damage chosen bytes and predict exactly which entries survive.
 */
#include <random>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/IniFileText.h"
#include "platform/StoredJsonList.h"
#include "platform/UserDefaults.h"

namespace {

// The list's own key. kSetAsideKey is the base name for copies of damaged values; later copies
// append .2, .3 and so on.
const QString kKey = QStringLiteral("test.list");
const QString kSetAsideKey = QStringLiteral("test.listSetAside");

// Entries shaped like the stored lists: strings with brackets, quotes and escapes in them, and a nested
// object and array as a member's value.
QJsonArray sampleEntries()
{
    // The names include characters that matter to JSON structure (braces, brackets, commas,
    // quotes, backslashes) and non-ASCII text. This makes salvage track strings correctly instead
    // of reacting to those bytes.
    const QStringList names = {
        QStringLiteral("Plain"),
        QStringLiteral("Brackets } ] { [ and a comma, in a name"),
        QStringLiteral("Quoted \"name\" with a back\\slash"),
        QStringLiteral("Caf\u00e9 \u6771\u4eac"),
        QStringLiteral("Last"),
    };
    QJsonArray entries;
    // Each entry has an id, a name, a nested object holding an array, and a latitude of 48.5 + i.
    // Entry 4's latitude is therefore 52.5, which the damaged-number row targets.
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
    // Starts at 1 to skip the list's opening bracket.
    qsizetype pos = 1;
    for (const QJsonValue &entry : entries) {
        // Each object is measured in compact form on its own. The test assumes it is written the
        // same way inside the list.
        const qsizetype size = QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact).size();
        spans.append({pos, pos + size});
        // The +1 steps over the comma between entries. For a 100-byte entry 0 the span is (1,
        // 101), and entry 1 starts at 102. Each span's second value is therefore the index of the
        // comma after the entry, or of the closing bracket after the last one.
        pos += size + 1;
    }
    return spans;
}

// Builds the expected list in the order of the given indexes, so rows can name surviving entries
// by position.
QJsonArray pick(const QJsonArray &entries, const QList<int> &indexes)
{
    QJsonArray picked;
    for (int index : indexes)
        picked.append(entries.at(index));
    return picked;
}

// Entries whose names take every path of the INI writer's escaping: quotes and backslashes, bytes above
// ASCII (written as \xNN, with a hex digit after one escaped too), the characters that make it quote a value
// (';', ',', '='), a tab, and the braces and quotes a member can type into a name.
QJsonArray fileEntries()
{
    // Unlike sampleEntries, these also carry a literal \x41, a tab, and a name made almost
    // entirely of quotes and braces. The nested array sits under selectedSkills.
    const QStringList names = {
        QStringLiteral("Plain"),
        QStringLiteral("Quoted \"name\" with a back\\slash and \\x41"),
        QStringLiteral("Caf\u00e9 1 \u6771\u4eac; a=b, (c) @d"),
        QStringLiteral("Brackets } ] { [ \"},{\" and a\ttab"),
        QStringLiteral("\"{\"{\"{\"{\\"),
        QStringLiteral("Last"),
    };
    QJsonArray entries;
    for (qsizetype i = 0; i < names.size(); ++i) {
        entries.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964F%1").arg(i)},
            {QStringLiteral("name"), names.at(i)},
            {QStringLiteral("filters"),
             QJsonObject{{QStringLiteral("query"), QStringLiteral("q%1").arg(i)},
                         {QStringLiteral("selectedSkills"),
                          QJsonArray{QStringLiteral("Swift"), QStringLiteral("C")}}}},
            {QStringLiteral("latitude"), 48.5 + double(i)},
        });
    }
    return entries;
}

// Whether the text has a line for the key, whatever line damage may have run into it.
bool holdsLine(const QByteArray &text, const QString &key)
{
    // The escaped key followed by '=' must start the text or follow a newline, so a key name that
    // merely appears inside another value does not count.
    const QByteArray start = inifile::escapedKey(key) + '=';
    return text.startsWith(start) || text.contains(QByteArray('\n' + start));
}

// Both set-aside values are unfinished JSON lists. The tests check that they come back byte for
// byte, not parsed.
const QByteArray kFirstSetAside = "[{\"name\":\"set aside first\"}";
const QByteArray kSecondSetAside = "[{\"name\":\"set aside, second\"},{\"x";

// A settings file as QSettings writes it: another key, the first set-aside copy, the list, the second copy
// and one more key, in that order.
struct SettingsFile
{
    QByteArray text;
    QList<std::pair<qsizetype, qsizetype>> entrySpans; // each entry's bytes in the file
};

// Writes a single key into a fresh scratch file through QSettings, whose destructor at the end of
// the inner scope writes the file. It then returns the key's line with its newline. Removing the
// file first means each call sees only its own key. It returns an empty array if the file cannot
// be read.
QByteArray fileLine(const QString &path, const QString &key, const QVariant &value)
{
    QFile::remove(path);
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(key, value);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const qsizetype start = text.indexOf(QByteArray(inifile::escapedKey(key) + '='));
    return text.sliced(start, text.indexOf('\n', start) + 1 - start);
}

SettingsFile settingsFile(const QTemporaryDir &dir, const QJsonArray &entries)
{
    const QString scratch = dir.filePath(QStringLiteral("scratch.conf"));
    SettingsFile file;
    // The [General] header is where QSettings keeps keys that are not in a group. Joining
    // separately written lines gives one file laid out as the struct's comment describes.
    file.text = "[General]\n" +
                fileLine(scratch, QStringLiteral("other.before"), QStringLiteral("kept, \"as\" is")) +
                fileLine(scratch, kSetAsideKey, kFirstSetAside) + fileLine(scratch, kKey, compact(entries)) +
                fileLine(scratch, kSetAsideKey + QStringLiteral(".2"), kSecondSetAside) +
                fileLine(scratch, QStringLiteral("z.after"), 7);
    for (const QJsonValue &entry : entries) {
        // An entry's escaped text does not depend on what stands around it: it opens and closes with a brace.
        const QByteArray line = fileLine(scratch, QStringLiteral("x"), compact(QJsonArray{entry}));
        // The line for key x starts with x="@ByteArray( (14 bytes) followed by the list's '[',
        // giving 15 bytes to skip. It ends with ])" and a newline, giving 4. What is left is the
        // entry's own escaped text without the list brackets.
        const QByteArray escaped = line.sliced(15, line.size() - 15 - 4); // x="@ByteArray([ ... ])"\n
        // The first occurrence is taken as the entry's position in the list line. The set-aside
        // lines before it hold different text.
        const qsizetype at = file.text.indexOf(escaped);
        file.entrySpans.append({at, at + escaped.size()});
    }
    return file;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class TestStoredJsonList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any text that parses as a JSON array is read whole and not marked damaged, whatever its
    // layout, and non-object members count as entries. An object on its own, or empty text, yields
    // no entries and is marked damaged.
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
        // A copy of the compact text with the byte at the given index overwritten.
        const auto replaced = [&](qsizetype at, char byte) {
            QByteArray damaged = text;
            damaged[at] = byte;
            return damaged;
        };
        // Finds a substring starting from the given entry's span and asserts that it lies inside
        // that span, so each row damages the entry it names.
        const auto within = [&](int entry, const char *what) {
            const qsizetype at = text.indexOf(what, spans.at(entry).first);
            Q_ASSERT(at >= 0 && at < spans.at(entry).second);
            return at;
        };

        QTest::newRow("cut inside the third entry") << text.left(within(2, "q2")) << QList<int>{0, 1};
        // spans.at(3).first is where entry 3 starts, so the text ends with the comma after entry 2
        // and entries 0 to 2 survive.
        QTest::newRow("cut after a comma") << text.left(spans.at(3).first) << QList<int>{0, 1, 2};
        // Only the closing bracket is missing: all five entries are kept, but the text still
        // counts as damaged.
        QTest::newRow("cut before the closing bracket") << text.chopped(1) << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("cut inside a string of the last")
            << text.left(within(4, "Last") + 2) << QList<int>{0, 1, 2, 3};
        // The +1 keeps the backslash, so the text ends on a dangling escape inside entry 2's name.
        QTest::newRow("cut inside an escape") << text.left(within(2, "\\\"name") + 1) << QList<int>{0, 1};
        QTest::newRow("cut after the opening bracket") << text.left(1) << QList<int>{};
        // The match starts at the quote that closes the "name" key, and +1 is the colon after it.
        // Replacing that colon costs entry 1 alone.
        QTest::newRow("a member's colon damaged")
            << replaced(within(1, "\":\"B") + 1, 'x') << QList<int>{0, 2, 3, 4};
        QTest::newRow("a quote inside an entry damaged")
            << replaced(within(1, "\"Brackets"), 'x') << QList<int>{0, 2, 3, 4};
        QTest::newRow("an escaped quote's backslash damaged")
            << replaced(within(2, "\\\"name"), 'x') << QList<int>{0, 1, 3, 4};
        // The second value of a span is the comma after the entry, so one less is entry 1's
        // closing brace.
        QTest::newRow("a closing brace damaged")
            << replaced(spans.at(1).second - 1, 'x') << QList<int>{0, 2, 3, 4};
        QTest::newRow("a nested object's opening brace damaged")
            << replaced(within(3, "{\"query"), 'x') << QList<int>{0, 1, 2, 4};
        QTest::newRow("a nested array's bracket damaged")
            << replaced(within(0, "[\"Swift"), '{') << QList<int>{1, 2, 3, 4};
        QTest::newRow("an entry's opening brace damaged")
            << replaced(spans.at(2).first, '"') << QList<int>{0, 1, 3, 4};
        // Damage confined to the comma after entry 1 costs neither neighbour in these two rows.
        // Turning that comma into a brace, in the next row, costs entry 1.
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
        // A raw newline is not allowed inside a JSON string, so entry 3 is lost. The cut 3 bytes
        // into entry 4 loses that entry too.
        QTest::newRow("a control byte in a string, then a cut")
            << replaced(within(3, "Caf"), '\n').left(spans.at(4).first + 3) << QList<int>{0, 1, 2};
        QTest::newRow("garbage after the list") << text + "\x01garbage" << QList<int>{0, 1, 2, 3, 4};
        // In "52.5" the byte at +2 is the dot. Making it "52-5" breaks entry 4's number and costs
        // that entry only.
        QTest::newRow("a damaged number") << replaced(within(4, "52.5") + 2, '-') << QList<int>{0, 1, 2, 3};
    }

    void damagedTextKeepsIntactEntries()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, kept);
        const StoredJsonList::Contents contents = StoredJsonList::parse(text);
        // Every row must report damage, even the ones where all five entries survive.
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
        // The bytes that give JSON its shape, plus a space, a letter and a digit. Half of all
        // damages draw from this set so that structure is hit often.
        const QByteArray shaping = "{}[]\",:\\ x0";
        // A fixed seed makes every round reproducible from its round number.
        std::mt19937 random(29);
        for (int round = 0; round < 3000; ++round) {
            QByteArray damaged = text;
            const int damages = 1 + int(random() % 3);
            QList<bool> touched(entries.size(), false);
            for (int d = 0; d < damages; ++d) {
                const qsizetype at = qsizetype(random() % quint32(text.size()));
                // Either a shaping byte or any of the 256 byte values, chosen with equal odds.
                damaged[at] =
                    random() % 2 ? shaping[random() % quint32(shaping.size())] : char(random() % 256);
                // The bracket or comma next to an entry belongs to it.
                for (qsizetype e = 0; e < entries.size(); ++e)
                    touched[e] = touched[e] || (at >= spans.at(e).first - 1 && at <= spans.at(e).second);
            }
            // A damage can write back the byte that was already there. Such rounds test nothing
            // and are skipped.
            if (damaged == text)
                continue;
            const StoredJsonList::Contents contents = StoredJsonList::parse(damaged);
            // Percent-encodes the damaged text except for the shaping bytes, so a failure message
            // shows the structure but no raw control bytes.
            const auto context = [&] {
                return QStringLiteral("round %1: %2")
                    .arg(round)
                    .arg(QString::fromUtf8(damaged.toPercentEncoding("{}[]\",:\\ ")));
            };
            for (qsizetype e = 0; e < entries.size(); ++e) {
                // An entry must be read back only when neither it nor either neighbour was
                // touched, since damage to a separator can cost the entries on both sides.
                const bool spared = !touched[e] && (e == 0 || !touched[e - 1]) &&
                                    (e + 1 == entries.size() || !touched[e + 1]);
                if (spared)
                    QVERIFY2(contents.entries.contains(entries.at(e)), qPrintable(context()));
            }
            qsizetype changed = 0;
            for (const QJsonValue &entry : contents.entries)
                changed += entries.contains(entry) ? 0 : 1;
            // Entries that are not in the stored list may appear, but no more of them than there
            // are touched entries.
            QVERIFY2(changed <= touched.count(true), qPrintable(context()));
            QVERIFY2(contents.entries.size() <= entries.size(), qPrintable(context()));
        }
    }

    // Salvage looks at each byte a few times, whatever the text: what a member can type into a name, and
    // text shaped to make a scan from every brace run far.
    void salvageTakesTimeInProportionToTheText_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Appends the piece until the size is reached, so the result can run up to one piece past
        // it.
        const auto repeated = [](QByteArrayView piece, qsizetype size) {
            QByteArray text;
            while (text.size() < size)
                text += piece;
            return text;
        };
        constexpr qsizetype kSize = 300'000;
        const QByteArray name = repeated("\\\"{", kSize);
        QTest::newRow("a name of quotes and braces, cut") << "[{\"name\":\"" + name;
        QTest::newRow("a name of quotes and braces, then damage")
            << "[{\"name\":\"" + name + "\"x},{\"a\":1}]";
        QTest::newRow("the same without backslashes") << "[" + repeated("\"{", kSize);
        QTest::newRow("opening braces") << repeated("{", kSize);
        QTest::newRow("objects that never close") << "[" + repeated("{\"a\":", kSize);
        QTest::newRow("strings that never close") << "[" + repeated("{\"a\":\"", kSize);
        QTest::newRow("arrays that never close") << "[" + repeated("{\"a\":[", kSize);
        QTest::newRow("entry separators") << "[" + repeated("},{\"", kSize);
        QTest::newRow("empty objects in a list") << "[{\"a\":[" + repeated("{},", kSize);
        QTest::newRow("a long list, cut") << "[{\"a\":[" + repeated("1,", kSize);
        std::mt19937 random(3);
        const QByteArray shaping = "{}[]\",:\\ ax0";
        // 300,000 bytes drawn at random from JSON's structural bytes, seeded so the row is always
        // the same text.
        QByteArray noise(kSize, '\0');
        for (char &c : noise)
            c = shaping[random() % quint32(shaping.size())];
        QTest::newRow("noise of JSON's bytes") << noise;
    }

    void salvageTakesTimeInProportionToTheText()
    {
        QFETCH(QByteArray, text);
        qsizetype visited = 0;
        // parse() counts in visited how many bytes it examined. Over 300,000 bytes the limit below
        // is 2,400,000, however the text is shaped.
        const StoredJsonList::Contents contents = StoredJsonList::parse(text, &visited);
        QVERIFY(contents.damaged);
        QVERIFY2(visited <= 8 * text.size(),
                 qPrintable(QStringLiteral("%1 bytes looked at for %2").arg(visited).arg(text.size())));
    }

    void readTellsWhetherEverythingWasRead_data()
    {
        // A null array means nothing is stored under the key, which is different from storing
        // empty bytes.
        QTest::addColumn<QByteArray>("stored"); // null: nothing stored
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<bool>("complete");
        const QByteArray a = R"({"name":"a"})";
        const QByteArray b = R"({"name":"b"})";
        // This entry has no name, so the converter returns nullopt for it. Its value is skipped
        // and the read is reported incomplete.
        const QByteArray newer = R"({"title":"from a newer version"})";
        QTest::newRow("nothing stored") << QByteArray() << QStringList() << true;
        QTest::newRow("all readable") << '[' + a + ',' + b + ']' << QStringList{"a", "b"} << true;
        QTest::newRow("one it cannot read")
            << '[' + a + ',' + newer + ',' + b + ']' << QStringList{"a", "b"} << false;
        // Dropping the last three bytes leaves b's entry unfinished, so only "a" is read and the
        // read is incomplete.
        QTest::newRow("damaged") << '[' + a + ',' + b.chopped(3) << QStringList{"a"} << false;
        // A stored object that is not a list gives no values and counts as incomplete. An empty
        // key, by contrast, is complete.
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
        // An entry counts as readable to the caller only when it has a name member. Entries
        // without one are carried over by write().
        const auto isReadable = [](const QJsonValue &entry) { return entry.toObject().contains(u"name"); };
        const QJsonObject newer{{QStringLiteral("title"), QStringLiteral("from a newer version")}};
        const QByteArray first = "[{\"name\":\"a\"},{\"title\":\"from a newer version\"},{\"name\":\"b";
        const QByteArray second = "[{\"name\":\"c\"},{\"title\":\"from a newer version\"},{\"name\":";
        {
            UserDefaults defaults(path);
            // The base set-aside key is already taken, so the damaged texts saved later must land
            // on .2 and then .3.
            defaults.setData(kSetAsideKey, "left by an earlier version");
            StoredJsonList list(defaults, kKey, kSetAsideKey);

            defaults.setData(kKey, first);
            // From first, "a" and the newer entry survive, while the cut-off "b" is lost.
            const QJsonArray kept = list.entries();
            QCOMPARE(kept, (QJsonArray{QJsonObject{{"name", "a"}}, newer}));
            // The caller saves only "a". write() keeps the newer entry the caller could not read,
            // so the stored list becomes "a" then newer, and it is now whole.
            list.write(QJsonArray{QJsonObject{{"name", "a"}}}, isReadable);
            QCOMPARE(list.contents().damaged, false);
            QCOMPARE(list.entries(), (QJsonArray{QJsonObject{{"name", "a"}}, newer}));

            // A save over text that is whole sets nothing aside.
            list.write(QJsonArray{QJsonObject{{"name", "a"}}, QJsonObject{{"name", "b"}}}, isReadable);
            // Still only the old base value and .2, the copy of first.
            QCOMPARE(list.setAsideKeys().size(), 2);

            defaults.setData(kKey, second);
            // second is damaged again, so this save sets it aside under .3 while keeping the newer
            // entry alongside "c".
            list.write(QJsonArray{QJsonObject{{"name", "c"}}}, isReadable);
            // Flushes to the file before the UserDefaults object is destroyed and the file is
            // reopened below.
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
        // A string instead of bytes under the list's key. It reads as damaged with no entries, and
        // the save moves it unchanged, still a string, to the free base set-aside key.
        defaults.setString(kKey, QStringLiteral("not bytes"));
        StoredJsonList list(defaults, kKey, kSetAsideKey);
        QVERIFY(list.contents().damaged);
        QVERIFY(list.entries().isEmpty());
        list.write(QJsonArray{QJsonObject{{"name", "a"}}}, [](const QJsonValue &) { return true; });
        QCOMPARE(defaults.string(kSetAsideKey), std::optional(QStringLiteral("not bytes")));
        QCOMPARE(list.entries(), (QJsonArray{QJsonObject{{"name", "a"}}}));
    }

    // Damage to the settings file's bytes where the list stands, in the forms QSettings writes it. Each
    // row's damage leaves the entries it does not touch whole; they are read, the member is told only when
    // some are missing, no set-aside copy in the file is lost, and the next save sets the damaged text aside
    // under a number no copy has.
    void fileDamageCostsOnlyWhatItHits_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("othersReadable"); // the other keys still read as they were

        QTemporaryDir dir;
        const QJsonArray entries = fileEntries();
        const SettingsFile file = settingsFile(dir, entries);
        const QByteArray &text = file.text;
        // The +1 skips the newline, so line is the first byte of the list's key.
        const qsizetype line = text.indexOf(QByteArray("\n" + kKey.toUtf8() + '=')) + 1;
        // The byte after the key and '=', which is the value's opening quote. This assumes the key
        // is written without escaping.
        const qsizetype value = line + kKey.size() + 1;
        // The line ends with ])" and the newline, so lineEnd - 1 is the closing quote and lineEnd
        // - 2 is the wrapper's ')'.
        const qsizetype lineEnd = text.indexOf('\n', line);
        // Replaces one byte with zero or more bytes, so "" deletes it. An index of -1 from a
        // failed search stops the run instead of damaging the wrong place.
        const auto replaced = [&](qsizetype at, QByteArrayView by) {
            if (at < 0 || at >= text.size())
                qFatal("no such place in the settings file");
            QByteArray damaged = text;
            damaged.replace(at, 1, by.toByteArray());
            return damaged;
        };
        const QList<int> all = {0, 1, 2, 3, 4, 5};

        // Cut 9 bytes into entry 2's escaped text, so entries 0 and 1 survive. The keys after the
        // list are gone, so they are not checked.
        QTest::newRow("cut inside an entry")
            << text.left(file.entrySpans.at(2).first + 9) << QList<int>{0, 1} << true << false;
        // Ends right after the list's ']': the list is whole and not damaged, but the ')', the
        // quote and every later line are gone.
        QTest::newRow("cut after the list's last bracket") << text.left(lineEnd - 2) << all << false << false;
        // sizeof counts the terminating zero, so this covers the 11 bytes of the wrapper, each
        // replaced in its own row after the value's opening quote.
        for (qsizetype i = 0; i < qsizetype(sizeof "@ByteArray(") - 1; ++i)
            QTest::addRow("wrapper byte %lld damaged", qlonglong(i))
                << replaced(value + 1 + i, "X") << all << false << true;
        QTest::newRow("wrapper's closing parenthesis damaged")
            << replaced(lineEnd - 2, "X") << all << false << true;
        QTest::newRow("value's opening quote lost") << replaced(value, "") << all << false << true;
        QTest::newRow("value's closing quote lost") << replaced(lineEnd - 1, "") << all << false << true;
        // In the file, entry 1's escaped quote reads as three backslashes and a quote. +9 is the
        // third backslash, which escapes the quote for the INI file. Removing it leaves a bare
        // quote inside the value, and all six entries must still be read.
        QTest::newRow("a quote's backslash lost")
            << replaced(text.indexOf("Quoted \\\\\\\"name", file.entrySpans.at(1).first) + 9, "") << all
            << false << true;
        QTest::newRow("a stray quote in an entry")
            << replaced(text.indexOf("q3", file.entrySpans.at(3).first), "\"") << QList<int>{0, 1, 2, 4, 5}
            << true << true;
        // A newline after the first digit of entry 0's 48.5 splits the line. Entry 0 alone is
        // lost.
        QTest::newRow("a line break in an entry")
            << replaced(text.indexOf("48.5", file.entrySpans.at(0).first) + 1, "\n")
            << QList<int>{1, 2, 3, 4, 5} << true << true;
        // Index 6 of the key is the 'i' of "list". The next rows also change the key's first byte
        // or break the line inside the key, and in each the entries are still all read and not
        // reported damaged.
        QTest::newRow("key's letter damaged") << replaced(line + 6, "X") << all << false << true;
        QTest::newRow("key's letter made '='") << replaced(line + 6, "=") << all << false << true;
        QTest::newRow("key made a comment") << replaced(line, ";") << all << false << true;
        QTest::newRow("key made a section") << replaced(line, "[") << all << false << true;
        QTest::newRow("line break in the key") << replaced(line + 6, "\n") << all << false << true;
        // In "[General]" index 3 is 'n' and index 8 is ']'. The next row deletes the ']' and
        // leaves the section header unclosed.
        QTest::newRow("section name damaged") << replaced(3, "X") << all << false << true;
        QTest::newRow("section name cut") << replaced(8, "") << all << false << true;
        // Empty, blank or random files hold no list: nothing is read, and the absent list is
        // reported damaged.
        QTest::newRow("emptied") << QByteArray() << QList<int>{} << true << false;
        QTest::newRow("blank lines") << QByteArray("\n \n\t\n") << QList<int>{} << true << false;
        std::mt19937 random(11);
        QByteArray garbage(4096, '\0');
        for (char &c : garbage)
            c = char(random());
        QTest::newRow("garbage") << garbage << QList<int>{} << true << false;
        QTest::newRow("garbage lines")
            << QByteArray("GIF89a\n[\xff\xfe]\n=\n") << QList<int>{} << true << false;
    }

    void fileDamageCostsOnlyWhatItHits()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, kept);
        QFETCH(bool, damaged);
        QFETCH(bool, othersReadable);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.conf"));
        QVERIFY(writeFile(path, text));
        const QJsonArray entries = fileEntries();
        // Every entry counts as readable here, so the save writes back exactly what was read.
        const auto isReadable = [](const QJsonValue &) { return true; };

        QJsonArray read;
        {
            UserDefaults defaults(path);
            StoredJsonList list(defaults, kKey, kSetAsideKey);
            const StoredJsonList::Contents contents = list.contents();
            QCOMPARE(contents.entries, pick(entries, kept));
            QCOMPARE(contents.damaged, damaged);
            if (othersReadable) {
                QCOMPARE(defaults.data(kSetAsideKey), std::optional(kFirstSetAside));
                QCOMPARE(defaults.data(kSetAsideKey + QStringLiteral(".2")), std::optional(kSecondSetAside));
                QCOMPARE(defaults.integer(QStringLiteral("z.after")), 7);
            }
            read = contents.entries;
            QVERIFY(list.write(read, isReadable));
        }

        // Every copy the damaged file held is still there, under the name it had; a new one only when
        // something could not be read.
        UserDefaults reopened(path);
        const QByteArray written = readFile(path);
        QStringList copies;
        // Number 1 is the base set-aside key, and 2 to 4 are the suffixed keys that a damaged file
        // and one new save can produce.
        for (int number = 1; number <= 4; ++number) {
            const QString key = number == 1 ? kSetAsideKey : kSetAsideKey + u'.' + QString::number(number);
            // Every copy the damaged file held must still be in the saved file under the same key.
            if (holdsLine(text, key))
                QVERIFY2(holdsLine(written, key), qPrintable(key));
            if (holdsLine(written, key))
                copies << key;
        }
        const qsizetype before = std::count_if(copies.cbegin(), copies.cend(),
                                               [&](const QString &key) { return holdsLine(text, key); });
        // Exactly one new copy appears when the list was damaged and the file still had non-blank
        // text that mentions the list's key, as in the cut row. Emptied, blank and garbage files
        // add none.
        QCOMPARE(copies.size() - before,
                 damaged && !text.trimmed().isEmpty() && text.contains(kKey.toUtf8()) ? 1 : 0);
        if (othersReadable)
            QCOMPARE(reopened.data(kSetAsideKey), std::optional(kFirstSetAside));
        // After the save, the reopened list reads exactly what was saved and no longer counts as
        // damaged.
        QCOMPARE(StoredJsonList(reopened, kKey, kSetAsideKey).contents().entries, read);
        QVERIFY(!StoredJsonList(reopened, kKey, kSetAsideKey).contents().damaged);
    }

    // Random damage to the bytes of one entry in the settings file (a byte changed, put in or taken out, or
    // the file cut there): every other entry that is still in the file is read back, at most one entry is
    // read that was not stored, every other key and set-aside copy reads as it was, and the save that
    // follows keeps every copy under its own name.
    void randomDamageToOneStoredEntryCostsOnlyThatEntry()
    {
        QTemporaryDir dir;
        const QJsonArray entries = fileEntries();
        const SettingsFile file = settingsFile(dir, entries);
        // Bytes that matter to JSON or to the INI format (quotes, escapes, line breaks, comment
        // and section marks, the @ByteArray wrapper) and a few ordinary ones. Half of all damages
        // draw from these.
        const QByteArray shaping = "\"\\\n\r;,=[]{}:@() \tx0\x7f";
        const auto isReadable = [](const QJsonValue &) { return true; };
        // The seed appears in every failure message so a failing round can be replayed.
        const quint32 seed = 4242;
        std::mt19937 random(seed);
        for (int round = 0; round < 1000; ++round) {
            const int entry = int(random() % quint32(entries.size()));
            const auto [start, end] = file.entrySpans.at(entry);
            const int kind = int(random() % 4);
            const char byte = random() % 2 ? shaping[random() % quint32(shaping.size())] : char(random());
            QByteArray damaged = file.text;
            // A position inside the chosen entry's escaped bytes, from its first byte to one
            // before its end.
            qsizetype at = start + qsizetype(random() % quint32(end - start));
            QByteArray what;
            switch (kind) {
            case 0:
                damaged[at] = byte;
                what = "byte " + QByteArray::number(at) + " made " + QByteArray::number(uchar(byte));
                break;
            case 1:
                // Never before the entry's first byte, so the inserted byte goes into the entry
                // rather than in front of its opening brace.
                at = std::max(at, start + 1);
                damaged.insert(at, byte);
                what = "inserted " + QByteArray::number(uchar(byte)) + " at " + QByteArray::number(at);
                break;
            case 2:
                damaged.remove(at, 1);
                what = "removed byte " + QByteArray::number(at);
                break;
            default:
                damaged.truncate(at);
                what = "cut at " + QByteArray::number(at);
                break;
            }
            // A cut removes every entry after the damaged one and the lines that follow the list.
            // Only earlier entries, and the set-aside copy before the list, are checked then.
            const bool cut = kind == 3;
            const QString path = dir.filePath(QStringLiteral("round-%1.conf").arg(round));
            QVERIFY(writeFile(path, damaged));
            const auto context = [&] {
                const QByteArray around = damaged.mid(std::max<qsizetype>(0, at - 40), 80);
                return QStringLiteral("seed %1, round %2, entry %3: %4 in %5")
                    .arg(seed)
                    .arg(round)
                    .arg(entry)
                    .arg(QString::fromLatin1(what),
                         QString::fromLatin1(around.toPercentEncoding("{}[]\",:\\ ")));
            };

            QJsonArray read;
            {
                UserDefaults defaults(path);
                StoredJsonList list(defaults, kKey, kSetAsideKey);
                const StoredJsonList::Contents contents = list.contents();
                for (qsizetype other = 0; other < (cut ? entry : entries.size()); ++other) {
                    if (other != entry)
                        QVERIFY2(contents.entries.contains(entries.at(other)), qPrintable(context()));
                }
                qsizetype changed = 0;
                for (const QJsonValue &value : contents.entries)
                    changed += entries.contains(value) ? 0 : 1;
                // At most one entry that was never stored may appear: the damaged one, read as
                // something else.
                QVERIFY2(changed <= 1, qPrintable(context()));
                QVERIFY2(contents.entries.size() <= entries.size(), qPrintable(context()));
                QVERIFY2(defaults.string(QStringLiteral("other.before")) == QStringLiteral("kept, \"as\" is"),
                         qPrintable(context()));
                // The first set-aside copy sits before the list in the file, so it must survive
                // every kind of damage, cuts included.
                QVERIFY2(defaults.data(kSetAsideKey) == kFirstSetAside, qPrintable(context()));
                if (!cut) {
                    QVERIFY2(defaults.data(kSetAsideKey + QStringLiteral(".2")) == kSecondSetAside,
                             qPrintable(context()));
                    QVERIFY2(defaults.integer(QStringLiteral("z.after")) == 7, qPrintable(context()));
                }
                read = contents.entries;
                // Saving what was read must succeed, and the reopened file below must give back
                // exactly those entries with the copies still in place.
                QVERIFY2(list.write(read, isReadable), qPrintable(context()));
            }

            {
                UserDefaults reopened(path);
                QVERIFY2(reopened.data(kSetAsideKey) == kFirstSetAside, qPrintable(context()));
                if (!cut) {
                    QVERIFY2(reopened.data(kSetAsideKey + QStringLiteral(".2")) == kSecondSetAside,
                             qPrintable(context()));
                }
                QVERIFY2(StoredJsonList(reopened, kKey, kSetAsideKey).entries() == read,
                         qPrintable(context()));
            }
            // Each round writes its own file. Removing it keeps the temporary directory from
            // growing over the 1,000 rounds.
            QFile::remove(path);
        }
    }
};

QTEST_GUILESS_MAIN(TestStoredJsonList)
#include "tst_storedjsonlist.moc"
