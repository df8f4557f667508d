/*
 * Builds the body that saves a profile and writes it as a JSON object. The constructor copies the
 * profile's plain fields and copies the coordinate only on request. It turns the website and the
 * link URLs into text with json::urlText, and reduces the skills to name-and-level pairs. toJson
 * writes each field under a snake_case key, with the enumerations as their raw values. It adds the
 * four optional keys only when they hold a value.
 */
#include "model/ProfilePayload.h"

#include "model/JsonCoding.h"
#include "model/TradeloomProfile.h"

ProfilePayload::ProfilePayload(const TradeloomProfile &profile, bool includeCoordinates)
    : displayName(profile.displayName), headline(profile.headline), bio(profile.bio),
      streetAddress(profile.streetAddress), city(profile.city), country(profile.country),
      isVisibleOnMap(profile.isVisibleOnMap), accountType(profile.accountType),
      mapVisibility(profile.mapVisibility), locationPrecision(profile.locationPrecision),
      pinColorHex(profile.pinColorHex), pinSymbolName(profile.pinSymbolName),
      publicEmail(profile.publicEmail), spokenLanguages(profile.spokenLanguages),
      macComputers(profile.macComputers), mainComputer(profile.mainComputer),
      mainOSVersion(profile.mainOSVersion), appleDevices(profile.appleDevices)
{
    // Without includeCoordinates, latitude and longitude stay empty, so toJson writes no latitude
    // or longitude key at all.
    if (includeCoordinates) {
        latitude = profile.latitude;
        longitude = profile.longitude;
    }
    if (profile.website)
        website = json::urlText(*profile.website);
    // Each link keeps only its title and URL text; the link's id is not part of the body.
    socialLinks.reserve(profile.socialLinks.size());
    for (const SocialLink &link : profile.socialLinks)
        socialLinks.append(SocialLinkPayload{link.title, json::urlText(link.url)});
    skills.reserve(profile.skills.size());
    // Each skill keeps just its name and level.
    for (const TradeloomSkill &skill : profile.skills)
        skills.append(SkillPayload{skill.name, skill.level});
}

QJsonObject ProfilePayload::toJson() const
{
    // The order of this list has no effect on the output, since QJsonObject keeps its keys sorted.
    QJsonObject object{
        {QStringLiteral("account_type"), rawValue(accountType)},
        {QStringLiteral("apple_devices"), QJsonArray::fromStringList(appleDevices)},
        {QStringLiteral("bio"), bio},
        {QStringLiteral("city"), city},
        {QStringLiteral("country"), country},
        {QStringLiteral("display_name"), displayName},
        {QStringLiteral("headline"), headline},
        {QStringLiteral("is_visible_on_map"), isVisibleOnMap},
        {QStringLiteral("location_precision"), rawValue(locationPrecision)},
        {QStringLiteral("mac_computers"), QJsonArray::fromStringList(macComputers)},
        {QStringLiteral("main_computer"), mainComputer},
        {QStringLiteral("main_os_version"), mainOSVersion},
        {QStringLiteral("map_visibility"), rawValue(mapVisibility)},
        {QStringLiteral("pin_color_hex"), pinColorHex},
        {QStringLiteral("pin_symbol_name"), pinSymbolName},
        {QStringLiteral("skills"), json::encodeList(skills)},
        {QStringLiteral("social_links"), json::encodeList(socialLinks)},
        {QStringLiteral("spoken_languages"), QJsonArray::fromStringList(spokenLanguages)},
        {QStringLiteral("street_address"), streetAddress},
    };
    // An empty optional leaves its key out. A profile saved without coordinates therefore sends
    // neither latitude nor longitude.
    if (latitude)
        object.insert(QStringLiteral("latitude"), *latitude);
    if (longitude)
        object.insert(QStringLiteral("longitude"), *longitude);
    if (publicEmail)
        object.insert(QStringLiteral("public_email"), *publicEmail);
    if (website)
        object.insert(QStringLiteral("website"), *website);
    return object;
}
