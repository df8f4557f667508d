/*
 * Decodes profiles, social links and skills from JSON text with simdjson's DOM parser. The members
 * of each object are first gathered by key into a Fields table: profile keys go through KeyTable,
 * and nested records use direct comparisons. The fields are then read in a fixed order, so the
 * first faulty field decides the error, and errors inside lists gain the entry's position and the
 * list's key in their path. Private owns the parser, a TextPool and scratch vectors that each call
 * clears and reuses, so views into a parsed document must be consumed before the next parse. Lists
 * that simdjson rejects as a whole are split by JsonListSplitter and read entry by entry.
 */
#include "model/ProfileJsonDecoder.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <QCoreApplication>

#include <simdjson.h>

#include "model/JsonListSplitter.h"
#include "model/PackedText.h"
#include "model/SocialLinkList.h"
#include "model/TextPool.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The profile's keys in the order the fields are decoded; that order decides which error a profile with
// several faults reports.
enum Field
{
    Id,
    DisplayName,
    Headline,
    Bio,
    StreetAddress,
    City,
    Country,
    Latitude,
    Longitude,
    IsVisibleOnMap,
    AccountTypeField,
    MembershipField,
    MapVisibilityField,
    ModerationHidden,
    LocationPrecisionField,
    PinColorHex,
    PinSymbolName,
    Website,
    AvatarURL,
    PublicEmail,
    SocialLinks,
    Skills,
    SpokenLanguages,
    MacComputers,
    MainComputer,
    MainOSVersion,
    AppleDevices,
    FriendshipStatusField,
    RoleField,
    AvatarInitials,
    // The number of fields, and so the size of kKeys and of the profile's Fields; the presence
    // mask is 64 bits wide, so at most 64 fields fit.
    FieldCount
};

// Indexed by Field: profile() names each field's key through kKeys[field], so an entry moved here
// without its enumerator would be looked up and reported under the wrong key.
constexpr std::array<std::string_view, FieldCount> kKeys{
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

// The byte length of the longest key, "location_precision"; KeyTable keeps one row for each length
// from 0 through this.
constexpr std::size_t kLongestKey = 18;

// The fields whose key has a given length, to find a key with a few byte comparisons.
struct KeyTable
{
    // Row n holds the numbers of the fields whose key has n bytes, filled from the front, with -1
    // in each unused slot.
    std::array<std::array<std::int8_t, 6>, kLongestKey + 1> byLength{};

    // Runs at compile time for kKeyTable: a key longer than kLongestKey, or a seventh key of one
    // length, would index past an array and stop the build rather than fail at run time.
    constexpr KeyTable()
    {
        for (auto &candidates : byLength)
            candidates.fill(-1);
        for (std::size_t field = 0; field < kKeys.size(); ++field) {
            auto &candidates = byLength[kKeys[field].size()];
            std::size_t slot = 0;
            while (candidates[slot] >= 0)
                ++slot;
            candidates[slot] = std::int8_t(field);
        }
    }

    // Only keys of the same length are compared, and the first -1 ends a row. Example: "city" (4
    // bytes) is compared with the four-byte keys in turn until one matches; a key of 25 bytes
    // returns -1 at once.
    int find(std::string_view key) const
    {
        if (key.size() > kLongestKey)
            return -1;
        for (const std::int8_t field : byLength[key.size()]) {
            if (field < 0)
                return -1;
            if (std::memcmp(kKeys[std::size_t(field)].data(), key.data(), key.size()) == 0)
                return field;
        }
        return -1;
    }
};

constexpr KeyTable kKeyTable;

JsonKey keyOf(std::string_view key)
{
    return JsonKey(key.data(), qsizetype(key.size()));
}

QString toQString(std::string_view utf8)
{
    return PackedText::fromUtf8(utf8);
}

[[noreturn]] void throwNotAnObject()
{
    // The path is empty; callers that know the key or position nest the error in it.
    throw DecodingError(DecodingError::Kind::TypeMismatch, QString(),
                        QStringLiteral("Expected to decode a dictionary."));
}

// The object or array of an element whose type was checked.
simdjson::dom::object objectOf(element value)
{
    simdjson::dom::object object;
    if (value.get_object().get(object))
        throwNotAnObject();
    return object;
}

simdjson::dom::array arrayOf(element value)
{
    simdjson::dom::array array;
    if (value.get_array().get(array))
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(),
                            QStringLiteral("Expected to decode an array."));
    return array;
}

// The error of a list entry seen from the list, and of a nested value seen from its key.
DecodingError atPosition(const DecodingError &error, std::size_t position)
{
    // Position 2 adds the segment "[2]"; the caller then nests the result in the list's key.
    return error.nestedIn(QLatin1Char('[') + QString::number(qsizetype(position)) + QLatin1Char(']'));
}

// QJsonValue::toInteger's rule: whole numbers within 64 bits, also when written as a fraction or exponent.
qint64 toInt64(element value, JsonKey key)
{
    // Example by element type: 42 gives 42; 1e3, stored as a double, gives 1000; 2.5 and a double
    // of 2^63 fail as corrupted, as does any UINT64 value; a string fails as a type mismatch.
    switch (value.type()) {
    case element_type::INT64:
        return value.get_int64().value_unsafe();
    case element_type::UINT64:
        break; // beyond qint64
    case element_type::DOUBLE: {
        const double number = value.get_double().value_unsafe();
        constexpr double limit = 9223372036854775808.0; // 2^63
        // Both bounds are exact doubles, so the comparison does not round: -2^63 is taken and 2^63
        // is not.
        if (number >= -limit && number < limit && std::trunc(number) == number)
            return qint64(number);
        break;
    }
    default:
        json::throwTypeMismatch(key, "an integer");
    }
    json::throwCorrupted(key, QStringLiteral("Parsed JSON number does not fit in Int."));
}

double toDouble(element value, JsonKey key)
{
    switch (value.type()) {
    case element_type::INT64:
        return double(value.get_int64().value_unsafe());
    case element_type::UINT64:
        // A value above 2^53 may be rounded to the nearest double.
        return double(value.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return value.get_double().value_unsafe();
    default:
        json::throwTypeMismatch(key, "a number");
    }
}

bool toBool(element value, JsonKey key)
{
    if (value.type() != element_type::BOOL)
        json::throwTypeMismatch(key, "a boolean");
    return value.get_bool().value_unsafe();
}

std::string_view toText(element value, JsonKey key)
{
    if (value.type() != element_type::STRING)
        json::throwTypeMismatch(key, "a string");
    return value.get_string().value_unsafe();
}

template <typename E>
E toEnum(element value, JsonKey key)
{
    const std::string_view raw = toText(value, key);
    // The position in rawValues is the enum value, so rawValues must list the texts in the
    // enumerators' order; the match is byte for byte, so case and surrounding spaces count.
    const auto &values = RawEnumTraits<E>::rawValues;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (raw.size() == std::size_t(values[i].size()) &&
            std::memcmp(raw.data(), values[i].data(), raw.size()) == 0)
            return static_cast<E>(i);
    }
    // The message names the enum's typeName and the text received.
    json::throwCorrupted(key, QStringLiteral("Cannot initialize %1 from invalid String value %2")
                                  .arg(QLatin1StringView(RawEnumTraits<E>::typeName), toQString(raw)));
}

// SocialLink's lenient id: a whole number, or a text of an optional sign and ASCII digits; else 0.
qint64 lenientId(element value)
{
    // Examples: 7 and 7.0 give 7; 7.5, a UINT64 number, "", "+", "1a" and null give 0; "+12" gives
    // 12 and "-12" gives -12.
    switch (value.type()) {
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
        try {
            return toInt64(value, JsonKey("id"));
        } catch (const DecodingError &) {
            return 0;
        }
    case element_type::STRING: {
        std::string_view text = value.get_string().value_unsafe();
        std::string_view digits = text;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
            digits.remove_prefix(1);
        if (digits.empty())
            return 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return 0;
        }
        // std::from_chars rejects a leading '+', so it is dropped here, while '-' stays for
        // from_chars to read.
        if (text.front() == '+')
            text.remove_prefix(1);
        qint64 id = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, 10);
        // Digits beyond qint64 make from_chars report result_out_of_range, which gives 0.
        return error == std::errc() && end == text.data() + text.size() ? id : 0;
    }
    default:
        return 0;
    }
}

bool isNull(element value)
{
    return value.type() == element_type::NULL_VALUE;
}

// One JSON object's fields by the keys of `Keys`; of a key given twice, the last counts (as QJsonObject).
template <std::size_t Count>
struct Fields
{
    std::array<element, Count> values;
    // Bit n is set when field n's key was seen, even with a null value.
    std::uint64_t present = 0;

    // A null value counts as absent here; present still tells callers that the key was there.
    bool has(int field) const { return (present >> field & 1) && !isNull(values[std::size_t(field)]); }
    element operator[](int field) const { return values[std::size_t(field)]; }
};

} // namespace

const std::size_t ProfileJsonDecoder::kPadding = simdjson::SIMDJSON_PADDING;

struct ProfileJsonDecoder::Private
{
    // Reused for every parse; each parse replaces the document that earlier elements and string
    // views point into.
    simdjson::dom::parser parser;
    TextPool pool;
    QByteArray defaultLinkTitle = PackedText::pack(QCoreApplication::translate("SocialLink", "Link"));
    QString invalidLinkURL = QCoreApplication::translate("SocialLink", "Invalid URL");
    std::vector<std::string_view> items;
    SocialLinkList::Builder links;
    std::vector<TextPool::Skill> skillItems;
    std::vector<char> entryText; // one entry as a list of its own, padded for simdjson

    // The parsed text, or nothing when simdjson cannot read it.
    std::optional<element> parse(QByteArrayView json, bool padded)
    {
        element root;
        // With padded false, simdjson may copy the text into its own padded buffer; with true it
        // reads the caller's bytes in place, which then need kPadding readable bytes after them.
        if (parser.parse(json.data(), std::size_t(json.size()), !padded).get(root))
            return std::nullopt;
        return root;
    }

    // pooled goes through the TextPool, so equal texts are shared between the profiles this
    // decoder makes; unique makes a QString of its own for each value.
    QString pooled(element value, JsonKey key) { return pool.text(toText(value, key)); }
    QString unique(element value, JsonKey key) { return toQString(toText(value, key)); }

    QStringList textList(element value, JsonKey key)
    {
        if (value.type() != element_type::ARRAY)
            json::throwTypeMismatch(key, "an array");
        // items is shared scratch: cleared here, and its views point into the parser's document,
        // so pool.list consumes them before any other parse.
        items.clear();
        for (const element item : arrayOf(value)) {
            // The failing item's index is items.size(): a number third in spoken_languages gives
            // the path "spoken_languages[2]".
            if (item.type() != element_type::STRING)
                throw DecodingError(DecodingError::Kind::TypeMismatch,
                                    QString(key) + QLatin1Char('[') +
                                        QString::number(qsizetype(items.size())) + QLatin1Char(']'),
                                    QStringLiteral("Expected to decode a string."));
            items.push_back(item.get_string().value_unsafe());
        }
        return pool.list(items);
    }

    // A link that never fails the record (json::lenientLink): a read error, a blank text or an unparsable
    // one give none.
    std::optional<LinkURL> lenientLink(element value)
    {
        if (value.type() != element_type::STRING)
            return std::nullopt;
        const std::string_view text = value.get_string().value_unsafe();
        // Only a text with white space (or any non-ASCII character) at either end needs trimming.
        const auto plainEdge = [](char c) { return static_cast<unsigned char>(c) - 0x21u < 0x5Fu; };
        // An empty text, or one with a space at either end, takes the slower path: converted to
        // QString, trimmed, then parsed.
        if (!text.empty() && plainEdge(text.front()) && plainEdge(text.back()))
            return LinkURL::parseUtf8(text);
        return LinkURL::parse(toQString(text).trimmed());
    }

    // Checks one social link and appends it to `links`.
    void appendSocialLink(element value)
    {
        if (value.type() != element_type::OBJECT)
            throwNotAnObject();
        enum
        {
            LinkId,
            LinkTitle,
            LinkAddress,
            LinkFieldCount
        };
        Fields<LinkFieldCount> fields;
        // A key given twice overwrites its slot, so the last one counts; other keys are ignored.
        for (const auto [key, entry] : objectOf(value)) {
            const int field = key == "id"      ? LinkId
                              : key == "title" ? LinkTitle
                              : key == "url"   ? LinkAddress
                                               : -1;
            if (field >= 0) {
                fields.values[std::size_t(field)] = entry;
                fields.present |= 1u << field;
            }
        }
        // Only the presence bit is tested: an id given as null still goes to lenientId, which
        // gives 0 for it, as an absent id gets.
        const qint64 id = fields.present & (1u << LinkId) ? lenientId(fields[LinkId]) : 0;
        // simdjson's text is valid UTF-8, which is its own packed form.
        const std::string_view title =
            fields.has(LinkTitle)
                ? toText(fields[LinkTitle], JsonKey("title"))
                : std::string_view(defaultLinkTitle.constData(), std::size_t(defaultLinkTitle.size()));
        // The presence bit lets the missing-key error tell a null url from an absent one.
        if (!fields.has(LinkAddress))
            json::throwMissing(JsonKey("url"), fields.present & (1u << LinkAddress));
        const std::string_view url = toText(fields[LinkAddress], JsonKey("url"));
        // The translated text is the error's message; nothing is appended for a failing link.
        if (!LinkURL::isStrictUtf8URL(url))
            json::throwInvalid(JsonKey("url"), invalidLinkURL);
        links.append(id, title, url);
    }

    SocialLinkList socialLinks(element value, JsonKey key)
    {
        if (value.type() != element_type::ARRAY)
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(key),
                                QStringLiteral("Expected to decode an array."));
        // links is shared scratch, cleared for each list; take() hands over what was built.
        links.clear();
        // Counts the entries appended so far, so when one fails it equals that entry's index: a
        // bad third entry gives "[2]" nested in "social_links".
        std::size_t position = 0;
        try {
            for (const element entry : arrayOf(value)) {
                appendSocialLink(entry);
                ++position;
            }
        } catch (const DecodingError &error) {
            throw atPosition(error, position).nestedIn(QString(key));
        }
        return links.take();
    }

    TradeloomSkill skill(element value)
    {
        // The name's view points into the parsed document; pool.text turns it into a pooled text
        // at once.
        const TextPool::Skill parts = skillParts(value);
        return TradeloomSkill{parts.id, pool.text(parts.name), parts.level};
    }

    QList<TradeloomSkill> skills(element value, JsonKey key)
    {
        if (value.type() != element_type::ARRAY)
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(key),
                                QStringLiteral("Expected to decode an array."));
        // skillItems hold views into the parser's document; pool.skills consumes them before any
        // later parse, and the count of parts so far is the failing entry's index.
        skillItems.clear();
        try {
            for (const element entry : arrayOf(value))
                skillItems.push_back(skillParts(entry));
        } catch (const DecodingError &error) {
            throw atPosition(error, skillItems.size()).nestedIn(QString(key));
        }
        return pool.skills(skillItems);
    }

    TextPool::Skill skillParts(element value)
    {
        if (value.type() != element_type::OBJECT)
            throwNotAnObject();
        enum
        {
            SkillId,
            SkillName,
            SkillLevelField,
            SkillFieldCount
        };
        Fields<SkillFieldCount> fields;
        for (const auto [key, entry] : objectOf(value)) {
            const int field = key == "id"      ? SkillId
                              : key == "name"  ? SkillName
                              : key == "level" ? SkillLevelField
                                               : -1;
            if (field >= 0) {
                fields.values[std::size_t(field)] = entry;
                fields.present |= 1u << field;
            }
        }
        TextPool::Skill skill;
        // id and name are required and checked in that order, so an object lacking both reports
        // "id"; level is optional and keeps TextPool::Skill's default when absent or null.
        if (!fields.has(SkillId))
            json::throwMissing(JsonKey("id"), fields.present & (1u << SkillId));
        skill.id = toInt64(fields[SkillId], JsonKey("id"));
        if (!fields.has(SkillName))
            json::throwMissing(JsonKey("name"), fields.present & (1u << SkillName));
        skill.name = toText(fields[SkillName], JsonKey("name"));
        if (fields.has(SkillLevelField))
            skill.level = toEnum<SkillLevel>(fields[SkillLevelField], JsonKey("level"));
        return skill;
    }

    TradeloomProfile profile(element value)
    {
        if (value.type() != element_type::OBJECT)
            throwNotAnObject();
        // Unknown keys are dropped; a repeated key keeps its last value.
        Fields<FieldCount> fields;
        for (const auto [key, entry] : objectOf(value)) {
            const int field = kKeyTable.find(key);
            if (field >= 0) {
                fields.values[std::size_t(field)] = entry;
                fields.present |= std::uint64_t(1) << field;
            }
        }
        // The key of a field, for error paths.
        const auto key = [](Field field) { return keyOf(kKeys[field]); };

        TradeloomProfile p;
        // Id and display name are the only required fields; each other field is read only when
        // present and not null, and otherwise keeps TradeloomProfile's default.
        if (!fields.has(Id))
            json::throwMissing(key(Id), fields.present & (1u << Id));
        p.id = toInt64(fields[Id], key(Id));
        if (!fields.has(DisplayName))
            json::throwMissing(key(DisplayName), fields.present & (1u << DisplayName));
        // The display name, street address and public email each get a QString of their own; city,
        // country and the other repeated texts are pooled.
        p.displayName = unique(fields[DisplayName], key(DisplayName));
        if (fields.has(Headline))
            p.headline = pooled(fields[Headline], key(Headline));
        // simdjson's text is valid UTF-8, which CompactText::fromPacked takes as it is.
        if (fields.has(Bio))
            p.bio = CompactText::fromPacked(toText(fields[Bio], key(Bio)));
        if (fields.has(StreetAddress))
            p.streetAddress = unique(fields[StreetAddress], key(StreetAddress));
        if (fields.has(City))
            p.city = pooled(fields[City], key(City));
        if (fields.has(Country))
            p.country = pooled(fields[Country], key(Country));
        if (fields.has(Latitude))
            p.latitude = toDouble(fields[Latitude], key(Latitude));
        if (fields.has(Longitude))
            p.longitude = toDouble(fields[Longitude], key(Longitude));
        if (fields.has(IsVisibleOnMap))
            p.isVisibleOnMap = toBool(fields[IsVisibleOnMap], key(IsVisibleOnMap));
        if (fields.has(AccountTypeField))
            p.accountType = toEnum<AccountType>(fields[AccountTypeField], key(AccountTypeField));
        if (fields.has(MembershipField))
            p.membership = toEnum<Membership>(fields[MembershipField], key(MembershipField));
        // Relies on isVisibleOnMap being read above: without map_visibility, a true
        // is_visible_on_map gives Public and anything else Hidden, using the flag's default when
        // it too is absent.
        p.mapVisibility = fields.has(MapVisibilityField)
                              ? toEnum<MapVisibility>(fields[MapVisibilityField], key(MapVisibilityField))
                              : (p.isVisibleOnMap ? MapVisibility::Public : MapVisibility::Hidden);
        if (fields.has(ModerationHidden))
            p.moderationHidden = toBool(fields[ModerationHidden], key(ModerationHidden));
        if (fields.has(LocationPrecisionField))
            p.locationPrecision =
                toEnum<LocationPrecision>(fields[LocationPrecisionField], key(LocationPrecisionField));
        if (fields.has(PinColorHex))
            p.pinColorHex = pooled(fields[PinColorHex], key(PinColorHex));
        if (fields.has(PinSymbolName))
            p.pinSymbolName = pooled(fields[PinSymbolName], key(PinSymbolName));
        // A website or avatar address that is not text or does not parse is left empty instead of
        // failing the profile.
        if (fields.has(Website))
            p.website = lenientLink(fields[Website]);
        if (fields.has(AvatarURL))
            p.avatarURL = lenientLink(fields[AvatarURL]);
        if (fields.has(PublicEmail))
            p.publicEmail = unique(fields[PublicEmail], key(PublicEmail));
        if (fields.has(SocialLinks))
            p.socialLinks = socialLinks(fields[SocialLinks], key(SocialLinks));
        if (fields.has(Skills))
            p.skills = skills(fields[Skills], key(Skills));
        if (fields.has(SpokenLanguages))
            p.spokenLanguages = textList(fields[SpokenLanguages], key(SpokenLanguages));
        if (fields.has(MacComputers))
            p.macComputers = textList(fields[MacComputers], key(MacComputers));
        if (fields.has(MainComputer))
            p.mainComputer = pooled(fields[MainComputer], key(MainComputer));
        if (fields.has(MainOSVersion))
            p.mainOSVersion = pooled(fields[MainOSVersion], key(MainOSVersion));
        if (fields.has(AppleDevices))
            p.appleDevices = textList(fields[AppleDevices], key(AppleDevices));
        if (fields.has(FriendshipStatusField))
            p.friendshipStatus =
                toEnum<FriendshipStatus>(fields[FriendshipStatusField], key(FriendshipStatusField));
        if (fields.has(RoleField))
            p.role = toEnum<UserRole>(fields[RoleField], key(RoleField));
        if (fields.has(AvatarInitials))
            p.avatarInitials = pooled(fields[AvatarInitials], key(AvatarInitials));
        return p;
    }

    // Each entry read alone: what simdjson cannot read goes to QJsonDocument, and what neither reads is
    // left out.
    void appendEach(const std::vector<QByteArrayView> &entries, qsizetype firstPosition,
                    ProfileListDecoding &into)
    {
        into.profiles.reserve(into.profiles.size() + qsizetype(entries.size()));
        qsizetype position = firstPosition;
        // Positions count every entry, read or skipped, from firstPosition.
        for (const QByteArrayView entry : entries)
            appendEntry(entry, position++, into);
    }

    void appendEntry(QByteArrayView entry, qsizetype position, ProfileListDecoding &into)
    {
        // In a list of its own, the entry stands as deep as it stood in the list it came from.
        const std::size_t size = std::size_t(entry.size()) + 2;
        entryText.resize(size + simdjson::SIMDJSON_PADDING);
        entryText[0] = '[';
        std::memcpy(entryText.data() + 1, entry.data(), std::size_t(entry.size()));
        entryText[size - 1] = ']';
        simdjson::dom::element root;
        simdjson::dom::array array;
        // The wrapper must hold exactly one element; bytes that hold several values or none fall
        // through to appendJsonEntry as well.
        if (!parser.parse(entryText.data(), size, false).get(root) && !root.get_array().get(array) &&
            array.size() == 1) {
            try {
                // A DecodingError leaves this entry out and records it with its position; the
                // entry is not tried again through QJsonDocument.
                into.profiles.append(profile(*array.begin()));
            } catch (const DecodingError &error) {
                into.skip(error, position);
            }
            return;
        }
        // Text simdjson cannot read is handed on with its position.
        into.appendJsonEntry(entry, position);
    }

    void appendEntries(element root, qsizetype firstPosition, ProfileListDecoding &into)
    {
        const simdjson::dom::array array = arrayOf(root);
        // Reserves room for every entry, including any that will be skipped.
        into.profiles.reserve(into.profiles.size() + qsizetype(array.size()));
        qsizetype position = firstPosition;
        for (const element entry : array) {
            try {
                into.profiles.append(profile(entry));
            } catch (const DecodingError &error) {
                into.skip(error, position);
            }
            // Incremented after a skip as well, so each entry keeps its index in the list.
            ++position;
        }
    }
};

ProfileJsonDecoder::ProfileJsonDecoder() : d(std::make_unique<Private>()) {}

ProfileJsonDecoder::~ProfileJsonDecoder() = default;

ProfileListDecoding ProfileJsonDecoder::decodeList(const QByteArray &json)
{
    // Qt promises no readable bytes past the terminator, so simdjson reads a padded copy of the text.
    const std::optional<element> root = d->parse(json, false);
    ProfileListDecoding result;
    // A readable root that is not an array also goes on to the splitter, which decides whether
    // entries can be told apart.
    if (root && root->type() == element_type::ARRAY) {
        d->appendEntries(*root, 0, result);
    } else if (const auto entries = JsonListSplitter::entriesOf(json)) {
        d->appendEach(*entries, 0, result);
    } else {
        // Not a list: QJsonDocument says why.
        return ProfileListDecoding::fromJsonText(json);
    }
    // Reached only on the two list paths; the fromJsonText result is returned as it is.
    result.requireSomeReadable();
    return result;
}

bool ProfileJsonDecoder::appendList(QByteArrayView paddedJson, qsizetype firstPosition,
                                    ProfileListDecoding &into)
{
    // True because the caller guarantees kPadding readable bytes, so simdjson reads the text where
    // it lies.
    const std::optional<element> root = d->parse(paddedJson, true);
    if (root && root->type() == element_type::ARRAY) {
        d->appendEntries(*root, firstPosition, into);
        return true;
    }
    // One entry simdjson cannot read fails the whole text: each is read alone.
    const std::optional<std::vector<QByteArrayView>> entries = JsonListSplitter::entriesOf(paddedJson);
    if (!entries)
        return false;
    d->appendEach(*entries, firstPosition, into);
    return true;
}

TradeloomProfile ProfileJsonDecoder::decodeProfile(QByteArrayView json)
{
    const std::optional<element> root = d->parse(json, false);
    // Text simdjson rejects is decoded by fromJson through parseJsonDocument, so its value or
    // error comes from that path.
    if (!root)
        return TradeloomProfile::fromJson(parseJsonDocument(json.toByteArray()));
    return d->profile(*root);
}

SocialLink ProfileJsonDecoder::decodeSocialLink(QByteArrayView json)
{
    const std::optional<element> root = d->parse(json, false);
    if (!root)
        return SocialLink::fromJson(parseJsonDocument(json.toByteArray()));
    // links is cleared so that the one link appended is element 0; appendSocialLink throws before
    // appending on any fault.
    d->links.clear();
    d->appendSocialLink(*root);
    return d->links.take().at(0);
}

TradeloomSkill ProfileJsonDecoder::decodeSkill(QByteArrayView json)
{
    const std::optional<element> root = d->parse(json, false);
    if (!root)
        return TradeloomSkill::fromJson(parseJsonDocument(json.toByteArray()));
    // The skill's name is pooled in this decoder's TextPool.
    return d->skill(*root);
}
