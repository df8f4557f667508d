#pragma once

#include <QList>

#include "model/MapAdItem.h"

class QJsonValue;

struct MapAdsConfig
{
    bool enabled = false;
    QList<MapAdItem> items;

    // Numbers the items by their position.
    static MapAdsConfig fromJson(const QJsonValue &value);

    // Enabled items with a non-blank message, in order, keeping their stable index; none when disabled.
    QList<MapAdItem> activeItems() const;

    bool operator==(const MapAdsConfig &) const = default;
};
