#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace knackmap::platform {

// A soft shadow under a card that floats over content that repaints often, such as the map. Qt's
// drop-shadow effect renders its widget and every child into an image and blurs it again whenever anything
// beneath repaints; this is a sibling stacked just under the card that draws a blurred image of the card's
// rounded outline. Along a straight side the blur looks the same everywhere, so a card larger than its
// corners takes the shadow of a small card, made once, with its middle stretched: no image the size of the
// card, whatever size the card takes. It follows the card's geometry, visibility, parent and stacking, takes
// no input and goes with the card.
class DropShadow : public QWidget
{
public:
    struct Style
    {
        QColor color{0, 0, 0, 84};
        qreal blurRadius = 16; // as far as the shadow reaches beyond the card's outline
        QPointF offset{0, 4};
        qreal cornerRadius = 8; // the card's outline
    };

    // Casts a shadow under `card`, which needs a parent.
    static DropShadow *cast(QWidget *card, const Style &style);

    QWidget *card() const { return m_card; }
    // The shadow's image at the card's size and this device pixel ratio (premultiplied ARGB).
    static QImage render(QSize cardSize, const Style &style, qreal devicePixelRatio);
    // The shadow as the widget paints it for a card of `cardSize`, at this device pixel ratio.
    static QImage painted(QSize cardSize, const Style &style, qreal devicePixelRatio);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DropShadow(QWidget *card, const Style &style);
    // Takes the card's parent, place and visibility; `restack` puts the shadow right under the card again.
    void follow(bool restack);
    static int reach(const Style &style);
    // The size of the small card whose shadow stands for larger ones; the corner part of its shadow.
    static int patchCardEdge(const Style &style);
    static int cornerExtent(const Style &style);
    // Draws the shadow of `cardSize` from `image`: the shadow at that size, or the small card's stretched.
    static void draw(QPainter &painter, QSize cardSize, const Style &style, const QImage &image);
    static bool usesPatch(QSize cardSize, const Style &style, qreal devicePixelRatio);
    // The card size whose shadow image paints a card of `cardSize`: the small card's, or its own.
    static QSize imageCardSize(QSize cardSize, const Style &style, qreal devicePixelRatio);

    QPointer<QWidget> m_card;
    Style m_style;
    QImage m_image;
    QSize m_imageCardSize;
};

} // namespace knackmap::platform
