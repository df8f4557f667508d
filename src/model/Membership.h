#pragma once

#include "model/RawEnum.h"

enum class Membership
{
    Free,
    Basic,
    Pro,
};

template <>
struct RawEnumTraits<Membership>
{
    static constexpr const char *typeName = "Membership";
    static constexpr std::array rawValues{QLatin1StringView("free"), QLatin1StringView("basic"),
                                          QLatin1StringView("pro")};
};
