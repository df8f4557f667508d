/*
 * Draws one named symbol or asset pixmap in a square widget fixed to the given size. setName and
 * setColor schedule a repaint, and paintEvent fetches the pixmap from the platform at the device's
 * pixel ratio, tinted, and centres it.
 */
#include "profile/SymbolView.h"

#include <QPainter>

#include "platform/gui/SymbolIcon.h"

namespace knackmap::profile {

SymbolView::SymbolView(const QString &name, int size, QWidget *parent, Kind kind)
    : QWidget(parent), m_name(name), m_size(size), m_kind(kind)
{
    setFixedSize(size, size);
}

void SymbolView::setName(const QString &name)
{
    // The same name again causes no repaint.
    if (m_name == name)
        return;
    m_name = name;
    update();
}

void SymbolView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    if (m_name.isEmpty())
        return;
    QPainter painter(this);
    const qreal dpr = painter.device()->devicePixelRatioF();
    // With no valid colour set, the palette's window-text colour tints the glyph.
    const QColor tint = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const QSize size(m_size, m_size);
    const QPixmap pixmap = m_kind == Kind::Asset ? platform::assetPixmap(m_name, size, dpr, tint)
                                                 : platform::symbolPixmap(m_name, size, dpr, tint);
    // The pixmap is centred by its logical size, its pixel size divided by its ratio, not by its
    // raw pixel size.
    const QSizeF logical = pixmap.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0),
                       pixmap);
}

} // namespace knackmap::profile
