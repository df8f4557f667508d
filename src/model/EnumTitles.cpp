// Display titles of the shared enumerations. The English text is the translation key.
#include <QCoreApplication>

#include "model/AccountType.h"
#include "model/FriendshipStatus.h"
#include "model/LocationPrecision.h"
#include "model/MapAppearance.h"
#include "model/MapVisibility.h"
#include "model/ModerationReason.h"
#include "model/ProfileScopeFilter.h"
#include "model/ProfileSortOrder.h"
#include "model/SkillLevel.h"

namespace {

// Maps an enumerator to its title by using its underlying value as an index into the table. It
// then translates the English text under the given context. That context must equal the one in the
// table's QT_TRANSLATE_NOOP marks, so the extracted key and the runtime lookup match.
template <typename E, std::size_t N>
QString lookUp(const char *context, const std::array<const char *, N> &titles, E value)
{
    // Ties the table's length to caseCount<E>(), so a table of any other length fails to compile.
    static_assert(N == caseCount<E>());
    // The cast relies on enumerators counting up from zero in declaration order, so each table
    // must list titles in that order.
    return QCoreApplication::translate(context, titles[static_cast<std::size_t>(value)]);
}

} // namespace

QString title(AccountType type)
{
    // QT_TRANSLATE_NOOP only marks the literal for extraction and yields it unchanged, so the
    // table holds the English keys and the translation happens in lookUp.
    static constexpr std::array<const char *, 6> titles{
        QT_TRANSLATE_NOOP("AccountType", "Individual"),  QT_TRANSLATE_NOOP("AccountType", "Business"),
        QT_TRANSLATE_NOOP("AccountType", "Association"), QT_TRANSLATE_NOOP("AccountType", "Organization"),
        QT_TRANSLATE_NOOP("AccountType", "School"),      QT_TRANSLATE_NOOP("AccountType", "Community")};
    return lookUp("AccountType", titles, type);
}

QString title(MapVisibility visibility)
{
    static constexpr std::array<const char *, 3> titles{QT_TRANSLATE_NOOP("MapVisibility", "Public"),
                                                        QT_TRANSLATE_NOOP("MapVisibility", "Friends Only"),
                                                        QT_TRANSLATE_NOOP("MapVisibility", "Hidden")};
    return lookUp("MapVisibility", titles, visibility);
}

QString title(LocationPrecision precision)
{
    static constexpr std::array<const char *, 2> titles{
        QT_TRANSLATE_NOOP("LocationPrecision", "Exact"),
        QT_TRANSLATE_NOOP("LocationPrecision", "Approximate")};
    return lookUp("LocationPrecision", titles, precision);
}

QString title(SkillLevel level)
{
    static constexpr std::array<const char *, 4> titles{
        QT_TRANSLATE_NOOP("SkillLevel", "Learning"), QT_TRANSLATE_NOOP("SkillLevel", "Working"),
        QT_TRANSLATE_NOOP("SkillLevel", "Advanced"), QT_TRANSLATE_NOOP("SkillLevel", "Expert")};
    return lookUp("SkillLevel", titles, level);
}

QString title(MapAppearance appearance)
{
    static constexpr std::array<const char *, 4> titles{
        QT_TRANSLATE_NOOP("MapAppearance", "Standard"), QT_TRANSLATE_NOOP("MapAppearance", "Muted"),
        QT_TRANSLATE_NOOP("MapAppearance", "Satellite"), QT_TRANSLATE_NOOP("MapAppearance", "Hybrid")};
    return lookUp("MapAppearance", titles, appearance);
}

QString title(ModerationReason reason)
{
    // Every entry and the lookUp call share the "ModerationReason" context. An entry marked under
    // another context would be extracted under a key the lookup never asks for.
    static constexpr std::array<const char *, 8> titles{
        QT_TRANSLATE_NOOP("ModerationReason", "Abusive behavior"),
        QT_TRANSLATE_NOOP("ModerationReason", "Harassment or bullying"),
        QT_TRANSLATE_NOOP("ModerationReason", "Hateful content"),
        QT_TRANSLATE_NOOP("ModerationReason", "Sexual content"),
        QT_TRANSLATE_NOOP("ModerationReason", "Threat or safety concern"),
        QT_TRANSLATE_NOOP("ModerationReason", "Spam or scam"),
        QT_TRANSLATE_NOOP("ModerationReason", "Impersonation"),
        QT_TRANSLATE_NOOP("ModerationReason", "Other")};
    return lookUp("ModerationReason", titles, reason);
}

QString title(ProfileScopeFilter scope)
{
    static constexpr std::array<const char *, 3> titles{QT_TRANSLATE_NOOP("ProfileScopeFilter", "Everyone"),
                                                        QT_TRANSLATE_NOOP("ProfileScopeFilter", "Friends"),
                                                        QT_TRANSLATE_NOOP("ProfileScopeFilter", "Map Area")};
    return lookUp("ProfileScopeFilter", titles, scope);
}

QString title(ProfileSortOrder order)
{
    static constexpr std::array<const char *, 6> titles{QT_TRANSLATE_NOOP("ProfileSortOrder", "Name A-Z"),
                                                        QT_TRANSLATE_NOOP("ProfileSortOrder", "Name Z-A"),
                                                        QT_TRANSLATE_NOOP("ProfileSortOrder", "Account Type"),
                                                        QT_TRANSLATE_NOOP("ProfileSortOrder", "City"),
                                                        QT_TRANSLATE_NOOP("ProfileSortOrder", "Country"),
                                                        QT_TRANSLATE_NOOP("ProfileSortOrder", "Most Skills")};
    return lookUp("ProfileSortOrder", titles, order);
}

QString actionTitle(FriendshipStatus status)
{
    // Follows the enum's order None, PendingSent, PendingReceived, Friends, Blocked. For example,
    // PendingReceived has value 2 and gives "Respond".
    static constexpr std::array<const char *, 5> titles{
        QT_TRANSLATE_NOOP("FriendshipStatus", "Add Friend"),
        QT_TRANSLATE_NOOP("FriendshipStatus", "Pending..."), QT_TRANSLATE_NOOP("FriendshipStatus", "Respond"),
        QT_TRANSLATE_NOOP("FriendshipStatus", "Friends"), QT_TRANSLATE_NOOP("FriendshipStatus", "Blocked")};
    return lookUp("FriendshipStatus", titles, status);
}
