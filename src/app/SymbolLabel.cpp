/*
 * Shows an icon label and a word-wrapping plain-text label side by side, in one shared colour.
 * setColor repaints the text through its palette and redraws the icon in that colour. refreshIcon
 * sizes the icon from the text's font, so every change to the symbol, colour or font calls it
 * again.
 */
#include "app/SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>

#include "platform/gui/SymbolIcon.h"

using knackmap::platform::symbolIcon;

SymbolLabel::SymbolLabel(QWidget *parent) : QWidget(parent), m_icon(new QLabel), m_text(new QLabel)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    // Starts from the widget's own text colour, so an icon drawn before any setColor matches the
    // default text.
    m_color = palette().color(QPalette::WindowText);
}

void SymbolLabel::setSymbol(const QString &symbolName)
{
    m_symbol = symbolName;
    refreshIcon();
}

void SymbolLabel::setText(const QString &text)
{
    m_text->setText(text);
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setColor(const QColor &color)
{
    m_color = color;
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
    refreshIcon();
}

void SymbolLabel::setCaption(bool caption)
{
    QFont font = this->font();
    if (caption)
        font.setPointSizeF(font.pointSizeF() - 1.5);
    m_text->setFont(font);
    refreshIcon();
}

void SymbolLabel::setMaximumLines(int lines)
{
    // For example, a line spacing of 16 and 3 lines give a maximum height of 16 * 3 + 2 = 50
    // pixels.
    m_text->setMaximumHeight(QFontMetrics(m_text->font()).lineSpacing() * lines + 2);
}

void SymbolLabel::refreshIcon()
{
    // For example, a font height of 15 gives a 13 by 13 icon; an empty symbol name clears the
    // pixmap.
    const int size = QFontMetrics(m_text->font()).height() - 2;
    m_icon->setPixmap(m_symbol.isEmpty()
                          ? QPixmap()
                          : symbolIcon(m_symbol, m_color).pixmap(QSize(size, size), devicePixelRatioF()));
}
