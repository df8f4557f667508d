#include <functional>
#include <limits>
#include <optional>
#include <random>

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "JsonFixtures.h"
#include "model/JsonCoding.h"
#include "model/ProfileJsonDecoder.h"
#include "model/ProfileListDecoding.h"
#include "model/ProfileListStream.h"
#include "support/EventNet.h"

// The simdjson decoders of long profile lists against the QJsonDocument decoder: the same profiles and the
// same errors for every kind of value in every field, and the same list however the bytes arrive.
class TestProfileDecoders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodersAgree_data();
    void decodersAgree();
    void textsKeepTheirLeadingMarks_data();
    void textsKeepTheirLeadingMarks();
    void numbersAreReadAsADoubleRoundsThem_data();
    void numbersAreReadAsADoubleRoundsThem();
    void streamReadsEveryWayOfArriving_data();
    void streamReadsEveryWayOfArriving();
    void streamFailsAsTheWholeTextDoes_data();
    void streamFailsAsTheWholeTextDoes();
    void streamKeepsPositionsAcrossBatches();
    void streamBacklogStaysBounded_data();
    void streamBacklogStaysBounded();
    void entryTooLongToReadIsLeftOut_data();
    void entryTooLongToReadIsLeftOut();
    void restartForgetsTheFirstAttempt();
    void listWithRoomOnlyBeforeItIsCopied();
    void equalSkillListsAreSharedAndOthersKeptApart();
    void linksAreReadExactlyAsQUrlReadsThem_data();
    void linksAreReadExactlyAsQUrlReadsThem();
};

namespace {

// Every field with a value of the right type; the rows replace one value or add keys.
const QByteArray kFullProfile =
    "{'id': 9, 'display_name': 'Grace', 'headline': 'h', 'bio': 'b', 'street_address': '1 Loop',"
    " 'city': 'Cupertino', 'country': 'USA', 'latitude': 37.5, 'longitude': -122.25,"
    " 'is_visible_on_map': true, 'account_type': 'school', 'membership': 'pro',"
    " 'map_visibility': 'friends', 'moderation_hidden': true, 'location_precision': 'approximate',"
    " 'pin_color_hex': '#FF0000', 'pin_symbol_name': 'star', 'website': ' https://grace.dev ',"
    " 'avatar_url': 'https://cdn.example/a.png', 'public_email': ' g@example.com ',"
    " 'social_links': [{'id': 1, 'title': 'Code', 'url': 'https://github.com/g'}],"
    " 'skills': [{'id': 2, 'name': 'Swift', 'level': 'expert'}],"
    " 'spoken_languages': ['English', 'German'], 'mac_computers': ['MacBook Pro'],"
    " 'main_computer': 'iMac', 'main_os_version': '14.1', 'apple_devices': ['iPhone 15'],"
    " 'friendship_status': 'pendingReceived', 'role': 'moderator', 'avatar_initials': 'GH'}";

const char *const kKeys[] = {
    "id",
    "display_name",
    "headline",
    "bio",
    "street_address",
    "city",
    "country",
    "latitude",
    "longitude",
    "is_visible_on_map",
    "account_type",
    "membership",
    "map_visibility",
    "moderation_hidden",
    "location_precision",
    "pin_color_hex",
    "pin_symbol_name",
    "website",
    "avatar_url",
    "public_email",
    "social_links",
    "skills",
    "spoken_languages",
    "mac_computers",
    "main_computer",
    "main_os_version",
    "apple_devices",
    "friendship_status",
    "role",
    "avatar_initials",
};

// Values of every JSON type and the awkward numbers and texts.
const char *const kValues[] = {"null",
                               "true",
                               "false",
                               "0",
                               "-0",
                               "7",
                               "-7",
                               "1.5",
                               "1e3",
                               "2.5e-3",
                               "9007199254740993",
                               "9223372036854775807",
                               "-9223372036854775808",
                               "9223372036854775808",
                               "-9223372036854775809",
                               "18446744073709551615",
                               "123456789012345678901234",
                               "1e30",
                               "2e-400",
                               "-1e-330",
                               "0.00000000001e-320",
                               "0e-400",
                               "-0.0",
                               "2.5e-324",
                               "1e400",
                               "''",
                               "'   '",
                               "'x'",
                               "'Business'",
                               "'business'",
                               "'friends'",
                               "'pendingSent'",
                               "'admin'",
                               "'expert'",
                               "'https://exa mple.com/'",
                               "'https://a.example/x'",
                               "' example.com '",
                               "'http://[::1'",
                               "'%zz'",
                               "'Zürich 北京 🍎'",
                               "'a\\u0000b'",
                               "'\\ud83c\\udf4e'",
                               "'\\ud800'",
                               "'\\ufeffx'",
                               "['\\ufeffx']",
                               "'\xEF\xBB\xBFx'",
                               "'\xEF\xBB\xBF\xEF\xBB\xBFx'",
                               "'\xEF\xBB\xBF'",
                               "'\xEF\xBB\xBFx\\n'",
                               "'\xEF\xBB\xBF"
                               "admin'",
                               "'\xEF\xBB\xBF"
                               "friends'",
                               "'\\ufeffpublic'",
                               "'\xEF\xBB\xBFhttps://a.example/'",
                               "['\xEF\xBB\xBFx']",
                               "[{'id': 1, 'name': '\xEF\xBB\xBFS', 'level': '\xEF\xBB\xBF"
                               "expert'}]",
                               "[{'title': '\xEF\xBB\xBFT', 'url': '\xEF\xBB\xBFhttps://a.example/'}]",
                               "[]",
                               "['a', 'b']",
                               "['a', 2]",
                               "[null]",
                               "{}",
                               "[{'id': 1, 'name': 'S'}]",
                               "[{'id': '42', 'url': 'https://x.com/a'}]",
                               "[{'url': 'no scheme'}]",
                               "[{'id': 1, 'title': 3, 'url': 'https://a'}]",
                               "[{'name': 'S', 'level': 'guru', 'id': 1}]",
                               "[7]"};

QByteArray withValue(const QByteArray &key, const QByteArray &value)
{
    // Drops the key's entry, then puts the value first: a given key anywhere else must not matter.
    QByteArray profile = kFullProfile;
    const QByteArray marker = "'" + key + "': ";
    const qsizetype at = profile.indexOf(marker);
    qsizetype end = at + marker.size();
    int depth = 0;
    bool inText = false;
    for (; end < profile.size(); ++end) {
        const char c = profile.at(end);
        if (c == '\'')
            inText = !inText;
        else if (!inText && (c == '[' || c == '{'))
            ++depth;
        else if (!inText && (c == ']' || c == '}') && depth-- == 0)
            break;
        else if (!inText && c == ',' && depth == 0)
            break;
    }
    if (profile.at(end) == ',')
        profile.remove(at, end - at + 1);
    else // the last entry: its comma stands before it
        profile.remove(at - 2, end - at + 2);
    if (value.isNull())
        return profile;
    return "{'" + key + "': " + value + ", " + profile.mid(1);
}

// The outcome of one decoding, for comparing decoders: the profile, or the error's kind, path and text.
struct Outcome
{
    std::optional<TradeloomProfile> profile;
    int kind = -1;
    QString path;
    QString description;

    bool operator==(const Outcome &) const = default;
};

template <typename Decode>
Outcome outcomeOf(Decode decode)
{
    Outcome outcome;
    try {
        outcome.profile = decode();
    } catch (const DecodingError &error) {
        outcome.kind = int(error.kind());
        outcome.path = error.codingPath();
        outcome.description = error.description();
    }
    return outcome;
}

char *describe(const Outcome &outcome)
{
    if (outcome.profile)
        return qstrdup(QByteArray("profile " + QByteArray::number(outcome.profile->id)).constData());
    return qstrdup(QStringLiteral("error %1 at %2: %3")
                       .arg(outcome.kind)
                       .arg(outcome.path, outcome.description)
                       .toUtf8()
                       .constData());
}

ProfileListDecoding streamed(const QByteArray &text, qsizetype piece)
{
    ProfileListStream stream;
    for (qsizetype at = 0; at < text.size(); at += piece)
        stream.append(QByteArrayView(text).sliced(at, std::min(piece, text.size() - at)));
    return stream.finish().result();
}

QList<qint64> idsOf(const ProfileListDecoding &list)
{
    QList<qint64> ids;
    for (const TradeloomProfile &profile : list.profiles)
        ids.append(profile.id);
    return ids;
}

} // namespace

namespace QTest {
template <>
char *toString(const Outcome &outcome)
{
    return describe(outcome);
}
} // namespace QTest

void TestProfileDecoders::decodersAgree_data()
{
    QTest::addColumn<QByteArray>("json");
    for (const char *key : kKeys) {
        QTest::addRow("%s absent", key) << jsonText(withValue(key, QByteArray()).constData());
        for (const char *value : kValues)
            QTest::addRow("%s: %s", key, value) << jsonText(withValue(key, value).constData());
    }
    QTest::newRow("key twice, last wins") << jsonText("{'id': 1, 'display_name': 7, 'display_name': 'A'}");
    QTest::newRow("key twice, last fails") << jsonText("{'id': 1, 'display_name': 'A', 'display_name': 7}");
    QTest::newRow("escaped key") << jsonText("{'id': 1, 'display\\u005fname': 'A', 'role': 'admin'}");
    QTest::newRow("unknown keys") << jsonText("{'id': 1, 'display_name': 'A', 'x': [{}], 'Role': 5}");
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + jsonText("{'id': 1, 'display_name': 'A'}");
    QTest::newRow("space, then a byte-order mark")
        << " \xEF\xBB\xBF" + jsonText("{'id': 1, 'display_name': 'A'}");
    QTest::newRow("a key with a leading mark")
        << jsonText("{'id': 1, 'display_name': 'A', '\xEF\xBB\xBFrole': 'x'}");
    QTest::newRow("a required key with a leading mark") << jsonText("{'id': 1, '\xEF\xBB\xBF"
                                                                    "display_name': 'A'}");
    QTest::newRow("an underflow no field reads")
        << jsonText("{'id': 1, 'display_name': 'A', 'x': [0.5, {'y': 1e-999}]}");
    QTest::newRow("zeros written as zeros")
        << jsonText("{'id': 1, 'display_name': 'A', 'latitude': 0.0, 'longitude': -0e-999, 'x': 0.000e5}");
    QTest::newRow("lone surrogate") << jsonText("{'id': 1, 'display_name': '\\udc00'}");
    QTest::newRow("not JSON") << jsonText("{'id': 1, 'display_name': 'A'");
    QTest::newRow("a list") << jsonText("[{'id': 1, 'display_name': 'A'}]");
    // Links are kept packed: each way of reading must pack them alike.
    QTest::newRow("links of every kind")
        << jsonText("{'id': 1, 'display_name': 'A', 'social_links': [{'id': -9223372036854775808, 'title': "
                    "'Zürich 北京 🍎', 'url': 'https://bücher.example/ä?q=é'}, {'url': 'mailto:a@b.example'}, "
                    "{'id': '300', 'title': '\\ufeffBlog\\u0000', 'url': 'https://a.example/%41'}, "
                    "{'id': 9223372036854775807, 'title': '', 'url': 'https://x.com/a'}]}");
    QTest::newRow("links after a lone surrogate")
        << jsonText("{'id': 1, 'display_name': 'A', 'social_links': [{'title': '\\udc00', 'url': "
                    "'https://a.example/'}, {'title': 'ok', 'url': 'https://b.example/'}]}");
    QTest::newRow("websites to trim")
        << jsonText("{'id': 1, 'display_name': 'A', 'website': '\\u00a0https://a.example/\\u3000', "
                    "'avatar_url': 'https://b.example/x '}");
    QTest::newRow("websites beyond ASCII")
        << jsonText("{'id': 1, 'display_name': 'A', 'website': 'https://bücher.example/', "
                    "'avatar_url': 'https://b.example/ä'}");
}

void TestProfileDecoders::decodersAgree()
{
    QFETCH(QByteArray, json);
    const Outcome expected = outcomeOf([&] { return TradeloomProfile::fromJson(parseJsonDocument(json)); });
    QCOMPARE(outcomeOf([&] { return ProfileJsonDecoder().decodeProfile(json); }), expected);

    // The same profile as the second entry of a list, whole and arriving in pieces.
    const QByteArray list = jsonText("[{'id': 1, 'display_name': 'A'}, ") + json + "]";
    ProfileListDecoding reference;
    DecodingError referenceError(DecodingError::Kind::KeyNotFound, {});
    if (failsToDecode([&] { reference = ProfileListDecoding::fromJson(parseJsonDocument(list)); },
                      &referenceError)) {
        for (const auto &decode : {std::function([&] { ProfileJsonDecoder().decodeList(list); }),
                                   std::function([&] { streamed(list, 5); })}) {
            DecodingError error(DecodingError::Kind::KeyNotFound, {});
            QVERIFY(failsToDecode(decode, &error));
            QCOMPARE(error.kind(), referenceError.kind());
            QCOMPARE(error.codingPath(), referenceError.codingPath());
        }
        return;
    }
    for (const ProfileListDecoding &decoded : {ProfileJsonDecoder().decodeList(list), streamed(list, 5)}) {
        QCOMPARE(decoded.profiles, reference.profiles);
        QCOMPARE(decoded.skipped, reference.skipped);
        QCOMPARE(decoded.firstSkipped.has_value(), reference.firstSkipped.has_value());
        if (reference.firstSkipped)
            QCOMPARE(decoded.firstSkipped->codingPath(), reference.firstSkipped->codingPath());
    }
}

// A text keeps every character it was sent with, a leading U+FEFF too, whether escaped or not; only the
// document's own byte-order mark, before everything else, is no text's.
void TestProfileDecoders::textsKeepTheirLeadingMarks_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QChar mark(0xFEFF);
    const QString a = QStringLiteral("a");
    QTest::newRow("a mark") << QByteArray("{\"k\": \"\xEF\xBB\xBF"
                                          "a\"}")
                            << "k" << mark + a;
    QTest::newRow("two marks") << QByteArray("{\"k\": \"\xEF\xBB\xBF\xEF\xBB\xBF"
                                             "a\"}")
                               << "k" << mark + mark + a;
    QTest::newRow("a mark alone") << QByteArray("{\"k\": \"\xEF\xBB\xBF\"}") << "k" << QString(mark);
    QTest::newRow("a mark, then an escape") << QByteArray("{\"k\": \"\xEF\xBB\xBF"
                                                          "a\\n\"}")
                                            << "k" << mark + a + u'\n';
    QTest::newRow("an escaped mark") << QByteArray("{\"k\": \"\\ufeffa\"}") << "k" << mark + a;
    QTest::newRow("a mark within") << QByteArray("{\"k\": \"a\xEF\xBB\xBF\"}") << "k" << a + mark;
    QTest::newRow("a key's mark") << QByteArray("{\"\xEF\xBB\xBFk\": \"a\"}") << mark + u'k' << a;
    QTest::newRow("a text ending in a backslash, then a mark") << QByteArray("{\"k\\\\\": \"\xEF\xBB\xBF"
                                                                             "a\"}")
                                                               << "k\\" << mark + a;
    QTest::newRow("an escaped quote, then a mark")
        << QByteArray("{\"k\\\"\xEF\xBB\xBF\": \"a\"}") << "k\"" + QString(mark) << a;
    QTest::newRow("the document's mark") << QByteArray("\xEF\xBB\xBF{\"k\": \"a\"}") << "k" << a;
    QTest::newRow("the document's mark and a text's") << QByteArray("\xEF\xBB\xBF{\"k\": \"\xEF\xBB\xBF"
                                                                    "a\"}")
                                                      << "k" << mark + a;
}

void TestProfileDecoders::textsKeepTheirLeadingMarks()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QJsonObject object = json::asObject(parseJsonDocument(json));
    QCOMPARE(object.keys(), QStringList{key});
    QCOMPARE(object.value(key).toString(), value);
}

// A number too small for a double is zero, as the double nearest to it is, in whichever decoder reads it;
// one too large fails the text. Only numbers are read so: texts, keys and what is no JSON number stay.
void TestProfileDecoders::numbersAreReadAsADoubleRoundsThem_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<std::optional<double>>("value");
    QTest::newRow("too small") << QByteArray("2e-400") << std::optional(0.0);
    QTest::newRow("too small, negative") << QByteArray("-2e-400") << std::optional(0.0);
    QTest::newRow("too small, capital E") << QByteArray("7.5E-999999999999999999999") << std::optional(0.0);
    QTest::newRow("too small, a long fraction") << "0." + QByteArray(330, '0') + "1" << std::optional(0.0);
    QTest::newRow("too small, a fraction and an exponent")
        << "0." + QByteArray(20, '0') + "1e-310" << std::optional(0.0);
    QTest::newRow("the smallest") << QByteArray("4.9406564584124654e-324")
                                  << std::optional(std::numeric_limits<double>::denorm_min());
    QTest::newRow("rounds up to the smallest")
        << QByteArray("2.5e-324") << std::optional(std::numeric_limits<double>::denorm_min());
    QTest::newRow("zero, far below") << QByteArray("0e-400") << std::optional(0.0);
    QTest::newRow("many zeros, then a large exponent")
        << "0." + QByteArray(330, '0') + "1e+30" << std::optional(1e-301);
    QTest::newRow("too large") << QByteArray("1e400") << std::optional<double>();
    QTest::newRow("too large, negative") << QByteArray("-1e400") << std::optional<double>();
    QTest::newRow("a leading zero") << QByteArray("01e-400") << std::optional<double>();
    QTest::newRow("no digit after the point") << QByteArray("1.e-400") << std::optional<double>();
    QTest::newRow("two signs") << QByteArray("--1e-400") << std::optional<double>();
    QTest::newRow("a letter after it") << QByteArray("1e-400x") << std::optional<double>();
}

void TestProfileDecoders::numbersAreReadAsADoubleRoundsThem()
{
    QFETCH(QByteArray, number);
    QFETCH(std::optional<double>, value);
    const QByteArray text = "[\"" + number + "\", {\"" + number + "\": " + number + "}]";
    if (!value) {
        QVERIFY(failsToDecode([&] { parseJsonDocument(text); }));
    } else {
        const QJsonArray array = json::asArray(parseJsonDocument(text));
        QCOMPARE(array.at(0).toString(), QString::fromLatin1(number));
        const QJsonValue read = array.at(1).toObject().value(QString::fromLatin1(number));
        QVERIFY(read.isDouble());
        QCOMPARE(read.toDouble(), *value);
    }

    // A member's latitude, in each decoder.
    const QByteArray list =
        "[{\"id\": 1, \"display_name\": \"" + number + "\", \"latitude\": " + number + "}]";
    std::optional<ProfileListDecoding> reference;
    if (!failsToDecode([&] { reference = ProfileListDecoding::fromJson(parseJsonDocument(list)); }))
        QCOMPARE(reference->profiles.first().latitude, *value);
    for (const auto &decode : {std::function([&] { return ProfileJsonDecoder().decodeList(list); }),
                               std::function([&] { return streamed(list, 3); })}) {
        ProfileListDecoding decoded;
        QCOMPARE(failsToDecode([&] { decoded = decode(); }), !value.has_value());
        if (value) {
            QCOMPARE(decoded.profiles.first().displayName, QString::fromLatin1(number));
            QCOMPARE(decoded.profiles.first().latitude, *value);
        }
    }
}

void TestProfileDecoders::streamReadsEveryWayOfArriving_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::newRow("quotes and brackets in texts")
        << jsonText("[{'id': 1, 'display_name': 'a \\' ] } , [ {', 'bio': '\\\\'},"
                    "{'id': 2, 'display_name': '\\\\\\''}]")
        << QList<qint64>{1, 2};
    QTest::newRow("space everywhere") << jsonText(" \r\n[ \t{'id': 1, 'display_name': 'A'} \n, {'id' : 2 ,"
                                                  "'display_name':'B'}\r\n]\n ")
                                      << QList<qint64>{1, 2};
    QTest::newRow("entries that are not objects")
        << jsonText("[1, 'x', true, null, [], {'id': 3, 'display_name': 'C'}, -2.5e3]") << QList<qint64>{3};
    QTest::newRow("byte-order mark")
        << "\xEF\xBB\xBF" + jsonText("[{'id': 1, 'display_name': 'A'},{'id': 2, 'display_name': 'B'}]")
        << QList<qint64>{1, 2};
    QTest::newRow("byte-order mark, then space")
        << "\xEF\xBB\xBF \r\n\t" + jsonText("[ {'id': 1, 'display_name': 'A'} ] ") << QList<qint64>{1};
    QTest::newRow("byte-order mark, empty list") << QByteArray("\xEF\xBB\xBF[]") << QList<qint64>{};
    QTest::newRow("an entry too small for a double")
        << jsonText("[{'id': 1, 'display_name': 'A'}, -2e-400, {'id': 2, 'display_name': 'B'}]")
        << QList<qint64>{1, 2};
    QTest::newRow("a number too small for a double within an entry")
        << jsonText("[{'id': 1, 'display_name': 'A', 'latitude': 1e-400, 'x': [0.0000000000000000001e-330]}]")
        << QList<qint64>{1};
    QTest::newRow("empty list") << QByteArray(" [ ] ") << QList<qint64>{};
}

// Texts that fail: the stream fails as QJsonDocument and TradeloomProfile::fromJson do over the whole text,
// with the same kind of error at the same path, however the bytes arrive.
void TestProfileDecoders::streamFailsAsTheWholeTextDoes_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray mark = "\xEF\xBB\xBF";
    QTest::newRow("byte-order mark, not a list") << mark + jsonText("{'error': {'message': 'No.'}}");
    QTest::newRow("byte-order mark, a number") << mark + "7";
    QTest::newRow("byte-order mark alone") << mark;
    QTest::newRow("byte-order mark and space alone") << mark + "  ";
    QTest::newRow("part of a byte-order mark") << QByteArray("\xEF\xBB[]");
    QTest::newRow("two byte-order marks") << mark + mark + "[]";
    QTest::newRow("byte-order mark within the list")
        << "[" + mark + jsonText("{'id': 1, 'display_name': 'A'}]");
    QTest::newRow("byte-order mark, list cut short") << mark + jsonText("[{'id': 1, 'display_name': 'A'}");
    QTest::newRow("byte-order mark, no entry readable")
        << mark + jsonText("[{'id': 1}, {'display_name': 'B'}]");
    QTest::newRow("byte-order mark, garbage after the list") << mark + "[] x";
    QTest::newRow("space, then a byte-order mark")
        << "\n \xEF\xBB\xBF " + jsonText("[{'id': 1, 'display_name': 'A'}]");
    QTest::newRow("a number too large for a double") << jsonText("[{'id': 1, 'display_name': 'A'}, 1e400]");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("space alone") << QByteArray(" \n ");
}

void TestProfileDecoders::streamFailsAsTheWholeTextDoes()
{
    QFETCH(QByteArray, json);
    DecodingError expected(DecodingError::Kind::KeyNotFound, {});
    QVERIFY(failsToDecode([&] { ProfileListDecoding::fromJson(parseJsonDocument(json)); }, &expected));
    for (qsizetype piece = 1; piece <= std::max<qsizetype>(json.size(), 1); ++piece) {
        DecodingError error(DecodingError::Kind::KeyNotFound, {});
        QVERIFY(failsToDecode([&] { streamed(json, piece); }, &error));
        QCOMPARE(error.kind(), expected.kind());
        QCOMPARE(error.codingPath(), expected.codingPath());
    }
}

void TestProfileDecoders::streamReadsEveryWayOfArriving()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<qint64>, ids);
    for (qsizetype piece = 1; piece <= json.size(); ++piece)
        QCOMPARE(idsOf(streamed(json, piece)), ids);
}

void TestProfileDecoders::streamKeepsPositionsAcrossBatches()
{
    // Enough entries for several batches; every 1000th cannot be read.
    QByteArray json = "[";
    QList<qint64> ids;
    const QByteArray bio = QByteArray(200, 'b');
    for (int id = 0; id < 6000; ++id) {
        if (id > 0)
            json += ',';
        const QByteArray role = id % 1000 == 999 ? "Admin" : "user";
        json += "{\"id\": " + QByteArray::number(id) + ", \"display_name\": \"M\", \"role\": \"" + role +
                "\", \"bio\": \"" + bio + "\"}";
        if (role == "user")
            ids.append(id);
    }
    json += ']';
    QVERIFY(json.size() > 4 * ProfileListStream::kBatchBytes);
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    ProfileListStream stream(&pool);
    for (qsizetype at = 0; at < json.size(); at += 4096)
        stream.append(QByteArrayView(json).sliced(at, std::min<qsizetype>(4096, json.size() - at)));
    const ProfileListDecoding list = stream.finish().result();
    QCOMPARE(idsOf(list), ids);
    QCOMPARE(list.skipped, 6);
    QCOMPARE(list.firstSkipped->codingPath(), QStringLiteral("[999].role"));
}

// However much space or how long a list the text holds, the bytes waiting for the decoders stay near the
// bound, as long as the one appending waits whenever the stream says it is behind; the reading is slowed
// down so that it falls behind.
void TestProfileDecoders::streamBacklogStaysBounded_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<bool>("succeeds");

    constexpr qsizetype kSpace = 3 * 1024 * 1024;
    QByteArray list = "[";
    QList<qint64> ids;
    const QByteArray bio(400, 'b');
    for (int id = 0; id < 6000; ++id) {
        list += (id > 0 ? "," : "") + jsonText("{'id': ") + QByteArray::number(id) +
                jsonText(", 'display_name': 'M', 'bio': '") + bio + "\"}";
        ids.append(id);
    }
    list += ']';
    const QByteArray entry = jsonText("{'id': 1, 'display_name': 'A'}");
    const QByteArray space(kSpace, ' ');
    QTest::newRow("byte-order mark and a long list") << "\xEF\xBB\xBF" + list << ids << true;
    QTest::newRow("space before the list") << space + "[" + entry + "]" << QList<qint64>{1} << true;
    QTest::newRow("space between entries")
        << "[" + entry + space + "," + space + jsonText("{'id': 2, 'display_name': 'B'}") + space + "]"
        << QList<qint64>{1, 2} << true;
    QTest::newRow("space after the list") << "[" + entry + "]" + space << QList<qint64>{1} << true;
    QTest::newRow("space without a list") << "[" + space << QList<qint64>{} << false;
    QTest::newRow("not a list, too long to read") << "{'a': '" + space + "'}" << QList<qint64>{} << false;
    QTest::newRow("an entry too long to read, left out")
        << "[" + entry + ",[" + space + "]," + jsonText("{'id': 2, 'display_name': 'B'}") + "]"
        << QList<qint64>{1, 2} << true;
}

void TestProfileDecoders::streamBacklogStaysBounded()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<qint64>, ids);
    QFETCH(bool, succeeds);
    constexpr qsizetype kBound = 1024 * 1024;
    constexpr qsizetype kPiece = 16 * 1024;

    QThreadPool pool;
    pool.setMaxThreadCount(4);
    ProfileListStream stream(&pool, kBound);
    QSemaphore caughtUp;
    stream.setCaughtUpCallback([&caughtUp] { caughtUp.release(); });
    stream.setReadHook([](qsizetype) { QThread::usleep(200); });
    int waits = 0;
    for (qsizetype at = 0; at < json.size(); at += kPiece) {
        if (!stream.append(QByteArrayView(json).sliced(at, std::min(kPiece, json.size() - at)))) {
            QVERIFY(caughtUp.tryAcquire(1, testsupport::kEventNetMs));
            QVERIFY(!stream.isBehind());
            ++waits;
        }
    }
    ProfileListDecoding list;
    QCOMPARE(failsToDecode([&] { list = stream.finish().result(); }), !succeeds);
    QCOMPARE(idsOf(list), ids);
    QVERIFY2(stream.peakBacklog() <= kBound + kPiece + 2 * ProfileListStream::kBatchBytes,
             qPrintable(QString::number(stream.peakBacklog())));
    QVERIFY(waits > 0);
}

// An entry longer than the stream's bound is left out as one it cannot read, without being held, and the
// others are listed at their positions, however the bytes arrive.
void TestProfileDecoders::entryTooLongToReadIsLeftOut_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<qsizetype>("skipped");
    QTest::addColumn<QString>("firstSkipped");

    constexpr qsizetype kBound = 64 * 1024;
    const auto member = [](int id) -> QByteArray {
        return jsonText("{'id': ") + QByteArray::number(id) + jsonText(", 'display_name': 'M'}");
    };
    const QByteArray longBio(kBound, 'b');
    const QByteArray longMember =
        jsonText("{'id': 99, 'display_name': 'Long', 'bio': '") + longBio + jsonText("', 'x': [{}, '}']}");
    // Three plain members around one whose bio is 9 MiB, with the stream's own bound.
    const QByteArray nineMiB = jsonText("{'id': 99, 'display_name': 'Long', 'bio': '") +
                               QByteArray(9 * 1024 * 1024, 'b') + jsonText("'}");
    QTest::newRow("9 MiB between three")
        << "[" + member(1) + "," + member(2) + "," + nineMiB + "," + member(3) + "]"
        << ProfileListStream::kMaximumBacklogBytes << QList<qint64>{1, 2, 3} << qsizetype(1) << "[2]";
    QTest::newRow("first") << "[" + longMember + "," + member(1) + "," + member(2) + "]" << kBound
                           << QList<qint64>{1, 2} << qsizetype(1) << "[0]";
    QTest::newRow("last") << "[" + member(1) + "," + longMember + "]" << kBound << QList<qint64>{1}
                          << qsizetype(1) << "[1]";
    QTest::newRow("a text") << "[" + member(1) + ",\"" + longBio + "\"," + member(2) + "]" << kBound
                            << QList<qint64>{1, 2} << qsizetype(1) << "[1]";
    QTest::newRow("a number") << "[" + member(1) + "," + QByteArray(kBound + 1, '7') + "," + member(2) + "]"
                              << kBound << QList<qint64>{1, 2} << qsizetype(1) << "[1]";
    QTest::newRow("an array") << "[" + member(1) + ",[" + longMember + "]," + member(2) + "]" << kBound
                              << QList<qint64>{1, 2} << qsizetype(1) << "[1]";
    QTest::newRow("after an unreadable one")
        << "[" + member(1) + "," + jsonText("{'id': 2}") + "," + longMember + "]" << kBound
        << QList<qint64>{1} << qsizetype(2) << "[1].display_name";
    // Enough members before and after it for several batches, one of them unreadable.
    QByteArray many = "[";
    QList<qint64> manyIds;
    for (int id = 0; id < 6000; ++id) {
        if (id == 3000)
            many += longMember + ",";
        many += jsonText("{'id': ") + QByteArray::number(id) +
                (id == 5000 ? QByteArray() : jsonText(", 'display_name': 'M'")) + jsonText(", 'bio': '") +
                QByteArray(100, 'b') + jsonText("'},");
        if (id != 5000)
            manyIds.append(id);
    }
    many.back() = ']';
    QTest::newRow("among batches") << many << kBound << manyIds << qsizetype(2) << "[3000]";
    QTest::newRow("nothing else") << "[" + longMember + "]" << kBound << QList<qint64>{} << qsizetype(1)
                                  << "[0]";
}

void TestProfileDecoders::entryTooLongToReadIsLeftOut()
{
    QFETCH(QByteArray, json);
    QFETCH(qsizetype, bound);
    QFETCH(QList<qint64>, ids);
    QFETCH(qsizetype, skipped);
    QFETCH(QString, firstSkipped);
    for (const qsizetype piece : {json.size(), qsizetype(4093)}) {
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        ProfileListStream stream(&pool, bound);
        for (qsizetype at = 0; at < json.size(); at += piece)
            stream.append(QByteArrayView(json).sliced(at, std::min(piece, json.size() - at)));
        if (ids.isEmpty()) {
            // Nothing readable: the list fails as one whose only entry cannot be read.
            DecodingError error(DecodingError::Kind::KeyNotFound, {});
            QVERIFY(failsToDecode([&] { stream.finish().result(); }, &error));
            QCOMPARE(error.kind(), DecodingError::Kind::DataCorrupted);
            QCOMPARE(error.codingPath(), firstSkipped);
            continue;
        }
        const ProfileListDecoding list = stream.finish().result();
        QCOMPARE(idsOf(list), ids);
        QCOMPARE(list.skipped, skipped);
        QVERIFY(list.firstSkipped);
        QCOMPARE(list.firstSkipped->codingPath(), firstSkipped);
    }
}

void TestProfileDecoders::restartForgetsTheFirstAttempt()
{
    ProfileListStream stream;
    stream.append(jsonText("[{'id': 1, 'display_name': 'A'}, {'id': 2, 'disp"));
    stream.restart();
    stream.append(jsonText("[{'id': 3, 'display_name': 'C'}]"));
    QCOMPARE(idsOf(stream.finish().result()), QList<qint64>{3});
}

void TestProfileDecoders::listWithRoomOnlyBeforeItIsCopied()
{
    // An array whose first bytes were removed keeps that room before the text: its capacity exceeds its
    // size by the padding, yet nothing follows the text. (Valgrind shows a read past its end; the
    // sanitizers cannot see into simdjson's library.)
    const QByteArray list = jsonText("[{'id': 1, 'display_name': 'A'}]");
    const auto padding = qsizetype(ProfileJsonDecoder::kPadding);
    QByteArray text;
    text.reserve(padding + list.size());
    text.append(QByteArray(padding, ' ')).append(list);
    text.remove(0, padding);
    QCOMPARE(text, list);
    QVERIFY(text.capacity() - text.size() >= padding);
    QCOMPARE(idsOf(ProfileJsonDecoder().decodeList(text)), QList<qint64>{1});
}

void TestProfileDecoders::equalSkillListsAreSharedAndOthersKeptApart()
{
    // Lists that differ in one id, level, name or the split between two names, or only in length.
    const char *const skills[] = {
        "[{'id': 1, 'name': 'ab', 'level': 'expert'}, {'id': 2, 'name': 'c'}]",
        "[{'id': 1, 'name': 'a', 'level': 'expert'}, {'id': 2, 'name': 'bc'}]",
        "[{'id': 1, 'name': 'ab', 'level': 'working'}, {'id': 2, 'name': 'c'}]",
        "[{'id': 3, 'name': 'ab', 'level': 'expert'}, {'id': 2, 'name': 'c'}]",
        "[{'id': 1, 'name': 'ab', 'level': 'expert'}]",
        "[{'id': 1, 'name': 'ab', 'level': 'expert'}, {'id': 2, 'name': 'c'}, {'id': 2, 'name': 'c'}]",
    };
    QByteArray list = "[";
    int id = 0;
    for (int round = 0; round < 2; ++round) {
        for (const char *entry : skills)
            list += "{'id': " + QByteArray::number(++id) + ", 'display_name': 'A', 'skills': " + entry + "},";
    }
    list.back() = ']';
    list = jsonText(list.constData());
    const ProfileListDecoding reference = ProfileListDecoding::fromJson(parseJsonDocument(list));
    const qsizetype count = qsizetype(std::size(skills));
    for (const ProfileListDecoding &decoded : {ProfileJsonDecoder().decodeList(list), streamed(list, 7)}) {
        QCOMPARE(decoded.profiles, reference.profiles);
        for (qsizetype i = 0; i < count; ++i) {
            // The second round shares the first round's lists.
            QCOMPARE(decoded.profiles.at(i + count).skills.constData(),
                     decoded.profiles.at(i).skills.constData());
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY(decoded.profiles.at(i).skills != decoded.profiles.at(j).skills);
        }
    }
}

void TestProfileDecoders::linksAreReadExactlyAsQUrlReadsThem_data()
{
    QTest::addColumn<QString>("text");
    for (const char *text : {"https://github.com/ada",
                             "https://WWW.GITLAB.COM/u",
                             "http://a.b.example/x/y?q=1&r=%2F#top",
                             "https://exa mple.com/",
                             "https://a/%zz",
                             "example.com",
                             "https://1.2.3.4/",
                             "https://999.1.1.1/",
                             "https://-a.com",
                             "https://a-.com",
                             "https://xn--bcher-kva.example/",
                             "https://xn--zz.example/",
                             "https://ab--cd.example/",
                             "https://a..b/",
                             "https://a.b./",
                             "https://user@a.com/",
                             "https://a.com:80/",
                             "https://a.com:99999/",
                             "https://[::1]/",
                             "https://a.com/[x]",
                             "https://a.com/a b",
                             "https://a.com/?a=[1]",
                             "https://a.com/#a#b",
                             "https://a.com/%41%e9",
                             "https://bücher.example/",
                             "mailto:ada@example.com",
                             "javascript:alert(1)",
                             "https://",
                             "https:///x",
                             "https://a.com/\\x",
                             "https://a.com/|",
                             "https://a.com/^",
                             "https://a.com/`",
                             "h+s-1.x://a.b/",
                             "1https://a.b/",
                             "https://a.com/~user/(x)*!$'+,;=:@"})
        QTest::newRow(text) << QString::fromUtf8(text);
    // Random texts shaped like web addresses, made of the characters where the rules differ.
    std::mt19937 random(19);
    const QString pieces[] = {"a",  "Z", "7", "-",  ".",  "..",  "--", "xn--", "_",   ":",   "/",
                              "//", "?", "#", "%",  "%4", "%41", "@",  "[",    "]",   " ",   "é",
                              "~",  "+", "!", "\\", "0",  "9.",  "|",  "^",    "%zz", "com", "://"};
    for (int i = 0; i < 4000; ++i) {
        QString text = i % 3 ? QStringLiteral("https://") : QString();
        for (int n = 1 + int(random() % 12); n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        QTest::addRow("random %d", i) << text;
    }
    const QStringList awkward{QStringLiteral("https://a.com/") + QChar(0xD800),
                              QStringLiteral("https://a.com/?") + QChar(0xDC00) + QStringLiteral("x"),
                              QChar(0xFEFF) + QStringLiteral("https://a.com/")};
    for (const QString &text : awkward)
        QTest::addRow("%s", text.toUtf8().toPercentEncoding().constData()) << text;
}

void TestProfileDecoders::linksAreReadExactlyAsQUrlReadsThem()
{
    QFETCH(QString, text);
    const QUrl reference(text, QUrl::StrictMode);
    QCOMPARE(LinkURL::isStrictURL(text), !text.isEmpty() && reference.isValid());
    const std::optional<LinkURL> link = LinkURL::parse(text);
    if (link) {
        QCOMPARE(link->text(), text);
        QCOMPARE(link->url(), reference);
    }
    // The list decoder reads the same text as UTF-8, which it has only when the text is valid UTF-16.
    if (text.isValidUtf16()) {
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(LinkURL::isStrictUtf8URL(std::string_view(utf8.constData(), std::size_t(utf8.size()))),
                 link.has_value());
        QCOMPARE(LinkURL::parseUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size()))), link);
    }
}

QTEST_GUILESS_MAIN(TestProfileDecoders)
#include "tst_profiledecoders.moc"
