#include "platform/map/MapAnnotation.h"

#include "platform/map/ClusterIndex.h"
#include "platform/map/MapViewPrivate.h"

namespace mapview {

MapAnnotation::MapAnnotation(Coordinate coordinate, QString title, QString subtitle)
    : m_coordinate(coordinate), m_title(std::move(title)), m_subtitle(std::move(subtitle))
{}

MapAnnotation::~MapAnnotation() = default;

void MapAnnotation::setCoordinate(Coordinate coordinate)
{
    if (coordinate == m_coordinate)
        return;
    m_coordinate = coordinate;
    for (const MapLink &link : m_maps)
        link.map->d->annotationMoved(this);
}

void MapAnnotation::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    for (const MapLink &link : m_maps)
        link.map->d->annotationRetitled(this);
}

void MapAnnotation::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
}

ClusterAnnotation::ClusterAnnotation(QString clusteringIdentifier, int count)
    : m_clusteringIdentifier(std::move(clusteringIdentifier)), m_count(count)
{}

ClusterAnnotation::~ClusterAnnotation() = default;

QList<MapAnnotationPtr> ClusterAnnotation::memberAnnotations() const
{
    if (!m_membersReady && m_snapshot) {
        m_members.reserve(m_count);
        for (uint32_t node : m_nodes)
            m_snapshot->leaves(node, m_members);
        m_membersReady = true;
    }
    return m_members;
}

} // namespace mapview
