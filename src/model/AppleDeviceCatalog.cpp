/*
 * Keeps one process-wide device list in a function-local static, loaded and sorted from the
 * shipped resource on first access, alongside a name index built from that list. replace sorts a
 * new list and assigns a whole new Catalog, so the list and the index always describe the same
 * rows. match on the current list asks the index. match on a given list walks it with the same
 * normalisation, so both overloads agree on which entry a text names.
 */
#include "model/AppleDeviceCatalog.h"

#include <algorithm>

#include "model/CatalogName.h"
#include "model/CatalogResources.h"

namespace {

// The list and its index by name, replaced together.
struct Catalog
{
    // The lambda reads `devices`, not `list`: `list` is already moved from, and `devices` is
    // declared before `index`, so it is filled first. Index rows are positions in this list.
    explicit Catalog(QList<AppleDevice> list)
        : devices(std::move(list)), index(devices, [](const AppleDevice &device) {
              return QStringList{device.friendlyName} + device.aliases;
          })
    {}

    QList<AppleDevice> devices;
    CatalogNameIndex index;
};

Catalog &storage()
{
    // A missing or malformed shipped file leaves an empty list and an empty index, and every match
    // then returns none.
    static Catalog catalog(AppleDeviceCatalog::load(AppleDeviceCatalog::shippedPath()));
    return catalog;
}

} // namespace

const QList<AppleDevice> &AppleDeviceCatalog::all()
{
    return storage().devices;
}

void AppleDeviceCatalog::replace(QList<AppleDevice> devices)
{
    sort(devices);
    // References earlier returned by all() still point at the same object, which now holds the new
    // list.
    storage() = Catalog(std::move(devices));
}

bool AppleDeviceCatalog::sortOrder(const AppleDevice &left, const AppleDevice &right)
{
    return catalogEntryLess(left.category, left.friendlyName, right.category, right.friendlyName);
}

void AppleDeviceCatalog::sort(QList<AppleDevice> &devices)
{
    // Stable, so entries with equal category and name keep their file order and the index's
    // first-wins rule picks the earlier one.
    std::stable_sort(devices.begin(), devices.end(), sortOrder);
}

std::optional<AppleDevice> AppleDeviceCatalog::match(const QString &text)
{
    const Catalog &catalog = storage();
    if (const std::optional<qsizetype> row = catalog.index.find(text))
        return catalog.devices.at(*row);
    return std::nullopt;
}

std::optional<AppleDevice> AppleDeviceCatalog::match(const QString &text, const QList<AppleDevice> &devices)
{
    const QString wanted = normalizedCatalogName(text);
    // A text with no letters or digits matches nothing, even a device whose own name also
    // normalises to nothing.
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
