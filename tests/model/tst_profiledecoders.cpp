/*
 * Checks that the simdjson decoders of profile lists produce exactly what the QJsonDocument path
 * produces: the same profiles, the same skipped count and first skipped path, or the same failure.
 * The simdjson decoders are ProfileJsonDecoder, which reads a whole text, and ProfileListStream,
 * which is fed the text in pieces. File-local helpers make the inputs and capture results:
 * withValue rewrites one field of kFullProfile, ListMaker and damaged generate random lists and
 * damage one entry, and outcomeOf and listOutcomeOf turn a decoding or its DecodingError into
 * values that compare with ==. Most slots first compute the QJsonDocument result and then hold
 * each other decoder to it. Further slots check the stream on its own: batching on a thread pool,
 * the backlog bound, entries longer than the bound, restart, and a buffer whose spare room lies
 * only before the text; the last slot checks LinkURL against QUrl in strict mode.
 */
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include <QScopeGuard>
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
    // Each slot ending in _data fills the rows that QTest passes, one run per row, to the slot of
    // the same name without the suffix; the other slots run once.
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
    void unreadableEntryCostsOnlyItself_data();
    void unreadableEntryCostsOnlyItself();
    void oneDamagedEntryCostsOnlyItself();
    void decodersAgreeHoweverTheListIsDamaged();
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

// The fields decodersAgree_data varies one at a time. withValue finds each one by searching
// kFullProfile for the key in single quotes followed by a colon and a space, so each key must be
// written there in exactly that form.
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

// Returns kFullProfile without the key's entry, or, for a non-null value, with "{'key': value, "
// put before the rest. The scan starts just after the marker: a single quote toggles inText
// (kFullProfile's texts hold no escaped quote), and brackets outside texts count depth. The entry
// ends at the first comma at depth 0 or at the bracket that closes the object. For 'skills':
// [{...}], the '[' and '{' raise depth to 2, the '}' and ']' bring it back to 0 (the
// post-decrement tests the old value), and the comma after them ends the entry.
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
    // For a middle entry such as 'bio', at points to the key's opening quote and end to the comma
    // after its value, so end - at + 1 bytes take the key, the value and the comma. For
    // avatar_initials, which is last, end stops at the closing brace; removal then starts at at -
    // 2 to take the ", " before the key and stops just before the brace.
    if (profile.at(end) == ',')
        profile.remove(at, end - at + 1);
    else // the last entry: its comma stands before it
        profile.remove(at - 2, end - at + 2);
    // A null QByteArray, as the "absent" rows pass, leaves the key out entirely; an empty but
    // non-null value would be written in instead.
    if (value.isNull())
        return profile;
    // mid(1) drops the original opening brace, so the moved key and its value stand first in the
    // object.
    return "{'" + key + "': " + value + ", " + profile.mid(1);
}

// The outcome of one decoding, for comparing decoders: the profile, or the error's kind, path and text.
struct Outcome
{
    // Set when the decoding returned; left empty when it threw.
    std::optional<TradeloomProfile> profile;
    // The DecodingError's kind as an int, -1 when nothing was thrown.
    int kind = -1;
    QString path;
    QString description;

    // The defaulted comparison covers every member, so two decoders agree only with the same
    // profile in every field, or the same error kind, path and description text.
    bool operator==(const Outcome &) const = default;
};

// Runs decode once and captures either its profile or the DecodingError it throws; any other
// exception is not caught here and passes to the caller.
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

// Allocates with qstrdup because QTest deletes the string it gets from toString after printing it.
// A profile is shown only by its id, so two different profiles with the same id print alike.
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

// Feeds text to a fresh stream in consecutive pieces of piece bytes, the last one shorter: 12
// bytes with piece 5 arrive as 5, 5 and 2. piece must be positive. An empty text is finished
// without any append, and a failed decoding leaves this call as a thrown DecodingError.
ProfileListDecoding streamed(const QByteArray &text, qsizetype piece)
{
    ProfileListStream stream;
    for (qsizetype at = 0; at < text.size(); at += piece)
        stream.append(QByteArrayView(text).sliced(at, std::min(piece, text.size() - at)));
    return stream.finish().result();
}

// The ids of the listed profiles in order; most tests compare lists this way.
QList<qint64> idsOf(const ProfileListDecoding &list)
{
    QList<qint64> ids;
    for (const TradeloomProfile &profile : list.profiles)
        ids.append(profile.id);
    return ids;
}

// The three decoders of a list: simdjson over the whole text, the stream fed in random pieces, and
// QJsonDocument.
enum class Decoder
{
    Simdjson,
    Stream,
    QJsonDocument
};

// Only the Stream case draws from random, so the order in which callers run decoders changes the
// pieces that later calls draw.
ProfileListDecoding decodeWith(Decoder decoder, const QByteArray &text, std::mt19937 &random)
{
    switch (decoder) {
    case Decoder::Simdjson:
        return ProfileJsonDecoder().decodeList(text);
    case Decoder::Stream: {
        ProfileListStream stream;
        // Pieces of one byte up to a few thousand, so that entries and marks are cut anywhere.
        const qsizetype longest =
            std::max(text.size() / 256, 1 + qsizetype(random() % 4) * qsizetype(random() % 2048));
        // longest is at least text.size() / 256 and otherwise 1 + (0..3) * (0..2047); a first draw
        // of 0 makes every piece of a short text one byte. For a 1,000-byte text and draws 2 and
        // 100, longest is max(3, 201) = 201, and each piece is 1 to 201 bytes, clipped to what
        // remains.
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype piece =
                std::min(text.size() - at, 1 + qsizetype(random() % std::size_t(longest)));
            stream.append(QByteArrayView(text).sliced(at, piece));
            at += piece;
        }
        return stream.finish().result();
    }
    case Decoder::QJsonDocument:
        // The reference path that the other two decoders are compared with.
        return ProfileListDecoding::fromJsonText(text);
    }
    // Reached only for a value outside the three enumerators; it returns an empty list.
    return {};
}

// Names a decoder in failure messages.
const char *nameOf(Decoder decoder)
{
    switch (decoder) {
    case Decoder::Simdjson:
        return "simdjson";
    case Decoder::Stream:
        return "stream";
    case Decoder::QJsonDocument:
        return "QJsonDocument";
    }
    return "";
}

// What a decoder made of a list, for comparing decoders: the profiles and what was left out, or the
// error's kind and path.
struct ListOutcome
{
    // The profiles in order, moved out of the decoded list.
    QList<TradeloomProfile> profiles;
    qsizetype skipped = 0;
    // The path of the first left-out entry and its kind as an int; they stay empty and -1 when
    // nothing was left out.
    QString firstSkipped;
    int firstSkippedKind = -1;
    // Set only when decoding threw; the other members then keep their defaults.
    std::optional<int> errorKind;
    QString errorPath;

    // Compares everything, so agreeing decoders must report the same kind for the first skipped
    // entry, not just the same path.
    bool operator==(const ListOutcome &) const = default;
};

// The list counterpart of outcomeOf: a thrown DecodingError becomes errorKind and errorPath, and a
// skipped entry's error is reduced to its path and kind so that outcomes compare with ==.
ListOutcome listOutcomeOf(Decoder decoder, const QByteArray &text, std::mt19937 &random)
{
    ListOutcome outcome;
    try {
        ProfileListDecoding list = decodeWith(decoder, text, random);
        outcome.profiles = std::move(list.profiles);
        outcome.skipped = list.skipped;
        if (list.firstSkipped) {
            outcome.firstSkipped = list.firstSkipped->codingPath();
            outcome.firstSkippedKind = int(list.firstSkipped->kind());
        }
    } catch (const DecodingError &error) {
        outcome.errorKind = int(error.kind());
        outcome.errorPath = error.codingPath();
    }
    return outcome;
}

// Text for failure messages: the error, or the ids followed by the skipped count and the first
// skipped path.
QByteArray describe(const ListOutcome &outcome)
{
    if (outcome.errorKind)
        return "error " + QByteArray::number(*outcome.errorKind) + " at '" + outcome.errorPath.toUtf8() + "'";
    QByteArray ids;
    for (const TradeloomProfile &profile : outcome.profiles)
        ids += QByteArray::number(profile.id) + ' ';
    return "ids " + ids + "skipped " + QByteArray::number(outcome.skipped) + " first '" +
           outcome.firstSkipped.toUtf8() + "'";
}

// Random members as the server might write them: every kind of value the decoders read, keys in any
// order, keys nobody reads holding anything, texts full of what a splitter must not mistake for the
// list's own brackets and commas, and space anywhere space may stand.
class ListMaker
{
public:
    // Holds the caller's generator by reference, so every draw advances the round's one seeded
    // sequence and a round replays exactly from its seed.
    explicit ListMaker(std::mt19937 &random) : m_random(random) {}

    // Builds one member with the given id and a display_name, the two keys every member gets, plus
    // optional keys drawn one by one. chance(3) includes a key one time in three, chance(2) half
    // the time and chance(4) a quarter of the time.
    QByteArray member(qint64 id)
    {
        std::vector<QByteArray> pairs;
        // id and display_name go in first so that the partial shuffle below can leave them at the
        // front.
        pairs.push_back(pair("id", QByteArray::number(id)));
        pairs.push_back(pair("display_name", text()));
        const char *const texts[] = {
            "headline",     "bio",           "street_address",  "city",          "country",
            "public_email", "main_computer", "main_os_version", "pin_color_hex", "avatar_initials"};
        for (const char *key : texts)
            if (chance(3))
                pairs.push_back(pair(key, text()));
        for (const char *key : {"latitude", "longitude"})
            if (chance(2))
                pairs.push_back(pair(key, number()));
        if (chance(3))
            pairs.push_back(pair("is_visible_on_map", chance(2) ? "true" : "false"));
        // Only valid enum values, already wrapped in double quotes, because pair writes its value
        // exactly as given.
        const std::pair<const char *, const char *> enums[] = {{"account_type", "\"school\""},
                                                               {"membership", "\"pro\""},
                                                               {"map_visibility", "\"friends\""},
                                                               {"location_precision", "\"approximate\""},
                                                               {"friendship_status", "\"pendingReceived\""},
                                                               {"role", "\"moderator\""}};
        for (const auto &[key, value] : enums)
            if (chance(4))
                pairs.push_back(pair(key, value));
        if (chance(3))
            pairs.push_back(pair("website", "\"https://a.example/" + QByteArray::number(id) + "\""));
        // Skill ids run from 0 to 49, so members often repeat an id with a different name.
        if (chance(3))
            pairs.push_back(pair("skills", "[{\"id\": " + QByteArray::number(m_random() % 50) +
                                               ", \"name\": " + text() + ", \"level\": \"expert\"}]"));
        // A two-entry array whose comma has random space on each side, like the list's own commas.
        if (chance(3))
            pairs.push_back(pair("spoken_languages", "[" + text() + space() + "," + space() + text() + "]"));
        if (chance(3))
            pairs.push_back(
                pair("social_links", "[{\"title\": " + text() + ", \"url\": \"https://b.example/\"}]"));
        // Zero to two keys named x0 to x99 that no decoder reads, each holding any value nested at
        // most two levels deep; two of them may share a name.
        for (int unknown = int(m_random() % 3); unknown > 0; --unknown)
            pairs.push_back(pair("x" + QByteArray::number(m_random() % 100), anything(2)));
        // Shuffles every key but the first two. Half the time the next line shuffles all keys, so
        // the required keys also appear late or after unknown keys.
        std::shuffle(pairs.begin() + 2, pairs.end(), m_random);
        if (chance(2))
            std::shuffle(pairs.begin(), pairs.end(), m_random);
        // A comma comes straight after each pair and random space follows it; space() draws afresh
        // on every call.
        QByteArray object = "{" + space();
        for (std::size_t i = 0; i < pairs.size(); ++i)
            object += (i > 0 ? "," + space() : QByteArray()) + pairs[i];
        return object + space() + "}";
    }

    // Joins the entries into a list with random space around every bracket and comma, before the
    // opening bracket and after the closing one too.
    QByteArray list(const std::vector<QByteArray> &entries)
    {
        QByteArray text = space() + "[" + space();
        for (std::size_t i = 0; i < entries.size(); ++i)
            text += (i > 0 ? space() + "," + space() : QByteArray()) + entries[i];
        return text + space() + "]" + space();
    }

    // True with probability 1 in in; in must not be zero.
    bool chance(unsigned in) { return m_random() % in == 0; }

private:
    // A double-quoted key, a colon with random space on both sides, then the value as given.
    QByteArray pair(const QByteArray &key, const QByteArray &value)
    {
        return "\"" + key + "\"" + space() + ":" + space() + value;
    }

    QByteArray space()
    {
        // Three of the six choices are empty, so half of all spaces are nothing at all.
        static const char *const spaces[] = {"", "", "", " ", "\n", " \t\r\n "};
        return spaces[m_random() % std::size(spaces)];
    }

    // A JSON text in double quotes. Its escapes are written doubled in C++ so that the decoders
    // see them as JSON escapes.
    QByteArray text()
    {
        // Pieces a splitter would misread if it did not follow texts: raw brackets, braces, commas
        // and colons, escaped quotes and backslashes (the last is an escaped backslash followed by
        // a real ']'). The rest are multibyte UTF-8, a surrogate pair escape, a byte-order mark,
        // an escaped NUL and characters shaped like a number.
        static const char *const pieces[] = {"a",
                                             "Zoë",
                                             "北京",
                                             "🍎",
                                             " ",
                                             "[",
                                             "]",
                                             "{",
                                             "}",
                                             ",",
                                             ":",
                                             "\\\"",
                                             "\\\\",
                                             "\\n",
                                             "\\u00e9",
                                             "\\ud83c\\udf4e",
                                             "\\/",
                                             "\\\\\\\"",
                                             "\xEF\xBB\xBF",
                                             "\\u0000",
                                             "1e400",
                                             "\\\\]"};
        QByteArray result = "\"";
        // Zero to five pieces, so an empty text "" appears one time in six.
        for (int n = int(m_random() % 6); n > 0; --n)
            result += pieces[m_random() % std::size(pieces)];
        return result + "\"";
    }

    QByteArray number()
    {
        // Includes 1e-400, which numbersAreReadAsADoubleRoundsThem requires every decoder to read
        // as zero, and a capital E with a plus sign.
        static const char *const numbers[] = {"0", "-0", "12.5", "-3e1", "1e-400", "90", "-180.25", "7E+2"};
        return numbers[m_random() % std::size(numbers)];
    }

    QByteArray anything(int depth)
    {
        // With depth above zero there are seven cases, including an array and an object. At zero
        // only the five scalar cases remain, so recursion stops after depth levels.
        switch (m_random() % (depth > 0 ? 7 : 5)) {
        case 0:
            return text();
        case 1:
            return number();
        case 2:
            return chance(2) ? "true" : "null";
        case 3:
            // A draw below 2^32 times 1000003 stays under about 4.3e15, well within qint64.
            return QByteArray::number(qint64(m_random()) * 1000003);
        case 4:
            // An integer too large for 64 bits, in a key that no decoder reads.
            return "123456789012345678901234567890";
        // Zero to two elements; for n = 2 the first is followed by a comma and random space, and
        // the last by nothing.
        case 5: {
            QByteArray array = "[" + space();
            for (int n = int(m_random() % 3); n > 0; --n)
                array += anything(depth - 1) + (n > 1 ? "," + space() : QByteArray());
            return array + "]";
        }
        // An object with a single key, k0 to k8.
        default:
            return "{" + space() + pair("k" + QByteArray::number(m_random() % 9), anything(depth - 1)) + "}";
        }
    }

    std::mt19937 &m_random;
};

// Values no parser reads, each confined to where it stands.
QList<QByteArray> unreadableValues()
{
    // Numbers beyond a double or 400 digits long, texts and a key holding byte sequences that no
    // parser reads, and nesting 2,000 and 1,023 levels deep, which
    // unreadableEntryCostsOnlyItself_data also shows being left out.
    return {"1e400",
            "-1e400",
            QByteArray(400, '7'),
            "0." + QByteArray(400, '1') + "e400",
            "\"\xFF\"",
            "\"a\xC0\xAF"
            "b\"",
            "\"\xED\xA0\x80\"",
            "[\"\xF8\x88\x80\x80\x80\"]",
            QByteArray(2000, '[') + QByteArray(2000, ']'),
            QByteArray(1023, '[') + QByteArray(1023, ']'),
            "{\"k\xFF\": 1}"};
}

// Whether bytes standing as an entry of a list end exactly where they end, so that the list's other
// entries keep their bounds: a text, object or array whose quotes or brackets close at the last byte and
// not before (escapes followed, brackets within texts ignored, the kind of a bracket not checked), or a
// run of bytes without space, comma, bracket or quote.
bool endsWhereItEnds(const QByteArray &entry)
{
    // An empty entry would leave two commas together, so it never keeps the list's bounds.
    if (entry.isEmpty())
        return false;
    const qsizetype last = entry.size() - 1;
    const char first = entry.front();
    // Traced: for {"a":"]"}, the '{' raises depth, the ']' inside the text is ignored, and the
    // final '}' returns true as the last byte. For {"a":1}x, the same '}' returns false because a
    // byte follows it.
    if (first == '{' || first == '[' || first == '"') {
        int depth = 0;
        bool inText = false;
        for (qsizetype i = 0; i <= last; ++i) {
            const char c = entry[i];
            // Inside a text a backslash skips the next byte, so an escaped quote never closes the
            // text. The comma expression clears inText at every closing quote, but only at depth
            // zero, that is for a lone text entry, does the quote decide the result.
            if (inText) {
                if (c == '\\')
                    ++i;
                else if (c == '"' && (inText = false, depth == 0))
                    return i == last;
            } else if (c == '"') {
                inText = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                // Brackets are only counted, never matched by kind, so {1] also ends here.
                return i == last;
            }
        }
        // Running out of bytes before depth returns to zero, as with an unclosed "{", means the
        // entry would swallow what follows it.
        return false;
    }
    // A bare token such as 123 or true keeps its bounds only if nothing in it could start or
    // separate another value.
    for (const char c : entry) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '[' || c == ']' || c == '{' ||
            c == '}' || c == '"')
            return false;
    }
    return true;
}

// One to three random changes to an entry's bytes: a byte changed, bytes put in (among them a byte that
// is not UTF-8, quotes, brackets, a number beyond a double), bytes cut out, or a key put first whose value
// or name no parser reads.
QByteArray damaged(QByteArray entry, std::mt19937 &random)
{
    // Built on the first call and reused by all later calls.
    static const QList<QByteArray> unreadable = unreadableValues();
    static const QByteArray inserts[] = {
        "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\"",   "\\", "{",           "}", "[", "]",
        ",",    " ",        "1e400",        "\x01", ":",  "\xEF\xBB\xBF"};
    // One to three changes, each at a position from 0 to size inclusive, so an insertion can land
    // after the last byte.
    for (int n = 1 + int(random() % 3); n > 0; --n) {
        const qsizetype at = qsizetype(random() % std::size_t(entry.size() + 1));
        switch (random() % 4) {
        // Replaces an existing byte with a random one; when at equals size this change does
        // nothing.
        case 0:
            if (at < entry.size())
                entry[at] = char(random() % 256);
            break;
        case 1:
            entry.insert(at, inserts[random() % std::size(inserts)]);
            break;
        // Removes 1 to 12 bytes; QByteArray::remove stops at the end when fewer remain.
        case 2:
            entry.remove(at, 1 + qsizetype(random() % 12));
            break;
        default:
            // Puts a key first in an object, followed by a value taken from unreadableValues. A
            // third of the time the key has a name no parser reads; otherwise it is latitude,
            // which the decoders read, or x, which they do not.
            if (entry.startsWith('{')) {
                const QByteArray key = random() % 3 == 0 ? "\"la\xFFtitude\""
                                       : random() % 2    ? "\"latitude\""
                                                         : "\"x\"";
                entry.insert(1, key + ": " +
                                    unreadable[qsizetype(random() % std::size_t(unreadable.size()))] + ", ");
            }
            break;
        }
        // An emptied entry becomes a lone "{", so no entry is ever empty and later changes still
        // have bytes to work on.
        if (entry.isEmpty())
            entry = "{";
    }
    return entry;
}

} // namespace

namespace QTest {
// Lets QCOMPARE print both Outcomes when they differ.
template <>
char *toString(const Outcome &outcome)
{
    return describe(outcome);
}
} // namespace QTest

// For each key there is a row with the key absent and a row for each kValues value in its place.
// Fixed rows follow for duplicate, escaped and marked keys, underflow, a lone surrogate, input
// that is not one object, and links and websites.
void TestProfileDecoders::decodersAgree_data()
{
    QTest::addColumn<QByteArray>("json");
    for (const char *key : kKeys) {
        // withValue receives a null QByteArray here, which drops the key.
        QTest::addRow("%s absent", key) << jsonText(withValue(key, QByteArray()).constData());
        for (const char *value : kValues)
            QTest::addRow("%s: %s", key, value) << jsonText(withValue(key, value).constData());
    }
    // With a key given twice, the last value is the one read: this row decodes, and the next fails
    // because its last display_name is a number.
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

// The QJsonDocument path gives the expected Outcome, and decodeProfile must match it exactly, the
// error description included.
void TestProfileDecoders::decodersAgree()
{
    QFETCH(QByteArray, json);
    const Outcome expected = outcomeOf([&] { return TradeloomProfile::fromJson(parseJsonDocument(json)); });
    QCOMPARE(outcomeOf([&] { return ProfileJsonDecoder().decodeProfile(json); }), expected);

    // The same profile as the second entry of a list, whole and arriving in pieces.
    const QByteArray list = jsonText("[{'id': 1, 'display_name': 'A'}, ") + json + "]";
    // The fixed first entry keeps the list readable even when the row's profile cannot be decoded,
    // so such a row shows up as a skipped entry rather than a failed list.
    ProfileListDecoding reference;
    // DecodingError is built with a placeholder kind; the comparisons below read what
    // failsToDecode leaves in it.
    DecodingError referenceError(DecodingError::Kind::KeyNotFound, {});
    // When the whole-text reference throws, both simdjson decoders must throw too, with the same
    // kind and path; descriptions are not compared for lists.
    if (failsToDecode([&] { reference = ProfileListDecoding::fromJsonText(list); }, &referenceError)) {
        // Each lambda is wrapped in std::function so that both fit in one initializer list.
        for (const auto &decode : {std::function([&] { ProfileJsonDecoder().decodeList(list); }),
                                   std::function([&] { streamed(list, 5); })}) {
            DecodingError error(DecodingError::Kind::KeyNotFound, {});
            QVERIFY(failsToDecode(decode, &error));
            QCOMPARE(error.kind(), referenceError.kind());
            QCOMPARE(error.codingPath(), referenceError.codingPath());
        }
        return;
    }
    // Otherwise both must list the same profiles, skip as many entries, and agree on whether and
    // where the first skip happened; the stream reads in 5-byte pieces.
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
    // U+FEFF, the character that the UTF-8 byte-order mark bytes encode.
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
    // Only a mark at the very start of the document is dropped; a second mark inside a text stays.
    QTest::newRow("the document's mark") << QByteArray("\xEF\xBB\xBF{\"k\": \"a\"}") << "k" << a;
    QTest::newRow("the document's mark and a text's") << QByteArray("\xEF\xBB\xBF{\"k\": \"\xEF\xBB\xBF"
                                                                    "a\"}")
                                                      << "k" << mark + a;
}

// Checks parseJsonDocument itself rather than a profile decoder: the object must have exactly the
// expected key, holding exactly the expected text.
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
    // An empty optional means the whole text must fail; otherwise it holds the double the number
    // must read as.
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
    // 0. followed by 330 zeros and a 1 is 1e-331; the exponent +30 brings it to 1e-301, which is
    // within a double's range.
    QTest::newRow("many zeros, then a large exponent")
        << "0." + QByteArray(330, '0') + "1e+30" << std::optional(1e-301);
    // Numbers above a double's range fail the text instead of becoming infinity.
    QTest::newRow("too large") << QByteArray("1e400") << std::optional<double>();
    QTest::newRow("too large, negative") << QByteArray("-1e400") << std::optional<double>();
    // Malformed numbers fail whatever their tiny exponent, like any JSON that holds them.
    QTest::newRow("a leading zero") << QByteArray("01e-400") << std::optional<double>();
    QTest::newRow("no digit after the point") << QByteArray("1.e-400") << std::optional<double>();
    QTest::newRow("two signs") << QByteArray("--1e-400") << std::optional<double>();
    QTest::newRow("a letter after it") << QByteArray("1e-400x") << std::optional<double>();
}

void TestProfileDecoders::numbersAreReadAsADoubleRoundsThem()
{
    QFETCH(QByteArray, number);
    QFETCH(std::optional<double>, value);
    // Puts the same characters in a text, a key and a value: ["n", {"n": n}]. Only the value is
    // read as a number; the text and the key must stay as written.
    const QByteArray text = "[\"" + number + "\", {\"" + number + "\": " + number + "}]";
    if (!value) {
        QVERIFY(failsToDecode([&] { parseJsonDocument(text); }));
    } else {
        const QJsonArray array = json::asArray(parseJsonDocument(text));
        // QString::fromLatin1 is enough because every row is ASCII.
        QCOMPARE(array.at(0).toString(), QString::fromLatin1(number));
        const QJsonValue read = array.at(1).toObject().value(QString::fromLatin1(number));
        QVERIFY(read.isDouble());
        QCOMPARE(read.toDouble(), *value);
    }

    // A member's latitude, in each decoder.
    const QByteArray list =
        "[{\"id\": 1, \"display_name\": \"" + number + "\", \"latitude\": " + number + "}]";
    // The whole-text reference's latitude is checked only when that decoding succeeds.
    std::optional<ProfileListDecoding> reference;
    if (!failsToDecode([&] { reference = ProfileListDecoding::fromJsonText(list); }))
        QCOMPARE(reference->profiles.first().latitude, *value);
    // Each simdjson decoder must fail exactly when the row expects failure; the stream gets 3-byte
    // pieces so the number is cut across appends.
    for (const auto &decode : {std::function([&] { return ProfileJsonDecoder().decodeList(list); }),
                               std::function([&] { return streamed(list, 3); })}) {
        ProfileListDecoding decoded;
        QCOMPARE(failsToDecode([&] { decoded = decode(); }), !value.has_value());
        if (value) {
            // display_name holds the number as a text, so it must come back character for
            // character.
            QCOMPARE(decoded.profiles.first().displayName, QString::fromLatin1(number));
            QCOMPARE(decoded.profiles.first().latitude, *value);
        }
    }
}

// Lists the stream must read whatever their split; ids holds the members expected, in order.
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
    // Among entries of every JSON type, only the object yields a profile.
    QTest::newRow("entries that are not objects")
        << jsonText("[1, 'x', true, null, [], {'id': 3, 'display_name': 'C'}, -2.5e3]") << QList<qint64>{3};
    QTest::newRow("byte-order mark")
        << "\xEF\xBB\xBF" + jsonText("[{'id': 1, 'display_name': 'A'},{'id': 2, 'display_name': 'B'}]")
        << QList<qint64>{1, 2};
    QTest::newRow("byte-order mark, then space")
        << "\xEF\xBB\xBF \r\n\t" + jsonText("[ {'id': 1, 'display_name': 'A'} ] ") << QList<qint64>{1};
    QTest::newRow("byte-order mark, empty list") << QByteArray("\xEF\xBB\xBF[]") << QList<qint64>{};
    // A bare number below a double's range standing between members does not break the list.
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
    // Empty input and space alone must fail as well, not give an empty list.
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("space alone") << QByteArray(" \n ");
}

void TestProfileDecoders::streamFailsAsTheWholeTextDoes()
{
    QFETCH(QByteArray, json);
    DecodingError expected(DecodingError::Kind::KeyNotFound, {});
    // Every row here is chosen so that the whole-text reference fails.
    QVERIFY(failsToDecode([&] { ProfileListDecoding::fromJsonText(json); }, &expected));
    // The max with 1 makes the empty row run once, with no append at all.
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
    // Every piece size from one byte to the whole text; piece size p cuts at byte p, so every cut
    // position is tried.
    for (qsizetype piece = 1; piece <= json.size(); ++piece)
        QCOMPARE(idsOf(streamed(json, piece)), ids);
}

// 6,000 members of about 260 bytes each, over 1.5 MB in all, so the stream splits them into
// several batches decoded on the pool.
void TestProfileDecoders::streamKeepsPositionsAcrossBatches()
{
    // Enough entries for several batches; every 1000th cannot be read.
    QByteArray json = "[";
    QList<qint64> ids;
    const QByteArray bio = QByteArray(200, 'b');
    for (int id = 0; id < 6000; ++id) {
        if (id > 0)
            json += ',';
        // "Admin" fails where "user" decodes, so ids 999, 1999 and so on up to 5999 are left out:
        // six entries.
        const QByteArray role = id % 1000 == 999 ? "Admin" : "user";
        json += "{\"id\": " + QByteArray::number(id) + ", \"display_name\": \"M\", \"role\": \"" + role +
                "\", \"bio\": \"" + bio + "\"}";
        if (role == "user")
            ids.append(id);
    }
    json += ']';
    // Ensures the text spans more than four batches, whatever kBatchBytes is.
    QVERIFY(json.size() > 4 * ProfileListStream::kBatchBytes);
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    // The stream hands its batches to this pool of three threads, so several batches can be
    // decoded at once.
    ProfileListStream stream(&pool);
    // 4096-byte pieces do not line up with the members, so entries are cut across appends.
    for (qsizetype at = 0; at < json.size(); at += 4096)
        stream.append(QByteArrayView(json).sliced(at, std::min<qsizetype>(4096, json.size() - at)));
    const ProfileListDecoding list = stream.finish().result();
    QCOMPARE(idsOf(list), ids);
    QCOMPARE(list.skipped, 6);
    // The first skipped path still counts from the start of the whole list, not from the start of
    // the batch that held it.
    QCOMPARE(list.firstSkipped->codingPath(), QStringLiteral("[999].role"));
}

// An entry that no parser reads, whatever the reason, is left out like one that cannot be decoded: the
// others are listed, by every decoder, however the bytes arrive.
void TestProfileDecoders::unreadableEntryCostsOnlyItself_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QString>("firstSkipped");
    // Places the entry at index 1, with member 1 before it and member 3 after it, so "[1]" is the
    // first skipped path expected in most rows.
    const auto between = [](const QByteArray &entry) -> QByteArray {
        return jsonText("[{'id': 1, 'display_name': 'A', 'latitude': 1, 'longitude': 2}, ") + entry +
               jsonText(", {'id': 3, 'display_name': 'C'}]");
    };
    // The key and value are appended after jsonText returns, so their bytes reach the decoders
    // unchanged; for the same reason the key's closing quote is written as a raw double quote.
    const auto member = [](const QByteArray &key, const QByteArray &value) -> QByteArray {
        return jsonText("{'id': 2, 'display_name': 'B', '") + key + "\": " + value + "}";
    };
    const QList<qint64> others{1, 3};
    // Here the unreadable member comes first, so the second member is the only profile and the
    // path is [0].
    QTest::newRow("a number beyond a double, first")
        << jsonText("[{'id':1,'display_name':'A','latitude':1e400,'longitude':2},"
                    "{'id':2,'display_name':'B','latitude':1,'longitude':2}]")
        << QList<qint64>{2} << "[0]";
    QTest::newRow("a number beyond a double") << between(member("latitude", "1e400")) << others << "[1]";
    QTest::newRow("400 digits") << between(member("x", QByteArray(400, '9'))) << others << "[1]";
    QTest::newRow("a byte that is not UTF-8") << between(member("bio", "\"a\xFF"
                                                                       "b\""))
                                              << others << "[1]";
    QTest::newRow("an overlong form in a key nobody reads")
        << between(member("x\xC0\xAF", "1")) << others << "[1]";
    QTest::newRow("a surrogate written in UTF-8")
        << between(member("city", "\"\xED\xA0\x80\"")) << others << "[1]";
    QTest::newRow("2,000 levels of nesting")
        << between(member("x", QByteArray(2000, '[') + QByteArray(2000, ']'))) << others << "[1]";
    QTest::newRow("1,023 levels of nesting")
        << between(member("x", QByteArray(1023, '[') + QByteArray(1023, ']'))) << others << "[1]";
    // One level fewer than the row above is read by every decoder, so nothing is skipped.
    QTest::newRow("1,022 levels of nesting, read")
        << between(member("x", QByteArray(1022, '[') + QByteArray(1022, ']'))) << QList<qint64>{1, 2, 3}
        << QString();
    QTest::newRow("a control character only QJsonDocument reads") << between(member("bio", "\"a\x01"
                                                                                           "b\""))
                                                                  << QList<qint64>{1, 2, 3} << QString();
    // A bare entry that is not a member still costs only its own place at [1].
    QTest::newRow("an entry that is a number beyond a double") << between("1e400") << others << "[1]";
    QTest::newRow("brackets of the wrong kind")
        << between(jsonText("{'id': 2, 'display_name': 'B', 'x': [1}]")) << others << "[1]";
    // The unreadable member is last, at [2], with the list's closing bracket right after it.
    QTest::newRow("last") << jsonText("[{'id': 1, 'display_name': 'A'}, {'id': 3, 'display_name': 'C'}, ") +
                                 member("bio", "\"\xFF\"") + "]"
                          << others << "[2]";
}

void TestProfileDecoders::unreadableEntryCostsOnlyItself()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<qint64>, ids);
    QFETCH(QString, firstSkipped);
    // The two whole-text decoders, then the stream at five piece sizes, the last being the whole
    // text in one piece.
    std::vector<std::pair<QByteArray, std::function<ProfileListDecoding()>>> decoders{
        {"simdjson", [&] { return ProfileJsonDecoder().decodeList(json); }},
        {"QJsonDocument", [&] { return ProfileListDecoding::fromJsonText(json); }}};
    // piece is captured by value because the loop variable does not outlive this iteration; json
    // is captured by reference because it outlives the vector.
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(64), json.size()})
        decoders.emplace_back("stream in pieces of " + QByteArray::number(piece),
                              [&json, piece] { return streamed(json, piece); });
    for (const auto &[name, decode] : decoders) {
        ProfileListDecoding list;
        DecodingError error(DecodingError::Kind::KeyNotFound, {});
        // A thrown error fails the row, naming the decoder and the message, since every row has at
        // least one readable member.
        if (failsToDecode([&] { list = decode(); }, &error))
            QFAIL(QByteArray(name + ": " + error.what()).constData());
        QCOMPARE(idsOf(list), ids);
        // Each row has at most one left-out entry, and it must always be reported as
        // DataCorrupted.
        QCOMPARE(list.skipped, firstSkipped.isEmpty() ? 0 : 1);
        QCOMPARE(list.firstSkipped.has_value(), !firstSkipped.isEmpty());
        if (list.firstSkipped) {
            QCOMPARE(list.firstSkipped->codingPath(), firstSkipped);
            QCOMPARE(list.firstSkipped->kind(), DecodingError::Kind::DataCorrupted);
        }
    }
}

// Random damage to one entry's bytes that leaves the entry ending where it ends: every other entry is
// listed exactly as without the damage, by every decoder, and the damaged one is listed or left out alone.
void TestProfileDecoders::oneDamagedEntryCostsOnlyItself()
{
    // Each round seeds its own generator with kSeed + round, and failures print that seed, so a
    // single round can be rerun from it.
    constexpr std::uint32_t kSeed = 7001;
    constexpr int kLists = 3000;
    int leftOut = 0;
    int read = 0;
    for (int round = 0; round < kLists; ++round) {
        std::mt19937 random(kSeed + std::uint32_t(round));
        ListMaker maker(random);
        // Now and then enough members around it for several of the stream's batches.
        const int around = round % 300 == 0 ? 1500 : 0;
        // Rounds 0, 300 and so on up to 2,700 put 1,500 members on each side of the 2 to 9 members
        // among which the target is chosen, so the stream sees several batches; other rounds have
        // only the 2 to 9.
        const int count = 2 + int(random() % 8);
        std::vector<QByteArray> entries;
        for (int i = 0; i < around + count + around; ++i)
            entries.push_back(maker.member(i + 1));
        const std::size_t target = std::size_t(around) + random() % std::size_t(count);
        // The clean list is made before the damage and draws its own random space. The comparison
        // ignores that difference because it looks only at profiles and skips.
        const QByteArray clean = maker.list(entries);
        const QByteArray original = entries[target];
        // Damage is redrawn from the undamaged entry until the result keeps its bounds, so the
        // list's other entries can still be told apart.
        do {
            entries[target] = damaged(original, random);
        } while (!endsWhereItEnds(entries[target]));
        const QByteArray text = maker.list(entries);
        const QByteArray seed = "seed " + QByteArray::number(kSeed + std::uint32_t(round));

        // The clean list read by QJsonDocument must list every member; its profiles are the
        // expected ones.
        const ListOutcome reference = listOutcomeOf(Decoder::QJsonDocument, clean, random);
        QVERIFY2(reference.profiles.size() == qsizetype(entries.size()),
                 QByteArray(seed + ": " + describe(reference)).constData());
        std::optional<ListOutcome> first;
        // The stream runs first, so its outcome becomes first and the other two must equal it
        // exactly.
        for (const Decoder decoder : {Decoder::Stream, Decoder::Simdjson, Decoder::QJsonDocument}) {
            const ListOutcome outcome = listOutcomeOf(decoder, text, random);
            QList<TradeloomProfile> expected = reference.profiles;
            // For target 3 this is "[3]".
            const QString position =
                QLatin1Char('[') + QString::number(qulonglong(target)) + QLatin1Char(']');
            bool sound = !outcome.errorKind;
            // A left-out target must be the only skipped entry, at "[3]" itself or at a field
            // within it such as "[3].latitude"; it then drops out of the expected list.
            if (sound && outcome.skipped > 0) {
                sound = outcome.skipped == 1 && (outcome.firstSkipped == position ||
                                                 outcome.firstSkipped.startsWith(position + u'.'));
                expected.removeAt(qsizetype(target));
            } else if (sound) {
                // A target that is read may decode to anything, so its place in expected takes
                // whatever this decoder produced; only the other members must match the clean
                // list.
                sound = outcome.profiles.size() == expected.size();
                if (sound)
                    expected[qsizetype(target)] = outcome.profiles.at(qsizetype(target));
            }
            // Besides matching expected, each decoder must equal the first decoder's whole
            // outcome, including the skipped path and kind.
            sound = sound && outcome.profiles == expected && (!first || outcome == *first);
            if (!sound)
                QFAIL(QByteArray(seed + ", " + nameOf(decoder) + ", entry " +
                                 QByteArray::number(qulonglong(target)) + " " +
                                 entries[target].toPercentEncoding() + ": " + describe(outcome) +
                                 (first ? " against " + describe(*first) : QByteArray()))
                          .constData());
            if (!first)
                first = outcome;
        }
        // Counts the round by whether the damage left the target out.
        ++(first->skipped > 0 ? leftOut : read);
    }
    // The damage mattered often, and sometimes left the entry readable.
    QVERIFY2(leftOut > kLists / 2, QByteArray::number(leftOut).constData());
    // More than 1,500 rounds must leave the entry out and more than 30 must still read it, so both
    // branches above are exercised.
    QVERIFY2(read > kLists / 100, QByteArray::number(read).constData());
}

// Any damage to one entry's bytes, the list's own brackets and commas too: every decoder makes the same of
// it, the same profiles and left out entries or the same failure.
void TestProfileDecoders::decodersAgreeHoweverTheListIsDamaged()
{
    constexpr std::uint32_t kSeed = 9001;
    constexpr int kLists = 2000;
    int failed = 0;
    for (int round = 0; round < kLists; ++round) {
        std::mt19937 random(kSeed + std::uint32_t(round));
        ListMaker maker(random);
        std::vector<QByteArray> entries;
        // One to six members; with only one, damage that makes it unreadable fails the whole list.
        for (int i = 0, count = 1 + int(random() % 6); i < count; ++i)
            entries.push_back(maker.member(i + 1));
        const std::size_t target = random() % entries.size();
        // This damage is not checked, so it may run into the list's own brackets and commas.
        entries[target] = damaged(entries[target], random);
        const QByteArray text = maker.list(entries);
        const QByteArray seed = "seed " + QByteArray::number(kSeed + std::uint32_t(round));
        // QJsonDocument over the whole text is the reference; the other two must give an identical
        // ListOutcome, failure included.
        const ListOutcome reference = listOutcomeOf(Decoder::QJsonDocument, text, random);
        for (const Decoder decoder : {Decoder::Stream, Decoder::Simdjson}) {
            const ListOutcome outcome = listOutcomeOf(decoder, text, random);
            QVERIFY2(outcome == reference,
                     QByteArray(seed + ", " + nameOf(decoder) + ": " + describe(outcome) + " against " +
                                describe(reference) + " for " + text.toPercentEncoding())
                         .constData());
        }
        // Only a list whose entries cannot be told apart fails, or one with nothing readable.
        QVERIFY2(!reference.errorKind || !endsWhereItEnds(entries[target]) || entries.size() == 1,
                 seed.constData());
        // Counts the rounds in which the list as a whole failed.
        failed += reference.errorKind.has_value();
    }
    // Between 100 and 1,900 of the 2,000 rounds must fail, so both failing and surviving lists are
    // compared in numbers.
    QVERIFY2(failed > kLists / 20 && failed < kLists - kLists / 20, QByteArray::number(failed).constData());
}

// However much space or how long a list the text holds, the bytes waiting for the decoders stay near the
// bound, as long as the one appending waits whenever the stream says it is behind.
void TestProfileDecoders::streamBacklogStaysBounded_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("appendPauseUs");

    // 3 MiB of spaces, three times the 1 MiB bound the slot uses.
    constexpr qsizetype kSpace = 3 * 1024 * 1024;
    QByteArray list = "[";
    QList<qint64> ids;
    const QByteArray bio(400, 'b');
    // 6,000 members with 400-byte bios, roughly 2.6 MB.
    for (int id = 0; id < 6000; ++id) {
        list += (id > 0 ? "," : "") + jsonText("{'id': ") + QByteArray::number(id) +
                jsonText(", 'display_name': 'M', 'bio': '") + bio + "\"}";
        ids.append(id);
    }
    list += ']';
    const QByteArray entry = jsonText("{'id': 1, 'display_name': 'A'}");
    const QByteArray space(kSpace, ' ');
    // Each case is a name, a text, the expected ids, and whether finishing succeeds; the failing
    // cases are an unclosed list and an object instead of a list.
    const QList<std::tuple<const char *, QByteArray, QList<qint64>, bool>> cases = {
        {"byte-order mark and a long list", "\xEF\xBB\xBF" + list, ids, true},
        {"space before the list", space + "[" + entry + "]", {1}, true},
        {"space between entries",
         "[" + entry + space + "," + space + jsonText("{'id': 2, 'display_name': 'B'}") + space + "]",
         {1, 2},
         true},
        {"space after the list", "[" + entry + "]" + space, {1}, true},
        {"space without a list", "[" + space, {}, false},
        {"not a list, too long to read", "{'a': '" + space + "'}", {}, false},
        {"an entry too long to read, left out",
         "[" + entry + ",[" + space + "]," + jsonText("{'id': 2, 'display_name': 'B'}") + "]",
         {1, 2},
         true},
    };
    // The one appending may be far quicker than the reading, or, on a busy machine, slower.
    for (const auto &[name, json, expected, succeeds] : cases) {
        // Either no pause or 1,000 µs before each 16 KiB piece.
        QTest::addRow("%s, appended at once", name) << json << expected << succeeds << 0;
        QTest::addRow("%s, appended slowly", name) << json << expected << succeeds << 1000;
    }
}

void TestProfileDecoders::streamBacklogStaysBounded()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<qint64>, ids);
    QFETCH(bool, succeeds);
    QFETCH(int, appendPauseUs);
    // The backlog bound given to the stream; kPiece is the size of each append.
    constexpr qsizetype kBound = 1024 * 1024;
    constexpr qsizetype kPiece = 16 * 1024;

    // The reading waits at its first bytes until the stream is behind, so that it is behind however slowly
    // the bytes come; after that it is slowed down.
    QSemaphore open;
    // Collects one release each time the stream calls its caught-up callback; the appender waits
    // on it.
    QSemaphore caughtUp;
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    // A pool of four threads and a backlog bound of 1 MiB.
    ProfileListStream stream(&pool, kBound);
    stream.setCaughtUpCallback([&caughtUp] { caughtUp.release(); });
    // Every read must pass the gate open, which starts with no permits, so no reading happens
    // until the appender opens it.
    stream.setReadHook([&open](qsizetype) {
        open.acquire();
        // Handing the permit straight back keeps the gate open for every later read.
        open.release();
        // 200 µs per read keeps the reading slower than appending without pauses.
        QThread::usleep(200);
    });
    // However the test ends, the reading is let go of before the pool waits for its jobs.
    auto letGo = qScopeGuard([&open] { open.release(); });
    // Counts the appends the stream refused because it was behind.
    int waits = 0;
    for (qsizetype at = 0; at < json.size(); at += kPiece) {
        QThread::usleep(quint64(appendPauseUs));
        // A refused piece is not offered again, and the ids below must still come out whole, so a
        // false return does not drop the piece.
        if (!stream.append(QByteArrayView(json).sliced(at, std::min(kPiece, json.size() - at)))) {
            // The gate opens at the first refusal; until then nothing is read, so the stream falls
            // behind however slowly the bytes arrive.
            if (waits == 0)
                open.release();
            // Waits up to the event net's time limit for the callback; after it the stream must no
            // longer be behind.
            QVERIFY(caughtUp.tryAcquire(1, testsupport::kEventNetMs));
            QVERIFY(!stream.isBehind());
            ++waits;
        }
    }
    ProfileListDecoding list;
    // failsToDecode must return the opposite of succeeds; on failure list stays empty, which
    // matches the empty ids of the failing cases.
    QCOMPARE(failsToDecode([&] { list = stream.finish().result(); }), !succeeds);
    QCOMPARE(idsOf(list), ids);
    // Allows the bound, plus one 16 KiB piece, plus twice kBatchBytes.
    QVERIFY2(stream.peakBacklog() <= kBound + kPiece + 2 * ProfileListStream::kBatchBytes,
             qPrintable(QString::number(stream.peakBacklog())));
    // At least one refusal must have happened, so the bound was reached.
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

    // The stream's bound for most rows, 64 KiB.
    constexpr qsizetype kBound = 64 * 1024;
    const auto member = [](int id) -> QByteArray {
        return jsonText("{'id': ") + QByteArray::number(id) + jsonText(", 'display_name': 'M'}");
    };
    // A bio of exactly kBound bytes makes the member longer than the bound.
    const QByteArray longBio(kBound, 'b');
    // After the long bio, the member holds brackets and a brace inside a text, which the stream
    // must pass over while leaving the member out.
    const QByteArray longMember =
        jsonText("{'id': 99, 'display_name': 'Long', 'bio': '") + longBio + jsonText("', 'x': [{}, '}']}");
    // Three plain members around one whose bio is 9 MiB, with the stream's own bound.
    const QByteArray nineMiB = jsonText("{'id': 99, 'display_name': 'Long', 'bio': '") +
                               QByteArray(9 * 1024 * 1024, 'b') + jsonText("'}");
    // With the default bound, kMaximumBacklogBytes, a 9 MiB member at index 2 is left out while
    // members 1, 2 and 3 are listed.
    QTest::newRow("9 MiB between three")
        << "[" + member(1) + "," + member(2) + "," + nineMiB + "," + member(3) + "]"
        << ProfileListStream::kMaximumBacklogBytes << QList<qint64>{1, 2, 3} << qsizetype(1) << "[2]";
    QTest::newRow("first") << "[" + longMember + "," + member(1) + "," + member(2) + "]" << kBound
                           << QList<qint64>{1, 2} << qsizetype(1) << "[0]";
    QTest::newRow("last") << "[" + member(1) + "," + longMember + "]" << kBound << QList<qint64>{1}
                          << qsizetype(1) << "[1]";
    QTest::newRow("a text") << "[" + member(1) + ",\"" + longBio + "\"," + member(2) + "]" << kBound
                            << QList<qint64>{1, 2} << qsizetype(1) << "[1]";
    // kBound + 1 digits: a number longer than the bound.
    QTest::newRow("a number") << "[" + member(1) + "," + QByteArray(kBound + 1, '7') + "," + member(2) + "]"
                              << kBound << QList<qint64>{1, 2} << qsizetype(1) << "[1]";
    // The long member nested in an array, so the skipped entry is the array at [1].
    QTest::newRow("an array") << "[" + member(1) + ",[" + longMember + "]," + member(2) + "]" << kBound
                              << QList<qint64>{1, 2} << qsizetype(1) << "[1]";
    // {'id': 2} has no display_name and is skipped first, at [1].display_name; the long member at
    // [2] is skipped second, so skipped is 2 while firstSkipped keeps the earlier path.
    QTest::newRow("after an unreadable one")
        << "[" + member(1) + "," + jsonText("{'id': 2}") + "," + longMember + "]" << kBound
        << QList<qint64>{1} << qsizetype(2) << "[1].display_name";
    // Enough members before and after it for several batches, one of them unreadable.
    QByteArray many = "[";
    QList<qint64> manyIds;
    for (int id = 0; id < 6000; ++id) {
        // The long member goes in before id 3000, taking index 3000 and moving every later member
        // one place on.
        if (id == 3000)
            many += longMember + ",";
        // id 5000 gets no display_name and is skipped too; with the long member that makes two.
        many += jsonText("{'id': ") + QByteArray::number(id) +
                (id == 5000 ? QByteArray() : jsonText(", 'display_name': 'M'")) + jsonText(", 'bio': '") +
                QByteArray(100, 'b') + jsonText("'},");
        if (id != 5000)
            manyIds.append(id);
    }
    // Turns the trailing comma into the closing bracket.
    many.back() = ']';
    QTest::newRow("among batches") << many << kBound << manyIds << qsizetype(2) << "[3000]";
    // With no readable member the whole list fails, as the slot checks.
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
    // The whole text at once, then pieces of 4,093 bytes, a size that matches neither the bound
    // nor the members, so cuts fall inside members at shifting offsets.
    for (const qsizetype piece : {json.size(), qsizetype(4093)}) {
        // A fresh pool and stream for each piece size.
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        ProfileListStream stream(&pool, bound);
        for (qsizetype at = 0; at < json.size(); at += piece)
            stream.append(QByteArrayView(json).sliced(at, std::min(piece, json.size() - at)));
        if (ids.isEmpty()) {
            // Nothing readable: the list fails as one whose only entry cannot be read.
            DecodingError error(DecodingError::Kind::KeyNotFound, {});
            // The failure must report DataCorrupted at the too-long entry's own path.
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
    // The first attempt stops in the middle of a key of its second member.
    stream.append(jsonText("[{'id': 1, 'display_name': 'A'}, {'id': 2, 'disp"));
    // Whatever the first attempt appended must be gone after restart, so only id 3 comes out.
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
    // ProfileJsonDecoder::kPadding bytes are the spare room this slot arranges before the text.
    const auto padding = qsizetype(ProfileJsonDecoder::kPadding);
    QByteArray text;
    // Reserves room for padding plus text, writes padding spaces and then the list, and removes
    // the spaces from the front.
    text.reserve(padding + list.size());
    text.append(QByteArray(padding, ' ')).append(list);
    text.remove(0, padding);
    QCOMPARE(text, list);
    QVERIFY(text.capacity() - text.size() >= padding);
    // The decoder must still list the single member.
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
    // Six skill lists, each given to two members: ids 1 to 6 in the first round and 7 to 12 in the
    // second.
    QByteArray list = "[";
    int id = 0;
    for (int round = 0; round < 2; ++round) {
        for (const char *entry : skills)
            list += "{'id': " + QByteArray::number(++id) + ", 'display_name': 'A', 'skills': " + entry + "},";
    }
    list.back() = ']';
    // The list is built with single quotes and goes through jsonText once, at the end.
    list = jsonText(list.constData());
    // The reference decodes the same text, but only its profiles are compared; sharing is checked
    // on the simdjson decoders alone.
    const ProfileListDecoding reference = ProfileListDecoding::fromJson(parseJsonDocument(list));
    const qsizetype count = qsizetype(std::size(skills));
    // The stream reads in 7-byte pieces.
    for (const ProfileListDecoding &decoded : {ProfileJsonDecoder().decodeList(list), streamed(list, 7)}) {
        QCOMPARE(decoded.profiles, reference.profiles);
        for (qsizetype i = 0; i < count; ++i) {
            // The second round shares the first round's lists.
            QCOMPARE(decoded.profiles.at(i + count).skills.constData(),
                     decoded.profiles.at(i).skills.constData());
            // Different lists must also have decoded to different values, so no shared list stands
            // in for one with other content, even where two names split the same letters ('ab',
            // 'c' against 'a', 'bc') or an entry repeats.
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY(decoded.profiles.at(i).skills != decoded.profiles.at(j).skills);
        }
    }
}

void TestProfileDecoders::linksAreReadExactlyAsQUrlReadsThem_data()
{
    QTest::addColumn<QString>("text");
    // Fixed texts covering hosts, ports, an IPv6 address, percent escapes, non-ASCII and punycode
    // hosts, schemes other than https, and malformed forms.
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
    // Pieces made of the characters where URL rules differ; seed 19 makes the 4,000 texts the same
    // on every run.
    const QString pieces[] = {"a",  "Z", "7", "-",  ".",  "..",  "--", "xn--", "_",   ":",   "/",
                              "//", "?", "#", "%",  "%4", "%41", "@",  "[",    "]",   " ",   "é",
                              "~",  "+", "!", "\\", "0",  "9.",  "|",  "^",    "%zz", "com", "://"};
    for (int i = 0; i < 4000; ++i) {
        QString text = i % 3 ? QStringLiteral("https://") : QString();
        // One to twelve pieces per text.
        for (int n = 1 + int(random() % 12); n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        QTest::addRow("random %d", i) << text;
    }
    // Two texts that are not valid UTF-16, one with a lone high surrogate and one with a lone low
    // surrogate, and one with a leading U+FEFF.
    const QStringList awkward{QStringLiteral("https://a.com/") + QChar(0xD800),
                              QStringLiteral("https://a.com/?") + QChar(0xDC00) + QStringLiteral("x"),
                              QChar(0xFEFF) + QStringLiteral("https://a.com/")};
    // Row names percent-encode the UTF-8 form so they stay printable.
    for (const QString &text : awkward)
        QTest::addRow("%s", text.toUtf8().toPercentEncoding().constData()) << text;
}

void TestProfileDecoders::linksAreReadExactlyAsQUrlReadsThem()
{
    QFETCH(QString, text);
    // QUrl in strict mode is the reference every LinkURL reading is held to.
    const QUrl reference(text, QUrl::StrictMode);
    // isStrictURL must accept exactly the non-empty texts that QUrl accepts.
    QCOMPARE(LinkURL::isStrictURL(text), !text.isEmpty() && reference.isValid());
    const std::optional<LinkURL> link = LinkURL::parse(text);
    // When parse succeeds, the link must keep the text as given and yield the same QUrl.
    if (link) {
        QCOMPARE(link->text(), text);
        QCOMPARE(link->url(), reference);
    }
    // The list decoder reads the same text as UTF-8, which it has only when the text is valid UTF-16.
    if (text.isValidUtf16()) {
        const QByteArray utf8 = text.toUtf8();
        // The UTF-8 check must accept exactly what parse accepts, and parseUtf8 must give an equal
        // link or none.
        QCOMPARE(LinkURL::isStrictUtf8URL(std::string_view(utf8.constData(), std::size_t(utf8.size()))),
                 link.has_value());
        QCOMPARE(LinkURL::parseUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size()))), link);
    }
}

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestProfileDecoders)
#include "tst_profiledecoders.moc"
