#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace testsupport {

// A PNG file of the picture.
inline QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG file of one colour, as an image server would send it.
inline QByteArray pngBytes(QSize size, QColor color, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(color);
    return pngBytes(image);
}

// A PNG file that claims `claimed` as its size but holds the pixels of a 1 x 1 picture: a reader learns
// the claimed size from its header at no cost, and decoding it fails. Enough to test a decoder's size
// bounds without the memory an image that large would take.
inline QByteArray pngClaimingSize(QSize claimed)
{
    QByteArray bytes = pngBytes(QSize(1, 1), Qt::black);
    // The signature (8 bytes), then IHDR: length (4), type (4), width and height (4 each, big-endian),
    // five more bytes of data and a CRC-32 of the type and data.
    const auto putBigEndian = [&bytes](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    putBigEndian(16, quint32(claimed.width()));
    putBigEndian(20, quint32(claimed.height()));
    quint32 crc = 0xFFFFFFFF;
    for (qsizetype i = 12; i < 29; ++i) {
        crc ^= quint8(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    putBigEndian(29, ~crc);
    return bytes;
}

// A JPEG file of the picture as cameras write it: pixels as stored, with an EXIF orientation tag
// (1 = upright, 6 = turn 90° clockwise to view) that the reader is to apply.
inline QByteArray jpegBytes(const QImage &picture, quint16 orientation = 1)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 95);
    if (orientation == 1)
        return jpeg;

    // APP1 "Exif": a little-endian TIFF header and one IFD holding the orientation.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto le16 = [&tiff](quint16 value) { tiff.append(char(value & 0xFF)).append(char(value >> 8)); };
    const auto le32 = [&le16](quint32 value) {
        le16(quint16(value & 0xFFFF));
        le16(quint16(value >> 16));
    };
    le16(1);      // one entry
    le16(0x0112); // Orientation
    le16(3);      // SHORT
    le32(1);      // one value
    le16(orientation);
    le16(0);
    le32(0); // no further IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2); // right after the start-of-image marker
}

} // namespace testsupport
