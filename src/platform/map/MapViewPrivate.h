#pragma once

// Internal state of MapView; not part of the library's interface.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCache>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QSet>

#include "platform/map/MapModel.h"
#include "platform/map/MapView.h"
#include "platform/map/Scheduler.h"
#include "platform/map/TileSource.h"

namespace mapview {

// A text's width, measured again only when the text or its font changes: the map's overlays are drawn
// with every frame.
class MeasuredText
{
public:
    qreal width(const QString &text, const QFont &font);

private:
    QString m_text;
    QFont m_font;
    qreal m_width = 0;
};

// An overlay drawn once into an image for what it shows and where, then copied onto each frame that
// reaches it: the map repaints under it with every move.
class OverlayImage
{
public:
    // `draw` paints in the map's points within `area`; `key` names all it shows.
    void paint(QPainter &p, const QString &key, const QRectF &area,
               const std::function<void(QPainter &)> &draw);

private:
    QString m_key;
    QRect m_deviceArea;
    qreal m_ratio = 0;
    QImage m_image;
};

class MapViewPrivate
{
public:
    explicit MapViewPrivate(MapView *q);
    ~MapViewPrivate();

    using Entry = MapModel::Entry;
    using Group = MapModel::Group;
    using ClusterKey = MapModel::ClusterKey;

    // Camera state: the centre in map points and the scale in map points per widget point.
    struct Camera
    {
        MapPoint center;
        double scale = 1;
    };

    // A part of a tile image scaled to a size in pixels.
    struct ScaledTileKey
    {
        qint64 image; // QImage::cacheKey()
        QRect source;
        QSize size;
        bool operator==(const ScaledTileKey &) const = default;
    };

    // Geometry
    QSizeF viewSize() const;
    double minScale() const;
    double maxScale() const;
    Camera clampCamera(Camera camera) const;
    Camera cameraForRegion(const CoordinateRegion &region) const;
    Camera cameraForMapRect(const MapRect &rect, const EdgeInsets &padding) const;
    MapRect visibleRect(const Camera &camera) const;
    QPointF toWidget(MapPoint p) const;
    MapPoint toMap(QPointF p) const;

    // Moves
    void applyCamera(const Camera &camera, bool animated, bool programmatic);
    void moveByGesture(const Camera &camera);
    // Takes a camera already clamped: new tiles, a layout pass and regionChanged.
    void showCamera(const Camera &camera);
    void stopAnimation();
    void animationStep();
    void scheduleRegionDidChange(bool animated, Seconds delay);
    void zoomAround(QPointF widgetPoint, double zoomDelta);

    // Annotations and layout
    void addAnnotations(const QList<MapAnnotationPtr> &annotations);
    void removeAnnotations(const QList<MapAnnotationPtr> &annotations);
    void annotationRetitled(MapAnnotation *annotation);
    void viewIdentifierChanged(MapAnnotationView *view);
    void viewGeometryChanged(MapAnnotationView *view);
    void setNeedsLayout();
    void performLayout();
    // The steps of a layout pass.
    struct LayoutItem
    {
        MapAnnotationPtr annotation;
        MapPoint point;
    };
    using ProbedViews = QHash<MapAnnotation *, MapAnnotationView *>;
    using ShownClusters = QHash<const MapAnnotation *, std::shared_ptr<ClusterAnnotation>>;
    MapRect layoutArea() const;
    bool learnClusteringIdentifiers(const MapRect &area, const StepBudget &budget, ProbedViews &probed);
    void updateClusterIndexes(const StepBudget &budget);
    std::vector<LayoutItem> shownItems(const MapRect &area, ShownClusters &shownClusters,
                                       bool &selectedFolded);
    QList<MapAnnotationView *> updateDisplayedViews(std::vector<LayoutItem> &items, ProbedViews &probed,
                                                    ShownClusters shownClusters);
    void placeViews(const std::vector<LayoutItem> &items);
    MapAnnotationView *obtainView(const MapAnnotationPtr &annotation);
    void recycle(MapAnnotationView *view);
    void sortPaintOrder();
    // The view under the pointer is drawn on top of all others, the selected one just below it.
    void updateHover(std::optional<QPointF> pointer);
    void renderSprite(MapAnnotationView *view, qreal devicePixelRatio);
    // The views repaint only what they change: a view that moves, changes, comes, goes or changes places
    // in the paint order repaints where it was and where it is. What moves the whole map (the camera,
    // tiles, options) repaints it all.
    struct DrawnView
    {
        const MapAnnotationView *view = nullptr;
        QRect rect; // the pixels it covers; empty when it is not drawn
        quint64 look = 0;
        qreal alpha = 0.0;
    };
    bool isShown(const MapAnnotationView *view) const;
    DrawnView drawnState(const MapAnnotationView *view) const;
    void viewsChanged();
    // Where the views differ from what was last taken; takes the views as they are now.
    QRegion takeViewDamage();
    MapAnnotationView *viewAt(QPointF widgetPoint) const;

    // Selection
    struct SelectionOp
    {
        MapAnnotationPtr annotation; // none: report the deselection of a removed annotation's view
        bool select = false;
        QPointer<MapAnnotationView> removedView;
    };
    void requestSelection(const MapAnnotationPtr &annotation, bool select);
    void applySelection(const SelectionOp &op);

    // Tiles and rendering
    int tileZoom() const;
    QList<TileLayer> layers() const;
    void updateNeededTiles();
    void tileLoaded(const TileKey &key, const QImage &image);
    void tileFailed(const TileKey &key);
    void checkRenderFinished();
    const QImage *tileImage(const TileKey &key);
    // The tiles that reach into `dirty`, the area repainted.
    void paintTiles(QPainter &p, const QRect &dirty);
    // The land outline of tile (z, x, y): a tile of one colour is that colour, with no image; a coast not
    // drawn yet has neither.
    struct Outline
    {
        QImage image;
        QColor fill;
    };
    // At the tile's own size, drawn in place of tiles on their way or scaled while the map zooms.
    const Outline *outlineTile(int z, int x, int y);
    // At `size`, the size the tile is shown at: kept while the scale stays. Without `coastDrawn`, a coast
    // is only found to be one.
    const Outline *shownOutline(int z, int x, int y, QSize size, bool coastDrawn = true);
    Outline drawnOutline(int z, int x, int y, QSize size, bool coastDrawn = true) const;
    // The overlays, each drawn only where `dirty` reaches it: most frames repaint a few pins.
    void paintScale(QPainter &p, const QRect &dirty);
    void paintCompass(QPainter &p, const QRect &dirty);
    void paintAttribution(QPainter &p, const QRect &dirty);
    // The credit of the layers shown, and the plate it is drawn on along the bottom trailing edge.
    QString attributionText() const;
    static QFont attributionFont();
    QRectF attributionPlate(const QString &text, const QFont &font) const;

    MapView *q;
    MapViewDelegate *delegate = nullptr;
    Scheduler *scheduler = nullptr;
    QPointer<TileSource> tiles;
    QList<QMetaObject::Connection> tileConnections;

    Camera camera;
    bool hasRealSize = false;
    std::optional<CoordinateRegion> pendingRegion; // requested before the widget had a size
    // Animation
    bool animating = false;
    Camera animFrom;
    Camera animTo;
    Clock::TimePoint animStart;
    ScheduledTask animTask;
    ScheduledTask regionTask;
    bool regionTaskAnimated = false;

    // Annotations: the model holds them and their clustering indexes, the widget what it shows of them.
    MapModel model;
    QHash<MapAnnotation *, MapAnnotationView *> displayed;
    std::vector<MapAnnotationView *> paintOrder;
    QHash<QString, std::vector<MapAnnotationView *>> reuseQueues;
    QHash<QString, MapView::ViewFactory> factories;
    QHash<const MapAnnotation *, std::shared_ptr<ClusterAnnotation>> displayedClusters;
    bool layoutNeeded = false;
    bool hasUnprobed = false;       // annotations whose clustering identifier is not known yet
    std::vector<uint32_t> unprobed; // entries added since, in order
    size_t unprobedNext = 0;
    Clock::TimePoint lastAddedAt = Clock::distantPast();
    ScheduledTask arrivalTask;
    bool inLayout = false;
    ScheduledTask layoutTask;
    std::vector<DrawnView> drawnViews; // as last taken, in paint order
    bool viewsDirty = false;
    ScheduledTask damageTask;

    // Selection
    MapAnnotationPtr selected;
    int selectionDepth = 0;
    std::deque<SelectionOp> selectionQueue;

    // Gestures
    QPointer<MapAnnotationView> hovered;
    std::optional<QPointF> hoverPos;
    QPointF pressPos;
    QPointF lastDragPos;
    bool pressed = false;
    bool dragging = false;
    bool gestureMoved = false;

    // Options
    MapView::MapType mapType = MapView::MapType::Standard;
    bool showsTraffic = false;
    bool showsScale = true;
    bool showsCompass = true;
    bool zoomEnabled = true;
    bool scrollEnabled = true;

    // Tiles
    QCache<TileKey, QImage> tileCache{96 * 1024}; // cost in KiB
    QCache<TileKey, QImage> mutedCache{48 * 1024};
    QCache<quint64, Outline> outlineCache{32 * 1024};
    QCache<ScaledTileKey, QImage> scaledCache{48 * 1024};
    MeasuredText scaleLabel;
    mutable MeasuredText attribution;
    OverlayImage scaleImage;
    OverlayImage compassImage;
    OverlayImage attributionImage;
    struct OutlineKey
    {
        int z;
        int x;
        int y;
        QSize size;
        MapView::MapType mapType;
        bool operator==(const OutlineKey &) const = default;
    };
    QCache<OutlineKey, Outline> shownOutlineCache{48 * 1024};
    double lastPaintScale = 0;
    Clock::TimePoint lastScaleChange{};
    // The scale was set at once (not zoomed through): the next frame is drawn smooth straight away.
    bool scaleJumped = false;
    ScheduledTask smoothRepaintTask;
    QSet<TileKey> needed;
    QSet<TileKey> inFlight;
    // Tiles in flight drawn meanwhile from another image, roughly: drawn again when they fail. A stand-in
    // of one colour is already what a failed tile shows.
    QSet<TileKey> roughStandIns;
    QHash<TileKey, Clock::TimePoint> failed;
    bool renderPending = false;
    ScheduledTask renderTask;
};

size_t qHash(const MapViewPrivate::ScaledTileKey &key, size_t seed = 0) noexcept;
size_t qHash(const MapViewPrivate::OutlineKey &key, size_t seed = 0) noexcept;

// The land outline in map points, drawn when tiles are missing.
struct OutlineRing
{
    QRectF bounds;
    QPolygonF polygon;
};
const std::vector<OutlineRing> &worldOutlineRings();
const QPainterPath &worldOutlinePath();

} // namespace mapview
