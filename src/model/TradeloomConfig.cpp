/*
 * Decodes the server configuration section by section and decides whether the map banner is shown.
 */
#include "model/TradeloomConfig.h"

#include "model/JsonCoding.h"

TradeloomConfig TradeloomConfig::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    TradeloomConfig config;
    config.appVersion = json::optionalRecord<AppVersionPolicy>(object, JsonKey("app_version"));
    config.mapBanner = json::optionalRecord<MapBannerConfig>(object, JsonKey("map_banner"));
    config.ads = json::optionalRecord<MapAdsConfig>(object, JsonKey("ads"));
    config.catalogs = json::optionalRecord<TradeloomCatalogs>(object, JsonKey("catalogs"));
    return config;
}

std::optional<MapBannerConfig> TradeloomConfig::activeMapBanner() const
{
    // trimmed() means a message of only whitespace counts as blank. A missing or disabled banner
    // also gives none.
    if (mapBanner && mapBanner->enabled && !mapBanner->message.trimmed().isEmpty())
        return mapBanner;
    return std::nullopt;
}
