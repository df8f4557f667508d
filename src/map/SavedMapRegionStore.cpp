/*
 * Keeps saved map views under one settings key through StoredJsonList, with a second key for
 * stored values that are set aside. Loading reads the entries that can be decoded and sorts them
 * by name. Adding rebuilds the whole list from a fresh load plus the new view, writes it back and
 * then posts the change notice.
 */
#include "map/SavedMapRegionStore.h"

#include <QJsonArray>

#include "platform/NotificationCenter.h"
#include "platform/StoredJsonList.h"
#include "platform/UserDefaults.h"

SavedMapRegionStore::SavedMapRegionStore()
    : SavedMapRegionStore(UserDefaults::standard(), NotificationCenter::instance())
{}

SavedMapRegionStore::SavedMapRegionStore(UserDefaults &defaults, NotificationCenter &center)
    : m_defaults(defaults), m_center(center)
{}

SavedMapRegionStore::Stored SavedMapRegionStore::loadAll() const
{
    StoredJsonList::Read<SavedMapRegion> stored =
        StoredJsonList(m_defaults, kKey, kSetAsideKey)
            .read<SavedMapRegion>(SavedMapRegionCoding::decodeEntry);
    SavedMapRegionCoding::sortByName(stored.values);
    // someUnreadable is the inverse of the reader's complete flag, and unsaved is asked of the
    // settings store for this key alone.
    return {std::move(stored.values), !stored.complete, m_defaults.unsaved(kKey)};
}

bool SavedMapRegionStore::add(const QString &name, double centerLatitude, double centerLongitude,
                              double spanLatitudeDelta, double spanLongitudeDelta)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // load returns the views in name order, so the new view is written last and takes its place by
    // name on the next load.
    QList<SavedMapRegion> regions = load();
    regions.append(SavedMapRegion{QUuid::createUuid(), trimmed, centerLatitude, centerLongitude,
                                  spanLatitudeDelta, spanLongitudeDelta});
    QJsonArray entries;
    for (const SavedMapRegion &region : std::as_const(regions)) {
        const std::optional<QJsonObject> entry = SavedMapRegionCoding::encodeEntry(region);
        // One non-finite number in any view stops the add before anything is written.
        if (!entry)
            return false;
        entries.append(*entry);
    }
    // Entries this version cannot read stay stored after the list, for the version that wrote them.
    const bool written =
        StoredJsonList(m_defaults, kKey, kSetAsideKey).write(entries, [](const QJsonValue &entry) {
            return SavedMapRegionCoding::decodeEntry(entry).has_value();
        });
    // The notice is posted whether or not the write succeeded.
    m_center.postSavedMapRegionsDidChange();
    return written;
}
