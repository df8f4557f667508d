/*
 * Draws the maker's logo asset at a fixed height and animates its appearance. Each time the widget
 * is shown, an animation drives visibility from 0 to 1. Each step sets the opacity, a scale from
 * 0.94 to 1 and the shadow's alpha, then repaints. Visibility starts at 0, so the logo is
 * transparent until the first show.
 */
#include "windows/AboutLogoView.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include "platform/gui/SymbolIcon.h"
#include "windows/BrandColor.h"

namespace knackmap::windows {

namespace {
constexpr int kLogoHeight = 36;
constexpr qreal kHiddenScale = 0.94;
constexpr qreal kShadowOpacity = 0.16;
const QString kLogoAsset = QStringLiteral("LogoHarnwick");
} // namespace

AboutLogoView::AboutLogoView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(450);
    m_animation.setEasingCurve(QEasingCurve::OutQuad);
    // Each animation step goes through setVisibility, so the shadow and the repaint follow every
    // value.
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setVisibility(value.toReal()); });

    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setBlurRadius(12);
    m_shadow->setOffset(0, 1);
    setGraphicsEffect(m_shadow);
    setVisibility(0);
}

QSize AboutLogoView::sizeHint() const
{
    // The width follows the asset's aspect ratio at 36 px high; a 200×50 asset gives 144×36. An
    // empty size, including a zero height, falls back to 36×36 and avoids dividing by zero.
    const QSizeF natural = knackmap::platform::assetDefaultSize(kLogoAsset);
    if (natural.isEmpty())
        return {kLogoHeight, kLogoHeight};
    return {qRound(natural.width() * kLogoHeight / natural.height()), kLogoHeight};
}

void AboutLogoView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Stopping and resetting to 0 first makes every show start the fade from hidden, even if a
    // fade was still running when the widget was hidden.
    m_animation.stop();
    setVisibility(0);
    m_animation.start();
}

void AboutLogoView::setVisibility(qreal visibility)
{
    m_visibility = visibility;
    QColor shadow = brandColor();
    // The shadow's alpha grows with visibility up to 0.16, so the shadow fades in with the logo.
    shadow.setAlphaF(float(kShadowOpacity * visibility));
    m_shadow->setColor(shadow);
    update();
}

void AboutLogoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_visibility);
    // At visibility 0.5 the scale is 0.94 + 0.06 × 0.5 = 0.97. Translating to the centre and back
    // keeps the shrink centred.
    const qreal scale = kHiddenScale + (1.0 - kHiddenScale) * m_visibility;
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    // The asset is requested at the widget's size and pixel ratio and tinted with the text colour.
    // It is drawn centred at its logical size; nothing is drawn if it fails to load.
    const QPixmap logo = knackmap::platform::assetPixmap(kLogoAsset, size(), devicePixelRatioF(),
                                                         palette().color(QPalette::WindowText));
    if (logo.isNull())
        return;
    const QSizeF logical = logo.deviceIndependentSize();
    const QRectF target(centre.x() - logical.width() / 2, centre.y() - logical.height() / 2, logical.width(),
                        logical.height());
    painter.drawPixmap(target, logo, QRectF(logo.rect()));
}

} // namespace knackmap::windows
