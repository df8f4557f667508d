#pragma once

#include <algorithm>
#include <limits>

#include <QImage>
#include <QImageReader>

namespace knackmap::platform {

// What the picture a reader is about to decode would take in memory, from its header alone; -1 when the
// header tells no size. Counted at full size (Qt's readers scale after decoding, but for a few formats)
// and at no less than four bytes a pixel, the 32-bit image every decoder here ends with.
// Qt's own allocation limit is one setting for the whole process, set once at start-up to what the
// largest decoder may take: each decoder holds its own, smaller budget with this before it reads.
inline qint64 decodedImageBytes(const QImageReader &reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return -1;
    const qint64 pixelBytes = std::max(4, QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel() / 8);
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > std::numeric_limits<qint64>::max() / pixelBytes)
        return std::numeric_limits<qint64>::max();
    return pixels * pixelBytes;
}

} // namespace knackmap::platform
