#include "platform/map/PopoverPlacement.h"

#include <algorithm>
#include <cstdlib>

namespace mapview::PopoverPlacement {

namespace {

using Edge = PopoverEdge;

bool isVertical(Edge edge)
{
    return edge == Edge::Top || edge == Edge::Bottom;
}

// `start` moved the least so that [start, start + length) lies within [low, high), when it can.
int slideInto(int start, int length, int low, int high)
{
    if (length > high - low)
        return start;
    return std::clamp(start, low, high - length);
}

// The value of [low, high] nearest to zero; none when the range is empty.
std::optional<int> nearestToZero(int low, int high)
{
    if (low > high)
        return std::nullopt;
    return std::clamp(0, low, high);
}

} // namespace

QList<Edge> edgeOrder(Edge preferred)
{
    switch (preferred) {
    case Edge::Bottom:
        return {Edge::Bottom, Edge::Top, Edge::Right, Edge::Left};
    case Edge::Top:
        return {Edge::Top, Edge::Bottom, Edge::Right, Edge::Left};
    case Edge::Left:
        return {Edge::Left, Edge::Right, Edge::Bottom, Edge::Top};
    case Edge::Right:
        return {Edge::Right, Edge::Left, Edge::Bottom, Edge::Top};
    }
    return {preferred};
}

QRect besideEdge(QSize size, const QRect &anchor, Edge edge, const QRect &bounds)
{
    // Anchor edges as exclusive coordinates: a popover below starts kGap points after the anchor's last row.
    const int anchorRight = anchor.x() + anchor.width();
    const int anchorBottom = anchor.y() + anchor.height();
    QPoint topLeft;
    switch (edge) {
    case Edge::Bottom:
        topLeft = QPoint(anchor.center().x() - size.width() / 2, anchorBottom + kGap);
        break;
    case Edge::Top:
        topLeft = QPoint(anchor.center().x() - size.width() / 2, anchor.y() - kGap - size.height());
        break;
    case Edge::Left:
        topLeft = QPoint(anchor.x() - kGap - size.width(), anchor.center().y() - size.height() / 2);
        break;
    case Edge::Right:
        topLeft = QPoint(anchorRight + kGap, anchor.center().y() - size.height() / 2);
        break;
    }
    if (isVertical(edge))
        topLeft.setX(slideInto(topLeft.x(), size.width(), bounds.x(), bounds.x() + bounds.width()));
    else
        topLeft.setY(slideInto(topLeft.y(), size.height(), bounds.y(), bounds.y() + bounds.height()));
    return QRect(topLeft, size);
}

std::optional<Placement> fitBeside(QSize size, const QRect &anchor, const QRect &area, Edge preferred,
                                   const QList<QRect> &keepClear)
{
    const auto fits = [&](const QRect &frame) {
        return area.contains(frame) && !frame.intersects(anchor) &&
               std::none_of(keepClear.cbegin(), keepClear.cend(),
                            [&](const QRect &clear) { return clear.intersects(frame); });
    };
    for (const Edge edge : edgeOrder(preferred)) {
        const QRect frame = besideEdge(size, anchor, edge, area);
        if (fits(frame))
            return Placement{frame, edge};
    }
    // In the preferred edge's column, just above or below each area the popover must keep off.
    const QRect column = besideEdge(size, anchor, preferred, area);
    for (const QRect &clear : keepClear) {
        for (const int top : {clear.top() - kGap - size.height(), clear.bottom() + kGap}) {
            const QRect frame(QPoint(column.x(), top), size);
            if (fits(frame))
                return Placement{frame, top < anchor.top() ? Edge::Top : Edge::Bottom};
        }
    }
    return std::nullopt;
}

std::optional<Shift> shiftToFit(QSize size, const QRect &anchor, const QRect &area, Edge preferred)
{
    // Exclusive ends, so that "fits" reads as sums of lengths.
    const int areaLeft = area.x();
    const int areaTop = area.y();
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();
    const int left = anchor.x();
    const int top = anchor.y();
    const int right = anchor.x() + anchor.width();
    const int bottom = anchor.y() + anchor.height();
    std::optional<Shift> best;
    for (const Edge edge : edgeOrder(preferred)) {
        // The range of moves along each axis that keeps the anchor and the popover inside the area.
        int lowX = areaLeft - left;
        int highX = areaRight - right;
        int lowY = areaTop - top;
        int highY = areaBottom - bottom;
        switch (edge) {
        case Edge::Bottom:
            highY = areaBottom - (bottom + kGap + size.height());
            break;
        case Edge::Top:
            lowY = areaTop + size.height() + kGap - top;
            break;
        case Edge::Right:
            highX = areaRight - (right + kGap + size.width());
            break;
        case Edge::Left:
            lowX = areaLeft + size.width() + kGap - left;
            break;
        }
        // Along the edge the popover slides, so it needs only to be no longer than the area.
        if (isVertical(edge) ? size.width() > area.width() : size.height() > area.height())
            continue;
        const std::optional<int> x = nearestToZero(lowX, highX);
        const std::optional<int> y = nearestToZero(lowY, highY);
        if (!x || !y)
            continue;
        const QPoint offset(*x, *y);
        if (!best || offset.manhattanLength() < best->offset.manhattanLength())
            best = Shift{offset, edge};
    }
    return best;
}

} // namespace mapview::PopoverPlacement
