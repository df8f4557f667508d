#pragma once

#include <QList>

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
