#pragma once

#include <QColor>

namespace knackmap::windows {

// The maker's brand colour, shared by the About logo's shadow and the launch ring.
inline QColor brandColor()
{
    return QColor::fromRgb(174, 27, 199);
}

} // namespace knackmap::windows
