/*
 * Paints a card's drop shadow from a sibling widget. The static side draws an alpha mask of the
 * rounded outline, blurs it with three running-sum box passes each way and tints it. When the card
 * is large enough at a whole-number ratio, only a small patch card is rendered, and draw stretches
 * the patch's middle row, column and pixel. The widget side follows the card through an event
 * filter and caches the rendered image in paintEvent.
 */
#include "platform/gui/DropShadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace knackmap::platform {
namespace {

// One pass of a running-sum box blur over `count` values `stride` apart, reading `in` and writing `out`.
void boxPass(const quint8 *in, quint8 *out, int count, int stride, int radius)
{
    // Radius 8 gives width 17 and scale 65536 / 17 = 3855; a full sum of 255 × 17 = 4335 maps to
    // (4335 × 3855 + 32768) >> 16 = 255, and the min guards any rounding above.
    const int width = 2 * radius + 1;
    // Divides by the width as a multiplication: the sum is at most 255 times the width.
    const quint32 scale = (1u << 16) / quint32(width);
    quint32 sum = 0;
    // Values beyond either end count as 0: the image has room for the blur on every side.
    for (int i = 0; i <= std::min(radius, count - 1); ++i)
        sum += in[i * stride];
    for (int i = 0; i < count; ++i) {
        out[i * stride] = quint8(std::min<quint32>(255, (sum * scale + (1u << 15)) >> 16));
        // After value i is written the window slides: the value at i + radius + 1 enters and the
        // one at i − radius leaves, so each output costs one add and one subtract.
        const int entering = i + radius + 1;
        const int leaving = i - radius;
        if (entering < count)
            sum += in[entering * stride];
        if (leaving >= 0)
            sum -= in[leaving * stride];
    }
}

// Three box passes each way come close to a gaussian blur of `sigma`.
void blur(std::vector<quint8> &alpha, int width, int height, qreal sigma)
{
    if (sigma <= 0 || width <= 0 || height <= 0)
        return;
    // The box radius for the sigma, never below 1: sigma 8 gives (√257 − 1) / 2 ≈ 7.5, which
    // rounds to 8.
    const int radius = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    std::vector<quint8> scratch(alpha.size());
    // Rows go from alpha into scratch and columns from scratch back into alpha, so each pass ends
    // with its result in alpha.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            boxPass(alpha.data() + size_t(y) * size_t(width), scratch.data() + size_t(y) * size_t(width),
                    width, 1, radius);
        for (int x = 0; x < width; ++x)
            boxPass(scratch.data() + x, alpha.data() + x, height, width, radius);
    }
}

} // namespace

DropShadow *DropShadow::cast(QWidget *card, const Style &style)
{
    // The constructor is private, so this is the only way to make one; the shadow becomes the
    // card's sibling.
    Q_ASSERT(card && card->parentWidget());
    return new DropShadow(card, style);
}

DropShadow::DropShadow(QWidget *card, const Style &style)
    : QWidget(card->parentWidget()), m_card(card), m_style(style)
{
    // Clicks fall through to what lies beneath, and no background is filled, so only the painted
    // shadow shows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Named after its card, which may be named after it is made.
    const auto name = [this](const QString &cardName) { setObjectName(cardName + QStringLiteral("Shadow")); };
    name(card->objectName());
    connect(card, &QObject::objectNameChanged, this, name);
    card->installEventFilter(this);
    // The card's parent deletes both; a card deleted alone takes its shadow with it.
    connect(card, &QObject::destroyed, this, [this] { delete this; });
    // Places the shadow and stacks it under the card right away.
    follow(true);
}

int DropShadow::reach(const Style &style)
{
    // With the default style, a blur of 16 reaches 17 pixels past each side of the card.
    return int(std::ceil(style.blurRadius)) + 1;
}

void DropShadow::follow(bool restack)
{
    if (!m_card)
        return;
    // A card without a parent leaves no place for a sibling.
    if (!m_card->parentWidget()) {
        hide();
        return;
    }
    if (parentWidget() != m_card->parentWidget()) {
        setParent(m_card->parentWidget());
        restack = true;
    }
    const int r = reach(m_style);
    const QPoint shift = m_style.offset.toPoint();
    // The widget covers the card plus the reach on each side, moved by the whole-pixel part of the
    // offset. A 300 × 200 card at (10, 10) with the default style gets 334 × 234 at (−7, −3).
    setGeometry(m_card->geometry().adjusted(-r, -r, r, r).translated(shift));
    setVisible(!m_card->isHidden());
    // A hidden shadow is not restacked; the card's Show event, which shows it again, restacks it.
    if (restack && !isHidden())
        stackUnder(m_card);
}

bool DropShadow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card) {
        switch (event->type()) {
        // Moving, resizing and hiding only need the shadow moved or hidden. Showing, a new parent
        // or a change in stacking order can leave the shadow out of place under the card, so those
        // restack.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            follow(false);
            break;
        case QEvent::Show:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow(true);
            break;
        default:
            break;
        }
    }
    // The base returns false here, so the card still gets every event.
    return QWidget::eventFilter(watched, event);
}

QImage DropShadow::render(QSize cardSize, const Style &style, qreal devicePixelRatio)
{
    const int r = reach(style);
    // Card plus reach on each side, in device pixels: a 71 × 71 patch card at ratio 2 gives 210 ×
    // 210.
    const QSize size = (cardSize + QSize(2 * r, 2 * r)) * devicePixelRatio;
    if (cardSize.isEmpty() || size.isEmpty())
        return {};
    // The outline's coverage, blurred, then tinted.
    QImage outline(size, QImage::Format_Alpha8);
    outline.fill(0);
    {
        QPainter painter(&outline);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        QPainterPath path;
        // Only the remainder left after rounding the offset is drawn here; follow applies the
        // whole-pixel part through the geometry. An offset of 0.6 rounds to 1 and leaves −0.4.
        const QPointF offsetInside = style.offset - QPointF(style.offset.toPoint());
        path.addRoundedRect(QRectF(QPointF(r, r) + offsetInside, QSizeF(cardSize)), style.cornerRadius,
                            style.cornerRadius);
        painter.fillPath(path, Qt::white);
    }
    const int width = outline.width();
    const int height = outline.height();
    std::vector<quint8> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy_n(outline.constScanLine(y), width, alpha.begin() + qsizetype(y) * width);
    // Sigma is half the blur radius in device pixels: radius 16 at ratio 2 gives sigma 16.
    blur(alpha, width, height, style.blurRadius * devicePixelRatio / 2.0);

    // Each coverage's pixel, tinted and premultiplied.
    QRgb tinted[256];
    for (int coverage = 0; coverage < 256; ++coverage) {
        // With color alpha 84, coverage 255 gives a = 84 and coverage 128 gives 42; the color
        // channels are scaled by a, as the premultiplied format needs.
        const int a = (coverage * style.color.alpha() + 127) / 255;
        tinted[coverage] = qRgba((style.color.red() * a + 127) / 255, (style.color.green() * a + 127) / 255,
                                 (style.color.blue() * a + 127) / 255, a);
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Every pixel is written from the table, so the image needs no fill first.
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const quint8 *coverage = alpha.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            line[x] = tinted[coverage[x]];
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

int DropShadow::cornerExtent(const Style &style)
{
    // From the shadow's edge past the blur inside the card (three box passes reach about one and a half blur
    // radii) and past the rounded corner.
    return reach(style) + int(std::ceil(1.5 * style.blurRadius)) + 2 + int(std::ceil(style.cornerRadius)) + 1;
}

int DropShadow::patchCardEdge(const Style &style)
{
    // With the default style, cornerExtent 52 and reach 17 give an edge of 71: two 35-pixel corner
    // parts inside the card with one middle row and column between them.
    return 2 * (cornerExtent(style) - reach(style)) + 1;
}

bool DropShadow::usesPatch(QSize cardSize, const Style &style, qreal devicePixelRatio)
{
    // At a fractional ratio the patch's parts would not fall on whole pixels.
    const int edge = patchCardEdge(style);
    // A card smaller than the edge on either side is rendered at its own size.
    return cardSize.width() >= edge && cardSize.height() >= edge &&
           devicePixelRatio == std::round(devicePixelRatio);
}

QSize DropShadow::imageCardSize(QSize cardSize, const Style &style, qreal devicePixelRatio)
{
    const int edge = patchCardEdge(style);
    return usesPatch(cardSize, style, devicePixelRatio) ? QSize(edge, edge) : cardSize;
}

void DropShadow::draw(QPainter &painter, QSize cardSize, const Style &style, const QImage &image)
{
    if (!usesPatch(cardSize, style, image.devicePixelRatio())) {
        painter.drawImage(QPoint(0, 0), image);
        return;
    }
    const int r = reach(style);
    const int k = cornerExtent(style);
    const int width = cardSize.width() + 2 * r;
    const int height = cardSize.height() + 2 * r;
    // The patch in its own pixels: corners, the middle row and column, and the middle pixel.
    const qreal ratio = image.devicePixelRatio();
    // Default style at ratio 1: the patch image is 105 pixels a side, each corner takes 52 and far
    // is 53, so the single column at 52 lies between them. A 300-wide card spans 334, so that
    // column is stretched over 230.
    const qreal kd = k * ratio; // also where the middle row and column begin
    const qreal one = ratio;
    const qreal far = image.width() - kd;
    const qreal farDown = image.height() - kd;
    const qreal across = width - 2 * k;
    const qreal down = height - 2 * k;
    const auto part = [&](QRectF target, QRectF source) { painter.drawImage(target, image, source); };
    part(QRectF(0, 0, k, k), QRectF(0, 0, kd, kd));
    part(QRectF(k, 0, across, k), QRectF(kd, 0, one, kd));
    part(QRectF(width - k, 0, k, k), QRectF(far, 0, kd, kd));
    part(QRectF(0, k, k, down), QRectF(0, kd, kd, one));
    part(QRectF(k, k, across, down), QRectF(kd, kd, one, one));
    part(QRectF(width - k, k, k, down), QRectF(far, kd, kd, one));
    part(QRectF(0, height - k, k, k), QRectF(0, farDown, kd, kd));
    part(QRectF(k, height - k, across, k), QRectF(kd, farDown, one, kd));
    part(QRectF(width - k, height - k, k, k), QRectF(far, farDown, kd, kd));
}

QImage DropShadow::painted(QSize cardSize, const Style &style, qreal devicePixelRatio)
{
    const int r = reach(style);
    const QImage image = render(imageCardSize(cardSize, style, devicePixelRatio), style, devicePixelRatio);
    // The whole shadow at the card's size, drawn into a transparent image; a null render leaves it
    // fully transparent.
    QImage out((cardSize + QSize(2 * r, 2 * r)) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&out);
        draw(painter, cardSize, style, image);
    }
    return out;
}

void DropShadow::paintEvent(QPaintEvent *)
{
    if (!m_card)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize cardSize = m_card->size();
    const QSize imageCard = imageCardSize(cardSize, m_style, ratio);
    // The cache is keyed by the image's card size and ratio, not the card's own size, so cards of
    // 300 × 200 and 400 × 250 both reuse the same 71 × 71 patch.
    if (m_image.isNull() || m_imageCardSize != imageCard || m_image.devicePixelRatio() != ratio) {
        m_image = render(imageCard, m_style, ratio);
        m_imageCardSize = imageCard;
    }
    // render gives a null image for an empty card, and then nothing is painted.
    if (m_image.isNull())
        return;
    QPainter painter(this);
    draw(painter, cardSize, m_style, m_image);
}

} // namespace knackmap::platform
