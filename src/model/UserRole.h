#pragma once

#include "model/RawEnum.h"

// A member's role on the service.
enum class UserRole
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
