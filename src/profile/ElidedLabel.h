#pragma once

#include <QColor>
#include <QWidget>

namespace knackmap::profile {

// A label for text that members and the server supply: always plain text (never markup), wrapped at
// word boundaries, cut to at most `maxLines` lines with an ellipsis. 0 lines means no limit. Only a bounded
// prefix of the text is laid out and announced (TextTools::shownText); text() is the whole text.
class ElidedLabel : public QWidget
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);
    // A label in one step; an invalid colour means the palette's.
    static ElidedLabel *make(const QString &text, const QFont &font, int maxLines, const QColor &color,
                             const QString &objectName, QWidget *parent);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The part of the text that is laid out, with "…" when the rest is left out.
    QString shownText() const { return m_shown; }

    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);

    // Invalid: the palette's text colour.
    void setColor(const QColor &color);
    QColor color() const;

    // True when the last layout had to cut the text.
    bool isElided() const { return m_elided; }
    // The lines as drawn at the current width (the last one with its ellipsis when cut).
    QStringList visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Layout
    {
        QStringList lines;
        bool elided = false;
    };
    Layout layoutFor(int width) const;

    void invalidateLayout();
    void updateShownText();

    QString m_text;
    QString m_shown;
    int m_maxLines = 0;
    // The last layouts by width, reused while text, font and line limit stay the same: a layout asks for
    // the height at the label's own width and at its preferred one by turns. And the widest paragraph.
    static constexpr qsizetype kCachedLayouts = 4;
    mutable QList<std::pair<int, Layout>> m_cachedLayouts;
    mutable int m_widestParagraph = -1;
    QColor m_color;
    mutable bool m_elided = false;
};

} // namespace knackmap::profile
