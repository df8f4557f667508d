/*
 * Declares the sort orders for a profile list, with raw values matched to cases by position and a
 * title for each.
 */
#pragma once

#include "model/RawEnum.h"

enum class ProfileSortOrder
{
    NameAscending,
    NameDescending,
    AccountType,
    City,
    Country,
    MostSkills,
};

template <>
struct RawEnumTraits<ProfileSortOrder>
{
    static constexpr const char *typeName = "ProfileSortOrder";
    /* caseCount and allCases count this array, so a case takes part in them only once its raw
       value is here, in the same position. */
    static constexpr std::array rawValues{
        QLatin1StringView("nameAscending"), QLatin1StringView("nameDescending"),
        QLatin1StringView("accountType"),   QLatin1StringView("city"),
        QLatin1StringView("country"),       QLatin1StringView("mostSkills")};
};

QString title(ProfileSortOrder order);
