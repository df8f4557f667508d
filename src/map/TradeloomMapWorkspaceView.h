#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include "map/MapRules.h"
#include "map/SavedMapRegion.h"
#include "map/TradeloomMapRepresentable.h"
#include "model/MapAdItem.h"
#include "model/MapAdsConfig.h"
#include "model/MapAppearance.h"
#include "platform/map/MapView.h"
#include "platform/map/Scheduler.h"
#include "profile/ProfileInspectorView.h"

class MapBannerCard;
class QAbstractAnimation;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class SavedMapRegionStore;
class TradeloomAppState;
class TradeloomMapCoordinator;
class TradeloomMKMapView;
class UserDefaults;

namespace mapview {
class TileSource;
}

// The map screen, the detail column of the main window: the map with its pins, the "Map Options" menu,
// a status badge, the inspector panel of the selected profile and the banners (a rotating ad and the
// server's announcement). The map is created only once the screen has kept a usable size for a moment.
class TradeloomMapWorkspaceView : public QWidget
{
    Q_OBJECT
public:
    // The six profile actions, handed on to the inspector (and the friend action to the map's card).
    using Actions = knackmap::profile::ProfileInspectorView::Actions;

    // What the screen talks to; empty members get the application's own.
    struct Services
    {
        UserDefaults *defaults = nullptr;
        mapview::Scheduler *scheduler = nullptr;
        // Map tiles from the configured servers; off in tests (the map then draws the land outline).
        bool networkTiles = true;
        std::function<QDateTime()> now;
        std::optional<QTimeZone> timeZone;
        // A uniform index in [0, n).
        std::function<int(int)> randomIndex;
    };

    static inline const QString kMapAppearanceKey = QStringLiteral("tradeloom.mapAppearance");
    static inline const QString kClusterPinsKey = QStringLiteral("tradeloom.clusterPins");
    static inline const QString kShowsTrafficKey = QStringLiteral("tradeloom.mapShowsTraffic");
    static inline const QString kShowsScaleKey = QStringLiteral("tradeloom.mapShowsScale");
    static inline const QString kShowsCompassKey = QStringLiteral("tradeloom.mapShowsCompass");

    static constexpr int kInspectorPanelWidth = 380;
    static constexpr int kInspectorPanelTrailingPadding = 10;
    static constexpr int kBannerHorizontalPadding = 18;
    static constexpr int kStatusTextMaximumWidth = 520;
    // Room between overlays that would otherwise meet, and the shortest panel worth fitting between them.
    static constexpr int kOverlaySpacing = 8;
    static constexpr int kMinimumInspectorPanelHeight = 240;
    // The map draws its scale bar in the top leading corner, at most this far from the edge.
    static constexpr int kScaleBarClearance = 140;
    static constexpr double kAdTickInterval = 60.0;
    static constexpr double kInitialMapSizeSettle = 0.65;
    // Where the map draws its scale bar (at its widest) and its compass, which the screen's own controls
    // keep clear of.
    static QRect scaleBarArea() { return mapview::MapView::scaleBarArea(); }
    static QRect compassArea(int mapWidth) { return mapview::MapView::compassArea(mapWidth); }

    TradeloomMapWorkspaceView(TradeloomAppState &appState, Actions actions, QWidget *parent = nullptr);
    TradeloomMapWorkspaceView(TradeloomAppState &appState, Actions actions, Services services,
                              QWidget *parent = nullptr);
    ~TradeloomMapWorkspaceView() override;

    // Map type for a stored style; anything unknown is the standard map.
    static mapview::MapView::MapType mapTypeFor(const QString &appearance);
    static std::optional<MapAppearance> appearanceFor(const QString &stored);

    // The five settings as stored now (defaults while absent).
    QString mapAppearance() const;
    bool clusterPins() const;
    bool mapShowsTraffic() const;
    bool mapShowsScale() const;
    bool mapShowsCompass() const;

    // The state handed to the map now.
    TradeloomMapRepresentable representable() const;

    // View state, for the shell and for tests.
    bool hasStableInitialMapSize() const { return m_hasStableInitialMapSize; }
    TradeloomMKMapView *mapView() const { return m_mapView; }
    TradeloomMapCoordinator *coordinator() const { return m_coordinator.get(); }
    const std::optional<MapAdItem> &activeAd() const { return m_activeAd; }
    std::optional<qint64> activeAdHour() const { return m_activeAdHour; }
    const QList<SavedMapRegion> &savedRegions() const { return m_savedRegions; }
    int regionCaptureNonce() const { return m_regionCaptureNonce; }
    std::optional<mapview::CoordinateRegion> capturedRegion() const { return m_capturedRegion; }
    bool pendingRegionSave() const { return m_pendingRegionSave; }
    QDialog *regionSaveDialog() const { return m_saveDialog; }
    QMenu *optionsMenu() const { return m_optionsMenu; }
    QWidget *statusBadge() const { return m_statusBadge; }
    QString statusText() const;
    QWidget *inspectorPanel() const { return m_inspectorPanel; }
    knackmap::profile::ProfileInspectorView *inspectorView() const { return m_inspectorView; }
    MapBannerCard *adBanner() const { return m_adCard; }
    MapBannerCard *announcementBanner() const { return m_announcementCard; }
    int bannerTrailingPadding() const;
    // Whether the banners sit beside the open panel (else across the width, the panel ending above them).
    bool bannersBesidePanel() const;
    // Where the panel stands when it is fully in.
    QRect inspectorPanelTarget() const;

    // The "Save current view..." action, and saving from the naming alert.
    void requestRegionSave();
    void saveCapturedRegion(const QString &name);
    void refreshActiveAd(const QDateTime &moment);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildOverlays();
    void rebuildOptionsMenu();
    void scheduleRender();
    void render();
    void layoutOverlays();
    void updateStatusBadge();
    void updateInspector();
    void updateBanners();
    bool inspectorWanted() const;
    // The open panel's buttons where the panel comes to rest, in the window's coordinates: the map's
    // card stays off them.
    QList<QRect> popoverKeepClearAreas() const;
    // Sets the badge's text for at most this room and returns the badge's size.
    QSize layoutStatusBadge(int maximumWidth, int maximumHeight);
    // The panel's width on this screen, and the lowest row it may reach in its column.
    int inspectorPanelWidth() const;
    int inspectorPanelBottom(const QRect &column) const;
    // What the map draws over itself: its scale bar and compass at the top (while shown) and its credit
    // line (an empty area before the map exists).
    QList<QRect> mapFurnitureAtTop() const;
    QRect mapCreditArea() const;
    void slideInspectorPanel(bool in);
    void animateBannerPadding();
    void scheduleInitialMapSizeCommit(QSizeF size);
    void createMap();
    void scheduleAdTick();
    void configChanged();
    void reloadSavedRegions();
    void onVisibleRegionCaptured(const mapview::CoordinateRegion &region);
    QDateTime now() const;

    TradeloomAppState &m_appState;
    Actions m_actions;
    Services m_services;
    UserDefaults *m_defaults;
    mapview::Scheduler *m_scheduler;
    std::unique_ptr<SavedMapRegionStore> m_store;
    std::unique_ptr<mapview::TileSource> m_tiles;

    // View state.
    QList<SavedMapRegion> m_savedRegions;
    bool m_someSavedRegionsUnreadable = false;
    bool m_savedRegionsUnsaved = false;
    bool m_pendingRegionSave = false;
    QString m_regionName;
    int m_regionCaptureNonce = 0;
    std::optional<mapview::CoordinateRegion> m_capturedRegion;
    std::optional<MapAdItem> m_activeAd;
    std::optional<qint64> m_activeAdHour;
    bool m_hasStableInitialMapSize = false;
    QSizeF m_latestInitialMapSize;
    mapview::ScheduledTask m_initialMapSizeTask;
    mapview::ScheduledTask m_adTicker;
    mapview::ScheduledTask m_renderTask;
    std::optional<MapAdsConfig> m_lastAds;
    bool m_appeared = false;

    std::unique_ptr<TradeloomMapCoordinator> m_coordinator;
    QPointer<TradeloomMKMapView> m_mapView;
    QToolButton *m_optionsButton = nullptr;
    QMenu *m_optionsMenu = nullptr;
    QWidget *m_statusBadge = nullptr;
    QLabel *m_statusIcon = nullptr;
    QWidget *m_statusSpinner = nullptr;
    QLabel *m_statusLabel = nullptr;
    // The whole message; the label may show it cut.
    QString m_statusMessage;
    QWidget *m_inspectorPanel = nullptr;
    QLabel *m_inspectorSymbol = nullptr;
    QPointer<knackmap::profile::ProfileInspectorView> m_inspectorView;
    std::optional<TradeloomProfile> m_inspectedProfile;
    bool m_inspectorShown = false;
    // 0: outside the trailing edge, 1: in place.
    double m_panelPresence = 0;
    QPointer<QAbstractAnimation> m_panelSlide;
    QWidget *m_bannerStack = nullptr;
    int m_shownBannerPadding = kBannerHorizontalPadding;
    QPointer<QAbstractAnimation> m_bannerPaddingAnimation;
    MapBannerCard *m_adCard = nullptr;
    MapBannerCard *m_announcementCard = nullptr;
    QPointer<QDialog> m_saveDialog;
};
