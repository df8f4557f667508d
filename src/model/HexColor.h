#pragma once

#include <optional>

#include <QString>

// A colour as red, green and blue fractions from 0 to 1.
struct RgbColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const RgbColor &) const = default;
};

// "#2563EB", "2563eb" or either with surrounding whitespace; anything else (short forms, alpha, a second
// "#") gives none.
std::optional<RgbColor> parseHexColor(const QString &text);
