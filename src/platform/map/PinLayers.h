#pragma once

#include <functional>

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

class QPainter;

namespace mapview {

// A pin's shape as images that pins of one shape share: its shadow, its body as a mask to be tinted and
// its rim. Members choose their pins' colours and symbols, so one shape comes in many looks; a new look put
// together from these costs a few image copies, where antialiased paths cost each one far more (and Qt
// spreads every large enough path over its thread pool). GUI thread only.
struct PinLayers
{
    enum Part
    {
        Shadow,
        Body, // drawn in any opaque colour: only its coverage counts
        Rim,
    };
    // In device pixels (a pixel ratio of 1), where they line up exactly.
    QImage shadow;
    QImage body;
    QImage rim;
    qreal devicePixelRatio = 1;

    // The layers of the shape `key` names, each `size` points at `devicePixelRatio`, drawn once by
    // `draw` (a painter with antialiasing on, and the part to draw).
    static const PinLayers &of(const QString &key, QSize size, qreal devicePixelRatio,
                               const std::function<void(QPainter &, Part)> &draw);
    // The shadow, the body in `tint` and the rim, one over the other.
    QImage composed(const QColor &tint) const;
};

} // namespace mapview
