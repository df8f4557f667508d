#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QList>
#include <QString>
#include <QVarLengthArray>

#include "platform/map/MapGeometry.h"

namespace mapview {

class MapView;
class ClusterSnapshot;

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
    friend class MapView;
    friend class MapViewPrivate;
    Coordinate m_coordinate;
    QString m_title;
    QString m_subtitle;
    // The maps the annotation is on, with its place in each one's list (mostly just one map).
    struct MapLink
    {
        MapView *map;
        int entry;
    };
    QVarLengthArray<MapLink, 1> m_maps;
};

using MapAnnotationPtr = std::shared_ptr<MapAnnotation>;

// Annotations folded together by the map because their views' collision circles overlap. A cluster keeps
// its identity while its members stay the same.
class ClusterAnnotation : public MapAnnotation
{
public:
    ~ClusterAnnotation() override;

    // The folded annotations (in no particular order).
    QList<MapAnnotationPtr> memberAnnotations() const;
    int memberCount() const { return m_count; }
    QString clusteringIdentifier() const { return m_clusteringIdentifier; }

private:
    friend class MapViewPrivate;
    ClusterAnnotation(QString clusteringIdentifier, int count);
    QString m_clusteringIdentifier;
    int m_count = 0;
    std::shared_ptr<const ClusterSnapshot> m_snapshot;
    std::vector<uint32_t> m_nodes; // the snapshot's nodes folded into this cluster
    mutable QList<MapAnnotationPtr> m_members;
    mutable bool m_membersReady = false;
};

} // namespace mapview
