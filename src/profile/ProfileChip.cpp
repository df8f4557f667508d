/*
 * Draws a capsule-shaped chip holding an optional symbol and a title. The title is cut once, at
 * construction, to a bounded prefix, and that prefix is both what is measured and what is read out
 * to accessibility tools. Its natural width is measured lazily and cached until the font changes.
 * The size hint caps the text at kMaximumTextWidth, and painting elides the title whenever the
 * room left is narrower than the cached width.
 */
#include "profile/ProfileChip.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/TextTools.h"
#include "platform/gui/AccessibleRole.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileStyle.h"

namespace knackmap::profile {

ProfileChip::ProfileChip(const QString &title, const QString &symbol, const QFont &font, QWidget *parent)
    : QWidget(parent), m_title(title), m_shownTitle(TextTools::shownText(title, kMaximumTextWidth + 1)),
      m_symbol(symbol)
{
    platform::setAccessibleRole(staticMetaObject, QAccessible::StaticText);
    setFont(font);
    setAccessibleName(m_shownTitle);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int ProfileChip::iconSize() const
{
    // With no symbol there is no icon, and sizeHint also drops the gap, so the text starts right
    // at the padding.
    return m_symbol.isEmpty() ? 0 : fontMetrics().height() - 2;
}

int ProfileChip::naturalTextWidth() const
{
    // Rounded up, so the text that was measured is never cut when drawn.
    if (m_naturalTextWidth < 0)
        m_naturalTextWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_shownTitle))) + 1;
    return m_naturalTextWidth;
}

int ProfileChip::textWidth() const
{
    return std::min(naturalTextWidth(), kMaximumTextWidth);
}

void ProfileChip::changeEvent(QEvent *event)
{
    // The cache is cleared before the base handler runs, so any size queries made while the change
    // is handled measure with the new font.
    if (event->type() == QEvent::FontChange)
        m_naturalTextWidth = -1;
    QWidget::changeEvent(event);
}

QSize ProfileChip::sizeHint() const
{
    const int gap = m_symbol.isEmpty() ? 0 : 4;
    return QSize(2 * kHorizontalPadding + iconSize() + gap + textWidth(),
                 2 * kVerticalPadding + fontMetrics().height());
}

void ProfileChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath capsule;
    // A radius of half the height makes both ends fully round, whatever the chip's width.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, style::quaternaryFill(palette()));

    const QColor text = style::primaryText(palette());
    int x = kHorizontalPadding;
    if (!m_symbol.isEmpty()) {
        const int size = iconSize();
        const QPixmap icon =
            platform::symbolPixmap(m_symbol, QSize(size, size), painter.device()->devicePixelRatioF(), text);
        painter.drawPixmap(QPointF(x, (height() - size) / 2.0), icon);
        x += size + 4;
    }
    painter.setPen(text);
    const int room = width() - x - kHorizontalPadding;
    // A title whose natural width passes the cap is always elided here, because the width hint
    // only gives it kMaximumTextWidth. For example, a natural width of 130 with 100 pixels of room
    // is cut to fit 100 pixels with an ellipsis.
    const QString shown = naturalTextWidth() <= room
                              ? m_shownTitle
                              : fontMetrics().elidedText(m_shownTitle, Qt::ElideRight, room);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace knackmap::profile
