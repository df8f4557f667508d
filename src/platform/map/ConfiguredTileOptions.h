#pragma once

#include "KnackmapConfig.h"
#include "platform/map/NetworkTileSource.h"

namespace mapview {

// The tile servers this build is set up with, each with the credit its imagery requires.
inline NetworkTileSource::Options configuredTileOptions()
{
    NetworkTileSource::Options options;
    options.standard = {QString::fromUtf8(knackmap::config::kTileUrlStandard),
                        QStringLiteral("© OpenStreetMap contributors")};
    options.satellite = {QString::fromUtf8(knackmap::config::kTileUrlSatellite),
                         QStringLiteral("Imagery © Esri")};
    options.labels = {QString::fromUtf8(knackmap::config::kTileUrlLabels), QStringLiteral("Labels © Esri")};
    return options;
}

} // namespace mapview
