#pragma once

#include "model/RawEnum.h"

// A member's role on the service.
// One byte: profiles hold several of these, and a directory holds a million profiles.
enum class UserRole : quint8
{
    Admin,
    Moderator,
    User,
};

template <>
struct RawEnumTraits<UserRole>
{
    static constexpr const char *typeName = "UserRole";
    static constexpr std::array rawValues{QLatin1StringView("admin"), QLatin1StringView("moderator"),
                                          QLatin1StringView("user")};
};

// Admins and moderators may hide, restore and change roles.
constexpr bool canModerate(UserRole role)
{
    return role == UserRole::Admin || role == UserRole::Moderator;
}
