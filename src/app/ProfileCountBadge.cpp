/*
 * Shows a number of profiles in a rounded capsule, or, while updating, a turning three-quarter arc
 * in place of the number. setCount and setUpdating store the state, refresh the accessible name
 * and tooltip, and ask for a repaint. A timer runs only while updating and steps a phase that
 * paintEvent turns into the arc's starting angle.
 */
#include "app/ProfileCountBadge.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/gui/AccessibleRole.h"
#include "profile/ProfileStyle.h"

namespace style = knackmap::profile::style;

ProfileCountBadge::ProfileCountBadge(QWidget *parent) : QWidget(parent)
{
    knackmap::platform::setAccessibleRole(staticMetaObject, QAccessible::StaticText);
    setFont(style::font(style::TextStyle::Caption2, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Each tick moves the arc 30 degrees over 12 phases, so one full turn takes 12 × 80 = 960 ms.
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 12;
        update();
    });
    // Sets the first accessible name and size hint for a count of zero.
    setCount(0);
}

void ProfileCountBadge::setCount(int count)
{
    m_count = count;
    updateAccessibleName();
    // The width depends on the number of digits, so the layout must ask for sizeHint again.
    updateGeometry();
    update();
}

void ProfileCountBadge::setUpdating(bool updating)
{
    // Returning on an unchanged value keeps a running timer from being restarted.
    if (m_updating == updating)
        return;
    m_updating = updating;
    if (updating)
        m_turn.start();
    else
        m_turn.stop();
    updateAccessibleName();
    update();
}

void ProfileCountBadge::updateAccessibleName()
{
    setAccessibleName(m_updating ? tr("Updating the profiles") : tr("%n profile(s)", nullptr, m_count));
    // An empty tooltip clears the one set while updating.
    setToolTip(m_updating ? tr("Updating the profiles") : QString());
}

QString ProfileCountBadge::text() const
{
    return QString::number(m_count);
}

QSize ProfileCountBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A narrow count keeps a 20 px minimum before the 16 px of padding, so one digit gives a 36 px
    // badge, while text 30 px wide gives 46 px.
    const int width = std::max(20, metrics.horizontalAdvance(text())) + 16;
    return QSize(width, metrics.height() + 8);
}

void ProfileCountBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The quarter-pixel inset keeps the half-pixel outline inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath capsule;
    // A radius of half the height rounds both ends fully.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, style::quaternaryFill(palette()));
    QColor stroke = style::separator(palette());
    stroke.setAlphaF(0.35f);
    painter.setPen(QPen(stroke, 0.5));
    painter.drawPath(capsule);
    if (m_updating) {
        // The arc leaves 3 px between itself and the capsule's top and bottom.
        const qreal side = bounds.height() - 6;
        const QRectF arc(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
        QPen pen(style::secondaryText(palette()), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts angles in sixteenths of a degree, anticlockwise; the arc turns clockwise.
        painter.drawArc(arc, -m_phase * 30 * 16, 270 * 16);
        return;
    }
    painter.setPen(style::secondaryText(palette()));
    // Digits of one width, so the badge does not jitter as the count changes.
    QFont digits = font();
    digits.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    painter.setFont(digits);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
