#pragma once

#include <optional>

#include <QString>
#include <QUuid>

namespace knackmap::windows {

enum class UpdateType
{
    major,
    minor,
    patch,
};

// Exactly "Major", "Minor" or "Patch"; nothing for any other text.
std::optional<UpdateType> updateTypeFromRawValue(const QString &rawValue);
QString rawValue(UpdateType type);

// One release entry of the update feed.
struct UpdateInfo
{
    QUuid id;        // new for every parse, so every successful check is a new sheet
    QString version; // never empty, always contains "."
    UpdateType type = UpdateType::minor;
    std::optional<QString> releaseNotes; // absent when the feed has no or empty notes
    QString downloadURL;                 // as written in the feed, "" when it has none

    bool operator==(const UpdateInfo &) const = default;

    // The feed is one entry in one of three shapes, tried in this order:
    //   version|type|notes|download URL   (pieces may be missing or empty)
    //   version: notes
    //   version
    // The text is trimmed of whitespace first. Returns nothing when the version is empty or has no ".".
    static std::optional<UpdateInfo> parse(const QString &feed);
};

} // namespace knackmap::windows
