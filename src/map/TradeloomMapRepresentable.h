#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QSet>

#include "model/TradeloomProfile.h"
#include "platform/map/MapGeometry.h"
#include "platform/map/MapView.h"
#include "state/ProfileListing.h"

// What the map screen asks of the map at one moment: the pins, the selection, the region request, the
// options and the callbacks back to the screen. The coordinator brings the map in line with it.
struct TradeloomMapRepresentable
{
    ProfileListing profiles;
    std::optional<qint64> selectedProfileID;
    bool clusterPins = true;
    mapview::CoordinateRegion mapRegion;
    quint64 mapRegionRequestID = 0;
    mapview::MapView::MapType mapType = mapview::MapView::MapType::Standard;
    bool showsTraffic = false;
    bool showsScale = true;
    bool showsCompass = true;
    bool isAuthenticated = false;
    int regionCaptureNonce = 0;
    std::function<void(const mapview::CoordinateRegion &)> onVisibleRegionCaptured;
    // The visible region whenever a move that the state did not ask for ends: the member's gestures, a
    // cluster zoom, a resize.
    std::function<void(const mapview::CoordinateRegion &)> onVisibleRegionChanged;
    std::function<void(const TradeloomProfile &)> onSelectProfile;
    // The member dismissed the card (Escape, a click beside it) or clicked the empty map: the selection
    // ends, so that the next pan or zoom does not bring the card back.
    std::function<void()> onDeselectProfile;
    std::function<void(const TradeloomProfile &)> onFriendAction;
    std::function<void(const TradeloomProfile &)> onMore;
    QSet<qint64> ownProfileIDs;
    // Profiles whose friend action is waiting for the server.
    QSet<qint64> friendActionsInFlight;
};
