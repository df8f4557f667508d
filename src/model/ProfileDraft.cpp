#include "model/ProfileDraft.h"

#include "model/JsonCoding.h"
#include "model/TradeloomProfile.h"

ProfileDraft::ProfileDraft(const TradeloomProfile &profile)
    : displayName(profile.displayName), headline(profile.headline), bio(profile.bio),
      streetAddress(profile.streetAddress), city(profile.city), country(profile.country),
      latitude(profile.latitude), longitude(profile.longitude), isVisibleOnMap(profile.isVisibleOnMap),
      accountType(profile.accountType), mapVisibility(profile.mapVisibility),
      locationPrecision(profile.locationPrecision), pinColorHex(profile.pinColorHex),
      pinSymbolName(profile.pinSymbolName),
      website(profile.website ? json::urlText(*profile.website) : QString()),
      publicEmail(profile.publicEmail.value_or(QString())),
      spokenLanguages(profile.spokenLanguages.join(QLatin1StringView(", "))),
      macComputers(profile.macComputers.join(QLatin1Char('\n'))), mainComputer(profile.mainComputer),
      mainOSVersion(profile.mainOSVersion), appleDevices(profile.appleDevices.join(QLatin1Char('\n')))
{
    socialLinks.reserve(profile.socialLinks.size());
    for (const SocialLink &link : profile.socialLinks)
        socialLinks.append(SocialLinkDraft{QUuid::createUuid(), link.title, json::urlText(link.url)});
    skills.reserve(profile.skills.size());
    for (qsizetype i = 0; i < profile.skills.size(); ++i) {
        TradeloomSkill skill = profile.skills.at(i);
        if (skill.id == 0)
            skill.id = i + 1;
        skills.append(skill);
    }
}
