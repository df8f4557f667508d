#pragma once

#include "model/RawEnum.h"

// Whether the stored coordinate is shown as is or only rounded.
enum class LocationPrecision
{
    Exact,
    Approximate,
};

template <>
struct RawEnumTraits<LocationPrecision>
{
    static constexpr const char *typeName = "LocationPrecision";
    static constexpr std::array rawValues{QLatin1StringView("exact"), QLatin1StringView("approximate")};
};

QString title(LocationPrecision precision);
