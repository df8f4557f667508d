#pragma once

#include "model/RawEnum.h"

// To whom a member's pin is shown.
// One byte: profiles hold several of these, and a directory holds a million profiles.
enum class MapVisibility : quint8
{
    Public,
    Friends,
    Hidden,
};

template <>
struct RawEnumTraits<MapVisibility>
{
    static constexpr const char *typeName = "MapVisibility";
    static constexpr std::array rawValues{QLatin1StringView("public"), QLatin1StringView("friends"),
                                          QLatin1StringView("hidden")};
};

QString title(MapVisibility visibility);
