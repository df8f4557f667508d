/*
 * Converts Apple-device catalog entries and the catalog payload between JSON and structs. Each
 * fromJson checks the value is an object and reads every field through the json helpers, so a
 * reply missing a key fails as a whole instead of giving a half-filled device. The payload decodes
 * its "devices" array entry by entry with AppleDevice::fromJson. toJson writes back the same keys
 * it reads.
 */
#include "model/AppleDevice.h"

#include "model/JsonCoding.h"

AppleDevice AppleDevice::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    AppleDevice device;
    device.friendlyName = json::requiredString(object, JsonKey("friendly_name"));
    device.category = json::requiredString(object, JsonKey("category"));
    device.aliases = json::requiredStringList(object, JsonKey("aliases"));
    return device;
}

QJsonObject AppleDevice::toJson() const
{
    return QJsonObject{{QStringLiteral("aliases"), QJsonArray::fromStringList(aliases)},
                       {QStringLiteral("category"), category},
                       {QStringLiteral("friendly_name"), friendlyName}};
}

size_t qHash(const AppleDevice &device, size_t seed) noexcept
{
    // The hash covers all three fields, the same ones the defaulted == compares, so equal devices
    // always hash equally.
    return qHashMulti(seed, device.friendlyName, device.category, device.aliases);
}

AppleDeviceCatalogPayload AppleDeviceCatalogPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    AppleDeviceCatalogPayload payload;
    payload.version = json::requiredInt64(object, JsonKey("version"));
    payload.devices = json::requiredList<AppleDevice>(object, JsonKey("devices"));
    return payload;
}

QJsonObject AppleDeviceCatalogPayload::toJson() const
{
    return QJsonObject{{QStringLiteral("devices"), json::encodeList(devices)},
                       {QStringLiteral("version"), version}};
}
