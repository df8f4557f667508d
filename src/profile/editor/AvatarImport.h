#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// Turning a picture the member chose into the JPEG bytes that the avatar upload sends.
namespace knackmap::editor {

// The longest side of an uploaded avatar; larger pictures are scaled down.
constexpr int kAvatarMaximumSide = 1024;
// Pictures whose decoded size would pass this many megabytes are refused.
constexpr int kAvatarAllocationLimitMB = 256;
constexpr int kAvatarJPEGQuality = 84;

// The picture re-encoded as JPEG (transparent parts over white); nothing when it cannot be decoded.
std::optional<QByteArray> makeJPEGAvatarData(const QString &filePath);
std::optional<QByteArray> makeJPEGAvatarDataFromData(const QByteArray &data);

// The file-chooser filter: the formats the installed image plugins read.
QStringList avatarNameFilters();

} // namespace knackmap::editor
