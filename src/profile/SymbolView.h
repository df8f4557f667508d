#pragma once

#include <QColor>
#include <QWidget>

namespace knackmap::profile {

// One symbol glyph (or, with `asset` set, an image asset) drawn crisply at the screen's pixel ratio.
class SymbolView : public QWidget
{
    Q_OBJECT

public:
    enum class Kind
    {
        Symbol,
        Asset
    };

    SymbolView(const QString &name, int size, QWidget *parent = nullptr, Kind kind = Kind::Symbol);

    QString name() const { return m_name; }
    // An empty name draws nothing.
    void setName(const QString &name);
    Kind kind() const { return m_kind; }
    // Invalid: the label's text colour.
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    QSize sizeHint() const override { return QSize(m_size, m_size); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    Kind m_kind;
    QColor m_color;
};

} // namespace knackmap::profile
