/*
 * Holds an annotation view's frame, offset, alpha, visibility, selection and priority. Each setter
 * returns early when nothing changes; otherwise it tells the owning map through its private side,
 * and only while the view is attached and displayed, except for the clustering identifier. Content
 * changes invalidate the cached sprite and bump its generation before that notice. paintedAlone
 * renders the view into an image sized in device pixels.
 */
#include "platform/map/MapAnnotationView.h"

#include <QPainter>

#include "platform/map/MapViewPrivate.h"

namespace mapview {

MapAnnotationView::MapAnnotationView(MapAnnotationPtr annotation, const QString &reuseIdentifier)
    : m_annotation(std::move(annotation)), m_reuseIdentifier(reuseIdentifier)
{}

MapAnnotationView::~MapAnnotationView() = default;

void MapAnnotationView::setAnnotation(MapAnnotationPtr annotation)
{
    m_annotation = std::move(annotation);
    setNeedsDisplay();
}

void MapAnnotationView::setFrameOrigin(QPointF origin)
{
    if (origin == m_origin)
        return;
    m_origin = origin;
    notifyGeometry();
}

void MapAnnotationView::setFrameSize(QSizeF size)
{
    if (size == m_size)
        return;
    m_size = size;
    // A new size needs both layout and a new sprite, while a move of origin or offset reports
    // geometry only and keeps the sprite.
    m_needsLayout = true;
    setNeedsDisplay();
}

void MapAnnotationView::setCenterOffset(QPointF offset)
{
    if (offset == m_centerOffset)
        return;
    m_centerOffset = offset;
    notifyGeometry();
}

void MapAnnotationView::setAlpha(qreal alpha)
{
    // Clamping comes first, so a value that clamps to the current alpha changes nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    notifyGeometry();
}

void MapAnnotationView::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    notifyGeometry();
}

void MapAnnotationView::setSelected(bool selected, bool)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // Selection and priority set the paint order, so the map sorts it again.
    if (m_map && m_displayed)
        m_map->d->sortPaintOrder();
    setNeedsDisplay();
}

void MapAnnotationView::setDisplayPriority(float priority)
{
    if (priority == m_displayPriority)
        return;
    m_displayPriority = priority;
    if (m_map && m_displayed)
        m_map->d->sortPaintOrder();
    setNeedsDisplay();
}

void MapAnnotationView::setClusteringIdentifier(const QString &identifier)
{
    if (identifier == m_clusteringIdentifier)
        return;
    m_clusteringIdentifier = identifier;
    // Reported whenever the view is attached, whether or not it is displayed.
    if (m_map)
        m_map->d->viewIdentifierChanged(this);
}

bool MapAnnotationView::hitTest(QPointF p) const
{
    if (m_collisionMode == CollisionMode::Circle) {
        const QPointF c = bounds().center();
        // Circle mode tests the circle inscribed in the frame's smaller side, around the bounds'
        // centre: a 40 × 30 view accepts points within 15 of its centre.
        const double r = std::min(m_size.width(), m_size.height()) / 2;
        const QPointF d = p - c;
        return d.x() * d.x() + d.y() * d.y() <= r * r;
    }
    return bounds().contains(p);
}

void MapAnnotationView::paint(QPainter *painter)
{
    // A plain view draws a small dot, so that a forgotten subclass still shows where it is.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(Qt::white, 2));
    painter->setBrush(QColor(0, 122, 255));
    const QPointF c = bounds().center();
    painter->drawEllipse(c, 6, 6);
}

void MapAnnotationView::setNeedsLayout()
{
    m_needsLayout = true;
    setNeedsDisplay();
}

void MapAnnotationView::setNeedsDisplay()
{
    m_spriteValid = false;
    // The generation tells a sprite rendered from older content apart from a current one.
    ++m_spriteGeneration;
    notifyGeometry();
}

void MapAnnotationView::notifyGeometry()
{
    if (m_map && m_displayed)
        m_map->d->viewGeometryChanged(this);
}

MapAnnotationView::Painted MapAnnotationView::paintedAlone(qreal devicePixelRatio, QPointF shift)
{
    const QRectF bounds = paintBounds();
    if (bounds.isEmpty())
        return {};
    // toAlignedRect rounds outward to whole points. Bounds at (-5.25, -2) of size 10.5 × 4 become
    // (-6, -2) of 12 × 4, which is an image of 24 × 8 at ratio 2.
    const QRect pixels = bounds.toAlignedRect();
    QImage image((QSizeF(pixels.size()) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the aligned top-left to the image origin, plus the caller's shift, so paint draws in
    // its own coordinates; the returned top-left says where the image sits.
    painter.translate(shift - QPointF(pixels.topLeft()));
    paint(&painter);
    painter.end();
    return {std::move(image), pixels.topLeft()};
}

} // namespace mapview
