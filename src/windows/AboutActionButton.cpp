/*
 * Defines a push button that paints itself as a rounded, base-filled frame with a faint border, a
 * focus ring while it has focus, and a centred, word-wrapped label. Its size hint is the label's
 * size plus fixed padding, and its minimum hint is the same, so a layout never squeezes it below
 * its label.
 */
#include "windows/AboutActionButton.h"

#include <QPainter>
#include <QPainterPath>

namespace knackmap::windows {

namespace {
constexpr int kVerticalPadding = 10;
constexpr int kHorizontalPadding = 8;
constexpr qreal kCornerRadius = 8;
} // namespace

AboutActionButton::AboutActionButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    // It expands across the width and keeps the height sizeHint gives, so in a column every button
    // is as wide as the column.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Return presses the focused button as Space does; outside a dialog a push button ignores it unless
    // it is an auto-default one.
    setAutoDefault(true);
}

QSize AboutActionButton::sizeHint() const
{
    // TextShowMnemonic is used here as in paintEvent, so a mnemonic ampersand is not measured as a
    // character; a 100×16 label gives a 116×36 hint.
    const QSize label = fontMetrics().size(Qt::TextShowMnemonic, text());
    return {label.width() + 2 * kHorizontalPadding, label.height() + 2 * kVerticalPadding};
}

QSize AboutActionButton::minimumSizeHint() const
{
    return sizeHint();
}

void AboutActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    // Being held takes precedence over being disabled: 0.85 while down, otherwise 1.0 when enabled
    // and 0.5 when disabled, applied to everything painted after.
    painter.setOpacity(pressed ? 0.85 : (isEnabled() ? 1.0 : 0.5));

    // The half-pixel inset puts the 1-pixel border on whole pixels instead of smearing it across
    // two.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(pressed ? 0.2f : 0.12f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    // The keyboard's button carries a focus ring.
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius - 0.5, kCornerRadius - 0.5);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawPath(ring);
    }

    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(rect().adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0),
                     Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, text());
}

} // namespace knackmap::windows
