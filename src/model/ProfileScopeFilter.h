/*
 * Declares the search scopes, ties each case by its position to the raw value it travels as, and
 * gives each case a title.
 */
#pragma once

#include "model/RawEnum.h"

// Whose profiles a search covers.
enum class ProfileScopeFilter
{
    Everyone,
    Friends,
    MapArea,
};

template <>
struct RawEnumTraits<ProfileScopeFilter>
{
    static constexpr const char *typeName = "ProfileScopeFilter";
    // Raw values follow case order: Friends, case 1, is "friends", and MapArea is "mapArea".
    static constexpr std::array rawValues{QLatin1StringView("everyone"), QLatin1StringView("friends"),
                                          QLatin1StringView("mapArea")};
};

QString title(ProfileScopeFilter scope);
