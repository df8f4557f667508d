#pragma once

#include <optional>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace mapview {

// The side of its anchor a popover stands on.
enum class PopoverEdge
{
    Top,
    Bottom,
    Left,
    Right
};

// Where a popover stands beside its anchor: plain geometry, every rectangle in one coordinate system.
namespace PopoverPlacement {

// Between the anchor and the popover.
constexpr int kGap = 6;

// The edges in the order they are tried: the preferred one, its opposite, then the other two.
QList<PopoverEdge> edgeOrder(PopoverEdge preferred);

// The popover on one edge of the anchor, centred on it along that edge, then slid along the edge (never
// across it) to stay inside `bounds` where it is small enough to.
QRect besideEdge(QSize size, const QRect &anchor, PopoverEdge edge, const QRect &bounds);

struct Placement
{
    QRect frame;
    PopoverEdge edge;
};

// The first place beside the anchor that lies inside `area`, leaves the anchor uncovered and stays off
// every keep-clear area: the edges in edgeOrder(), then just above or below each keep-clear area in the
// preferred edge's column. None when no place does.
std::optional<Placement> fitBeside(QSize size, const QRect &anchor, const QRect &area, PopoverEdge preferred,
                                   const QList<QRect> &keepClear);

struct Shift
{
    QPoint offset; // how far the anchor moves
    PopoverEdge edge;
};

// The shortest move of the anchor after which a popover of `size` stands beside it inside `area`, the
// anchor inside too (keep-clear areas aside); ties go to the earlier edge of edgeOrder(). None when the
// area is too small for the anchor and the popover on any edge.
std::optional<Shift> shiftToFit(QSize size, const QRect &anchor, const QRect &area, PopoverEdge preferred);

} // namespace PopoverPlacement

} // namespace mapview
