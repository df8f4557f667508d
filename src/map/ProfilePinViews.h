#pragma once

#include <optional>

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QStaticText>

#include "map/MapSettleState.h"
#include "platform/map/MarkerAnnotationView.h"

// The system blue of pins without a usable colour.
inline const QColor kPinSystemBlue = QColor(0, 122, 255);

// A pin's tint: the profile's hex colour, or the system blue when it does not parse.
QColor pinTintColor(const QString &pinColorHex);

// A 30-point tinted disc with a white symbol and the member's name on a small plate below it. Moves are
// snapped to half points, and small re-placements at rest are ignored.
class ProfileMarkerAnnotationView : public mapview::MapAnnotationView
{
    Q_OBJECT
public:
    static constexpr qreal kMarkerSize = 30;
    static constexpr qreal kLabelHeight = 20;
    static constexpr qreal kLabelTopPadding = 4;
    static constexpr qreal kLabelWidth = 220;

    // Moves follow the flags of the map screen's settle state (none: snapped as at rest).
    ProfileMarkerAnnotationView(mapview::MapAnnotationPtr annotation, const QString &reuseIdentifier,
                                MapSettleStatePtr settleState = {});

    void setAnnotation(mapview::MapAnnotationPtr annotation) override;
    void setFrameOrigin(QPointF origin) override;

    QColor markerTintColor() const { return m_markerTintColor; }
    void setMarkerTintColor(const QColor &color);
    // Shows the named symbol in the disc (the fallback glyph for a name outside the symbol table, as
    // everywhere else); the same name twice changes nothing. The image is drawn when the pin is painted.
    void applyGlyph(const QString &symbolName, const QString &accessibilityDescription);
    std::optional<QString> appliedGlyphSymbolName() const { return m_appliedGlyphSymbolName; }
    bool hasGlyphImage() const { return m_appliedGlyphSymbolName.has_value(); }
    bool usesFallbackGlyph() const { return m_fallbackGlyph; }
    int glyphLoadCount() const { return m_glyphLoadCount; }
    // The disc's glyph at a device pixel ratio (shared by every pin with the same symbol).
    QImage glyphImage(qreal devicePixelRatio) const;
    // Reads every symbol's glyph on a worker, so that a pin showing a symbol for the first time does not
    // wait for it to be read; finished once the glyphs are in, on `receiver`'s thread, and cancelled when
    // `receiver` goes first. Once per pixel ratio, unless cancelled.
    static QFuture<void> readGlyphsAhead(qreal devicePixelRatio, QObject *receiver);
    // Draws off screen, as the map draws a new pin, what named pins of these colours draw the first time and
    // every later pin shares: each colour's disc, and the letters most names are made of at each place
    // within a device pixel that glyphs are kept for. Done while the map is at rest, it spares the first
    // pins at a new place that work.
    static void drawAhead(const QList<QColor> &tints, qreal devicePixelRatio);
    // How many discs pins have drawn rather than found kept (the GUI thread's count, for tests).
    static int discsDrawn();

    bool showsNameLabel() const { return m_showsNameLabel; }
    void setShowsNameLabel(bool shows);
    QString nameLabelText() const { return m_nameText; }
    // What the plate shows of the name: one line, cut with "…" when it is too long.
    QString shownNameText() const { return m_shownName; }
    bool isNameLabelHidden() const { return m_nameHidden; }

    // Layout results, in view coordinates.
    QRectF markerRect() const { return m_markerRect; }
    QRectF glyphRect() const { return m_glyphRect; }
    QRectF namePlateRect() const { return m_plateRect; }
    QRectF nameLabelRect() const { return m_labelRect; }

    QRectF paintBounds() const override;
    void paint(QPainter *painter) override;
    void layout() override;

    static QFont nameFont();

private:
    void configure();
    void layoutMarker();
    void layoutNameLabel(std::optional<qreal> markerHeight);
    qreal measureNameLabel() const;
    // The disc with its shadow, tinted, its top left at `inside`; the glyph is drawn over it.
    QImage discImage(QPointF inside, qreal devicePixelRatio) const;
    void updateNameLabel();

    MapSettleStatePtr m_settleState;
    std::optional<QString> m_appliedGlyphSymbolName;
    QRectF m_lastLaidOutBounds;
    QColor m_markerTintColor = kPinSystemBlue;
    bool m_showsNameLabel = true;
    QString m_nameText;
    QString m_shownName;
    QStaticText m_nameLayout; // the shown name, laid out
    qreal m_shownNameWidth = 0;
    bool m_nameHidden = true;
    bool m_fallbackGlyph = false;
    int m_glyphLoadCount = 0;
    QRectF m_markerRect;
    QRectF m_glyphRect;
    QRectF m_plateRect;
    QRectF m_labelRect;
};

// A cluster of pins: the map's balloon with the member count, snapped like the pins.
class ProfileClusterAnnotationView : public mapview::MarkerAnnotationView
{
    Q_OBJECT
public:
    ProfileClusterAnnotationView(mapview::MapAnnotationPtr annotation, const QString &reuseIdentifier,
                                 MapSettleStatePtr settleState = {});
    void setFrameOrigin(QPointF origin) override;

private:
    MapSettleStatePtr m_settleState;
};
