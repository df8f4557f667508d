#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QJsonValue;

// One entry of the Apple-device catalog.
struct AppleDevice
{
    QString friendlyName;
    QString category;
    QStringList aliases;

    static AppleDevice fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const AppleDevice &) const = default;
};

size_t qHash(const AppleDevice &device, size_t seed = 0) noexcept;

// The catalog file's form, also sent in the server's configuration.
struct AppleDeviceCatalogPayload
{
    qint64 version = 0;
    QList<AppleDevice> devices;

    static AppleDeviceCatalogPayload fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const AppleDeviceCatalogPayload &) const = default;
};
