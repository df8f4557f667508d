/*
 * Shared fixtures for the map tests. One part builds public, map-visible profiles and finds
 * profile pins among a map's annotations. Two tile sources either never answer or fail every
 * request at once. MapHarness owns a virtual scheduler, a coordinator and the map widget the
 * coordinator makes. Tests change the harness's value and call update, then move virtual time with
 * settle, so timed steps run at exact, repeatable moments. Because the held tile source never
 * completes a tile, tests call rendered to report a finished render through the coordinator's
 * delegate method.
 */
#pragma once

#include <memory>

#include <QList>
#include <QSignalSpy>

#include "map/ProfileMapAnnotation.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinator.h"
#include "model/TradeloomProfile.h"
#include "platform/map/Scheduler.h"
#include "platform/map/TileSource.h"

// Profiles for map tests.
inline TradeloomProfile mapProfile(qint64 id, double latitude, double longitude, const QString &name = {},
                                   const QString &color = QStringLiteral("#2563EB"))
{
    TradeloomProfile profile;
    profile.id = id;
    // An empty name gives a generated one; for example, id 7 becomes "Member 7".
    profile.displayName = name.isEmpty() ? QStringLiteral("Member %1").arg(id) : name;
    profile.latitude = latitude;
    profile.longitude = longitude;
    profile.isVisibleOnMap = true;
    profile.mapVisibility = MapVisibility::Public;
    profile.pinColorHex = color;
    return profile;
}

// The profile pins on a map, and the one of a profile.
inline QList<ProfileMapAnnotationPtr> profilePins(const mapview::MapView &map)
{
    QList<ProfileMapAnnotationPtr> result;
    // The cast leaves out every other annotation kind, such as cluster annotations, and keeps the
    // order of map.annotations().
    for (const auto &annotation : map.annotations()) {
        if (auto pin = std::dynamic_pointer_cast<ProfileMapAnnotation>(annotation))
            result.append(pin);
    }
    return result;
}
inline ProfileMapAnnotationPtr profilePin(const mapview::MapView &map, qint64 id)
{
    for (const auto &pin : profilePins(map)) {
        if (pin->profileID() == id)
            return pin;
    }
    // Tests rely on the null result to assert that a profile has no pin.
    return nullptr;
}

// Tiles that never arrive: the map never finishes rendering by itself, so tests report renders through
// the delegate when they want them.
class HeldTileSource : public mapview::TileSource
{
public:
    // The request is dropped and no signal is ever emitted, so every tile stays outstanding.
    void requestTile(const mapview::TileKey &) override {}
    void cancelTile(const mapview::TileKey &) override {}
    bool hasLayer(mapview::TileLayer) const override { return true; }
    QString attribution(mapview::TileLayer) const override { return {}; }
};

// No network: every tile fails at once.
class OfflineTileSource : public mapview::TileSource
{
public:
    void requestTile(const mapview::TileKey &key) override
    {
        // The failure is emitted synchronously, before requestTile returns to the map.
        Q_EMIT tileFailed(key, QStringLiteral("offline"));
    }
    void cancelTile(const mapview::TileKey &) override {}
    bool hasLayer(mapview::TileLayer) const override { return true; }
    QString attribution(mapview::TileLayer) const override { return {}; }
};

// One coordinator with its map widget in virtual time, in an off-screen window.
struct MapHarness
{
    // The scheduler and the tile source are members, so they still exist while the destructor
    // tears down the coordinator and the map that use them.
    mapview::VirtualScheduler scheduler;
    HeldTileSource tiles;
    TradeloomMapRepresentable value;
    std::unique_ptr<TradeloomMapCoordinator> coordinator;
    TradeloomMKMapView *map = nullptr;

    // The default region is centred on 47, 8 with a one-degree span, which is where the profiles
    // in the map tests lie.
    explicit MapHarness(const mapview::CoordinateRegion &region = {{47.0, 8.0}, {1.0, 1.0}})
    {
        value.mapRegion = region;
        // The id starts at 1, and requestRegion bumps it, so each later request carries a new id
        // (2, 3, and so on).
        value.mapRegionRequestID = 1;
        coordinator = std::make_unique<TradeloomMapCoordinator>(value, &scheduler);
        map = coordinator->makeMapView();
        map->setTileSource(&tiles);
        map->resize(800, 600);
        // The widget is shown, so it gets a size and a layout, but no window appears on screen.
        map->setAttribute(Qt::WA_DontShowOnScreen);
        map->show();
        // Runs the steps that construction left due, without moving the virtual clock.
        scheduler.runPending();
    }

    // The coordinator goes first, then the map it made. Tests that delete the map themselves set
    // map to null, which makes the delete here do nothing.
    ~MapHarness()
    {
        coordinator.reset();
        delete map;
    }

    const MapSettleState &settleState() const { return coordinator->settleState(); }

    void update()
    {
        coordinator->update(map, value);
        // With zero seconds, only the steps already due run; delayed steps wait until a test
        // settles past them.
        settle(0);
    }
    // Runs what is due within the time and lays the map out.
    void settle(double seconds)
    {
        // Lays the map out both before and after the due steps run, so the steps work on current
        // views and the test then sees what they changed.
        scheduler.advance(mapview::Seconds(seconds));
        map->layoutIfNeeded();
        scheduler.runPending();
        map->layoutIfNeeded();
    }
    void requestRegion(const mapview::CoordinateRegion &region)
    {
        value.mapRegion = region;
        // The region is handed to the coordinator with a new id, even when it matches the current
        // one.
        ++value.mapRegionRequestID;
        update();
    }
    // Reports a render that completed fully, which the held tile source never produces by itself.
    void rendered() { coordinator->didFinishRenderingMap(map, true); }

    QList<ProfileMapAnnotationPtr> pins() const { return profilePins(*map); }
    ProfileMapAnnotationPtr pin(qint64 id) const { return profilePin(*map, id); }
    // Uses the same filtering as profilePins, but keeps only the cluster annotations.
    QList<std::shared_ptr<mapview::ClusterAnnotation>> clusters() const
    {
        QList<std::shared_ptr<mapview::ClusterAnnotation>> result;
        for (const auto &annotation : map->annotations()) {
            if (auto cluster = std::dynamic_pointer_cast<mapview::ClusterAnnotation>(annotation))
                result.append(cluster);
        }
        return result;
    }
};
