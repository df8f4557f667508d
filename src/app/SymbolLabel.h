#pragma once

#include <QWidget>

class QLabel;

// A symbol followed by plain text, in one colour (hints, warnings and error banners).
class SymbolLabel : public QWidget
{
    Q_OBJECT

public:
    explicit SymbolLabel(QWidget *parent = nullptr);

    void setSymbol(const QString &symbolName);
    void setText(const QString &text);
    void setColor(const QColor &color);
    void setCaption(bool caption);
    void setMaximumLines(int lines);

    QString text() const;
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }

private:
    void refreshIcon();

    QLabel *m_icon;
    QLabel *m_text;
    QString m_symbol;
    QColor m_color;
};
