// Tiles, the land outline and the map's own furniture (scale, compass, attribution).

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QtEndian>

#include "platform/map/MapViewDelegate.h"
#include "platform/map/MapViewPrivate.h"

namespace mapview {

namespace {
constexpr int kTileSize = 256;
constexpr double kFailedRetrySeconds = 15.0;
constexpr int kMaxParentSearch = 6;
constexpr int kMaxOutlineZoom = 10;
// The scale bar starts here and is at most this long.
constexpr QPointF kScaleBarOrigin(12, 12);
constexpr double kScaleBarMaxLength = 110;

// The plate under the scale bar and its label, the wider of the two being this wide.
QRectF scalePlate(double contentWidth)
{
    return QRectF(kScaleBarOrigin.x() - 4, kScaleBarOrigin.y() - 3, contentWidth + 8, 24);
}

struct Palette
{
    QColor water;
    QColor land;
};

Palette paletteFor(MapView::MapType type)
{
    switch (type) {
    case MapView::MapType::Satellite:
    case MapView::MapType::Hybrid:
        return {QColor(18, 38, 64), QColor(58, 74, 52)};
    case MapView::MapType::MutedStandard:
        return {QColor(214, 224, 230), QColor(243, 242, 239)};
    case MapView::MapType::Standard:
        break;
    }
    return {QColor(170, 211, 223), QColor(242, 239, 233)};
}

// The tiles of one zoom level covering a map rect. Columns may run past the world's edges (the world
// repeats sideways), at most one world and a tile on either side.
struct TileRange
{
    int z = 0;
    int n = 1;            // tiles along a side of the world
    double tileWorld = 0; // side of a tile in map points
    int x0 = 0;
    int x1 = -1;
    int y0 = 0;
    int y1 = -1;

    int wrappedX(int x) const { return ((x % n) + n) % n; }
};

TileRange tileRange(int z, const MapRect &r)
{
    TileRange t;
    t.z = z;
    t.n = 1 << z;
    t.tileWorld = kMapWorldSize / t.n;
    t.x0 = int(std::floor(r.minX() / t.tileWorld));
    t.x1 = std::min(int(std::floor((r.maxX() - 1e-9) / t.tileWorld)), t.x0 + t.n + 1);
    t.y0 = std::max(0, int(std::floor(r.minY() / t.tileWorld)));
    t.y1 = std::min(t.n - 1, int(std::floor((r.maxY() - 1e-9) / t.tileWorld)));
    return t;
}

// Desaturated and lighter: the muted look of the standard map.
QImage mutedImage(const QImage &source)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            const int gray = (qRed(c) * 11 + qGreen(c) * 16 + qBlue(c) * 5) / 32;
            auto mix = [gray](int v) {
                return std::min(255, (v * 3 + gray * 7) / 10 * 7 / 10 + 255 * 3 / 10);
            };
            line[x] = qRgba(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)), qAlpha(c));
        }
    }
    return image;
}
// The part of a ring inside `rect`, cut one side of the rectangle after the other (Sutherland and Hodgman):
// a tile fills a few points of a coast rather than a whole continent. Where the ring leaves and comes back,
// the part runs along the rectangle's side, which encloses nothing.
QPolygonF clippedToRect(const QPolygonF &ring, const QRectF &rect)
{
    QPolygonF out = ring;
    for (int side = 0; side < 4 && !out.isEmpty(); ++side) {
        const bool vertical = side < 2;
        const double edge = side == 0   ? rect.left()
                            : side == 1 ? rect.right()
                            : side == 2 ? rect.top()
                                        : rect.bottom();
        const bool keepAbove = side == 0 || side == 2;
        const auto inside = [&](const QPointF &p) {
            const double v = vertical ? p.x() : p.y();
            return keepAbove ? v >= edge : v <= edge;
        };
        const auto crossing = [&](const QPointF &a, const QPointF &b) {
            const double t = vertical ? (edge - a.x()) / (b.x() - a.x()) : (edge - a.y()) / (b.y() - a.y());
            return vertical ? QPointF(edge, a.y() + t * (b.y() - a.y()))
                            : QPointF(a.x() + t * (b.x() - a.x()), edge);
        };
        const QPolygonF in = std::exchange(out, QPolygonF());
        out.reserve(in.size());
        QPointF previous = in.last();
        bool previousInside = inside(previous);
        for (const QPointF &point : in) {
            const bool pointInside = inside(point);
            if (pointInside != previousInside)
                out.append(crossing(previous, point));
            if (pointInside)
                out.append(point);
            previous = point;
            previousInside = pointInside;
        }
    }
    return out;
}

} // namespace

const std::vector<OutlineRing> &worldOutlineRings()
{
    static const std::vector<OutlineRing> rings = [] {
        std::vector<OutlineRing> out;
        QFile file(QStringLiteral(":/mapview/land-110m.bin"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const QByteArray data = file.readAll();
        if (data.size() < 8 || !data.startsWith("KMLO"))
            return out;
        const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
        const qsizetype size = data.size();
        qsizetype offset = 4;
        const quint32 count = qFromLittleEndian<quint32>(bytes + offset);
        offset += 4;
        for (quint32 r = 0; r < count && offset + 4 <= size; ++r) {
            const quint32 points = qFromLittleEndian<quint32>(bytes + offset);
            offset += 4;
            if (points > quint32((size - offset) / 8))
                break;
            QPolygonF ring;
            ring.reserve(qsizetype(points));
            for (quint32 i = 0; i < points; ++i) {
                const double lon = qFromLittleEndian<qint32>(bytes + offset) / 100.0;
                const double lat = qFromLittleEndian<qint32>(bytes + offset + 4) / 100.0;
                offset += 8;
                // Unwrapped rings may leave [-180, 180]: the longitude is projected as it is, not wrapped.
                const MapPoint p = mapPointForCoordinate({lat, lon});
                ring.append(QPointF(p.x, p.y));
            }
            out.push_back(OutlineRing{ring.boundingRect(), ring});
        }
        return out;
    }();
    return rings;
}

const QPainterPath &worldOutlinePath()
{
    static const QPainterPath path = [] {
        QPainterPath outline;
        outline.setFillRule(Qt::OddEvenFill);
        for (const OutlineRing &ring : worldOutlineRings())
            outline.addPolygon(ring.polygon);
        return outline;
    }();
    return path;
}

size_t qHash(const MapViewPrivate::ScaledTileKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.image, key.source.x(), key.source.y(), key.source.width(),
                      key.source.height(), key.size.width(), key.size.height());
}

size_t qHash(const MapViewPrivate::OutlineKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.z, key.x, key.y, key.size.width(), key.size.height(), int(key.mapType));
}

int MapViewPrivate::tileZoom() const
{
    const int maxZoom = tiles ? tiles->maximumZoom() : 19;
    return std::clamp(int(std::ceil(q->zoomLevel() - 0.25)), 0, maxZoom);
}

QList<TileLayer> MapViewPrivate::layers() const
{
    switch (mapType) {
    case MapView::MapType::Satellite:
        return {TileLayer::Satellite};
    case MapView::MapType::Hybrid:
        return {TileLayer::Satellite, TileLayer::Labels};
    case MapView::MapType::Standard:
    case MapView::MapType::MutedStandard:
        break;
    }
    return {TileLayer::Standard};
}

void MapViewPrivate::updateNeededTiles()
{
    // Every change of what is visible starts a render cycle.
    renderPending = true;
    QSet<TileKey> wanted;
    if (tiles) {
        const TileRange t = tileRange(tileZoom(), visibleRect(camera));
        for (TileLayer layer : layers()) {
            if (!tiles->hasLayer(layer))
                continue;
            for (int y = t.y0; y <= t.y1; ++y) {
                for (int x = t.x0; x <= t.x1; ++x)
                    wanted.insert(TileKey{layer, t.z, t.wrappedX(x), y});
            }
        }
    }
    // Requests nobody needs any more are dropped.
    for (auto it = inFlight.begin(); it != inFlight.end();) {
        if (wanted.contains(*it)) {
            ++it;
            continue;
        }
        const TileKey key = *it;
        it = inFlight.erase(it);
        roughStandIns.remove(key);
        if (tiles)
            tiles->cancelTile(key);
    }
    needed = wanted;
    const auto now = scheduler->now();
    QList<TileKey> toRequest;
    for (const TileKey &key : std::as_const(needed)) {
        if (tileCache.contains(key) || inFlight.contains(key))
            continue;
        auto failedAt = failed.constFind(key);
        if (failedAt != failed.constEnd() && Seconds(now - *failedAt).count() < kFailedRetrySeconds)
            continue;
        failed.remove(key);
        toRequest.append(key);
    }
    // Nearer the centre first.
    for (const TileKey &key : std::as_const(toRequest))
        inFlight.insert(key);
    QPointer<TileSource> source = tiles;
    for (const TileKey &key : std::as_const(toRequest)) {
        if (source && inFlight.contains(key))
            source->requestTile(key);
    }
    checkRenderFinished();
}

void MapViewPrivate::tileLoaded(const TileKey &key, const QImage &image)
{
    if (image.isNull()) {
        tileFailed(key);
        return;
    }
    inFlight.remove(key);
    roughStandIns.remove(key);
    failed.remove(key);
    tileCache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    if (needed.contains(key)) {
        q->update();
        checkRenderFinished();
    }
}

void MapViewPrivate::tileFailed(const TileKey &key)
{
    inFlight.remove(key);
    failed.insert(key, scheduler->now());
    if (!needed.contains(key))
        return;
    if (roughStandIns.remove(key))
        q->update();
    checkRenderFinished();
}

void MapViewPrivate::checkRenderFinished()
{
    if (!renderPending)
        return;
    // A failed tile is finished too: the land outline (or a coarser tile) is drawn in its place, so the
    // frame is complete offline as well.
    for (const TileKey &key : std::as_const(needed)) {
        if (!tileCache.contains(key) && !failed.contains(key))
            return; // still loading
    }
    renderPending = false;
    renderTask.cancel();
    // Reported on the next turn, after the frame that draws the tiles (a tile's arrival or failure asked
    // for it where it changed what the map shows).
    renderTask = scheduler->post(
        [this] {
            if (delegate)
                delegate->didFinishRenderingMap(q, true);
        },
        q);
}

const QImage *MapViewPrivate::tileImage(const TileKey &key)
{
    QImage *image = tileCache.object(key);
    if (!image || mapType != MapView::MapType::MutedStandard || key.layer != TileLayer::Standard)
        return image;
    if (QImage *muted = mutedCache.object(key))
        return muted;
    auto *muted = new QImage(mutedImage(*image));
    mutedCache.insert(key, muted, std::max<qsizetype>(1, muted->sizeInBytes() / 1024));
    return mutedCache.object(key);
}

void MapViewPrivate::paintTiles(QPainter &p, const QRect &dirty)
{
    const TileRange t = tileRange(tileZoom(), visibleRect(camera));
    const int z = t.z;
    const double tileWorld = t.tileWorld;

    // Water above and below the mercator square.
    const QPointF worldTop = toWidget({0, 0});
    const QPointF worldBottom = toWidget({0, kMapWorldSize});
    const QColor water = paletteFor(mapType).water;
    if (worldTop.y() > 0)
        p.fillRect(QRectF(0, 0, q->width(), worldTop.y() + 1), water);
    if (worldBottom.y() < q->height())
        p.fillRect(QRectF(0, worldBottom.y() - 1, q->width(), q->height() - worldBottom.y() + 1), water);
    const QList<TileLayer> shownLayers = layers();
    const auto now = scheduler->now();
    if (camera.scale != lastPaintScale) {
        lastPaintScale = camera.scale;
        // Tiles scaled for another scale are not drawn again until the map comes back to exactly that one.
        scaledCache.clear();
        shownOutlineCache.clear();
        smoothRepaintTask.cancel();
        if (std::exchange(scaleJumped, false)) {
            lastScaleChange = {};
        } else {
            lastScaleChange = now;
            smoothRepaintTask = scheduler->schedule(
                Seconds(0.16), [this] { q->update(); }, q);
        }
    }
    const bool zooming = Seconds(now - lastScaleChange).count() < 0.15;
    for (int y = t.y0; y <= t.y1; ++y) {
        for (int x = t.x0; x <= t.x1; ++x) {
            const QPointF topLeft = toWidget({x * tileWorld, y * tileWorld});
            const QPointF bottomRight = toWidget({(x + 1) * tileWorld, (y + 1) * tileWorld});
            // Whole points avoid hairline seams between tiles, and at an exact scale give unscaled blits.
            const QRectF target(QPointF(std::round(topLeft.x()), std::round(topLeft.y())),
                                QPointF(std::round(bottomRight.x()), std::round(bottomRight.y())));
            if (!target.intersects(QRectF(dirty)))
                continue;
            const int wx = t.wrappedX(x);
            for (TileLayer layer : shownLayers) {
                const bool base = layer != TileLayer::Labels;
                const bool available = tiles && tiles->hasLayer(layer);
                const TileKey key{layer, z, wx, y};
                const QImage *image = available ? tileImage(key) : nullptr;
                // What stands in for a tile on its way is drawn for a moment only: fast, and never kept
                // scaled.
                const bool standIn = !image && inFlight.contains(key);
                QRectF source;
                if (image) {
                    source = QRectF(image->rect());
                } else if (available) {
                    // A parent tile stands in until this one arrives.
                    for (int dz = 1; dz <= kMaxParentSearch && z - dz >= 0 && !image; ++dz) {
                        image = tileImage({layer, z - dz, wx >> dz, y >> dz});
                        if (image) {
                            const double part = double(image->width()) / (1 << dz);
                            source = QRectF((wx & ((1 << dz) - 1)) * part, (y & ((1 << dz) - 1)) * part, part,
                                            part * image->height() / image->width());
                        }
                    }
                }
                if (!image && base && !zooming) {
                    // No tile (offline): the land outline, drawn at the size it is shown, so that it is as
                    // sharp as the tiles would be and no coarser outline is kept and scaled. A tile on its
                    // way is shown so too where that needs no coast drawn, as it stays should it fail.
                    if (target.isEmpty())
                        continue;
                    const Outline *shown = shownOutline(z, wx, y, target.size().toSize(), !standIn);
                    if (shown->fill.isValid()) {
                        p.fillRect(target, shown->fill);
                        continue;
                    }
                    if (!shown->image.isNull()) {
                        p.drawImage(target.topLeft(), shown->image);
                        continue;
                    }
                }
                if (!image && base) {
                    // Nothing yet: the land outline, itself drawn as cached tiles.
                    const int oz = std::min(z, kMaxOutlineZoom);
                    const int dz = z - oz;
                    const Outline *outline = outlineTile(oz, wx >> dz, y >> dz);
                    if (outline->image.isNull()) {
                        p.fillRect(target, outline->fill);
                        continue;
                    }
                    image = &outline->image;
                    const double part = double(kTileSize) / (1 << dz);
                    source = QRectF((wx & ((1 << dz) - 1)) * part, (y & ((1 << dz) - 1)) * part, part, part);
                }
                if (!image)
                    continue;
                if (source == QRectF(image->rect()) && target.size() == source.size()) {
                    p.drawImage(target.topLeft(), *image);
                    continue;
                }
                if (zooming || standIn) {
                    // While the scale changes every frame, and for a stand-in, a fast unfiltered blit; the
                    // settled frame is smooth.
                    if (standIn)
                        roughStandIns.insert(key);
                    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                    p.drawImage(target, *image, source);
                    continue;
                }
                // Scaled tiles are kept, so that panning at a zoom between tile levels blits them unscaled.
                const ScaledTileKey scaledKey{image->cacheKey(), source.toAlignedRect(),
                                              target.size().toSize()};
                QImage *scaled = scaledCache.object(scaledKey);
                if (!scaled) {
                    scaled = new QImage(
                        image->copy(scaledKey.source)
                            .scaled(scaledKey.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
                    scaledCache.insert(scaledKey, scaled,
                                       std::max<qsizetype>(1, scaled->sizeInBytes() / 1024));
                }
                p.drawImage(target.topLeft(), *scaled);
            }
        }
    }
}

namespace {

QRectF tileMapRect(int z, int x, int y)
{
    const double tileWorld = kMapWorldSize / (1 << z);
    return QRectF(x * tileWorld, y * tileWorld, tileWorld, tileWorld);
}

QRectF outlineCut(const QRectF &tile, int imageWidth)
{
    // A little outside the image, so that the coast's pen never draws along the cut.
    const double margin = 3 * tile.width() / std::max(1, imageWidth);
    return tile.adjusted(-margin, -margin, margin, margin);
}

QPainterPath landWithin(const QRectF &cut)
{
    QPainterPath land;
    land.setFillRule(Qt::OddEvenFill);
    // Only rings that reach into the tile count, and only their part in it; unwrapped rings may sit one
    // world to either side.
    for (const OutlineRing &ring : worldOutlineRings()) {
        for (double shift : {0.0, -kMapWorldSize, kMapWorldSize}) {
            if (!ring.bounds.translated(shift, 0).intersects(cut))
                continue;
            const QPolygonF part = clippedToRect(ring.polygon.translated(shift, 0), cut);
            if (part.size() >= 3)
                land.addPolygon(part);
        }
    }
    return land;
}

} // namespace

const MapViewPrivate::Outline *MapViewPrivate::outlineTile(int z, int x, int y)
{
    const quint64 key = (quint64(z) << 48) | (quint64(x) << 24) | quint64(y) | (quint64(mapType) << 56);
    if (const Outline *cached = outlineCache.object(key))
        return cached;
    auto *outline = new Outline(drawnOutline(z, x, y, QSize(kTileSize, kTileSize)));
    outlineCache.insert(key, outline, std::max<qsizetype>(1, outline->image.sizeInBytes() / 1024));
    return outlineCache.object(key);
}

const MapViewPrivate::Outline *MapViewPrivate::shownOutline(int z, int x, int y, QSize size, bool coastDrawn)
{
    if (size == QSize(kTileSize, kTileSize) && z <= kMaxOutlineZoom)
        return outlineTile(z, x, y);
    const OutlineKey key{z, x, y, size, mapType};
    if (const Outline *cached = shownOutlineCache.object(key);
        cached && (!coastDrawn || !cached->image.isNull() || cached->fill.isValid()))
        return cached;
    auto *outline = new Outline(drawnOutline(z, x, y, size, coastDrawn));
    shownOutlineCache.insert(key, outline, std::max<qsizetype>(1, outline->image.sizeInBytes() / 1024));
    return shownOutlineCache.object(key);
}

MapViewPrivate::Outline MapViewPrivate::drawnOutline(int z, int x, int y, QSize size, bool coastDrawn) const
{
    const QRectF tile = tileMapRect(z, x, y);
    const QPainterPath land = landWithin(outlineCut(tile, size.width()));
    const Palette palette = paletteFor(mapType);
    // Close in, most tiles are all land or all sea: one colour, with no image to make and keep.
    if (land.isEmpty())
        return {QImage(), palette.water};
    if (land.contains(tile))
        return {QImage(), palette.land};
    if (!coastDrawn)
        return {};
    QImage image(size, QImage::Format_RGB32);
    image.fill(palette.water);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QTransform t;
    t.scale(image.width() / tile.width(), image.height() / tile.height());
    t.translate(-tile.left(), -tile.top());
    painter.setTransform(t);
    painter.setBrush(palette.land);
    QPen coast(palette.land.darker(mapType == MapView::MapType::Standard ? 112 : 125), 0.8);
    coast.setCosmetic(true);
    painter.setPen(coast);
    painter.drawPath(land);
    painter.end();
    return {std::move(image), QColor()};
}

qreal MeasuredText::width(const QString &text, const QFont &font)
{
    if (text != m_text || font != m_font) {
        m_text = text;
        m_font = font;
        m_width = QFontMetricsF(font).horizontalAdvance(text);
    }
    return m_width;
}

QRect MapView::scaleBarArea()
{
    return scalePlate(kScaleBarMaxLength).toRect();
}

QRect MapView::compassArea(int mapWidth)
{
    return QRect(mapWidth - 48, 12, 36, 36);
}

void MapViewPrivate::paintScale(QPainter &p, const QRect &dirty)
{
    const Coordinate centre = q->centerCoordinate();
    const double metersPerPoint = metersPerMapPointAtLatitude(centre.latitude) * camera.scale;
    if (!(metersPerPoint > 0))
        return;
    const double maxMeters = kScaleBarMaxLength * metersPerPoint;
    const double magnitude = std::pow(10.0, std::floor(std::log10(maxMeters)));
    double nice = magnitude;
    for (double f : {5.0, 2.0, 1.0}) {
        if (f * magnitude <= maxMeters) {
            nice = f * magnitude;
            break;
        }
    }
    const double length = nice / metersPerPoint;
    const QString label =
        nice >= 1000 ? QStringLiteral("%1 km").arg(nice / 1000) : QStringLiteral("%1 m").arg(nice);
    QFont font = QGuiApplication::font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    const QRectF plate = scalePlate(std::max(length, scaleLabel.width(label, font)));
    if (!dirty.intersects(plate.toAlignedRect().adjusted(-1, -1, 1, 1)))
        return;
    const QString key =
        label + QLatin1Char('|') + QString::number(length, 'g', 17) + QLatin1Char('|') + font.key();
    scaleImage.paint(p, key, plate, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        const QPointF origin = kScaleBarOrigin;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 170));
        painter.drawRoundedRect(plate, 4, 4);
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QRectF(origin.x(), origin.y() - 2, plate.width(), 12),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
        const double y = origin.y() + 15;
        painter.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(origin.x(), y), QPointF(origin.x() + length, y));
        painter.drawLine(QPointF(origin.x(), y - 3), QPointF(origin.x(), y + 1));
        painter.drawLine(QPointF(origin.x() + length, y - 3), QPointF(origin.x() + length, y + 1));
    });
}

void MapViewPrivate::paintCompass(QPainter &p, const QRect &dirty)
{
    const QRectF dial = MapView::compassArea(int(viewSize().width()));
    if (!dirty.intersects(dial.toAlignedRect().adjusted(-1, -1, 1, 1)))
        return;
    // The dial's pen reaches half a point outside it.
    compassImage.paint(p, QStringLiteral("compass"), dial.adjusted(-1, -1, 1, 1), [&](QPainter &painter) {
        const QPointF c = dial.center();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
        painter.setBrush(QColor(255, 255, 255, 215));
        painter.drawEllipse(c, dial.width() / 2, dial.height() / 2);
        QPolygonF north{c + QPointF(0, -13), c + QPointF(5, 0), c + QPointF(-5, 0)};
        QPolygonF south{c + QPointF(0, 13), c + QPointF(5, 0), c + QPointF(-5, 0)};
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(230, 57, 70));
        painter.drawPolygon(north);
        painter.setBrush(QColor(120, 120, 120));
        painter.drawPolygon(south);
    });
}

QString MapViewPrivate::attributionText() const
{
    QStringList parts;
    if (tiles) {
        for (TileLayer layer : layers()) {
            const QString text = tiles->attribution(layer);
            if (!text.isEmpty() && !parts.contains(text))
                parts.append(text);
        }
    }
    if (parts.isEmpty() || !tiles)
        parts = {QStringLiteral("Natural Earth")};
    return parts.join(QStringLiteral(" | "));
}

QFont MapViewPrivate::attributionFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(10);
    return font;
}

QRectF MapViewPrivate::attributionPlate(const QString &text, const QFont &font) const
{
    const double w = attribution.width(text, font) + 10;
    const QSizeF s = viewSize();
    return QRectF(s.width() - w, s.height() - 16, w, 16);
}

QRect MapView::attributionArea() const
{
    return d->attributionPlate(d->attributionText(), MapViewPrivate::attributionFont()).toAlignedRect();
}

void MapViewPrivate::paintAttribution(QPainter &p, const QRect &dirty)
{
    const QString text = attributionText();
    const QFont font = attributionFont();
    const QRectF plate = attributionPlate(text, font);
    if (!dirty.intersects(plate.toAlignedRect().adjusted(-1, -1, 1, 1)))
        return;
    attributionImage.paint(p, text + QLatin1Char('|') + font.key(), plate, [&](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 180));
        painter.drawRect(plate);
        painter.setFont(font);
        painter.setPen(QColor(50, 50, 50));
        painter.drawText(plate, Qt::AlignCenter, text);
    });
}

void OverlayImage::paint(QPainter &p, const QString &key, const QRectF &area,
                         const std::function<void(QPainter &)> &draw)
{
    const QTransform toDevice = p.deviceTransform();
    const qreal ratio = toDevice.m11();
    if (toDevice.type() > QTransform::TxScale || p.worldTransform().type() > QTransform::TxTranslate ||
        ratio <= 0 || toDevice.m22() != ratio) {
        p.save();
        draw(p);
        p.restore();
        return;
    }
    // On whole device pixels, so that the image is copied as it was drawn.
    const QRect deviceArea = toDevice.mapRect(area).toAlignedRect();
    const QPointF at = toDevice.inverted().map(QPointF(deviceArea.topLeft()));
    if (key != m_key || deviceArea != m_deviceArea || ratio != m_ratio) {
        m_image = QImage(deviceArea.size(), QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        QPainter painter(&m_image);
        painter.translate(-at);
        draw(painter);
        m_key = key;
        m_deviceArea = deviceArea;
        m_ratio = ratio;
    }
    p.drawImage(at, m_image);
}

void MapViewPrivate::renderSprite(MapAnnotationView *v, qreal dpr)
{
    v->m_spriteValid = true;
    // Views that look alike share one image (cluster markers with the same count, for instance).
    static QCache<QString, std::pair<QImage, QPointF>> shared(4096);
    QString key = v->spriteKey();
    if (!key.isEmpty()) {
        key += QLatin1Char('@') + QString::number(dpr);
        if (auto *hit = shared.object(key)) {
            v->m_sprite = hit->first;
            v->m_spriteOffset = hit->second;
            return;
        }
    }
    MapAnnotationView::Painted painted = v->paintedAlone(dpr);
    v->m_sprite = std::move(painted.image);
    if (v->m_sprite.isNull())
        return;
    v->m_spriteOffset = painted.topLeft;
    if (!key.isEmpty())
        shared.insert(key, new std::pair<QImage, QPointF>(v->m_sprite, v->m_spriteOffset));
}

bool MapViewPrivate::isShown(const MapAnnotationView *v) const
{
    return !v->isHidden() && v->alpha() > 0.0 &&
           QRectF(q->rect()).intersects(v->paintBounds().translated(v->frameOrigin()));
}

MapViewPrivate::DrawnView MapViewPrivate::drawnState(const MapAnnotationView *v) const
{
    if (!isShown(v) || (v->m_spriteValid && v->m_sprite.isNull()))
        return {v, {}, 0, 0.0};
    // A sprite covers the paint bounds, whole pixels apart from them; a pixel more on each side for
    // drawing at fractional points.
    return {v, v->paintBounds().translated(v->frameOrigin()).toAlignedRect().adjusted(-1, -1, 1, 1),
            v->m_spriteGeneration, v->alpha()};
}

void MapViewPrivate::viewsChanged()
{
    viewsDirty = true;
    if (!damageTask.isPending())
        damageTask = scheduler->post(
            [this] {
                if (const QRegion damage = takeViewDamage(); !damage.isEmpty())
                    q->update(damage);
            },
            q);
}

QRegion MapViewPrivate::takeViewDamage()
{
    if (!viewsDirty)
        return {};
    viewsDirty = false;
    std::vector<DrawnView> now;
    now.reserve(paintOrder.size());
    for (const MapAnnotationView *v : paintOrder) {
        DrawnView state = drawnState(v);
        if (!state.rect.isEmpty())
            now.push_back(state);
    }
    // A few separate rectangles, or else the one around them all: a region of many rectangles is slow to
    // build, and clipped to it every tile is blended piece by piece (across threads) instead of copied.
    constexpr qsizetype kMaxRects = 4;
    QList<QRect> rects;
    QRect around;
    const auto damage = [&](const QRect &rect) {
        if (rect.isEmpty())
            return;
        around |= rect;
        if (rects.size() > kMaxRects ||
            std::any_of(rects.cbegin(), rects.cend(), [&](const QRect &r) { return r.contains(rect); }))
            return;
        rects.append(rect);
    };
    QHash<const MapAnnotationView *, qsizetype> before;
    before.reserve(qsizetype(drawnViews.size()));
    for (size_t i = 0; i < drawnViews.size(); ++i)
        before.insert(drawnViews[i].view, qsizetype(i));
    std::vector<bool> kept(drawnViews.size(), false);
    std::vector<qsizetype> keptRanks; // where the views kept were in the earlier order, in the order now
    std::vector<size_t> keptAt;
    for (size_t j = 0; j < now.size(); ++j) {
        const DrawnView &state = now[j];
        const auto it = before.constFind(state.view);
        if (it == before.constEnd()) {
            damage(state.rect);
            continue;
        }
        const DrawnView &was = drawnViews[size_t(*it)];
        kept[size_t(*it)] = true;
        if (state.rect != was.rect || state.look != was.look || state.alpha != was.alpha) {
            damage(was.rect);
            damage(state.rect);
        }
        keptRanks.push_back(*it);
        keptAt.push_back(j);
    }
    for (size_t i = 0; i < drawnViews.size(); ++i) {
        if (!kept[i])
            damage(drawnViews[i].rect);
    }
    // A change of paint order shows only where a view moved past others: the views outside the longest
    // run that kept its order are the ones that moved.
    std::vector<size_t> tails; // tails[k]: the index into keptRanks ending the best run of length k + 1
    std::vector<qsizetype> link(keptRanks.size(), -1);
    for (size_t i = 0; i < keptRanks.size(); ++i) {
        const auto pos = std::lower_bound(tails.begin(), tails.end(), keptRanks[i],
                                          [&](size_t t, qsizetype rank) { return keptRanks[t] < rank; });
        if (pos != tails.begin())
            link[i] = qsizetype(*(pos - 1));
        if (pos == tails.end())
            tails.push_back(i);
        else
            *pos = i;
    }
    std::vector<bool> inOrder(keptRanks.size(), false);
    for (qsizetype i = tails.empty() ? -1 : qsizetype(tails.back()); i >= 0; i = link[size_t(i)])
        inOrder[size_t(i)] = true;
    for (size_t i = 0; i < keptRanks.size(); ++i) {
        if (!inOrder[i]) {
            damage(drawnViews[size_t(keptRanks[i])].rect);
            damage(now[keptAt[i]].rect);
        }
    }
    drawnViews = std::move(now);
    if (rects.size() > kMaxRects)
        return QRegion(around);
    QRegion region;
    for (const QRect &rect : std::as_const(rects))
        region += rect;
    return region;
}

void MapView::paintEvent(QPaintEvent *event)
{
    if (d->layoutNeeded && !d->inLayout)
        d->performLayout();
    // Views changed since their damage was taken are repainted too, on the next frame where this one
    // does not reach.
    if (const QRegion rest = d->takeViewDamage() - event->region(); !rest.isEmpty())
        update(rest);
    const QRect dirty = event->rect();
    QPainter p(this);
    d->paintTiles(p, dirty);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = p.device()->devicePixelRatioF();
    // Only views in the area repainted are drawn: a view elsewhere that changed has its own repaint to
    // come.
    // Views painted for the first time are drawn within a time budget per frame, the rest on the next
    // frames; the topmost (selected, under the pointer) first.
    const StepBudget budget(*d->scheduler, kLayoutStepBudget);
    for (auto it = d->paintOrder.rbegin(); it != d->paintOrder.rend() && it - d->paintOrder.rbegin() < 2;
         ++it) {
        if (!(*it)->m_spriteValid && dirty.intersects(d->drawnState(*it).rect))
            d->renderSprite(*it, dpr);
    }
    QRect deferred;
    for (MapAnnotationView *v : d->paintOrder) {
        const QRect covered = d->drawnState(v).rect;
        if (!dirty.intersects(covered))
            continue;
        if (!v->m_spriteValid) {
            if (budget.isSpent()) {
                deferred |= covered;
                continue;
            }
            d->renderSprite(v, dpr);
        }
        if (v->m_sprite.isNull())
            continue;
        const QPointF at = v->frameOrigin() + v->m_spriteOffset;
        p.setOpacity(v->alpha());
        p.drawImage(at, v->m_sprite);
    }
    p.setOpacity(1.0);
    if (!deferred.isEmpty())
        d->scheduler->post([this, deferred] { update(deferred); }, this);
    if (d->showsScale)
        d->paintScale(p, dirty);
    if (d->showsCompass)
        d->paintCompass(p, dirty);
    d->paintAttribution(p, dirty);
}

qint64 MapView::cachedImageBytes() const
{
    // The caches' costs are in KiB.
    return 1024 * qint64(d->tileCache.totalCost() + d->mutedCache.totalCost() + d->outlineCache.totalCost() +
                         d->shownOutlineCache.totalCost() + d->scaledCache.totalCost());
}

} // namespace mapview
