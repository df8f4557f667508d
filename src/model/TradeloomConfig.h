#pragma once

#include <optional>

#include "model/AppVersionPolicy.h"
#include "model/MapAdsConfig.h"
#include "model/MapBannerConfig.h"
#include "model/TradeloomCatalogs.h"

class QJsonValue;

// The server's configuration ("options"): every section is optional.
struct TradeloomConfig
{
    std::optional<AppVersionPolicy> appVersion;
    std::optional<MapBannerConfig> mapBanner;
    std::optional<MapAdsConfig> ads;
    std::optional<TradeloomCatalogs> catalogs;

    // Any failing section fails the whole configuration.
    static TradeloomConfig fromJson(const QJsonValue &value);

    // The banner when it is enabled and its message is not blank.
    std::optional<MapBannerConfig> activeMapBanner() const;

    bool operator==(const TradeloomConfig &) const = default;
};
