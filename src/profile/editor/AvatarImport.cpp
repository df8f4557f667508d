#include "profile/editor/AvatarImport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace knackmap::editor {
namespace {

std::optional<QByteArray> encode(QImageReader &reader)
{
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kAvatarMaximumSide || size.height() > kAvatarMaximumSide))
        reader.setScaledSize(size.scaled(kAvatarMaximumSide, kAvatarMaximumSide, Qt::KeepAspectRatio));
    // The limit is process-wide in this Qt; hold ours only while decoding.
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kAvatarAllocationLimitMB);
    QImage image = reader.read();
    QImageReader::setAllocationLimit(previousLimit);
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

} // namespace

std::optional<QByteArray> makeJPEGAvatarData(const QString &filePath)
{
    QImageReader reader(filePath);
    reader.setDecideFormatFromContent(true);
    return encode(reader);
}

std::optional<QByteArray> makeJPEGAvatarDataFromData(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return encode(reader);
}

QStringList avatarNameFilters()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    if (patterns.contains(QStringLiteral("*.jpeg")) && !patterns.contains(QStringLiteral("*.jpg")))
        patterns.append(QStringLiteral("*.jpg"));
    return {QCoreApplication::translate("ProfileEditorSheet", "Images (%1)").arg(patterns.join(u' '))};
}

} // namespace knackmap::editor
