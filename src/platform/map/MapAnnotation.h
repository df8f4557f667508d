#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QVarLengthArray>

#include "platform/map/MapGeometry.h"

namespace mapview {

class MapAnnotation;

// What holds annotations (a map's model) and hears of their changes.
class AnnotationContainer
{
public:
    virtual void annotationMoved(MapAnnotation *annotation) = 0;
    virtual void annotationRetitled(MapAnnotation *annotation) = 0;

protected:
    ~AnnotationContainer() = default;
};

// A point of interest on the map. Maps hold annotations by shared pointer; changing the coordinate or
// the title of an annotation that is on a map moves or re-clusters it there.
class MapAnnotation
{
public:
    MapAnnotation() = default;
    explicit MapAnnotation(Coordinate coordinate, QString title = {}, QString subtitle = {});
    virtual ~MapAnnotation();
    MapAnnotation(const MapAnnotation &) = delete;
    MapAnnotation &operator=(const MapAnnotation &) = delete;

    Coordinate coordinate() const { return m_coordinate; }
    virtual void setCoordinate(Coordinate coordinate);
    QString title() const { return m_title; }
    virtual void setTitle(const QString &title);
    QString subtitle() const { return m_subtitle; }
    virtual void setSubtitle(const QString &subtitle);

private:
    friend class MapModel;
    friend class MapViewPrivate;
    Coordinate m_coordinate;
    QString m_title;
    QString m_subtitle;
    // The maps the annotation is on, with its place in each one's list (mostly just one map).
    struct MapLink
    {
        AnnotationContainer *container;
        int entry;
    };
    QVarLengthArray<MapLink, 1> m_maps;
};

using MapAnnotationPtr = std::shared_ptr<MapAnnotation>;

} // namespace mapview
