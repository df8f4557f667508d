/*
 * Reads the optional Mac model and Apple device catalogs from the configuration's catalogs object,
 * each under its own key.
 */
#include "model/TradeloomCatalogs.h"

#include "model/JsonCoding.h"

TradeloomCatalogs TradeloomCatalogs::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    TradeloomCatalogs catalogs;
    catalogs.macModels = json::optionalRecord<MacModelCatalogPayload>(object, JsonKey("mac_models"));
    catalogs.appleDevices = json::optionalRecord<AppleDeviceCatalogPayload>(object, JsonKey("apple_devices"));
    return catalogs;
}
