/*
 * Draws a map marker: a balloon in the marker tint, a glyph inside it (the tinted glyph image,
 * else the glyph text, else a dot), and optionally the annotation's title on a plate. Setters skip
 * unchanged values and ask for a repaint. The glyph image is re-tinted only when it or its tint
 * changes, so paint just draws the stored copy. titlePlateRect measures the plate again only when
 * the title differs from the one last measured, and spriteKey, paintBounds and paint all go
 * through it. The balloon comes from PinLayers images shared by balloons of one size, selection,
 * pixel ratio and pixel offset.
 */
#include "platform/map/MarkerAnnotationView.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "platform/ShownText.h"
#include "platform/map/PinLayers.h"

namespace mapview {

namespace {
// Plate text is elided to kPlateMaxWidth - kPlatePadding = 146, so once the padding is added back
// the plate stays within 160.
constexpr double kPlateTop = 34;
constexpr double kPlateHeight = 18;
constexpr double kPlateMaxWidth = 160;
constexpr double kPlatePadding = 14;

// Built from the application font on each call, so a change to that font shows at the next measure
// or paint.
QFont titleFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

MarkerAnnotationView::MarkerAnnotationView(MapAnnotationPtr annotation, const QString &reuseIdentifier)
    : MapAnnotationView(std::move(annotation), reuseIdentifier), m_markerTintColor(QColor(0, 122, 255))
{
    // paint takes the disc's diameter as the smaller side of bounds() minus 2.
    setFrameSize({30, 30});
}

void MarkerAnnotationView::setMarkerTintColor(const QColor &color)
{
    if (color == m_markerTintColor)
        return;
    m_markerTintColor = color;
    setNeedsDisplay();
}

void MarkerAnnotationView::setGlyphTintColor(const QColor &color)
{
    if (color == m_glyphTintColor)
        return;
    m_glyphTintColor = color;
    updateTintedGlyph();
    setNeedsDisplay();
}

void MarkerAnnotationView::setGlyphImage(const QImage &image)
{
    // No equality check here: every call re-tints and repaints.
    m_glyphImage = image;
    updateTintedGlyph();
    setNeedsDisplay();
}

void MarkerAnnotationView::setGlyphText(const QString &text)
{
    if (text == m_glyphText)
        return;
    m_glyphText = text;
    setNeedsDisplay();
}

void MarkerAnnotationView::setShowsTitle(bool shows)
{
    if (shows == m_showsTitle)
        return;
    m_showsTitle = shows;
    setNeedsDisplay();
}

void MarkerAnnotationView::updateTintedGlyph()
{
    // With no image the tinted copy is cleared, so paint falls back to the glyph text or the dot.
    if (m_glyphImage.isNull()) {
        m_tintedGlyph = QImage();
        return;
    }
    // Premultiplied ARGB gives the painter an alpha channel to keep. SourceIn then swaps each
    // pixel's colour for the tint and keeps its alpha, so the image works as a mask: a pixel at
    // alpha 128 becomes the tint at half coverage.
    QImage tinted = m_glyphImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&tinted);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(tinted.rect(), m_glyphTintColor);
    p.end();
    m_tintedGlyph = tinted;
}

QString MarkerAnnotationView::elidedLine(const QString &text, const QFont &font, qreal width)
{
    // No glyph that shows is narrower than a pixel: a line holds no more clusters than it is wide. A prefix
    // that leaves part of the text out ends in "…", so the line does too, even when the prefix fits
    // (zero-width characters).
    const QString shown = TextTools::shownText(text, qsizetype(std::ceil(std::max(width, 0.0))) + 1);
    // At width 146 at most 147 clusters are measured; a negative width is treated as 0, leaving a
    // prefix of 1.
    return QFontMetricsF(font).elidedText(shown, Qt::ElideRight, width, Qt::TextSingleLine);
}

QRectF MarkerAnnotationView::titlePlateRect() const
{
    const auto a = annotation();
    if (!m_showsTitle || !a)
        return {};
    const QString title = a->title();
    // The fields are mutable so this const method can fill them. A title that shares the cached
    // string's data matches without comparing characters.
    if (!title.isSharedWith(m_plateTitle) && title != m_plateTitle) {
        m_plateTitle = title;
        // The title without its outer white space; of a long one only a prefix is measured.
        qsizetype start = 0;
        // Leading spaces are skipped before the bounded prefix is taken, so they do not use it up.
        while (start < title.size() && title.at(start).isSpace())
            ++start;
        const QString shown = TextTools::shownText(start == 0 ? title : title.mid(start)).trimmed();
        m_plateText =
            shown.isEmpty() ? QString() : elidedLine(shown, titleFont(), kPlateMaxWidth - kPlatePadding);
        // For example, an advance of 60 gives a plate 74 wide; an advance of 10 gives 24, which is
        // raised to 40.
        m_plateWidth = std::clamp(QFontMetricsF(titleFont()).horizontalAdvance(m_plateText) + kPlatePadding,
                                  40.0, kPlateMaxWidth);
    }
    if (m_plateText.isEmpty())
        return {};
    // Centred on the view horizontally; callers treat the null rect returned above as no plate.
    return QRectF(bounds().center().x() - m_plateWidth / 2, kPlateTop, m_plateWidth, kPlateHeight);
}

QString MarkerAnnotationView::spriteKey() const
{
    // A non-null image with a cache key of 0 gives nothing to tell it apart by, so no key is
    // returned.
    if (!m_glyphImage.isNull() && m_glyphImage.cacheKey() == 0)
        return {};
    // Every new pin asks for its key: the numbers go into one buffer, where a chain of arg() made a string
    // for each. The texts' lengths are among them, so that no two pairs of texts give one key.
    const QString plate = titlePlateRect().isNull() ? QString() : m_plateText;
    const QSizeF frame = frameSize();
    std::array<char, 256> numbers{};
    char *at = numbers.data();
    // to_chars never writes past last, and a '|' follows each number only while room remains, so
    // the buffer is never overrun.
    char *const last = numbers.data() + numbers.size() - 1;
    const auto put = [&](auto value) {
        at = std::to_chars(at, last, value).ptr;
        if (at < last)
            *at++ = '|';
    };
    put(m_markerTintColor.rgba());
    put(m_glyphTintColor.rgba());
    put(m_glyphImage.isNull() ? 0 : m_glyphImage.cacheKey());
    put(int(isSelected()));
    put(frame.width());
    put(frame.height());
    // Part of the key because the plate's background is drawn from this colour.
    put(QGuiApplication::palette().color(QPalette::Window).rgba());
    // For example, glyph "ab" with plate "c" and glyph "a" with plate "bc" both end in "abc", but
    // their lengths read 2|1 and 1|2.
    put(m_glyphText.size());
    put(plate.size());
    const QLatin1StringView className(metaObject()->className());
    QString key;
    // One extra character for the '|' after the class name.
    key.reserve(className.size() + (at - numbers.data()) + m_glyphText.size() + plate.size() + 1);
    key.append(className)
        .append(u'|')
        .append(QLatin1StringView(numbers.data(), at))
        .append(m_glyphText)
        .append(plate);
    return key;
}

QRectF MarkerAnnotationView::paintBounds() const
{
    // Must cover the same area paint draws the balloon into: 3 around for the shadow and 8 below
    // for the tail.
    QRectF r = bounds().adjusted(-3, -3, 3, 8); // shadow and tail
    const QRectF plate = titlePlateRect();
    return plate.isNull() ? r : r.united(plate.adjusted(-2, -2, 2, 2));
}

void MarkerAnnotationView::paint(QPainter *p)
{
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF b = bounds();
    // A 30 by 30 view gives a disc 28 across.
    const double d = std::min(b.width(), b.height()) - 2;
    const QPointF c = b.center();
    const QRectF disc(c.x() - d / 2, c.y() - d / 2, d, d);

    // Balloon: a disc with a short tail under it, a soft shadow and a light rim, from images that
    // balloons of this size share, whole pixels apart from where it is drawn.
    const QRect area = b.adjusted(-3, -3, 3, 8).toAlignedRect();
    const QPointF inside = b.topLeft() - QPointF(area.topLeft());
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const bool selected = isSelected();
    const QString key = QStringLiteral("balloon|%1x%2|%3|%4|%5|%6")
                            .arg(b.width())
                            .arg(b.height())
                            .arg(selected)
                            .arg(ratio)
                            .arg(inside.x())
                            .arg(inside.y());
    // Equals minus the area's top-left, so the disc and tail drawn in view coordinates land inside
    // the image: an area starting at (-3, -3) gives a shift of (3, 3).
    const QPointF shift = inside - b.topLeft();
    const PinLayers &layers =
        PinLayers::of(key, area.size(), ratio, [&](QPainter &painter, PinLayers::Part part) {
            painter.translate(shift);
            QPainterPath balloon;
            balloon.addEllipse(disc);
            QPainterPath tail;
            // A triangle from 3 above the disc's bottom to 5 below it, 10 wide, joined to the disc
            // so the outline has no seam.
            tail.moveTo(c.x() - 5, disc.bottom() - 3);
            tail.lineTo(c.x(), disc.bottom() + 5);
            tail.lineTo(c.x() + 5, disc.bottom() - 3);
            tail.closeSubpath();
            balloon = balloon.united(tail);
            switch (part) {
            case PinLayers::Shadow:
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, selected ? 90 : 60));
                painter.drawPath(balloon.translated(0, 1.5));
                break;
            case PinLayers::Body:
                painter.setPen(Qt::NoPen);
                // Drawn in white because only its coverage matters; composed tints it.
                painter.setBrush(Qt::white);
                painter.drawPath(balloon);
                break;
            case PinLayers::Rim:
                painter.setPen(QPen(QColor(255, 255, 255, 235), 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(balloon);
                break;
            }
        });
    p->drawImage(area.topLeft(),
                 layers.composed(selected ? m_markerTintColor.darker(115) : m_markerTintColor));

    if (!m_tintedGlyph.isNull()) {
        // A 28-wide disc leaves a glyph square 14 wide.
        const QRectF glyph = disc.adjusted(7, 7, -7, -7);
        p->drawImage(glyph, m_tintedGlyph);
    } else if (!m_glyphText.isEmpty()) {
        QFont font = titleFont();
        // More than three characters are drawn at 9 pixels, otherwise at 12.
        font.setPixelSize(m_glyphText.size() > 3 ? 9 : 12);
        font.setWeight(QFont::Bold);
        p->setFont(font);
        p->setPen(m_glyphTintColor);
        p->drawText(disc, Qt::AlignCenter, m_glyphText);
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(m_glyphTintColor);
        p->drawEllipse(c, 4, 4);
    }

    const QRectF plate = titlePlateRect();
    if (!plate.isNull()) {
        const QPalette palette = QGuiApplication::palette();
        QColor background = palette.color(QPalette::Window);
        // The plate background is the palette's window colour at 82% opacity, over a faint shadow
        // drawn 1 lower.
        background.setAlphaF(0.82f);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 40));
        p->drawRoundedRect(plate.translated(0, 1), 6, 6);
        p->setBrush(background);
        p->drawRoundedRect(plate, 6, 6);
        p->setFont(titleFont());
        p->setPen(palette.color(QPalette::WindowText));
        p->drawText(plate, Qt::AlignCenter | Qt::TextSingleLine, m_plateText);
    }
}

} // namespace mapview
