#pragma once

#include "model/RawEnum.h"

// One byte: profiles hold several of these, and a directory holds a million profiles.
enum class Membership : quint8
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
