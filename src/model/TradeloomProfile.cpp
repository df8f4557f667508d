/*
 * Decodes a member's profile from JSON, filling a default for each field the server may leave out,
 * and derives display lines and the map coordinate from its fields. locationLine and computerLine
 * both go through joinNonEmpty. displayCoordinate rounds with roundToOneDecimal for every
 * precision other than Exact. Hashing uses only the id.
 */
#include "model/TradeloomProfile.h"

#include <cmath>

#include "model/JsonCoding.h"

TradeloomProfile TradeloomProfile::fromJson(const QJsonValue &value)
{
    using namespace json;
    const QJsonObject o = asObject(value);
    TradeloomProfile p;
    p.id = requiredInt64(o, JsonKey("id"));
    p.displayName = requiredString(o, JsonKey("display_name"));
    p.headline = stringOr(o, JsonKey("headline"));
    p.bio = stringOr(o, JsonKey("bio"));
    p.streetAddress = stringOr(o, JsonKey("street_address"));
    p.city = stringOr(o, JsonKey("city"));
    p.country = stringOr(o, JsonKey("country"));
    p.latitude = doubleOr(o, JsonKey("latitude"), 0);
    p.longitude = doubleOr(o, JsonKey("longitude"), 0);
    p.isVisibleOnMap = boolOr(o, JsonKey("is_visible_on_map"), false);
    p.accountType = enumOr(o, JsonKey("account_type"), AccountType::Individual);
    p.membership = enumOr(o, JsonKey("membership"), Membership::Free);
    // Read after isVisibleOnMap so that the flag gives the default when map_visibility is missing:
    // true gives Public, false Hidden.
    p.mapVisibility = enumOr(o, JsonKey("map_visibility"),
                             p.isVisibleOnMap ? MapVisibility::Public : MapVisibility::Hidden);
    p.moderationHidden = boolOr(o, JsonKey("moderation_hidden"), false);
    p.locationPrecision = enumOr(o, JsonKey("location_precision"), LocationPrecision::Exact);
    // The defaults are the same constants the struct's own initialisers use, so a decoded profile
    // and a default one agree.
    p.pinColorHex = stringOr(o, JsonKey("pin_color_hex"), defaultPinColorHex());
    p.pinSymbolName = stringOr(o, JsonKey("pin_symbol_name"), defaultPinSymbolName());
    p.website = lenientLink(o, JsonKey("website"));
    p.avatarURL = lenientLink(o, JsonKey("avatar_url"));
    p.publicEmail = optionalString(o, JsonKey("public_email"));
    p.socialLinks = listOr<SocialLink>(o, JsonKey("social_links"));
    p.skills = listOr<TradeloomSkill>(o, JsonKey("skills"));
    p.spokenLanguages = stringListOr(o, JsonKey("spoken_languages"));
    p.macComputers = stringListOr(o, JsonKey("mac_computers"));
    p.mainComputer = stringOr(o, JsonKey("main_computer"));
    p.mainOSVersion = stringOr(o, JsonKey("main_os_version"));
    p.appleDevices = stringListOr(o, JsonKey("apple_devices"));
    p.friendshipStatus = enumOr(o, JsonKey("friendship_status"), FriendshipStatus::None);
    p.role = enumOr(o, JsonKey("role"), UserRole::User);
    p.avatarInitials = stringOr(o, JsonKey("avatar_initials"), defaultAvatarInitials());
    return p;
}

namespace {

QString joinNonEmpty(const QString &first, const QString &second, QLatin1StringView separator)
{
    // Example: an empty city with country "France" gives "France", with no separator in front.
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + separator + second;
}

} // namespace

QString TradeloomProfile::locationLine() const
{
    return joinNonEmpty(city, country, QLatin1StringView(", "));
}

QString TradeloomProfile::computerLine() const
{
    return joinNonEmpty(mainComputer, mainOSVersion, QLatin1StringView(" / "));
}

double roundToOneDecimal(double value)
{
    // std::round rounds halves away from zero.
    return std::round(value * 10.0) / 10.0;
}

GeoCoordinate TradeloomProfile::displayCoordinate() const
{
    // Exact locations are shown as stored; every other precision is rounded on both axes.
    if (locationPrecision == LocationPrecision::Exact)
        return {latitude, longitude};
    return {roundToOneDecimal(latitude), roundToOneDecimal(longitude)};
}

size_t qHash(const TradeloomProfile &profile, size_t seed) noexcept
{
    // Equal profiles have equal ids, which is all a hash needs.
    return qHash(profile.id, seed);
}
