#include "model/AppleDeviceCatalog.h"

#include <algorithm>

#include <QFile>
#include <QJsonDocument>

#include "model/CatalogName.h"
#include "model/CatalogResources.h"
#include "model/JsonCoding.h"

namespace {

QList<AppleDevice> &storage()
{
    static QList<AppleDevice> devices = AppleDeviceCatalog::load(AppleDeviceCatalog::shippedPath());
    return devices;
}

} // namespace

const QList<AppleDevice> &AppleDeviceCatalog::all()
{
    return storage();
}

void AppleDeviceCatalog::replace(QList<AppleDevice> devices)
{
    sort(devices);
    storage() = std::move(devices);
}

bool AppleDeviceCatalog::sortOrder(const AppleDevice &left, const AppleDevice &right)
{
    if (left.category != right.category) {
        if (const int order = localizedStandardCompare(left.category, right.category))
            return order < 0;
    }
    if (const int order = localizedStandardCompare(left.friendlyName, right.friendlyName))
        return order < 0;
    // Texts the collator calls equal still need a fixed order.
    return std::tie(left.category, left.friendlyName) < std::tie(right.category, right.friendlyName);
}

void AppleDeviceCatalog::sort(QList<AppleDevice> &devices)
{
    std::stable_sort(devices.begin(), devices.end(), sortOrder);
}

std::optional<AppleDevice> AppleDeviceCatalog::match(const QString &text)
{
    return match(text, all());
}

std::optional<AppleDevice> AppleDeviceCatalog::match(const QString &text, const QList<AppleDevice> &devices)
{
    const QString wanted = normalizedCatalogName(text);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const AppleDevice &device : devices) {
        if (normalizedCatalogName(device.friendlyName) == wanted)
            return device;
        for (const QString &alias : device.aliases) {
            if (normalizedCatalogName(alias) == wanted)
                return device;
        }
    }
    return std::nullopt;
}

QList<AppleDevice> AppleDeviceCatalog::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    try {
        QList<AppleDevice> devices = AppleDeviceCatalogPayload::fromJson(document.object()).devices;
        sort(devices);
        return devices;
    } catch (const DecodingError &) {
        return {};
    }
}

QString AppleDeviceCatalog::shippedPath()
{
    ensureCatalogResources();
    return QStringLiteral(":/catalogs/apple_devices.json");
}
