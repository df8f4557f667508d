/*
 * Draws an account-type badge: a rounded rectangle filled and outlined with faint versions of the
 * type's tint, then the type's symbol and title in the foreground colour. Title, symbol and both
 * colours are fixed when the pill is built from the profile. The size follows the font's metrics
 * and the padding constants below, and the minimum size equals the size hint.
 */
#include "profile/ProfileAccountTypePill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/gui/AccessibleRole.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileDisplayRules.h"
#include "profile/ProfileStyle.h"

namespace knackmap::profile {
namespace {
constexpr int kHorizontalPadding = 6;
constexpr int kVerticalPadding = 2;
constexpr int kGap = 4;
} // namespace

ProfileAccountTypePill::ProfileAccountTypePill(const TradeloomProfile &profile, QWidget *parent)
    : QWidget(parent), m_title(::title(profile.accountType)),
      m_symbol(accountTypeSymbol(profile.accountType)), m_tint(accountTypeColor(profile.accountType)),
      m_foreground(profile.moderationHidden ? style::systemRed() : accountTypeColor(profile.accountType))
{
    platform::setAccessibleRole(staticMetaObject, QAccessible::StaticText);
    setFont(style::font(style::TextStyle::Caption2, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_title);
}

int ProfileAccountTypePill::iconSize() const
{
    // The icon is a square two pixels shorter than the line height, so it fits inside the text
    // line.
    return fontMetrics().height() - 2;
}

QSize ProfileAccountTypePill::sizeHint() const
{
    // Rounded up and given one more pixel so the measured title is never clipped. For example, a
    // font 14 high and a title 40.3 wide give 12+12+4+42 = 70 by 4+14 = 18.
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_title))) + 1;
    return QSize(2 * kHorizontalPadding + iconSize() + kGap + text,
                 2 * kVerticalPadding + fontMetrics().height());
}

void ProfileAccountTypePill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5-pixel pen width, so the stroke, which is centred on the path, stays
    // inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 5, 5);
    QColor fill = m_tint;
    fill.setAlphaF(0.14f);
    painter.fillPath(shape, fill);
    QColor border = m_tint;
    border.setAlphaF(0.24f);
    painter.setPen(QPen(border, 0.5));
    painter.drawPath(shape);

    const int size = iconSize();
    // Rendered at the device's pixel ratio so that the symbol stays sharp on high-density screens.
    const QPixmap icon = platform::symbolPixmap(m_symbol, QSize(size, size),
                                                painter.device()->devicePixelRatioF(), m_foreground);
    painter.drawPixmap(QPointF(kHorizontalPadding, (height() - size) / 2.0), icon);
    painter.setPen(m_foreground);
    painter.drawText(QRect(kHorizontalPadding + size + kGap, 0, width(), height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

} // namespace knackmap::profile
