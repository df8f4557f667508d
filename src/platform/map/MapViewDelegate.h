#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "platform/map/MapAnnotation.h"

namespace mapview {

class MapView;
class MapAnnotationView;

// Callbacks of a map view, all on the GUI thread. Calls into the map from inside them are safe.
class MapViewDelegate
{
public:
    virtual ~MapViewDelegate() = default;

    // The view for an annotation that needs one (new, entering the viewport, leaving a cluster, a new
    // cluster). Return nullptr for the map's default marker.
    virtual MapAnnotationView *viewFor(MapView *mapView, const MapAnnotationPtr &annotation)
    {
        Q_UNUSED(mapView);
        Q_UNUSED(annotation);
        return nullptr;
    }
    // The clustering identifier the view of a new annotation will carry, when the delegate knows it
    // without making the view. The map needs it for every annotation to build its clustering index, but
    // views only for what is on screen; without an answer (the default) it asks viewFor() and reads the
    // identifier from the view.
    virtual std::optional<QString> clusteringIdentifierFor(MapView *mapView,
                                                           const MapAnnotationPtr &annotation)
    {
        Q_UNUSED(mapView);
        Q_UNUSED(annotation);
        return std::nullopt;
    }
    // Once per layout pass that put views on the map, before they are first painted.
    virtual void didAdd(MapView *mapView, const QList<MapAnnotationView *> &views)
    {
        Q_UNUSED(mapView);
        Q_UNUSED(views);
    }
    virtual void didSelect(MapView *mapView, MapAnnotationView *view)
    {
        Q_UNUSED(mapView);
        Q_UNUSED(view);
    }
    virtual void didDeselect(MapView *mapView, MapAnnotationView *view)
    {
        Q_UNUSED(mapView);
        Q_UNUSED(view);
    }
    // Once per settled change of the visible region.
    virtual void regionDidChange(MapView *mapView, bool animated)
    {
        Q_UNUSED(mapView);
        Q_UNUSED(animated);
    }
    // Once per render cycle, when every visible tile has loaded or failed; a failed tile shows the land
    // outline or a coarser tile instead, so the frame is complete and `fullyRendered` is true.
    virtual void didFinishRenderingMap(MapView *mapView, bool fullyRendered)
    {
        Q_UNUSED(mapView);
        Q_UNUSED(fullyRendered);
    }
};

} // namespace mapview
