#include "map/SavedMapRegionStore.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

SavedMapRegionStore::SavedMapRegionStore()
    : SavedMapRegionStore(UserDefaults::standard(), NotificationCenter::instance())
{}

SavedMapRegionStore::SavedMapRegionStore(UserDefaults &defaults, NotificationCenter &center)
    : m_defaults(defaults), m_center(center)
{}

QList<SavedMapRegion> SavedMapRegionStore::load() const
{
    const std::optional<QByteArray> stored = m_defaults.data(kKey);
    if (!stored)
        return {};
    std::optional<QList<SavedMapRegion>> regions = SavedMapRegionCoding::decode(*stored);
    if (!regions)
        return {};
    SavedMapRegionCoding::sortByName(*regions);
    return *regions;
}

bool SavedMapRegionStore::add(const QString &name, double centerLatitude, double centerLongitude,
                              double spanLatitudeDelta, double spanLongitudeDelta)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    QList<SavedMapRegion> regions = load();
    regions.append(SavedMapRegion{QUuid::createUuid(), trimmed, centerLatitude, centerLongitude,
                                  spanLatitudeDelta, spanLongitudeDelta});
    const std::optional<QByteArray> bytes = SavedMapRegionCoding::encode(regions);
    if (!bytes)
        return false;
    m_defaults.setData(kKey, *bytes);
    m_center.postSavedMapRegionsDidChange();
    return true;
}
