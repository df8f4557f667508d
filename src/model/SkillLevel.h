/*
 * Declares the four skill levels, lowest first, with raw values matched to cases by position and a
 * title for each.
 */
#pragma once

#include "model/RawEnum.h"

enum class SkillLevel
{
    Learning,
    Working,
    Advanced,
    Expert,
};

template <>
struct RawEnumTraits<SkillLevel>
{
    static constexpr const char *typeName = "SkillLevel";
    static constexpr std::array rawValues{QLatin1StringView("learning"), QLatin1StringView("working"),
                                          QLatin1StringView("advanced"), QLatin1StringView("expert")};
};

QString title(SkillLevel level);
