#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QWidget>

#include "platform/map/ClusterAnnotation.h"
#include "platform/map/MapAnnotation.h"
#include "platform/map/MapAnnotationView.h"
#include "platform/map/MapGeometry.h"

class QNativeGestureEvent;

namespace mapview {

class MapViewDelegate;
class MapViewPrivate;
class Scheduler;
class TileSource;

// A slippy map of raster web-mercator tiles with annotations, clustering and selection. Without tiles it
// draws a low-resolution outline of the land, so that annotations still sit on a recognisable map.
class MapView : public QWidget
{
    Q_OBJECT
public:
    enum class MapType
    {
        Standard,
        MutedStandard,
        Satellite,
        Hybrid
    };
    using ViewFactory = std::function<MapAnnotationView *(const MapAnnotationPtr &, const QString &)>;

    explicit MapView(QWidget *parent = nullptr);
    ~MapView() override;

    // Not owned; clear it before the delegate goes away.
    void setDelegate(MapViewDelegate *delegate);
    MapViewDelegate *delegate() const;
    // Every deferred step of the map goes through it; defaults to Scheduler::system(). Not owned.
    void setScheduler(Scheduler *scheduler);
    Scheduler *scheduler() const;
    // Not owned; without one the map shows the land outline only.
    void setTileSource(TileSource *source);
    TileSource *tileSource() const;

    // What the map shows: the requested centre, the span widened on one axis to the widget's aspect
    // ratio and clamped to the world.
    CoordinateRegion region() const;
    virtual void setRegion(const CoordinateRegion &region, bool animated);
    Coordinate centerCoordinate() const;
    virtual void setCenter(const Coordinate &center, bool animated);
    MapRect visibleMapRect() const;
    virtual void setVisibleMapRect(const MapRect &rect, bool animated);
    virtual void setVisibleMapRect(const MapRect &rect, const EdgeInsets &padding, bool animated);
    MapCamera camera() const;
    virtual void setCamera(const MapCamera &camera, bool animated);
    // The region the map would show for a request, without moving.
    CoordinateRegion regionThatFits(const CoordinateRegion &region) const;
    // Tile zoom level of the current scale (0: the world is 256 points wide).
    double zoomLevel() const;
    QPointF pointForCoordinate(Coordinate coordinate) const;
    Coordinate coordinateForPoint(QPointF point) const;

    void addAnnotation(const MapAnnotationPtr &annotation);
    void addAnnotations(const QList<MapAnnotationPtr> &annotations);
    // A few annotations removed from a long clustered group stay held by its index, left out, until the
    // index is built again (MapModel::settleMoves): an annotation removed should let go of what it holds.
    void removeAnnotation(const MapAnnotationPtr &annotation);
    void removeAnnotations(const QList<MapAnnotationPtr> &annotations);
    // The annotations in the order they were added, followed by the clusters now shown.
    QList<MapAnnotationPtr> annotations() const;
    int annotationCount() const; // without clusters
    bool containsAnnotation(const MapAnnotation *annotation) const;
    // The views now shown (a few hundred, however many annotations the map holds).
    QList<MapAnnotationView *> annotationViews() const;
    // The view now shown for an annotation; nullptr when it is off-screen or folded into a cluster.
    MapAnnotationView *view(const MapAnnotation *annotation) const;
    MapAnnotationView *view(const MapAnnotationPtr &annotation) const { return view(annotation.get()); }
    // The cluster an annotation is folded into now, if any.
    std::shared_ptr<ClusterAnnotation> clusterContaining(const MapAnnotation *annotation) const;

    // Reuse: views leaving the map wait in a queue per identifier and come back with every property kept.
    void registerViewFactory(const QString &reuseIdentifier, ViewFactory factory);
    template <class View>
    void registerViewClass(const QString &reuseIdentifier)
    {
        registerViewFactory(reuseIdentifier,
                            [](const MapAnnotationPtr &a, const QString &id) { return new View(a, id); });
    }
    // A queued view (or, with a registered factory, a new one) holding the annotation; nullptr otherwise.
    MapAnnotationView *dequeueReusableAnnotationView(const QString &reuseIdentifier,
                                                     const MapAnnotationPtr &annotation);

    QList<MapAnnotationPtr> selectedAnnotations() const;
    void selectAnnotation(const MapAnnotationPtr &annotation, bool animated);
    void deselectAnnotation(const MapAnnotationPtr &annotation, bool animated);

    MapType mapType() const;
    void setMapType(MapType type);
    // There is no open traffic source: the option is kept but draws nothing.
    bool showsTraffic() const;
    void setShowsTraffic(bool shows);
    bool showsScale() const;
    void setShowsScale(bool shows);
    bool showsCompass() const;
    void setShowsCompass(bool shows);
    // Where the scale bar (at its widest) and the compass are drawn in a map of this width, for controls
    // laid over the map to keep clear of.
    static QRect scaleBarArea();
    static QRect compassArea(int mapWidth);
    // Where the credit of the imagery shown now is drawn, along the bottom trailing edge.
    QRect attributionArea() const;
    bool isZoomEnabled() const;
    void setZoomEnabled(bool enabled);
    bool isScrollEnabled() const;
    void setScrollEnabled(bool enabled);

    // Runs a pending layout pass now (normally on the next turn or before painting).
    void layoutIfNeeded();
    // Whether the clustering is not up to date yet: identifiers being learnt or an index being built off
    // the GUI thread.
    bool isClusteringPending() const;
    // The heap the tile and outline images kept for drawing hold: bounded, whatever the annotations.
    qint64 cachedImageBytes() const;

Q_SIGNALS:
    // After every pass that moved, added or removed annotation views (popovers follow their anchor).
    void annotationViewsChanged();
    void regionChanged();

protected:
    // Gesture hooks: the Qt event handlers call them first; the base implementations move the map.
    virtual void scrollWheel(QWheelEvent *event);
    virtual void magnify(QNativeGestureEvent *event);
    virtual void mouseDragged(QMouseEvent *event);
    virtual void mouseDown(QMouseEvent *event);
    virtual void mouseUp(QMouseEvent *event);
    virtual void rightMouseDown(QMouseEvent *event);
    virtual void otherMouseDown(QMouseEvent *event);
    // After every layout pass and resize.
    virtual void layout();

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class MapViewPrivate;
    friend class MapAnnotation;
    friend class MapAnnotationView;
    friend class MapTransaction;
    std::unique_ptr<MapViewPrivate> d;
};

} // namespace mapview
