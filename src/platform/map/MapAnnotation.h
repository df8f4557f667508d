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
    virtual QString title() const;
    virtual void setTitle(const QString &title);
    QString subtitle() const { return m_texts ? m_texts->subtitle : QString(); }
    virtual void setSubtitle(const QString &subtitle);

protected:
    // Tells the maps the annotation is on that its title changed, for a subclass that keeps it elsewhere.
    void titleChanged();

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

    // A map holds up to a million annotations, so each keeps little: its texts only when it has any (a
    // subclass may answer the title from its own data), the first map inline and any further ones apart.
    // The entry comes last so that a subclass's small member can take the padding after it.
    struct Texts
    {
        QString title;
        QString subtitle;
    };
    Coordinate m_coordinate;
    std::unique_ptr<Texts> m_texts;
    std::unique_ptr<std::vector<MapLink>> m_moreMaps;
    AnnotationContainer *m_container = nullptr;
    int m_entry = -1;
};

using MapAnnotationPtr = std::shared_ptr<MapAnnotation>;

} // namespace mapview
