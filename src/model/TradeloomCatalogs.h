#pragma once

#include <optional>

#include "model/AppleDevice.h"
#include "model/MacModel.h"

class QJsonValue;

// Newer copies of the shipped catalogs, as the server's configuration carries them.
struct TradeloomCatalogs
{
    std::optional<MacModelCatalogPayload> macModels;
    std::optional<AppleDeviceCatalogPayload> appleDevices;

    static TradeloomCatalogs fromJson(const QJsonValue &value);

    bool operator==(const TradeloomCatalogs &) const = default;
};
