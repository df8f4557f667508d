#include "map/ProfilePinViews.h"

#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "map/MapRules.h"
#include "map/ProfileMapAnnotation.h"
#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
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

// Rendering an SVG symbol costs far more than drawing the image: each symbol is rendered once per colour
// and device pixel ratio. Names outside the table share the fallback glyph. GUI thread only.
QImage pinGlyph(const QString &symbolName, const QColor &color, qreal devicePixelRatio)
{
    static QHash<QString, QImage> cache;
    const bool known = knackmap::platform::hasSymbol(symbolName);
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(known ? symbolName : QString())
                            .arg(color.rgba())
                            .arg(devicePixelRatio);
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(
            key, knackmap::platform::symbolImage(symbolName, QSize(16, 16), devicePixelRatio, color));
    return *it;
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
        m_shownName = mapview::MarkerAnnotationView::elidedLine(m_nameText, font,
                                                                kLabelWidth - MapRules::kNamePlatePadding);
        // A cut name fills the widest plate.
        m_shownNameWidth = m_shownName == m_nameText ? QFontMetricsF(font).horizontalAdvance(m_shownName)
                                                     : kLabelWidth - MapRules::kNamePlatePadding;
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
    if (!m_nameHidden) {
        QPainterPath plate;
        plate.addRoundedRect(m_plateRect, 6, 6);
        painter->fillPath(plate.translated(0, 1), QColor(0, 0, 0, int(0.18 * 255 / 2)));
        painter->fillPath(plate, windowColor(0.72));
        QFont font = nameFont();
        painter->setFont(font);
        const QString &text = m_shownName;
        painter->save();
        painter->setClipRect(m_labelRect.adjusted(0, -1, 0, 1)); // one line, clipped
        painter->setPen(windowColor(0.9));
        painter->drawText(m_labelRect.translated(0, 0.5),
                          Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->setPen(QApplication::palette().color(QPalette::WindowText));
        painter->drawText(m_labelRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }
    // Soft shadow under the disc.
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, int(0.22 * 255 / 2)));
    painter->drawEllipse(m_markerRect.translated(0, 1).adjusted(-1, -1, 1, 1));
    painter->setBrush(m_markerTintColor);
    painter->setPen(QPen(windowColor(0.92), 2));
    painter->drawEllipse(m_markerRect.adjusted(1, 1, -1, -1));
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QImage glyph = glyphImage(dpr);
    if (!glyph.isNull())
        painter->drawImage(m_glyphRect, glyph);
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
