#pragma once

#include <QList>
#include <QString>

#include "map/SavedMapRegion.h"

class NotificationCenter;
class UserDefaults;

// Named map views kept in the settings store as one JSON array; every successful write is announced
// so that each open map screen reloads its menu.
class SavedMapRegionStore
{
public:
    static inline const QString kKey = QStringLiteral("tradeloom.mapSavedRegions");
    // Where a damaged stored value is kept when a save replaces it: this key, then this key with ".2",
    // ".3" and so on added, each used once.
    static inline const QString kSetAsideKey = QStringLiteral("tradeloom.mapSavedRegionsSetAside");

    struct Stored
    {
        QList<SavedMapRegion> regions; // in name order
        bool someUnreadable = false;   // stored views were left out because they could not be read
        bool unsaved = false;          // the last save could not be written to the settings file
    };

    // The application's settings store and notification centre.
    SavedMapRegionStore();
    SavedMapRegionStore(UserDefaults &defaults, NotificationCenter &center);

    // The stored views that can be read, in name order; entries that cannot be read are left out.
    QList<SavedMapRegion> load() const { return loadAll().regions; }
    // The same, and whether any were left out.
    Stored loadAll() const;
    // Stores a new view under the trimmed name; nothing happens for a blank name or a region that
    // cannot be written. Stored entries that cannot be read are kept. Returns whether it was stored and
    // written to the settings file; one the file could not take is listed (and announced) all the same,
    // until the application quits.
    bool add(const QString &name, double centerLatitude, double centerLongitude, double spanLatitudeDelta,
             double spanLongitudeDelta);

private:
    UserDefaults &m_defaults;
    NotificationCenter &m_center;
};
