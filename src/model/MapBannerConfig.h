#pragma once

#include <optional>

#include <QString>
#include <QUrl>

class QJsonValue;

// One announcement shown over the map.
struct MapBannerConfig
{
    bool enabled = false;
    QString message;
    std::optional<QString> buttonTitle;
    std::optional<QUrl> url;

    // "enabled" and "message" are required; an unparsable "url" fails.
    static MapBannerConfig fromJson(const QJsonValue &value);

    bool operator==(const MapBannerConfig &) const = default;
};
