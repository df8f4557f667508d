/*
 * Keeps, for each key, a shape's shadow, body mask and rim as images drawn once, and tints the
 * body whenever they are composed. The first call with a key draws the parts through the callback.
 * Later calls return the stored layers and leave size, ratio and draw unused.
 */
#include "platform/map/PinLayers.h"

#include <QHash>
#include <QPainter>

namespace mapview {

const PinLayers &PinLayers::of(const QString &key, QSize size, qreal devicePixelRatio,
                               const std::function<void(QPainter &, Part)> &draw)
{
    // A handful of shapes (profile pins, clusters, selected or not, per pixel ratio and offset).
    static QHash<QString, PinLayers> byKey;
    auto found = byKey.constFind(key);
    if (found != byKey.constEnd())
        return *found;
    const auto layer = [&](Part part) {
        // The image is sized in device pixels, e.g. 36 by 41 at ratio 2 gives 72 by 82. The ratio
        // set during drawing lets draw work in points; resetting it to 1 afterwards keeps the
        // three layers aligned pixel for pixel.
        QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, part);
        painter.end();
        image.setDevicePixelRatio(1);
        return image;
    };
    PinLayers made;
    made.devicePixelRatio = devicePixelRatio;
    made.shadow = layer(Shadow);
    made.body = layer(Body);
    made.rim = layer(Rim);
    return *byKey.insert(key, std::move(made));
}

QImage PinLayers::composed(const QColor &tint) const
{
    // The tint fills only where the body has coverage; the shadow, tinted body and rim are then
    // stacked at the origin.
    QImage tinted = body;
    {
        QPainter painter(&tinted);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), tint);
    }
    QImage image = shadow.copy();
    {
        QPainter painter(&image);
        painter.drawImage(QPoint(), tinted);
        painter.drawImage(QPoint(), rim);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace mapview
