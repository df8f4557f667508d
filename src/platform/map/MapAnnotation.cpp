#include "platform/map/MapAnnotation.h"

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
        link.container->annotationMoved(this);
}

void MapAnnotation::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    for (const MapLink &link : m_maps)
        link.container->annotationRetitled(this);
}

void MapAnnotation::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
}

} // namespace mapview
