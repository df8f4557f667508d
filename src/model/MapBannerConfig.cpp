/*
 * Reads the map banner from JSON. Unlike MapAdItem, its url goes through the strict reader.
 */
#include "model/MapBannerConfig.h"

#include "model/JsonCoding.h"

MapBannerConfig MapBannerConfig::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    MapBannerConfig banner;
    banner.enabled = json::requiredBool(object, JsonKey("enabled"));
    banner.message = json::requiredString(object, JsonKey("message"));
    banner.buttonTitle = json::optionalString(object, JsonKey("button_title"));
    banner.url = json::strictUrl(object, JsonKey("url"));
    return banner;
}
