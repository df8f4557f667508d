#pragma once

#include <optional>

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "model/AccountType.h"
#include "model/CompactText.h"
#include "model/FriendshipStatus.h"
#include "model/LinkURL.h"
#include "model/LocationPrecision.h"
#include "model/MapVisibility.h"
#include "model/Membership.h"
#include "model/SocialLink.h"
#include "model/SocialLinkList.h"
#include "model/TradeloomSkill.h"
#include "model/UserRole.h"

class QJsonValue;

struct GeoCoordinate
{
    double latitude = 0;
    double longitude = 0;

    bool operator==(const GeoCoordinate &) const = default;
};

// One member's public profile as the server sends it. Saving goes through ProfilePayload.
struct TradeloomProfile
{
    // What the decoder fills in when the server sends nothing.
    static QString defaultPinColorHex() { return QStringLiteral("#2563EB"); }
    static QString defaultPinSymbolName() { return QStringLiteral("person.crop.circle.fill"); }
    static QString defaultAvatarInitials() { return QStringLiteral("TL"); }

    qint64 id = 0;
    QString displayName;
    QString headline;
    CompactText bio;
    QString streetAddress;
    QString city;
    QString country;
    double latitude = 0;
    double longitude = 0;
    bool isVisibleOnMap = false;
    AccountType accountType = AccountType::Individual;
    Membership membership = Membership::Free;
    MapVisibility mapVisibility = MapVisibility::Hidden;
    bool moderationHidden = false;
    LocationPrecision locationPrecision = LocationPrecision::Exact;
    // The one-byte fields side by side, so that they share a word.
    FriendshipStatus friendshipStatus = FriendshipStatus::None;
    UserRole role = UserRole::User;
    QString pinColorHex = defaultPinColorHex();
    QString pinSymbolName = defaultPinSymbolName();
    std::optional<LinkURL> website;
    std::optional<LinkURL> avatarURL;
    std::optional<QString> publicEmail;
    SocialLinkList socialLinks;
    QList<TradeloomSkill> skills;
    QStringList spokenLanguages;
    QStringList macComputers;
    QString mainComputer;
    QString mainOSVersion;
    QStringList appleDevices;
    QString avatarInitials = defaultAvatarInitials();

    // Requires "id" and "display_name"; any present value of the wrong type or an unknown raw value fails.
    static TradeloomProfile fromJson(const QJsonValue &value);

    // City and country, each only when not empty, joined with ", ".
    QString locationLine() const;
    // Main computer and macOS version, each only when not empty, joined with " / ".
    QString computerLine() const;
    // The coordinate the map may show: rounded to one decimal for approximate locations.
    GeoCoordinate displayCoordinate() const;

    bool operator==(const TradeloomProfile &) const = default;
};
// Every member is an implicitly shared Qt value (or an optional of one) and holds no pointer into
// itself, so long lists grow by moving bytes instead of copying every profile.
Q_DECLARE_TYPEINFO(TradeloomProfile, Q_RELOCATABLE_TYPE);

size_t qHash(const TradeloomProfile &profile, size_t seed = 0) noexcept;

// One decimal place, halves away from zero (48.8566 -> 48.9, -0.05 -> -0.1).
double roundToOneDecimal(double value);
