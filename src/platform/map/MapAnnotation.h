#pragma once

#include <memory>
#include <vector>

#include <QList>
#include <QString>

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
    QString subtitle() const { return m_subtitle ? *m_subtitle : QString(); }
    virtual void setSubtitle(const QString &subtitle);

private:
    friend class MapModel;
    friend class MapViewPrivate;
    // The maps the annotation is on, with its place in each one's list.
    struct MapLink
    {
        AnnotationContainer *container;
        int entry;
    };
    void linkMap(AnnotationContainer *container, int entry);
    // A negative entry takes the annotation off that map.
    void relinkMap(const AnnotationContainer *container, int entry);
    template <class Visit>
    void forEachMap(Visit visit) const
    {
        if (m_container)
            visit(m_container);
        if (m_moreMaps) {
            for (const MapLink &link : *m_moreMaps)
                visit(link.container);
        }
    }

    // A map holds up to a million annotations, so each keeps little: the subtitle only when it has one,
    // the first map inline and any further ones apart. The entry comes last so that a subclass's small
    // member can take the padding after it.
    Coordinate m_coordinate;
    QString m_title;
    std::unique_ptr<QString> m_subtitle;
    std::unique_ptr<std::vector<MapLink>> m_moreMaps;
    AnnotationContainer *m_container = nullptr;
    int m_entry = -1;
};

using MapAnnotationPtr = std::shared_ptr<MapAnnotation>;

} // namespace mapview
