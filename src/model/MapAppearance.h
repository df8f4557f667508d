#pragma once

#include "model/RawEnum.h"

// The map style; kept in the settings by raw value, never sent.
enum class MapAppearance
{
    Standard,
    MutedStandard,
    Satellite,
    Hybrid,
};

template <>
struct RawEnumTraits<MapAppearance>
{
    static constexpr const char *typeName = "MapAppearance";
    static constexpr std::array rawValues{QLatin1StringView("standard"), QLatin1StringView("mutedStandard"),
                                          QLatin1StringView("satellite"), QLatin1StringView("hybrid")};
};

QString title(MapAppearance appearance);
