#include "model/AppleDeviceCatalog.h"

#include <algorithm>

#include "model/CatalogName.h"
#include "model/CatalogResources.h"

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
    return catalogEntryLess(left.category, left.friendlyName, right.category, right.friendlyName);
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
        if (anyNameMatches(wanted, device.friendlyName, {&device.aliases}))
            return device;
    }
    return std::nullopt;
}

QList<AppleDevice> AppleDeviceCatalog::load(const QString &path)
{
    std::optional<AppleDeviceCatalogPayload> payload = readCatalogFile<AppleDeviceCatalogPayload>(path);
    if (!payload)
        return {};
    sort(payload->devices);
    return std::move(payload->devices);
}

QString AppleDeviceCatalog::shippedPath()
{
    ensureCatalogResources();
    return QStringLiteral(":/catalogs/apple_devices.json");
}
