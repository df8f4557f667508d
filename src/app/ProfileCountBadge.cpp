#include "app/ProfileCountBadge.h"

#include <QPainter>
#include <QPainterPath>

#include "profile/ProfileStyle.h"

namespace style = knackmap::profile::style;

ProfileCountBadge::ProfileCountBadge(QWidget *parent) : QWidget(parent)
{
    setFont(style::font(style::TextStyle::Caption2, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCount(0);
}

void ProfileCountBadge::setCount(int count)
{
    m_count = count;
    setAccessibleName(QStringLiteral("%1").arg(count) + tr(" profiles"));
    updateGeometry();
    update();
}

QString ProfileCountBadge::text() const
{
    return QString::number(m_count);
}

QSize ProfileCountBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = std::max(20, metrics.horizontalAdvance(text())) + 16;
    return QSize(width, metrics.height() + 8);
}

void ProfileCountBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, style::quaternaryFill(palette()));
    QColor stroke = style::separator(palette());
    stroke.setAlphaF(0.35f);
    painter.setPen(QPen(stroke, 0.5));
    painter.drawPath(capsule);
    painter.setPen(style::secondaryText(palette()));
    // Digits of one width, so the badge does not jitter as the count changes.
    QFont digits = font();
    digits.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    painter.setFont(digits);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
