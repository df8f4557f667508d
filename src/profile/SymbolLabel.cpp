/*
 * Puts a symbol and an elided text side by side in a margin-free horizontal layout, with the
 * symbol sized from the font's line height. make() then applies line count, colour and object name
 * in one call. setText keeps the accessible name in step with what the text shows.
 */
#include "profile/SymbolLabel.h"

#include "platform/gui/AccessibleRole.h"
#include <QFontMetrics>
#include <QHBoxLayout>

namespace knackmap::profile {

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font, QWidget *parent,
                         SymbolView::Kind kind)
    : QWidget(parent)
{
    platform::setAccessibleRole(staticMetaObject, QAccessible::StaticText);
    const QFontMetrics metrics(font);
    // The icon is 95% of the font's line height, rounded, but never under 12 pixels: a 16-pixel
    // line gives 15, and a 10-pixel line gives 10, raised to 12.
    const int iconSize = std::max(12, int(std::lround(metrics.height() * 0.95)));
    m_icon = new SymbolView(symbol, iconSize, this, kind);
    m_text = new ElidedLabel(text, this);
    m_text->setFont(font);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The gap is a third of the icon size, at least 4: a 15-pixel icon gets 5.
    layout->setSpacing(std::max(4, iconSize / 3));
    // The icon sits beside the first line of text.
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    // Screen readers get the label's shown text as its name; setText renews it the same way.
    setAccessibleName(m_text->shownText());
}

SymbolLabel *SymbolLabel::make(const QString &symbol, const QString &text, const QFont &font, int maxLines,
                               const QColor &color, const QString &objectName, QWidget *parent)
{
    auto *label = new SymbolLabel(symbol, text, font, parent);
    label->setMaxLines(maxLines);
    // An invalid colour leaves the palette's colours in place.
    if (color.isValid())
        label->setColor(color);
    label->setObjectName(objectName);
    return label;
}

void SymbolLabel::setText(const QString &text)
{
    m_text->setText(text);
    setAccessibleName(m_text->shownText());
}

void SymbolLabel::setColor(const QColor &color)
{
    m_icon->setColor(color);
    m_text->setColor(color);
}

} // namespace knackmap::profile
