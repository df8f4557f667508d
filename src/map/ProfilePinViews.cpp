#include "map/ProfilePinViews.h"

#include <cmath>
#include <memory>

#include <QApplication>
#include <QCache>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPromise>

#include "map/MapRules.h"
#include "map/ProfileMapAnnotation.h"
#include "platform/Concurrency.h"
#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
#include "platform/map/PinLayers.h"
#include "profile/ProfileColor.h"

QColor pinTintColor(const QString &pinColorHex)
{
    return knackmap::profile::colorFromHex(pinColorHex).value_or(kPinSystemBlue);
}

namespace {

// A view outside a map screen has no settle state: it snaps as at rest.
std::optional<QPointF> snappedOrigin(QPointF requested, QPointF current, const MapSettleState *settleState)
{
    const MapSettleState state = settleState ? *settleState : MapSettleState{};
    return MapRules::snappedPosition(requested, current, state.motionGuardActive,
                                     state.protectedSettleActive);
}

QColor windowColor(qreal alpha)
{
    QColor color = QApplication::palette().color(QPalette::Window);
    color.setAlphaF(float(alpha));
    return color;
}

// Looked up for every pin drawn, so the key is plain values rather than a text made each time.
struct GlyphKey
{
    QString symbolName; // empty for a name outside the table
    QRgb color;
    qreal devicePixelRatio;
    bool operator==(const GlyphKey &) const = default;
};

size_t qHash(const GlyphKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.symbolName, key.color, key.devicePixelRatio);
}

// Rendering an SVG symbol costs far more than drawing the image: each symbol is rendered once per colour
// and device pixel ratio. Names outside the table share the fallback glyph. GUI thread only.
QHash<GlyphKey, QImage> &glyphCache()
{
    static QHash<GlyphKey, QImage> cache;
    return cache;
}

QImage pinGlyph(const QString &symbolName, const QColor &color, qreal devicePixelRatio)
{
    QHash<GlyphKey, QImage> &cache = glyphCache();
    const GlyphKey key{knackmap::platform::hasSymbol(symbolName) ? symbolName : QString(), color.rgba(),
                       devicePixelRatio};
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(
            key, knackmap::platform::symbolImage(symbolName, QSize(16, 16), devicePixelRatio, color));
    return *it;
}

// The width of `text` when it surely fits in `room` as it is: the text is short, plain and measured clear
// of the edge (where cutting would measure it a little differently).
std::optional<qreal> fittingWidth(const QString &text, const QFont &font, qreal room)
{
    constexpr qreal kMargin = 0.25;
    if (text.size() > qsizetype(room))
        return std::nullopt; // longer texts are cut, which bounds what is measured
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x9c || c.isSurrogate() ||
            c.category() == QChar::Mark_NonSpacing || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return std::nullopt;
    }
    const qreal width = QFontMetricsF(font).horizontalAdvance(text);
    if (width > room - kMargin)
        return std::nullopt;
    return width;
}

// An image with a shape drawn `inside` it, put down where the shape's top left falls on whole device
// pixels, shows what drawing the shape there would.
struct OnPixels
{
    QPointF at;     // where the image goes
    QPointF inside; // where the shape lies in the image
};

OnPixels onWholePixels(const QPainter &painter, QPointF topLeft)
{
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0) {
        const QPointF whole(std::floor(topLeft.x()), std::floor(topLeft.y()));
        return {whole, topLeft - whole};
    }
    const QPointF device = toDevice.map(topLeft);
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    return {toDevice.inverted().map(whole),
            QPointF((device.x() - whole.x()) / toDevice.m11(), (device.y() - whole.y()) / toDevice.m22())};
}

// A pin's disc without its glyph: the members' few pin colours make the same discs over and over, while
// colour and symbol together make thousands of pairs.
struct DiscKey
{
    QRgb tint;
    QRgb ring;
    qreal devicePixelRatio;
    QPointF inside;
    bool operator==(const DiscKey &) const = default;
};

size_t qHash(const DiscKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.tint, key.ring, key.devicePixelRatio, key.inside.x(), key.inside.y());
}

int &discsDrawnCount()
{
    static int count = 0;
    return count;
}

QCache<DiscKey, QImage> &discCache()
{
    static QCache<DiscKey, QImage> cache(512); // KiB
    return cache;
}

constexpr qreal kPlateRadius = 6;

// The plate and its shadow (a point below) drawn as they look, `plate` in the image's points.
void drawPlate(QPainter &painter, const QRectF &plate, const QColor &fill)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(plate, kPlateRadius, kPlateRadius);
    painter.fillPath(path.translated(0, 1), QColor(0, 0, 0, int(0.18 * 255 / 2)));
    painter.fillPath(path, fill);
}

// A name's plate: its ends where its edges fall within their device pixels, and between them one column
// repeated. Names are measured in whole points, and the few ends serve plates of every width.
struct PlateKey
{
    qreal width;
    QRgb fill;
    qreal devicePixelRatio;
    QPointF inside;
    bool operator==(const PlateKey &) const = default;
};

size_t qHash(const PlateKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.width, key.fill, key.devicePixelRatio, key.inside.x(), key.inside.y());
}

// Where a plate's columns come from, in device pixels: [0, leftEnd) are the left end, [rightStart, width)
// the right end, and every column between looks alike.
struct PlateColumns
{
    int leftEnd;
    int rightStart;
    int width;
    qreal right; // the right edge
};

PlateColumns plateColumns(qreal width, qreal left, qreal devicePixelRatio)
{
    const qreal right = left + width * devicePixelRatio;
    const qreal radius = kPlateRadius * devicePixelRatio;
    return {int(std::ceil(left + radius)) + 1, int(std::floor(right - radius)) - 1, int(std::ceil(right)),
            right};
}

// A plate's ends: where its edges fall within their device pixels.
struct PlateEndsKey
{
    qreal left;
    qreal right;
    qreal top;
    qreal devicePixelRatio;
    QRgb fill;
    bool operator==(const PlateEndsKey &) const = default;
};

size_t qHash(const PlateEndsKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.left, key.right, key.top, key.devicePixelRatio, key.fill);
}

// The shortest plate with both ends as a plate whose columns are `columns`: the ends, one middle column.
QImage plateEnds(const PlateColumns &columns, QPointF inside, const QColor &fill, qreal devicePixelRatio)
{
    static QHash<PlateEndsKey, QImage> ends; // a few: edges fall on few places within a pixel
    const qreal left = inside.x() * devicePixelRatio;
    const qreal right = columns.right - std::floor(columns.right);
    const PlateEndsKey key{left, right, inside.y(), devicePixelRatio, fill.rgba()};
    if (const auto it = ends.constFind(key); it != ends.constEnd())
        return *it;
    // Its right end lies as far from its last column as the plate's does.
    const qreal shortRight = columns.leftEnd + 1 + (columns.right - columns.rightStart);
    const QRectF plate(
        inside, QSizeF((shortRight - left) / devicePixelRatio, ProfileMarkerAnnotationView::kLabelHeight));
    QImage image(int(std::ceil(shortRight)), int(std::ceil((plate.bottom() + 1) * devicePixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawPlate(painter, plate, fill);
    painter.end();
    if (ends.size() > 64)
        ends.clear();
    ends.insert(key, image);
    return image;
}

QImage plateImage(qreal width, QPointF inside, qreal devicePixelRatio)
{
    static QCache<PlateKey, QImage> cache(256); // KiB: a plate made again is a copy, cheap
    const QColor fill = windowColor(0.72);
    const PlateKey key{width, fill.rgba(), devicePixelRatio, inside};
    if (const QImage *cached = cache.object(key))
        return *cached;
    const QRectF plate(inside, QSizeF(width, ProfileMarkerAnnotationView::kLabelHeight));
    const int height = int(std::ceil((plate.bottom() + 1) * devicePixelRatio));
    const PlateColumns columns = plateColumns(width, inside.x() * devicePixelRatio, devicePixelRatio);
    QImage image(columns.width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    if (columns.rightStart <= columns.leftEnd) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawPlate(painter, plate, fill);
    } else {
        // Drawing a long plate splits into many spans, which Qt hands to its threads; copying is cheaper.
        const QImage ends = plateEnds(columns, inside, fill, devicePixelRatio);
        const int rightEnd = columns.width - columns.rightStart;
        for (int y = 0; y < height; ++y) {
            const auto *from = reinterpret_cast<const QRgb *>(ends.constScanLine(y));
            auto *to = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::copy(from, from + columns.leftEnd, to);
            std::fill(to + columns.leftEnd, to + columns.rightStart, from[columns.leftEnd]);
            std::copy(from + columns.leftEnd + 1, from + columns.leftEnd + 1 + rightEnd,
                      to + columns.rightStart);
        }
    }
    cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

} // namespace

ProfileMarkerAnnotationView::ProfileMarkerAnnotationView(mapview::MapAnnotationPtr annotation,
                                                         const QString &reuseIdentifier,
                                                         MapSettleStatePtr settleState)
    : mapview::MapAnnotationView(std::move(annotation), reuseIdentifier),
      m_settleState(std::move(settleState))
{
    setFrameSize({kMarkerSize, kMarkerSize});
    configure();
    updateNameLabel();
}

void ProfileMarkerAnnotationView::configure()
{
    setCanShowCallout(false);
    setCollisionMode(CollisionMode::Circle);
    setFrameSize({kMarkerSize, kMarkerSize});
    setCenterOffset({0, 0});
}

QFont ProfileMarkerAnnotationView::nameFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11); // 11 points of the layout grid, whatever the screen's dots per inch
    font.setWeight(QFont::DemiBold);
    return font;
}

void ProfileMarkerAnnotationView::setAnnotation(mapview::MapAnnotationPtr newAnnotation)
{
    const auto *before = dynamic_cast<const ProfileMapAnnotation *>(annotation().get());
    const auto *after = dynamic_cast<const ProfileMapAnnotation *>(newAnnotation.get());
    const bool sameProfile = before && after && before->profileID() == after->profileID();
    const bool neitherProfile = !before && !after;
    mapview::MapAnnotationView::setAnnotation(std::move(newAnnotation));
    if (!sameProfile && !neitherProfile)
        updateNameLabel();
}

void ProfileMarkerAnnotationView::setFrameOrigin(QPointF origin)
{
    if (const std::optional<QPointF> snapped = snappedOrigin(origin, frameOrigin(), m_settleState.get()))
        mapview::MapAnnotationView::setFrameOrigin(*snapped);
}

void ProfileMarkerAnnotationView::setMarkerTintColor(const QColor &color)
{
    if (color == m_markerTintColor)
        return;
    m_markerTintColor = color;
    setNeedsDisplay();
}

void ProfileMarkerAnnotationView::applyGlyph(const QString &symbolName,
                                             const QString &accessibilityDescription)
{
    if (m_appliedGlyphSymbolName == symbolName)
        return;
    m_appliedGlyphSymbolName = symbolName;
    setAccessibilityLabel(accessibilityDescription);
    m_fallbackGlyph = !knackmap::platform::hasSymbol(symbolName);
    ++m_glyphLoadCount;
    setFrameSize({kMarkerSize, kMarkerSize});
    setCenterOffset({0, 0});
    layoutMarker();
    setNeedsDisplay();
}

QFuture<void> ProfileMarkerAnnotationView::readGlyphsAhead(qreal devicePixelRatio, QObject *receiver)
{
    static QHash<qreal, QFuture<void>> asked;
    if (const auto it = asked.constFind(devicePixelRatio); it != asked.constEnd() && !it->isCanceled())
        return *it;
    // The fallback glyph is drawn for every name outside the table (the empty one among them).
    const QStringList names = knackmap::platform::symbolNames() << QString();
    const QColor color(Qt::white);
    // Finished once the glyphs are in; cancelled when the receiver goes first.
    auto landed = std::make_shared<QPromise<void>>();
    const QFuture<void> read = landed->future();
    landed->start();
    Concurrency::whenFinished(
        Concurrency::run([names, devicePixelRatio, color] {
            return knackmap::platform::symbolImagesOnAnyThread(names, QSize(16, 16), devicePixelRatio, color);
        }),
        receiver, [names, devicePixelRatio, color, landed](const QFuture<QList<QImage>> &done) {
            const QList<QImage> images = done.result();
            for (qsizetype i = 0; i < names.size() && i < images.size(); ++i)
                glyphCache().insert(GlyphKey{names.at(i), color.rgba(), devicePixelRatio}, images.at(i));
            landed->finish();
        });
    asked.insert(devicePixelRatio, read);
    return read;
}

QImage ProfileMarkerAnnotationView::glyphImage(qreal devicePixelRatio) const
{
    if (!m_appliedGlyphSymbolName)
        return {};
    return pinGlyph(*m_appliedGlyphSymbolName, Qt::white, devicePixelRatio);
}

void ProfileMarkerAnnotationView::setShowsNameLabel(bool shows)
{
    if (m_showsNameLabel == shows)
        return;
    m_showsNameLabel = shows;
    layoutNameLabel(kMarkerSize);
    setNeedsDisplay();
}

void ProfileMarkerAnnotationView::layout()
{
    if (bounds() == m_lastLaidOutBounds)
        return;
    m_lastLaidOutBounds = bounds();
    mapview::MapAnnotationView::layout();
    layoutMarker();
}

void ProfileMarkerAnnotationView::layoutMarker()
{
    const qreal midX = bounds().center().x();
    m_markerRect = QRectF(midX - kMarkerSize / 2, 0, kMarkerSize, kMarkerSize);
    m_glyphRect = m_markerRect.adjusted(7, 7, -7, -7);
    layoutNameLabel(kMarkerSize);
}

qreal ProfileMarkerAnnotationView::measureNameLabel() const
{
    return std::ceil(m_shownNameWidth);
}

void ProfileMarkerAnnotationView::layoutNameLabel(std::optional<qreal> markerHeight)
{
    m_nameHidden = !m_showsNameLabel || TextTools::isBlank(m_nameText);
    const qreal plateWidth = MapRules::namePlateWidth(measureNameLabel());
    const qreal top = markerHeight ? *markerHeight + kLabelTopPadding : 34;
    const qreal midX = bounds().center().x();
    m_plateRect = QRectF(midX - plateWidth / 2, top, plateWidth, kLabelHeight);
    m_labelRect = QRectF(midX - kLabelWidth / 2, top + 2, kLabelWidth, 16);
}

void ProfileMarkerAnnotationView::updateNameLabel()
{
    if (const auto *profile = dynamic_cast<const ProfileMapAnnotation *>(annotation().get())) {
        m_nameText = profile->profile().displayName;
        // Cut to what the widest plate holds, so that the plate always shows the name's beginning.
        const QFont font = nameFont();
        const qreal room = kLabelWidth - MapRules::kNamePlatePadding;
        if (const std::optional<qreal> width = fittingWidth(m_nameText, font, room)) {
            // Most names fit, and are measured once.
            m_shownName = m_nameText;
            m_shownNameWidth = *width;
        } else {
            m_shownName = mapview::MarkerAnnotationView::elidedLine(m_nameText, font, room);
            // A cut name fills the widest plate.
            m_shownNameWidth =
                m_shownName == m_nameText ? QFontMetricsF(font).horizontalAdvance(m_shownName) : room;
        }
        layoutNameLabel(std::nullopt);
    } else {
        m_nameText.clear();
        m_shownName.clear();
        m_shownNameWidth = 0;
        m_nameHidden = true;
    }
    setNeedsDisplay();
}

QRectF ProfileMarkerAnnotationView::paintBounds() const
{
    QRectF area = bounds().adjusted(-3, -3, 3, 5); // the disc's shadow
    if (!m_nameHidden)
        area = area.united(m_plateRect.adjusted(-4, -2, 4, 5));
    return area;
}

void ProfileMarkerAnnotationView::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (!m_nameHidden) {
        const OnPixels plate = onWholePixels(*painter, m_plateRect.topLeft());
        painter->drawImage(plate.at, plateImage(m_plateRect.width(), plate.inside, dpr));
        const QFont font = nameFont();
        if (m_nameLayout.text() != m_shownName) {
            m_nameLayout = QStaticText(m_shownName);
            m_nameLayout.setTextFormat(Qt::PlainText);
            // As the painter scales (its device's pixel ratio), or it is laid out again when drawn.
            const QTransform toDevice = painter->deviceTransform();
            m_nameLayout.prepare(
                QTransform(toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(), 0, 0), font);
        }
        const QPointF at(m_labelRect.center().x() - m_nameLayout.size().width() / 2,
                         m_labelRect.top() + (m_labelRect.height() - QFontMetricsF(font).height()) / 2);
        painter->setFont(font);
        painter->save();
        painter->setClipRect(m_labelRect.adjusted(0, -1, 0, 1)); // one line, clipped
        painter->setPen(windowColor(0.9));
        painter->drawStaticText(at + QPointF(0, 0.5), m_nameLayout);
        painter->setPen(QApplication::palette().color(QPalette::WindowText));
        painter->drawStaticText(at, m_nameLayout);
        painter->restore();
    }
    const QPointF shadowMargin(3, 3);
    const OnPixels disc = onWholePixels(*painter, m_markerRect.topLeft() - shadowMargin);
    painter->drawImage(disc.at, discImage(disc.inside + shadowMargin, dpr));
    if (const QImage glyph = glyphImage(dpr); !glyph.isNull())
        painter->drawImage(m_glyphRect, glyph);
}

int ProfileMarkerAnnotationView::discsDrawn()
{
    return discsDrawnCount();
}

void ProfileMarkerAnnotationView::drawAhead(const QList<QColor> &tints, qreal devicePixelRatio)
{
    TradeloomProfile profile;
    profile.displayName = QStringLiteral("Ag");
    const auto annotation = std::make_shared<ProfileMapAnnotation>(profile);
    for (const QColor &tint : tints) {
        ProfileMarkerAnnotationView view(annotation, QString());
        view.setMarkerTintColor(tint);
        view.layout();
        // A disc is kept for each place within a device pixel it starts at, which a shift of whole points
        // moves at ratios such as 1.25 and 1.5.
        for (int shift = 0; shift < 4; ++shift)
            view.paintedAlone(devicePixelRatio, QPointF(shift, 0));
    }
    // A glyph's image is kept for each quarter of a device pixel that it starts at.
    static const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-'&()");
    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    QImage image(
        (QSizeF(metrics.horizontalAdvance(letters) + 2, metrics.height() + 2) * devicePixelRatio).toSize(),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    for (int quarter = 0; quarter < 4; ++quarter)
        painter.drawText(QPointF(quarter / (4 * devicePixelRatio), metrics.ascent()), letters);
}

QImage ProfileMarkerAnnotationView::discImage(QPointF inside, qreal devicePixelRatio) const
{
    const QColor ring = windowColor(0.92);
    const DiscKey discKey{m_markerTintColor.rgba(), ring.rgba(), devicePixelRatio, inside};
    if (const QImage *cached = discCache().object(discKey))
        return *cached;
    ++discsDrawnCount();
    const QRectF disc(inside, m_markerRect.size());
    const QSize size = QRectF(QPointF(), disc.size() + QSizeF(6, 7)).toAlignedRect().size();
    const QString key = QStringLiteral("profile|%1|%2|%3|%4")
                            .arg(ring.rgba())
                            .arg(devicePixelRatio)
                            .arg(inside.x())
                            .arg(inside.y());
    const mapview::PinLayers &layers = mapview::PinLayers::of(
        key, size, devicePixelRatio, [&](QPainter &painter, mapview::PinLayers::Part part) {
            switch (part) {
            case mapview::PinLayers::Shadow:
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, int(0.22 * 255 / 2)));
                painter.drawEllipse(disc.translated(0, 1).adjusted(-1, -1, 1, 1));
                break;
            case mapview::PinLayers::Body:
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
                painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
                break;
            case mapview::PinLayers::Rim:
                painter.setPen(QPen(ring, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
                break;
            }
        });
    QImage image = layers.composed(m_markerTintColor);
    discCache().insert(discKey, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

ProfileClusterAnnotationView::ProfileClusterAnnotationView(mapview::MapAnnotationPtr annotation,
                                                           const QString &reuseIdentifier,
                                                           MapSettleStatePtr settleState)
    : mapview::MarkerAnnotationView(std::move(annotation), reuseIdentifier),
      m_settleState(std::move(settleState))
{}

void ProfileClusterAnnotationView::setFrameOrigin(QPointF origin)
{
    if (const std::optional<QPointF> snapped = snappedOrigin(origin, frameOrigin(), m_settleState.get()))
        mapview::MarkerAnnotationView::setFrameOrigin(*snapped);
}
