#include "model/MapAdItem.h"

#include "model/JsonCoding.h"

// Reads one map ad item from its JSON object with the json helpers. stableIndex stays at zero for
// MapAdsConfig::fromJson to set.
MapAdItem MapAdItem::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    MapAdItem item;
    item.enabled = json::requiredBool(object, JsonKey("enabled"));
    item.message = json::requiredString(object, JsonKey("message"));
    item.buttonTitle = json::optionalString(object, JsonKey("button_title"));
    item.url = decodeURLIfPresent(object);
    return item;
}

std::optional<QUrl> MapAdItem::decodeURLIfPresent(const QJsonObject &object)
{
    return json::lenientUrl(object, JsonKey("url"));
}
