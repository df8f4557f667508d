#pragma once

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "model/AccountType.h"
#include "model/LocationPrecision.h"
#include "model/MapVisibility.h"
#include "model/SkillPayload.h"
#include "model/SocialLinkPayload.h"

struct TradeloomProfile;

// The body that saves the member's own profile.
struct ProfilePayload
{
    QString displayName;
    QString headline;
    QString bio;
    QString streetAddress;
    QString city;
    QString country;
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool isVisibleOnMap = false;
    AccountType accountType = AccountType::Individual;
    MapVisibility mapVisibility = MapVisibility::Public;
    LocationPrecision locationPrecision = LocationPrecision::Exact;
    QString pinColorHex;
    QString pinSymbolName;
    std::optional<QString> website;
    std::optional<QString> publicEmail;
    QList<SocialLinkPayload> socialLinks;
    QList<SkillPayload> skills;
    QStringList spokenLanguages;
    QStringList macComputers;
    QString mainComputer;
    QString mainOSVersion;
    QStringList appleDevices;

    ProfilePayload() = default;
    // The coordinate goes along only when includeCoordinates is true.
    ProfilePayload(const TradeloomProfile &profile, bool includeCoordinates);

    // Absent optional values are left out, never written as null.
    QJsonObject toJson() const;

    bool operator==(const ProfilePayload &) const = default;
};
