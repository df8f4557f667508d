/*
 * Holds the display decisions for the profile views as free functions of the profile and viewer
 * state. They map enums to symbol names, colours and texts, build chip lists, and decide which
 * card and inspector buttons appear from flags saying which callbacks exist. No function keeps
 * state, so the widgets can call them again at any time and get the same result.
 */
#include "profile/ProfileDisplayRules.h"

#include <QCoreApplication>

#include "platform/TextTools.h"
#include "platform/gui/ExternalUrl.h"
#include "profile/ProfileColor.h"
#include "profile/ProfileStyle.h"

namespace knackmap::profile {
namespace {

// Every text here is translated in the one "ProfileDisplay" context. This wrapper has no plural
// argument, so the skill count calls translate directly.
QString tr(const char *text)
{
    return QCoreApplication::translate("ProfileDisplay", text);
}

} // namespace

// The return after the switch covers values outside the listed enumerators, which an enum class
// can still hold through a cast.
QString accountTypeSymbol(AccountType type)
{
    switch (type) {
    case AccountType::Individual:
        return QStringLiteral("person.fill");
    case AccountType::Business:
        return QStringLiteral("building.2.fill");
    case AccountType::Association:
        return QStringLiteral("person.3.fill");
    case AccountType::Organization:
        return QStringLiteral("building.columns.fill");
    case AccountType::School:
        return QStringLiteral("graduationcap.fill");
    case AccountType::Community:
        return QStringLiteral("person.2.wave.2.fill");
    }
    return QStringLiteral("person.fill");
}

QColor accountTypeColor(AccountType type)
{
    switch (type) {
    case AccountType::Individual:
        return style::systemBlue();
    case AccountType::Business:
        return style::systemTeal();
    case AccountType::Association:
        return style::systemPurple();
    case AccountType::Organization:
        return style::systemIndigo();
    case AccountType::School:
        return style::systemOrange();
    case AccountType::Community:
        return style::systemGreen();
    }
    return style::systemBlue();
}

// The chips come in a fixed order: moderated, role, friend, skill count. Moderator and Admin
// exclude each other, and other roles add no role chip.
QList<DetailTag> detailTags(const TradeloomProfile &profile)
{
    QList<DetailTag> tags;
    if (profile.moderationHidden)
        tags.append({tr("Moderated"), QStringLiteral("eye.slash.fill")});
    if (profile.role == UserRole::Moderator)
        tags.append({tr("Moderator"), QStringLiteral("checkmark.shield.fill")});
    else if (profile.role == UserRole::Admin)
        tags.append({tr("Admin"), QStringLiteral("crown.fill")});
    if (profile.friendshipStatus == FriendshipStatus::Friends)
        tags.append({tr("Friend"), QStringLiteral("person.2.fill")});
    // For example, 3 skills give the plural form of "%n Skill(s)" with 3 filled in. A profile with
    // no skills gets no chip rather than a zero count.
    if (!profile.skills.isEmpty())
        tags.append({QCoreApplication::translate("ProfileDisplay", "%n Skill(s)", nullptr,
                                                 int(profile.skills.size())),
                     QStringLiteral("tag.fill")});
    return tags;
}

QColor avatarBackdropColor(const QString &pinColorHex)
{
    // Any text that parseHexColor rejects falls back to the fixed blue, so the avatar always has a
    // backdrop.
    return colorFromHex(pinColorHex).value_or(QColor(37, 99, 235));
}

qreal avatarInitialsSize(qreal diameter)
{
    // For example, a diameter of 66 gives 22.44, while a diameter of 20 gives 6.8, which is raised
    // to the floor of 11.
    return std::max(diameter * 0.34, 11.0);
}

QString avatarInitialsText(const QString &initials)
{
    // The bound of 4 is handed to TextTools::shownPrefix, which decides how the prefix is cut.
    return TextTools::shownPrefix(initials, 4);
}

QString tokenLineText(const QStringList &items)
{
    return TextTools::shownJoin(items, u"  ");
}

QString friendshipSymbol(FriendshipStatus status)
{
    switch (status) {
    case FriendshipStatus::None:
        return QStringLiteral("person.badge.plus");
    case FriendshipStatus::PendingSent:
        return QStringLiteral("clock");
    case FriendshipStatus::PendingReceived:
        return QStringLiteral("person.crop.circle.badge.questionmark");
    case FriendshipStatus::Friends:
        return QStringLiteral("person.2.fill");
    case FriendshipStatus::Blocked:
        return QStringLiteral("hand.raised.fill");
    }
    return QStringLiteral("person.badge.plus");
}

bool isProminentFriendshipOnCard(FriendshipStatus status)
{
    // These two states get the prominent style on the card; every other state gets the plain one.
    return status == FriendshipStatus::None || status == FriendshipStatus::PendingReceived;
}

bool hasPublicDetails(const TradeloomProfile &profile)
{
    // A bio made only of whitespace does not count, so it cannot open the details by itself.
    return !TextTools::isBlank(profile.bio) || !profile.skills.isEmpty();
}

QList<TradeloomSkill> cardSkills(const TradeloomProfile &profile)
{
    // mid(0, 3) returns fewer than three when the profile has fewer, and an empty list when it has
    // none.
    return profile.skills.mid(0, 3);
}

CardActions cardActions(const TradeloomProfile &profile, bool isAuthenticated, bool isOwnProfile,
                        bool hasOnMore, bool hasOnFriendAction)
{
    CardActions actions;
    actions.more = hasOnMore;
    // A website we would refuse to open gets no button.
    actions.website = profile.website.has_value() && isOpenableLink(*profile.website);
    // The friendship button needs a signed-in viewer, a handler to call and a profile that is not
    // the viewer's own. The more button depends only on its handler.
    actions.friendship = isAuthenticated && hasOnFriendAction && !isOwnProfile;
    return actions;
}

InspectorActions inspectorActions(const TradeloomProfile &profile, UserRole viewerRole, bool isAuthenticated,
                                  bool isOwnProfile, const InspectorCallbacks &callbacks)
{
    InspectorActions actions;
    const bool otherMember = isAuthenticated && !isOwnProfile;
    // The bar appears when at least one button group could appear. For example, an unauthenticated
    // moderator with a delete handler still gets the bar, holding only Hide.
    actions.bar = (otherMember && callbacks.friendAction) ||
                  (canModerate(viewerRole) && callbacks.deleteProfile) ||
                  (viewerRole == UserRole::Admin && callbacks.restoreProfile) ||
                  (otherMember && (callbacks.reportProfile || callbacks.blockProfile));
    if (!actions.bar)
        return actions;
    // Once the bar shows, report and block only need a handler and a profile that is not the
    // viewer's own.
    actions.friendship = otherMember && callbacks.friendAction;
    actions.report = !isOwnProfile && callbacks.reportProfile;
    actions.block = !isOwnProfile && callbacks.blockProfile;
    // Restore takes precedence over Hide, but only for an admin viewing a profile that moderation
    // has hidden. An admin viewing a visible profile gets Hide when the delete handler is set.
    if (viewerRole == UserRole::Admin && profile.moderationHidden && callbacks.restoreProfile)
        actions.moderator = ModeratorButton::Restore;
    else if (canModerate(viewerRole) && callbacks.deleteProfile)
        actions.moderator = ModeratorButton::Hide;
    return actions;
}

QString mapExplanation(const TradeloomProfile &profile)
{
    // A profile hidden from the map gets the hidden sentence whatever its visibility and precision
    // values are.
    if (!profile.isVisibleOnMap)
        return tr("This profile is hidden from the map.");
    const bool exact = profile.locationPrecision == LocationPrecision::Exact;
    switch (profile.mapVisibility) {
    case MapVisibility::Public:
        return exact ? tr("Everyone can see the exact pin. Address is never shared.")
                     : tr("Everyone can see an approximate area.");
    case MapVisibility::Friends:
        return exact ? tr("Only accepted friends can see the exact pin.")
                     : tr("Only accepted friends can see an approximate area.");
    case MapVisibility::Hidden:
        break;
    }
    // This line is reached for MapVisibility::Hidden and for any value outside the enumerators.
    return tr("This profile is hidden from the map.");
}

QString mapVisibilitySymbol(MapVisibility visibility)
{
    return visibility == MapVisibility::Friends ? QStringLiteral("person.2.fill")
                                                : QStringLiteral("mappin.and.ellipse");
}

QString locationPrecisionSymbol(LocationPrecision precision)
{
    return precision == LocationPrecision::Approximate ? QStringLiteral("location.slash")
                                                       : QStringLiteral("location.fill");
}

bool isOpenableLink(const QUrl &url)
{
    return platform::isOpenableExternalURL(url);
}

QString websiteLinkText(const QUrl &url)
{
    // A host asked for in FullyEncoded form comes back percent-encoded, so a non-ASCII host is
    // shown in its ASCII form.
    const QString host = url.host(QUrl::FullyEncoded);
    // A URL without a host, such as a bare path, is shown whole rather than as an empty row.
    return host.isEmpty() ? url.toString(QUrl::FullyEncoded) : host;
}

std::optional<QUrl> mailtoURL(const QString &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // The address is trimmed and set in decoded mode, so QUrl itself encodes characters the path
    // cannot hold.
    url.setPath(address.trimmed(), QUrl::DecodedMode);
    // A blank or whitespace-only address trims to an empty path and yields no URL, so no email row
    // is built from it.
    if (!url.isValid() || url.path().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace knackmap::profile
