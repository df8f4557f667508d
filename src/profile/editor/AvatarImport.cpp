#include "profile/editor/AvatarImport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "platform/gui/HeifImageReader.h"
#include "platform/gui/ImageDecodeBudget.h"

namespace knackmap::editor {
namespace {

constexpr qint64 kAllocationLimitBytes = qint64(kAvatarAllocationLimitMB) * 1024 * 1024;

std::optional<QByteArray> encode(QImage image)
{
    if (image.isNull())
        return std::nullopt;
    // Formats that cannot scale while decoding are scaled here.
    if (image.width() > kAvatarMaximumSide || image.height() > kAvatarMaximumSide)
        image = image.scaled(kAvatarMaximumSide, kAvatarMaximumSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);

    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kAvatarJPEGQuality);
    if (!writer.write(flat))
        return std::nullopt;
    return bytes;
}

QImage read(QImageReader &reader)
{
    // Refused from its header, before any pixel is decoded.
    if (platform::decodedImageBytes(reader) > kAllocationLimitBytes)
        return {};
    // Phone photos are stored sideways with an orientation tag; Qt 6.4 ignores the tag by default.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kAvatarMaximumSide || size.height() > kAvatarMaximumSide))
        reader.setScaledSize(size.scaled(kAvatarMaximumSide, kAvatarMaximumSide, Qt::KeepAspectRatio));
    return reader.read();
}

std::optional<QByteArray> encodeHeif(const QByteArray &data)
{
    platform::HeifImageReader reader;
    return encode(reader.read(data, kAllocationLimitBytes));
}

} // namespace

std::optional<QByteArray> makeJPEGAvatarData(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (platform::HeifImageReader::canRead(file.peek(64))) {
        // A HEIC file is decoded from memory; one larger than the pixels it may hold is not a photo.
        if (file.size() > kAllocationLimitBytes)
            return std::nullopt;
        return encodeHeif(file.readAll());
    }
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    return encode(read(reader));
}

std::optional<QByteArray> makeJPEGAvatarDataFromData(const QByteArray &data)
{
    if (platform::HeifImageReader::canRead(data.left(64)))
        return encodeHeif(data);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return encode(read(reader));
}

QStringList avatarNameFilters()
{
    QStringList patterns{QStringLiteral("*.heic"), QStringLiteral("*.heif")};
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    if (patterns.contains(QStringLiteral("*.jpeg")) && !patterns.contains(QStringLiteral("*.jpg")))
        patterns.append(QStringLiteral("*.jpg"));
    // Phones and cameras write upper-case extensions ("IMG_0001.HEIC"); the file system tells them apart.
    const QStringList lower = patterns;
    for (const QString &pattern : lower)
        patterns.append(pattern.toUpper());
    patterns.removeDuplicates();
    return {QCoreApplication::translate("ProfileEditorSheet", "Images (%1)").arg(patterns.join(u' '))};
}

} // namespace knackmap::editor
