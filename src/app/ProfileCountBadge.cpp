#include "app/ProfileCountBadge.h"

#include <QPainter>
#include <QPainterPath>

ProfileCountBadge::ProfileCountBadge(QWidget *parent) : QWidget(parent)
{
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() - 2);
    caption.setWeight(QFont::DemiBold);
    caption.setFeature(QFont::Tag("tnum"), 1);
    setFont(caption);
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
    QColor fill = palette().color(QPalette::Text);
    fill.setAlphaF(0.08);
    painter.fillPath(capsule, fill);
    QColor stroke = palette().color(QPalette::Mid);
    stroke.setAlphaF(0.35);
    painter.setPen(QPen(stroke, 0.5));
    painter.drawPath(capsule);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
