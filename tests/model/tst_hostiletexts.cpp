#include <string_view>

#include <QTest>

#include "JsonFixtures.h"
#include "model/CompactText.h"
#include "model/JsonCoding.h"
#include "model/LinkURL.h"
#include "model/PackedText.h"
#include "model/ProfileJsonDecoder.h"
#include "model/ProfileListDecoding.h"
#include "model/ProfileListStream.h"
#include "model/SocialLinkList.h"
#include "model/TextPool.h"
#include "state/ProfileListIndex.h"

// Member texts made to hurt: long runs of U+FEFF, which a UTF-8 reader may take for byte-order marks. Every
// place that turns stored UTF-8 back into text keeps each mark, every list decoder reads such a list, and
// the directory's search reads it too.
class TestHostileTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unpackedTextsKeepEveryMark_data();
    void unpackedTextsKeepEveryMark();
    void bytesAfterAMarkReadAsQtReadsThem_data();
    void bytesAfterAMarkReadAsQtReadsThem();
    void listWithMarksIsReadAndSearched_data();
    void listWithMarksIsReadAndSearched();
};

namespace {

// 900 KB of UTF-8, far below every limit on a list or an entry.
constexpr qsizetype kMarks = 300'000;

QString marks(qsizetype count)
{
    return QString(count, QChar(0xFEFF));
}

std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

enum class Way
{
    QJsonDocument,
    Simdjson,
    StreamAtOnce,
    StreamInPieces
};

ProfileListDecoding decode(const QByteArray &json, Way way)
{
    switch (way) {
    case Way::QJsonDocument:
        return ProfileListDecoding::fromJson(parseJsonDocument(json));
    case Way::Simdjson:
        return ProfileJsonDecoder().decodeList(json);
    case Way::StreamAtOnce:
    case Way::StreamInPieces:
        break;
    }
    // Pieces of a length that is no multiple of a mark's three bytes, so that marks arrive split.
    const qsizetype piece = way == Way::StreamAtOnce ? json.size() : 4001;
    ProfileListStream stream;
    for (qsizetype at = 0; at < json.size(); at += piece)
        stream.append(QByteArrayView(json).sliced(at, std::min(piece, json.size() - at)));
    return stream.finish().result();
}

} // namespace

void TestHostileTexts::unpackedTextsKeepEveryMark_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("marks, then a letter") << marks(kMarks) + u'a';
    QTest::newRow("marks alone") << marks(kMarks);
    QTest::newRow("one mark") << marks(1);
    QTest::newRow("a letter, then marks") << u'a' + marks(kMarks);
    // Short enough for the pool to keep.
    QTest::newRow("a few marks") << marks(40) + QStringLiteral("Cupertino");
    QTest::newRow("marks and a lone surrogate") << marks(kMarks) + QChar(0xD800);
}

void TestHostileTexts::unpackedTextsKeepEveryMark()
{
    QFETCH(QString, text);
    const QByteArray packed = PackedText::pack(text);
    QCOMPARE(PackedText::unpack(packed), text);
    QCOMPARE(CompactText(text).toString(), text);
    SocialLinkList links{SocialLink{1, text, *LinkURL::parse(QStringLiteral("https://a.example/"))}};
    QCOMPARE(links.first().title, text);
    if (!text.isValidUtf16())
        return;

    // The decoders' way in: the text as UTF-8.
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(PackedText::fromUtf8(QByteArrayView(utf8)), text);
    QCOMPARE(PackedText::fromUtf8(viewOf(utf8)), text);
    QCOMPARE(CompactText::fromPacked(viewOf(utf8)).toString(), text);
    TextPool pool;
    QCOMPARE(pool.text(viewOf(utf8)), text);
    QCOMPARE(pool.text(viewOf(utf8)), text);
    QCOMPARE(pool.list({viewOf(utf8), viewOf(utf8)}), QStringList({text, text}));
    const QString address = text + QStringLiteral("https://a.example/");
    const QByteArray addressUtf8 = address.toUtf8();
    QCOMPARE(LinkURL::isStrictUtf8URL(viewOf(addressUtf8)), LinkURL::isStrictURL(address));
}

// Past its leading marks a text reads as QString::fromUtf8 reads it, broken bytes included.
void TestHostileTexts::bytesAfterAMarkReadAsQtReadsThem_data()
{
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("a byte UTF-8 never holds") << QByteArray(1, '\xFF') + 'a';
    QTest::newRow("a sequence cut short") << QByteArray("a\xC3");
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80");
    QTest::newRow("part of a mark") << QByteArray("\xEF\xBB");
    QTest::newRow("an overlong encoding") << QByteArray("\xC0\xAF");
    QTest::newRow("accents and emoji") << QByteArray("Z\xC3\xBCrich \xF0\x9F\x8D\x8E");
}

void TestHostileTexts::bytesAfterAMarkReadAsQtReadsThem()
{
    QFETCH(QByteArray, rest);
    const QString expected = QString::fromUtf8(rest);
    QCOMPARE(PackedText::fromUtf8(QByteArrayView(rest)), expected);
    for (const qsizetype count : {1, 2, 1000}) {
        QByteArray utf8;
        for (qsizetype i = 0; i < count; ++i)
            utf8 += "\xEF\xBB\xBF";
        utf8 += rest;
        QCOMPARE(PackedText::fromUtf8(QByteArrayView(utf8)), marks(count) + expected);
    }
}

// A list of four members, one of whom has a text of 300,000 marks followed by "ab": every decoder lists the
// four with that text whole, and a search for "ab" finds that member and the one whose bio says "abacus".
void TestHostileTexts::listWithMarksIsReadAndSearched_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("escaped");
    const std::pair<Way, const char *> ways[] = {{Way::QJsonDocument, "QJsonDocument"},
                                                 {Way::Simdjson, "simdjson"},
                                                 {Way::StreamAtOnce, "stream at once"},
                                                 {Way::StreamInPieces, "stream in pieces"}};
    for (const auto &[way, wayName] : ways) {
        for (const char *field : {"display_name", "bio", "headline", "city", "link title"}) {
            QTest::addRow("%s, %s", wayName, field) << int(way) << QString::fromLatin1(field) << false;
            QTest::addRow("%s, %s, escaped", wayName, field)
                << int(way) << QString::fromLatin1(field) << true;
        }
    }
}

void TestHostileTexts::listWithMarksIsReadAndSearched()
{
    QFETCH(int, way);
    QFETCH(QString, field);
    QFETCH(bool, escaped);

    const QString hostile = marks(kMarks) + QStringLiteral("ab");
    QByteArray written = escaped ? QByteArray() : hostile.toUtf8();
    if (escaped) {
        written.reserve(kMarks * 6 + 2);
        for (qsizetype i = 0; i < kMarks; ++i)
            written += "\\ufeff";
        written += "ab";
    }
    const QByteArray value = '"' + written + '"';
    QByteArray member = jsonText("{'id': 2, 'display_name': 'Grace'");
    if (field == u"display_name")
        member = jsonText("{'id': 2, 'display_name': ") + value;
    else if (field == u"link title")
        member +=
            jsonText(", 'social_links': [{'title': ") + value + jsonText(", 'url': 'https://a.example/'}]");
    else
        member += ", \"" + field.toLatin1() + "\": " + value;
    member += '}';
    const QByteArray json = jsonText("[{'id': 1, 'display_name': 'Ada', 'bio': 'Writes Swift'}, ") + member +
                            jsonText(", {'id': 3, 'display_name': 'Linus', 'bio': 'abacus'},"
                                     " {'id': 4, 'display_name': 'Joan', 'city': 'Paris'}]");

    const ProfileListDecoding list = decode(json, Way(way));
    QCOMPARE(list.profiles.size(), 4);
    QCOMPARE(list.skipped, 0);
    const TradeloomProfile &grace = list.profiles.at(1);
    QCOMPARE(grace.id, 2);
    const QString read = field == u"display_name" ? grace.displayName
                         : field == u"bio"        ? grace.bio.toString()
                         : field == u"headline"   ? grace.headline
                         : field == u"city"       ? grace.city
                                                  : grace.socialLinks.first().title;
    QCOMPARE(read.size(), hostile.size());
    QCOMPARE(read, hostile);

    // The directory's search, as the sidebar runs it while the query is typed.
    ProfileListIndex::Query query;
    query.seesEverything = true;
    ProfileListIndex index;
    const QString queries[] = {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("aba")};
    const QList<QList<qint64>> found = {{1, 2, 3, 4}, {2, 3}, {3}};
    for (qsizetype i = 0; i < found.size(); ++i) {
        query.filters.query = queries[i];
        // Names, bios, headlines and cities are searched; every member holds an "a".
        QList<qint64> ids;
        for (const qsizetype position : index.listed(list.profiles, query))
            ids.append(list.profiles.at(position).id);
        std::sort(ids.begin(), ids.end());
        QList<qint64> expected = found.at(i);
        // Links are not searched; Grace's name still holds an "a".
        if (field == u"link title" && i > 0)
            expected.removeOne(2);
        QCOMPARE(ids, expected);
        for (const TradeloomProfile &profile : list.profiles)
            QCOMPARE(ProfileListIndex::matches(profile, query), expected.contains(profile.id));
    }
}

QTEST_GUILESS_MAIN(TestHostileTexts)
#include "tst_hostiletexts.moc"
