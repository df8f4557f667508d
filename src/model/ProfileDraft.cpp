/*
 * Builds the editable profile draft from a saved profile, compares drafts, and merges one draft's
 * edits onto a newer copy. The constructor flattens list fields into the single texts the editor
 * binds, and it gives link rows fresh ids. So two drafts made from one profile can differ in those
 * ids alone, and sameValues compares everything except the ids. rebased goes field by field
 * through member pointers, taking current's value wherever this draft still equals base.
 */
#include "model/ProfileDraft.h"

#include <algorithm>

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
        // A skill without an id takes its 1-based position; for example, an unnumbered third skill
        // gets id 3.
        if (skill.id == 0)
            skill.id = i + 1;
        skills.append(skill);
    }
}

namespace {

bool sameLinks(const QList<SocialLinkDraft> &a, const QList<SocialLinkDraft> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const SocialLinkDraft &x, const SocialLinkDraft &y) {
                          return x.title == y.title && x.url == y.url;
                      });
}

} // namespace

bool ProfileDraft::sameValues(const ProfileDraft &other) const
{
    // Copies with the links cleared let the defaulted operator== check every other field.
    // sameLinks then checks the links without their ids.
    ProfileDraft unlinked = *this;
    ProfileDraft otherUnlinked = other;
    unlinked.socialLinks.clear();
    otherUnlinked.socialLinks.clear();
    return unlinked == otherUnlinked && sameLinks(socialLinks, other.socialLinks);
}

ProfileDraft ProfileDraft::rebased(const ProfileDraft &base, const ProfileDraft &current) const
{
    ProfileDraft result = *this;
    const auto keepUnlessChanged = [&](auto ProfileDraft::*field) {
        // The comparison is with base, not current, so a field edited in this draft keeps the edit
        // even when current changed it too.
        if (this->*field == base.*field)
            result.*field = current.*field;
    };
    keepUnlessChanged(&ProfileDraft::displayName);
    keepUnlessChanged(&ProfileDraft::headline);
    keepUnlessChanged(&ProfileDraft::bio);
    keepUnlessChanged(&ProfileDraft::streetAddress);
    keepUnlessChanged(&ProfileDraft::city);
    keepUnlessChanged(&ProfileDraft::country);
    // A place is one choice: a pin moved keeps both halves, one left alone takes both.
    if (latitude == base.latitude && longitude == base.longitude) {
        result.latitude = current.latitude;
        result.longitude = current.longitude;
    }
    keepUnlessChanged(&ProfileDraft::isVisibleOnMap);
    keepUnlessChanged(&ProfileDraft::accountType);
    keepUnlessChanged(&ProfileDraft::mapVisibility);
    keepUnlessChanged(&ProfileDraft::locationPrecision);
    keepUnlessChanged(&ProfileDraft::pinColorHex);
    keepUnlessChanged(&ProfileDraft::pinSymbolName);
    keepUnlessChanged(&ProfileDraft::website);
    keepUnlessChanged(&ProfileDraft::publicEmail);
    // Links count as one field: any edited, added or removed row keeps this draft's whole list,
    // and row ids play no part in the check.
    if (sameLinks(socialLinks, base.socialLinks))
        result.socialLinks = current.socialLinks;
    keepUnlessChanged(&ProfileDraft::skills);
    keepUnlessChanged(&ProfileDraft::spokenLanguages);
    keepUnlessChanged(&ProfileDraft::macComputers);
    keepUnlessChanged(&ProfileDraft::mainComputer);
    keepUnlessChanged(&ProfileDraft::mainOSVersion);
    keepUnlessChanged(&ProfileDraft::appleDevices);
    return result;
}
