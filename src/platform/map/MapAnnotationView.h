#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "platform/map/MapAnnotation.h"

class QPainter;

namespace mapview {

class MapView;

// How an annotation is drawn: a lightweight painted item owned by its map (no QWidget). The frame is in
// map-widget coordinates; the map places it so that the frame's centre plus `centerOffset` sits on the
// annotation's coordinate. Hit testing uses the bounds (a logical 30-point area by default); painting may
// reach beyond them (`paintBounds`, e.g. for a name plate).
class MapAnnotationView : public QObject
{
    Q_OBJECT
public:
    enum class CollisionMode
    {
        Rectangle,
        Circle
    };

    static constexpr float kDisplayPriorityRequired = 1000;
    static constexpr float kDisplayPriorityDefaultHigh = 750;
    static constexpr float kDisplayPriorityDefaultLow = 250;

    MapAnnotationView(MapAnnotationPtr annotation, const QString &reuseIdentifier);
    ~MapAnnotationView() override;

    MapAnnotationPtr annotation() const { return m_annotation; }
    virtual void setAnnotation(MapAnnotationPtr annotation);
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    MapView *mapView() const { return m_map; }

    QRectF frame() const { return QRectF(m_origin, m_size); }
    QPointF frameOrigin() const { return m_origin; }
    QSizeF frameSize() const { return m_size; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_size); }
    // Moves the view. The map calls it for every re-placement; subclasses may filter or snap moves.
    virtual void setFrameOrigin(QPointF origin);
    void setFrameSize(QSizeF size);
    QPointF centerOffset() const { return m_centerOffset; }
    void setCenterOffset(QPointF offset);

    qreal alpha() const { return m_alpha; }
    void setAlpha(qreal alpha);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated);
    bool canShowCallout() const { return m_canShowCallout; }
    void setCanShowCallout(bool value) { m_canShowCallout = value; }

    float displayPriority() const { return m_displayPriority; }
    void setDisplayPriority(float priority);
    // Views of different annotations with the same non-empty identifier cluster when they collide.
    QString clusteringIdentifier() const { return m_clusteringIdentifier; }
    void setClusteringIdentifier(const QString &identifier);
    CollisionMode collisionMode() const { return m_collisionMode; }
    void setCollisionMode(CollisionMode mode) { m_collisionMode = mode; }

    QString accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(const QString &label) { m_accessibilityLabel = label; }

    // The area painted, in view coordinates; defaults to the bounds.
    virtual QRectF paintBounds() const { return bounds(); }
    virtual bool hitTest(QPointF pointInView) const;
    // Paints in view coordinates (origin at the frame's top left). The map keeps what was painted as an
    // image and draws that with the view's alpha until setNeedsDisplay() is called: subclasses call it
    // whenever something they paint changes (the setters of this class do it for themselves).
    virtual void paint(QPainter *painter);
    // Called by the map before painting when the view needs layout (new, resized, setNeedsLayout).
    virtual void layout() {}
    // Called when the view enters its reuse queue. The view keeps its properties.
    virtual void prepareForReuse() {}

    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // The painted image is out of date: paint() runs again before the next frame.
    void setNeedsDisplay();

    // A text that identifies what paint() draws, when views that return the same key look the same
    // (they then share one painted image); empty, the default, means the view is painted for itself.
    virtual QString spriteKey() const { return {}; }

    // The view painted into an image of its own at a device pixel ratio, as the map first draws it: whole
    // pixels apart from its paint bounds, `topLeft` the image's place in view coordinates, the drawing
    // moved by `shift`. A null image when the view paints nothing.
    struct Painted
    {
        QImage image;
        QPointF topLeft;
    };
    Painted paintedAlone(qreal devicePixelRatio, QPointF shift = {});

private:
    friend class MapView;
    friend class MapViewPrivate;
    void notifyGeometry();

    MapAnnotationPtr m_annotation;
    QString m_reuseIdentifier;
    MapView *m_map = nullptr;
    QPointF m_origin;
    QSizeF m_size{30, 30};
    QPointF m_centerOffset;
    qreal m_alpha = 1.0;
    bool m_hidden = false;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_canShowCallout = false;
    bool m_needsLayout = true;
    bool m_displayed = false;
    float m_displayPriority = kDisplayPriorityRequired;
    QString m_clusteringIdentifier;
    CollisionMode m_collisionMode = CollisionMode::Circle;
    QString m_accessibilityLabel;
    QImage m_sprite;
    QPointF m_spriteOffset;
    bool m_spriteValid = false;
    quint64 m_spriteGeneration = 0; // counts the changes of look: a sprite made anew shows the same
};

} // namespace mapview
