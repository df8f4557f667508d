/*
 * Keeps an annotation's coordinate, its optional texts and the maps it is linked to, and tells
 * each linked container when the coordinate or title changes. The maps call linkMap and relinkMap
 * as the annotation's entry in their lists is added, moved or removed.
 */
#include "platform/map/MapAnnotation.h"

namespace mapview {

MapAnnotation::MapAnnotation(Coordinate coordinate, QString title, QString subtitle)
    : m_coordinate(coordinate)
{
    // A non-null title or subtitle allocates Texts, even an empty one; two null strings allocate
    // nothing.
    if (!title.isNull() || !subtitle.isNull())
        m_texts = std::make_unique<Texts>(Texts{std::move(title), std::move(subtitle)});
}

MapAnnotation::~MapAnnotation() = default;

void MapAnnotation::setCoordinate(Coordinate coordinate)
{
    // An unchanged coordinate notifies no map.
    if (coordinate == m_coordinate)
        return;
    m_coordinate = coordinate;
    forEachMap([this](AnnotationContainer *container) { container->annotationMoved(this); });
}

QString MapAnnotation::title() const
{
    return m_texts ? m_texts->title : QString();
}

void MapAnnotation::setTitle(const QString &title)
{
    if (title == (m_texts ? m_texts->title : QString()))
        return;
    if (!m_texts)
        m_texts = std::make_unique<Texts>();
    m_texts->title = title;
    titleChanged();
}

void MapAnnotation::titleChanged()
{
    forEachMap([this](AnnotationContainer *container) { container->annotationRetitled(this); });
}

void MapAnnotation::setSubtitle(const QString &subtitle)
{
    // A subtitle change notifies no map, and a null subtitle on an annotation without texts
    // allocates nothing.
    if (m_texts)
        m_texts->subtitle = subtitle;
    else if (!subtitle.isNull())
        m_texts = std::make_unique<Texts>(Texts{QString(), subtitle});
}

void MapAnnotation::linkMap(AnnotationContainer *container, int entry)
{
    // The first map is kept inline and later ones go to m_moreMaps; the same container linked
    // twice is stored twice.
    if (!m_container) {
        m_container = container;
        m_entry = entry;
        return;
    }
    if (!m_moreMaps)
        m_moreMaps = std::make_unique<std::vector<MapLink>>();
    m_moreMaps->push_back({container, entry});
}

void MapAnnotation::relinkMap(const AnnotationContainer *container, int entry)
{
    if (m_container == container) {
        if (entry >= 0) {
            m_entry = entry;
            return;
        }
        // The next map, if any, moves inline.
        m_container = nullptr;
        m_entry = -1;
        if (m_moreMaps) {
            m_container = m_moreMaps->front().container;
            m_entry = m_moreMaps->front().entry;
            m_moreMaps->erase(m_moreMaps->begin());
            // Freeing the emptied vector keeps an annotation on a single map free of the extra
            // allocation.
            if (m_moreMaps->empty())
                m_moreMaps.reset();
        }
        return;
    }
    // A container that is not linked is ignored.
    if (!m_moreMaps)
        return;
    for (auto link = m_moreMaps->begin(); link != m_moreMaps->end(); ++link) {
        if (link->container != container)
            continue;
        if (entry >= 0) {
            link->entry = entry;
        } else {
            m_moreMaps->erase(link);
            if (m_moreMaps->empty())
                m_moreMaps.reset();
        }
        return;
    }
}

} // namespace mapview
