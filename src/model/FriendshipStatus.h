#pragma once

#include "model/RawEnum.h"

// A profile's relation to the signed-in member, seen from the member.
// One byte: profiles hold several of these, and a directory holds a million profiles.
enum class FriendshipStatus : quint8
{
    None,
    PendingSent,
    PendingReceived,
    Friends,
    Blocked,
};

template <>
struct RawEnumTraits<FriendshipStatus>
{
    static constexpr const char *typeName = "FriendshipStatus";
    static constexpr std::array rawValues{QLatin1StringView("none"), QLatin1StringView("pendingSent"),
                                          QLatin1StringView("pendingReceived"), QLatin1StringView("friends"),
                                          QLatin1StringView("blocked")};
};

// The label of the friend action button for this state.
QString actionTitle(FriendshipStatus status);
