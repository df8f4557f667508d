#pragma once

#include <optional>

#include <QString>
#include <QUrl>

class QJsonObject;
class QJsonValue;

// One promotional item the map screen rotates.
struct MapAdItem
{
    bool enabled = false;
    QString message;
    std::optional<QString> buttonTitle;
    std::optional<QUrl> url;
    // Position in the configuration's list; not in the JSON.
    qsizetype stableIndex = 0;

    // "enabled" and "message" are required; "url" never fails.
    static MapAdItem fromJson(const QJsonValue &value);
    // A missing, mistyped, blank or unparsable "url" is simply absent.
    static std::optional<QUrl> decodeURLIfPresent(const QJsonObject &object);

    // "ad-" and the stable index: unique within one configuration.
    QString id() const { return QStringLiteral("ad-") + QString::number(stableIndex); }

    bool operator==(const MapAdItem &) const = default;
};
