#pragma once

#include "model/RawEnum.h"

// To whom a member's pin is shown.
enum class MapVisibility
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
