#pragma once

#include <QColor>
#include <QImage>

#include "platform/map/MapAnnotationView.h"

namespace mapview {

// A tinted balloon with a glyph image or glyph text, and optionally the annotation's title in a plate
// below it.
class MarkerAnnotationView : public MapAnnotationView
{
    Q_OBJECT
public:
    MarkerAnnotationView(MapAnnotationPtr annotation, const QString &reuseIdentifier);

    QColor markerTintColor() const { return m_markerTintColor; }
    void setMarkerTintColor(const QColor &color);
    QColor glyphTintColor() const { return m_glyphTintColor; }
    void setGlyphTintColor(const QColor &color);
    // The glyph image is drawn as a mask tinted with the glyph tint; it wins over the glyph text.
    QImage glyphImage() const { return m_glyphImage; }
    void setGlyphImage(const QImage &image);
    QString glyphText() const { return m_glyphText; }
    void setGlyphText(const QString &text);
    bool showsTitle() const { return m_showsTitle; }
    void setShowsTitle(bool shows);

    QRectF paintBounds() const override;
    QString spriteKey() const override;

    // One line of text that fits `width` in `font`, cut with "…" when it does not. Only a bounded prefix
    // is measured (TextTools::shownText), so that a name of any length costs the same.
    static QString elidedLine(const QString &text, const QFont &font, qreal width);
    void paint(QPainter *painter) override;

private:
    QRectF titlePlateRect() const;
    void updateTintedGlyph();

    QColor m_markerTintColor;
    QColor m_glyphTintColor{Qt::white};
    QImage m_glyphImage;
    QImage m_tintedGlyph;
    QString m_glyphText;
    bool m_showsTitle = false;
    mutable QString m_plateTitle; // the annotation's title the plate was made for
    mutable QString m_plateText;  // what the plate shows of it
    mutable double m_plateWidth = 0;
};

} // namespace mapview
