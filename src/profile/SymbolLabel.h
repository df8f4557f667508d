#pragma once

#include <QWidget>

#include "profile/ElidedLabel.h"
#include "profile/SymbolView.h"

namespace knackmap::profile {

// A title with a leading symbol: the icon-and-title label of the profile views, and the hints, warnings
// and error banners of the sheets. The title is plain text, wrapped and cut to `maxLines` lines; an empty
// symbol name shows no symbol.
class SymbolLabel : public QWidget
{
    Q_OBJECT

public:
    SymbolLabel(const QString &symbol, const QString &text, const QFont &font, QWidget *parent = nullptr,
                SymbolView::Kind kind = SymbolView::Kind::Symbol);

    // A label in one step; an invalid colour means the palette's.
    static SymbolLabel *make(const QString &symbol, const QString &text, const QFont &font, int maxLines,
                             const QColor &color, const QString &objectName, QWidget *parent);

    QString text() const { return m_text->text(); }
    void setText(const QString &text);
    QString symbol() const { return m_icon->name(); }
    void setSymbol(const QString &symbol) { m_icon->setName(symbol); }
    ElidedLabel *textLabel() const { return m_text; }
    SymbolView *icon() const { return m_icon; }

    // Both text and icon in one colour (invalid: the palette's).
    void setColor(const QColor &color);
    void setMaxLines(int lines) { m_text->setMaxLines(lines); }

private:
    SymbolView *m_icon;
    ElidedLabel *m_text;
};

} // namespace knackmap::profile
