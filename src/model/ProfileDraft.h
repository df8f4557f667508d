#pragma once

#include <QList>
#include <QString>

#include "model/AccountType.h"
#include "model/LocationPrecision.h"
#include "model/MapVisibility.h"
#include "model/SocialLinkDraft.h"
#include "model/TradeloomProfile.h"
#include "model/TradeloomSkill.h"

// The editable copy of the member's own profile. The list fields are single texts so that the editor can
// bind them to text fields: languages separated by ", ", Macs and devices one per line.
struct ProfileDraft
{
    QString displayName;
    QString headline;
    QString bio;
    QString streetAddress;
    QString city;
    QString country;
    double latitude = 37.3349;
    double longitude = -122.009;
    bool isVisibleOnMap = true;
    AccountType accountType = AccountType::Individual;
    MapVisibility mapVisibility = MapVisibility::Public;
    LocationPrecision locationPrecision = LocationPrecision::Exact;
    QString pinColorHex = TradeloomProfile::defaultPinColorHex();
    QString pinSymbolName = TradeloomProfile::defaultPinSymbolName();
    QString website;
    QString publicEmail;
    QList<SocialLinkDraft> socialLinks;
    QList<TradeloomSkill> skills;
    QString spokenLanguages;
    QString macComputers;
    QString mainComputer;
    QString mainOSVersion;
    QString appleDevices;

    ProfileDraft() = default;
    // Link drafts get new ids each time; skills without an id take their 1-based position.
    explicit ProfileDraft(const TradeloomProfile &profile);

    bool operator==(const ProfileDraft &) const = default;
    // The same values, the link rows' ids aside.
    bool sameValues(const ProfileDraft &other) const;
    // This draft's changes since `base`, made over `current` instead: every field left as it was in `base`
    // takes its value in `current`. The coordinates count as one field, as do the links and the skills.
    ProfileDraft rebased(const ProfileDraft &base, const ProfileDraft &current) const;
};
