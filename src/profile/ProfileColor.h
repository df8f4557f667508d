#pragma once

#include <optional>

#include <QColor>
#include <QString>

#include "model/HexColor.h"

namespace knackmap::profile {

// A member's "#RRGGBB" colour as Qt paints it; none when the text is not a colour.
inline std::optional<QColor> colorFromHex(const QString &hex)
{
    const std::optional<RgbColor> rgb = parseHexColor(hex);
    if (!rgb)
        return std::nullopt;
    return QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
}

} // namespace knackmap::profile
