#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Turning a picture the member chose into the JPEG bytes that the avatar upload sends.
namespace knackmap::editor {

// The longest side of an uploaded avatar; larger pictures are scaled down.
constexpr int kAvatarMaximumSide = 1024;
// Pictures whose decoded size would pass this many megabytes are refused.
constexpr int kAvatarAllocationLimitMB = 256;
constexpr int kAvatarJPEGQuality = 84;

// The picture re-encoded as JPEG, turned upright as its orientation tag says, transparent parts over
// white; nothing when it cannot be decoded. JPEG, PNG, HEIC and whatever Qt's image plugins read.
// Decoding a large picture takes a while: both may run on any thread, and the editor runs them off the
// GUI thread.
std::optional<QByteArray> makeJPEGAvatarData(const QString &filePath);
std::optional<QByteArray> makeJPEGAvatarDataFromData(const QByteArray &data);

// The file-chooser filter: HEIC and the formats the installed image plugins read.
QStringList avatarNameFilters();

} // namespace knackmap::editor
