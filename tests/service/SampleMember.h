#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace knackmap::sample {

enum class Role
{
    Admin,
    Moderator,
    User
};

enum class MapVisibility
{
    Public,
    Friends,
    Hidden
};

enum class Precision
{
    Exact,
    Approximate
};

QString roleName(Role role);
std::optional<Role> roleFromName(const QString &name);
QString visibilityName(MapVisibility visibility);
std::optional<MapVisibility> visibilityFromName(const QString &name);
QString precisionName(Precision precision);
std::optional<Precision> precisionFromName(const QString &name);

bool isAccountType(const QString &name);
bool isMembership(const QString &name);
bool isSkillLevel(const QString &name);
bool isModerationReason(const QString &name);
const QStringList &accountTypeNames();

inline bool canModerate(Role role)
{
    return role == Role::Admin || role == Role::Moderator;
}

// A salted PBKDF2-SHA256 password hash; the password itself is never kept.
struct PasswordHash
{
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;

    static PasswordHash make(const QString &password, int iterations = 20000);
    bool matches(const QString &password) const;
    bool operator==(const PasswordHash &) const = default;
};

struct MemberSkill
{
    qint64 id = 0;
    QString name;
    QString level;
    bool operator==(const MemberSkill &) const = default;
};

struct MemberLink
{
    qint64 id = 0;
    QString title;
    QString url;
    bool operator==(const MemberLink &) const = default;
};

// One account with its public profile, as the service stores it.
struct Member
{
    qint64 id = 0;
    QString email;
    std::shared_ptr<const PasswordHash> password;
    Role role = Role::User;
    double createdAt = 0; // seconds since 2001-01-01 UTC
    bool demoAccount = false;

    QString displayName;
    QString headline;
    QString bio;
    QString streetAddress;
    QString city;
    QString country;
    double latitude = 0;
    double longitude = 0;
    bool isVisibleOnMap = false;
    QString accountType = QStringLiteral("individual");
    QString membership = QStringLiteral("free");
    MapVisibility mapVisibility = MapVisibility::Public;
    bool moderationHidden = false;
    Precision precision = Precision::Exact;
    QString pinColorHex = QStringLiteral("#2563EB");
    QString pinSymbolName = QStringLiteral("person.crop.circle.fill");
    QString website;   // empty: none
    QString avatarUrl; // empty: none
    std::optional<QString> publicEmail;
    QList<MemberLink> socialLinks;
    QList<MemberSkill> skills;
    QStringList spokenLanguages;
    QStringList macComputers;
    QString mainComputer;
    QString mainOSVersion;
    QStringList appleDevices;

    // The profile as other members receive it, without the friendship status and the closing brace;
    // rebuilt after a change.
    mutable QByteArray sharedViewCache;
};

QString initialsFor(const QString &displayName);

// Rounds to one decimal of a degree, halves away from zero, as approximate locations are shown.
double roundToTenth(double degrees);

} // namespace knackmap::sample
