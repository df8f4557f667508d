// Tiles, the land outline and the map's own furniture (scale, compass, attribution).

#include <cmath>

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QtEndian>

#include "platform/map/MapViewDelegate.h"
#include "platform/map/MapViewPrivate.h"

namespace mapview {

namespace {
constexpr int kTileSize = 256;
constexpr double kFailedRetrySeconds = 15.0;
constexpr int kMaxParentSearch = 6;

QColor waterColor(MapView::MapType type)
{
    switch (type) {
    case MapView::MapType::Satellite:
    case MapView::MapType::Hybrid:
        return QColor(18, 38, 64);
    case MapView::MapType::MutedStandard:
        return QColor(214, 224, 230);
    case MapView::MapType::Standard:
        break;
    }
    return QColor(170, 211, 223);
}

QColor landColor(MapView::MapType type)
{
    switch (type) {
    case MapView::MapType::Satellite:
    case MapView::MapType::Hybrid:
        return QColor(58, 74, 52);
    case MapView::MapType::MutedStandard:
        return QColor(243, 242, 239);
    case MapView::MapType::Standard:
        break;
    }
    return QColor(242, 239, 233);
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
} // namespace

const QPainterPath &worldOutlinePath()
{
    static const QPainterPath path = [] {
        QPainterPath outline;
        outline.setFillRule(Qt::OddEvenFill);
        QFile file(QStringLiteral(":/mapview/land-110m.bin"));
        if (!file.open(QIODevice::ReadOnly))
            return outline;
        const QByteArray data = file.readAll();
        if (data.size() < 8 || !data.startsWith("KMLO"))
            return outline;
        const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
        const qsizetype size = data.size();
        qsizetype offset = 4;
        const quint32 rings = qFromLittleEndian<quint32>(bytes + offset);
        offset += 4;
        for (quint32 r = 0; r < rings && offset + 4 <= size; ++r) {
            const quint32 count = qFromLittleEndian<quint32>(bytes + offset);
            offset += 4;
            if (count > quint32((size - offset) / 8))
                break;
            QPolygonF ring;
            ring.reserve(qsizetype(count));
            for (quint32 i = 0; i < count; ++i) {
                const double lon = qFromLittleEndian<qint32>(bytes + offset) / 100.0;
                const double lat = qFromLittleEndian<qint32>(bytes + offset + 4) / 100.0;
                offset += 8;
                // Longitude is taken as it is (unwrapped rings may leave [-180, 180]).
                const MapPoint p = mapPointForCoordinate({lat, 0});
                ring.append(QPointF((lon + 180.0) / 360.0 * kMapWorldSize, p.y));
            }
            outline.addPolygon(ring);
            outline.closeSubpath();
        }
        return outline;
    }();
    return path;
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
        const int z = tileZoom();
        const int n = 1 << z;
        const double tileWorld = kMapWorldSize / n;
        const MapRect r = visibleRect(camera);
        const int x0 = int(std::floor(r.minX() / tileWorld));
        const int x1 = int(std::floor((r.maxX() - 1e-9) / tileWorld));
        const int y0 = std::max(0, int(std::floor(r.minY() / tileWorld)));
        const int y1 = std::min(n - 1, int(std::floor((r.maxY() - 1e-9) / tileWorld)));
        for (TileLayer layer : layers()) {
            if (!tiles->hasLayer(layer))
                continue;
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1 && x - x0 < n; ++x)
                    wanted.insert(TileKey{layer, z, ((x % n) + n) % n, y});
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
    inFlight.remove(key);
    failed.remove(key);
    if (image.isNull()) {
        tileFailed(key);
        return;
    }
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
    if (needed.contains(key))
        checkRenderFinished();
}

void MapViewPrivate::checkRenderFinished()
{
    if (!renderPending)
        return;
    bool anyFailed = false;
    for (const TileKey &key : std::as_const(needed)) {
        if (tileCache.contains(key))
            continue;
        if (failed.contains(key)) {
            anyFailed = true;
            continue;
        }
        return; // still loading
    }
    renderPending = false;
    renderTask.cancel();
    // Reported on the next turn, after the frame that draws the tiles.
    renderTask = scheduler->post(
        [this, fully = !anyFailed] {
            q->update();
            if (delegate)
                delegate->didFinishRenderingMap(q, fully);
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

void MapViewPrivate::paintOutline(QPainter &p)
{
    const MapView::MapType type = mapType;
    p.fillRect(q->rect(), waterColor(type));
    const QPainterPath &outline = worldOutlinePath();
    if (outline.isEmpty())
        return;
    const MapRect r = visibleRect(camera);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(landColor(type));
    // Unwrapped rings reach into the neighbouring copies of the world, so one more copy on each side.
    const double firstWorld = std::floor(r.minX() / kMapWorldSize) - 1;
    const double lastWorld = std::floor(r.maxX() / kMapWorldSize) + 1;
    for (double world = firstWorld; world <= lastWorld; world += 1) {
        QTransform t;
        t.scale(1 / camera.scale, 1 / camera.scale);
        t.translate(-(r.minX() - world * kMapWorldSize), -r.minY());
        p.setTransform(t);
        p.setPen(QPen(landColor(type).darker(112), 0.8 * camera.scale));
        p.drawPath(outline);
    }
    p.restore();
}

void MapViewPrivate::paintTiles(QPainter &p)
{
    const int z = tileZoom();
    const int n = 1 << z;
    const double tileWorld = kMapWorldSize / n;
    const MapRect r = visibleRect(camera);
    const int x0 = int(std::floor(r.minX() / tileWorld));
    const int x1 = int(std::floor((r.maxX() - 1e-9) / tileWorld));
    const int y0 = std::max(0, int(std::floor(r.minY() / tileWorld)));
    const int y1 = std::min(n - 1, int(std::floor((r.maxY() - 1e-9) / tileWorld)));

    struct Draw
    {
        QRectF target;
        const QImage *image;
        QRectF source;
    };
    std::vector<Draw> draws;
    bool missing = !tiles;
    const QList<TileLayer> shownLayers = layers();
    for (TileLayer layer : shownLayers) {
        if (!tiles || !tiles->hasLayer(layer)) {
            missing = missing || layer != TileLayer::Labels;
            continue;
        }
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1 && x - x0 < n; ++x) {
                const QPointF topLeft = toWidget({x * tileWorld, y * tileWorld});
                const QPointF bottomRight = toWidget({(x + 1) * tileWorld, (y + 1) * tileWorld});
                // Whole points avoid hairline seams between tiles.
                const QRectF target(QPointF(std::floor(topLeft.x()), std::floor(topLeft.y())),
                                    QPointF(std::ceil(bottomRight.x()), std::ceil(bottomRight.y())));
                const int wx = ((x % n) + n) % n;
                if (const QImage *image = tileImage({layer, z, wx, y})) {
                    draws.push_back({target, image, QRectF(image->rect())});
                    continue;
                }
                // A parent tile stands in until this one arrives.
                bool found = false;
                for (int dz = 1; dz <= kMaxParentSearch && z - dz >= 0 && !found; ++dz) {
                    const TileKey parent{layer, z - dz, wx >> dz, y >> dz};
                    if (const QImage *image = tileImage(parent)) {
                        const double part = double(image->width()) / (1 << dz);
                        const QRectF source((wx & ((1 << dz) - 1)) * part, (y & ((1 << dz) - 1)) * part, part,
                                            part * image->height() / image->width());
                        draws.push_back({target, image, source});
                        found = true;
                    }
                }
                if (!found && layer != TileLayer::Labels)
                    missing = true;
            }
        }
    }
    if (missing)
        paintOutline(p);
    p.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(tileWorld / camera.scale - kTileSize) > 0.5);
    for (const Draw &draw : draws)
        p.drawImage(draw.target, *draw.image, draw.source);
}

void MapViewPrivate::paintScale(QPainter &p)
{
    const Coordinate centre = q->centerCoordinate();
    const double metersPerPoint = metersPerMapPointAtLatitude(centre.latitude) * camera.scale;
    if (!(metersPerPoint > 0))
        return;
    const double maxMeters = 110 * metersPerPoint;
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
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    const QPointF origin(12, 12);
    const QRectF plate(origin.x() - 4, origin.y() - 3,
                       std::max(length, QFontMetricsF(font).horizontalAdvance(label)) + 8, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawRoundedRect(plate, 4, 4);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRectF(origin.x(), origin.y() - 2, plate.width(), 12), Qt::AlignLeft | Qt::AlignVCenter,
               label);
    const double y = origin.y() + 15;
    p.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(origin.x(), y), QPointF(origin.x() + length, y));
    p.drawLine(QPointF(origin.x(), y - 3), QPointF(origin.x(), y + 1));
    p.drawLine(QPointF(origin.x() + length, y - 3), QPointF(origin.x() + length, y + 1));
    p.restore();
}

void MapViewPrivate::paintCompass(QPainter &p)
{
    const QSizeF s = viewSize();
    const QPointF c(s.width() - 30, 30);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(QColor(255, 255, 255, 215));
    p.drawEllipse(c, 18, 18);
    QPolygonF north{c + QPointF(0, -13), c + QPointF(5, 0), c + QPointF(-5, 0)};
    QPolygonF south{c + QPointF(0, 13), c + QPointF(5, 0), c + QPointF(-5, 0)};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 57, 70));
    p.drawPolygon(north);
    p.setBrush(QColor(120, 120, 120));
    p.drawPolygon(south);
    p.restore();
}

void MapViewPrivate::paintAttribution(QPainter &p)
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
    const QString text = parts.join(QStringLiteral(" | "));
    QFont font = QGuiApplication::font();
    font.setPixelSize(10);
    const QFontMetricsF metrics(font);
    const QSizeF s = viewSize();
    const double w = metrics.horizontalAdvance(text) + 10;
    const QRectF plate(s.width() - w, s.height() - 16, w, 16);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 180));
    p.drawRect(plate);
    p.setFont(font);
    p.setPen(QColor(50, 50, 50));
    p.drawText(plate, Qt::AlignCenter, text);
    p.restore();
}

} // namespace mapview
