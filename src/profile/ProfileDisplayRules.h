#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "model/AccountType.h"
#include "model/FriendshipStatus.h"
#include "model/LocationPrecision.h"
#include "model/MapVisibility.h"
#include "model/TradeloomProfile.h"
#include "model/UserRole.h"

// What the profile views show, decided from the profile and the viewer, apart from any widget.
namespace knackmap::profile {

// --- Widgets -------------------------------------------------------------------------------------

QString accountTypeSymbol(AccountType type);
QColor accountTypeColor(AccountType type);

struct DetailTag
{
    QString title;
    QString symbol;
    bool operator==(const DetailTag &) const = default;
};
// The status chips, in display order; empty when there is nothing to say.
QList<DetailTag> detailTags(const TradeloomProfile &profile);

// The avatar's backdrop: the pin colour, or #2563EB when it is not six hex digits.
QColor avatarBackdropColor(const QString &pinColorHex);
// The initials' size for an avatar of `diameter`: a third of it, at least 11.
qreal avatarInitialsSize(qreal diameter);
// The initials as an avatar draws them: no more than a circle holds, however many the server sent.
QString avatarInitialsText(const QString &initials);

// The items of a token line, separated by two spaces, as far as a line lays out (TextTools::shownJoin).
QString tokenLineText(const QStringList &items);

// --- Card and inspector --------------------------------------------------------------------------

QString friendshipSymbol(FriendshipStatus status);
// The card draws the friendship button prominent for these states (the inspector always does).
bool isProminentFriendshipOnCard(FriendshipStatus status);

// A bio with text beyond whitespace, or at least one skill.
bool hasPublicDetails(const TradeloomProfile &profile);
// The skills the card shows: the first three.
QList<TradeloomSkill> cardSkills(const TradeloomProfile &profile);

struct CardActions
{
    bool more = false;
    bool website = false;
    bool friendship = false;
    bool any() const { return more || website || friendship; }
    bool operator==(const CardActions &) const = default;
};
CardActions cardActions(const TradeloomProfile &profile, bool isAuthenticated, bool isOwnProfile,
                        bool hasOnMore, bool hasOnFriendAction);

enum class ModeratorButton
{
    None,
    Hide,
    Restore
};

struct InspectorCallbacks
{
    bool friendAction = false;
    bool deleteProfile = false;
    bool restoreProfile = false;
    bool reportProfile = false;
    bool blockProfile = false;
};

struct InspectorActions
{
    bool bar = false; // the action bar (with its divider) is shown
    bool friendship = false;
    bool report = false;
    bool block = false;
    ModeratorButton moderator = ModeratorButton::None;
    bool operator==(const InspectorActions &) const = default;
};
InspectorActions inspectorActions(const TradeloomProfile &profile, UserRole viewerRole, bool isAuthenticated,
                                  bool isOwnProfile, const InspectorCallbacks &callbacks);

// The sentence under the map section.
QString mapExplanation(const TradeloomProfile &profile);
QString mapVisibilitySymbol(MapVisibility visibility);
QString locationPrecisionSymbol(LocationPrecision precision);

// Only http, https and mailto links are ever opened; anything else is shown as text.
bool isOpenableLink(const QUrl &url);
// The website row's text: the host in percent-encoded form, or the whole address without a host.
QString websiteLinkText(const QUrl &url);
// mailto: with the trimmed address as path; none when no valid URL results.
std::optional<QUrl> mailtoURL(const QString &address);

} // namespace knackmap::profile
