/*
 * Reads the map ad configuration and selects which of its items can be shown.
 */
#include "model/MapAdsConfig.h"

#include "model/JsonCoding.h"

MapAdsConfig MapAdsConfig::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    MapAdsConfig ads;
    ads.enabled = json::requiredBool(object, JsonKey("enabled"));
    ads.items = json::requiredList<MapAdItem>(object, JsonKey("items"));
    // Indices are set after the whole list is read, so each item's id stays tied to its place in
    // the JSON even when activeItems drops others.
    for (qsizetype i = 0; i < ads.items.size(); ++i)
        ads.items[i].stableIndex = i;
    return ads;
}

QList<MapAdItem> MapAdsConfig::activeItems() const
{
    QList<MapAdItem> active;
    if (!enabled)
        return active;
    for (const MapAdItem &item : items) {
        if (item.enabled && !item.message.trimmed().isEmpty())
            active.append(item);
    }
    return active;
}
