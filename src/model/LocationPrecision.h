#pragma once

#include "model/RawEnum.h"

// Whether the stored coordinate is shown as is or only rounded.
// One byte: profiles hold several of these, and a directory holds a million profiles.
enum class LocationPrecision : quint8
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
