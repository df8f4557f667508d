/*
 * Draws a launch animation in a see-through overlay. Three QVariantAnimations each drive one eased
 * progress value, and paintEvent turns those values into the ring's scale and opacity and the
 * logo's scale and opacity. The logo and ring start together on the first show. One timer starts
 * the logo's fade, and a second timer, counted from the fade's start, emits completed. With the
 * default timings the fade starts at 500 ms, before the logo finishes appearing at 550 ms, and
 * completed comes at 1300 ms.
 */
#include "windows/HarnwickLaunchAnimationOverlay.h"

#include <QPainter>
#include <QTimer>

#include "platform/gui/SymbolIcon.h"
#include "windows/BrandColor.h"

namespace knackmap::windows {

namespace {
constexpr qreal kRingDiameter = 180;
constexpr qreal kRingLineWidth = 4;
constexpr qreal kRingColorOpacity = 0.65;
// The ring's scale runs from 0.1 to 4.2 of its 180-pixel diameter, about 18 to 756 pixels across.
constexpr qreal kRingStartScale = 0.1;
constexpr qreal kRingEndScale = 4.2;
constexpr qreal kRingStartOpacity = 0.85;
// The logo starts just above zero scale, which keeps the painter's transform invertible.
constexpr qreal kLogoHiddenScale = 0.001;
} // namespace

HarnwickLaunchAnimationOverlay::HarnwickLaunchAnimationOverlay(LaunchAnimationTimings timings,
                                                               QWidget *parent)
    : QWidget(parent), m_timings(timings)
{
    // The overlay lets clicks through and paints only what it draws, so what lies beneath stays
    // visible and usable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setupAnimation(m_logoAnimation, m_timings.logoAppear, &m_logoProgress);
    setupAnimation(m_ringAnimation, m_timings.ringBurst, &m_ringProgress);
    setupAnimation(m_fadeAnimation, m_timings.logoFade, &m_fadeProgress);
    // With the default timings, logoGone fires when the fade ends, 1050 ms in; completed follows
    // at 1300 ms.
    connect(&m_fadeAnimation, &QVariantAnimation::finished, this, &HarnwickLaunchAnimationOverlay::logoGone);
}

void HarnwickLaunchAnimationOverlay::setupAnimation(QVariantAnimation &animation,
                                                    std::chrono::milliseconds duration, qreal *progress)
{
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    animation.setDuration(int(duration.count()));
    animation.setEasingCurve(QEasingCurve::OutQuad);
    // Each eased value is stored in the member that progress points to, and a repaint is
    // requested; the pointed-to member must outlive the animation, as all three members do.
    connect(&animation, &QVariantAnimation::valueChanged, this, [this, progress](const QVariant &value) {
        *progress = value.toReal();
        update();
    });
}

qreal HarnwickLaunchAnimationOverlay::ringScale() const
{
    // Linear in the eased progress: at 0.5 the scale is 0.1 + 4.1 × 0.5 = 2.15.
    return kRingStartScale + (kRingEndScale - kRingStartScale) * m_ringProgress;
}

qreal HarnwickLaunchAnimationOverlay::ringOpacity() const
{
    // At a progress of 0.5 the opacity is 0.425; it reaches 0 at the end, and paintEvent then
    // stops drawing the ring.
    return kRingStartOpacity * (1.0 - m_ringProgress);
}

qreal HarnwickLaunchAnimationOverlay::logoScale() const
{
    return kLogoHiddenScale + (1.0 - kLogoHiddenScale) * m_logoProgress;
}

qreal HarnwickLaunchAnimationOverlay::logoOpacity() const
{
    // The fade starts from wherever the appearance has got to.
    return m_logoProgress * (1.0 - m_fadeProgress);
}

void HarnwickLaunchAnimationOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startSequence();
}

void HarnwickLaunchAnimationOverlay::startSequence()
{
    // showEvent calls this on every show, but the sequence runs only once per overlay.
    if (m_started)
        return;
    m_started = true;

    m_logoVisible = true;
    m_logoAnimation.start();
    m_ringAnimating = true;
    m_ringAnimation.start();

    QTimer::singleShot(m_timings.logoFadeStart, this, [this] {
        m_logoFaded = true;
        m_fadeAnimation.start();
        // This delay counts from the fade's start, not from the start of the sequence.
        QTimer::singleShot(m_timings.completeAfterFade, this, [this] { Q_EMIT completed(); });
    });
}

void HarnwickLaunchAnimationOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();

    // Ring: stroke and circle scale together, as one layer.
    if (ringOpacity() > 0) {
        painter.save();
        painter.setOpacity(ringOpacity());
        painter.translate(centre);
        painter.scale(ringScale(), ringScale());
        QColor ring = brandColor();
        ring.setAlphaF(float(kRingColorOpacity));
        QPen pen(ring, kRingLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The radius is measured to the middle of the stroke, so the stroke's outer edge sits at
        // half the 180-pixel diameter; the line width scales along with the ring.
        const qreal radius = (kRingDiameter - kRingLineWidth) / 2;
        painter.drawEllipse(QPointF(), radius, radius);
        painter.restore();
    }

    if (logoOpacity() > 0) {
        const QPixmap logo = knackmap::platform::assetPixmap(QStringLiteral("LogoAlone"),
                                                             QSize(int(kLogoSide), int(kLogoSide)),
                                                             devicePixelRatioF(), brandColor());
        if (!logo.isNull()) {
            painter.save();
            painter.setOpacity(logoOpacity());
            painter.translate(centre);
            painter.scale(logoScale(), logoScale());
            // Drawn at its logical size, centred on the translated origin; the source rectangle is
            // in device pixels.
            const QSizeF logical = logo.deviceIndependentSize();
            painter.drawPixmap(QRectF(QPointF(-logical.width() / 2, -logical.height() / 2), logical), logo,
                               QRectF(logo.rect()));
            painter.restore();
        }
    }
}

} // namespace knackmap::windows
