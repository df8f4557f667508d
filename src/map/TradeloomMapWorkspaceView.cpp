/*
 * The map screen widget owns the map view, its coordinator and an optional network tile source,
 * and lays overlays over the map: an options menu, a status badge, ad and announcement banners and
 * a sliding profile inspector panel. App-state signals and settings changes go through
 * scheduleRender into one render pass, which refreshes the overlays, lays them out and hands the
 * coordinator a fresh TradeloomMapRepresentable. The map itself is created only after the widget
 * is shown and its size has held steady for a settle delay. Ads rotate on a repeating timer. Saved
 * views are captured from the map through a nonce in the representable, named in a dialog and
 * written to a SavedMapRegionStore.
 */
#include "map/TradeloomMapWorkspaceView.h"

#include <algorithm>

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "KnackmapConfig.h"
#include "map/MapBannerCard.h"
#include "map/SavedMapRegionStore.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinator.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/gui/DropShadow.h"
#include "platform/gui/SymbolIcon.h"
#include "platform/gui/WindowFit.h"
#include "platform/map/ConfiguredTileOptions.h"
#include "platform/map/NetworkTileSource.h"
#include "profile/ProfileDisplayRules.h"
#include "state/TradeloomAppState.h"

using knackmap::platform::symbolIcon;
using knackmap::platform::symbolPixmap;

namespace {

// A rounded, slightly translucent card behind overlay controls.
class OverlayCard : public QFrame
{
public:
    // Both alphas are fractions from 0 to 1. They apply to the palette's Window colour (fill) and
    // Mid colour (stroke), and a stroke alpha of 0 draws no border.
    OverlayCard(qreal fillAlpha, qreal strokeAlpha, QWidget *parent)
        : QFrame(parent), m_fillAlpha(fillAlpha), m_strokeAlpha(strokeAlpha)
    {
        // Lets the map show through the corners outside the rounded path and through the fill's
        // own alpha.
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1-pixel stroke on whole pixels inside the widget instead
        // of clipping it at the edge. The corners have an 8-pixel radius.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(float(m_fillAlpha));
        painter.fillPath(path, fill);
        if (m_strokeAlpha > 0) {
            QColor stroke = palette().color(QPalette::Mid);
            stroke.setAlphaF(float(m_strokeAlpha));
            painter.setPen(QPen(stroke, 1));
            painter.drawPath(path);
        }
    }

private:
    qreal m_fillAlpha;
    qreal m_strokeAlpha;
};

// Menus read a single & as a mnemonic marker, so a user-given name such as "A & B" becomes "A &&
// B" and the ampersand shows literally.
QString escapedMenuText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// `rect` moved down below every one of `taken` it would meet, `spacing` apart from each.
QRect belowAll(QRect rect, const QList<QRect> &taken, int spacing)
{
    // Repeats until a full pass moves nothing, because dropping below one rect can push the rect
    // into another. Example: the rect spans y 12..41, `a` spans 0..40 and spacing is 8, so the
    // rect moves to top 49 (49..78). If `b` spans 50..70, it then moves to 79, and the next pass
    // finds nothing to meet. Moves only ever go down, and a rect counts only where it overlaps
    // horizontally too.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect &other : taken) {
            if (rect.intersects(other.adjusted(-spacing, -spacing, spacing, spacing))) {
                rect.moveTop(other.bottom() + 1 + spacing);
                moved = true;
            }
        }
    }
    return rect;
}

// True when the two rects overlap horizontally, whatever their vertical positions. QRect edges are
// inclusive, so rects sharing a single column count.
bool sharesColumns(const QRect &a, const QRect &b)
{
    return a.left() <= b.right() && b.left() <= a.right();
}

// The text wrapped at word boundaries into at most `lines` lines of `width`, as a word-wrapped label
// lays it out, the last line cut with an ellipsis; each line ends in an explicit break.
QString firstLines(const QString &text, const QFont &font, int width, int lines)
{
    QString flowing = text;
    // Hard line breaks become Unicode line separators, so QTextLayout keeps them as forced breaks
    // inside one paragraph.
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    // Lines are created one at a time at `width`. Once the last allowed line is reached,
    // everything from its start is joined onto that one line and elided, so no text is dropped
    // without an ellipsis. Example: with lines = 2, the first line is kept trimmed and the second
    // holds the whole rest, cut at `width`.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (shown.size() + 1 == lines) {
            QString rest = flowing.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            shown << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        QString part = flowing.mid(line.textStart(), line.textLength());
        // The separator left at a forced break is dropped, so the "\n" from the join is the only
        // break between lines.
        part.remove(QChar::LineSeparator);
        shown << part.trimmed();
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

// Converts the app state's flat region fields into the map library's centre-and-span pair.
mapview::CoordinateRegion toMapRegion(const MapRegion &region)
{
    return {{region.centerLatitude, region.centerLongitude}, {region.latitudeDelta, region.longitudeDelta}};
}

} // namespace

// Delegates with default-constructed Services. Members left empty fall back to
// UserDefaults::standard(), the system scheduler, the current UTC time, the system time zone and
// QRandomGenerator.
TradeloomMapWorkspaceView::TradeloomMapWorkspaceView(TradeloomAppState &appState, Actions actions,
                                                     QWidget *parent)
    : TradeloomMapWorkspaceView(appState, std::move(actions), Services{}, parent)
{}

// Later initialisers read earlier members (m_defaults reads m_services, m_store reads
// *m_defaults). This relies on the class declaring the members in that order.
TradeloomMapWorkspaceView::TradeloomMapWorkspaceView(TradeloomAppState &appState, Actions actions,
                                                     Services services, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_actions(std::move(actions)), m_services(std::move(services)),
      m_defaults(m_services.defaults ? m_services.defaults : &UserDefaults::standard()),
      m_scheduler(m_services.scheduler ? m_services.scheduler : mapview::Scheduler::system()),
      m_store(std::make_unique<SavedMapRegionStore>(*m_defaults, NotificationCenter::instance()))
{
    setWindowTitle(tr("Map"));
    // Remembers the ads config, so configChanged can tell an ads change apart from other config
    // updates.
    m_lastAds = m_appState.config().ads;
    // The overlays must exist before render, which reads their visibility and shows or hides them.
    buildOverlays();

    // All of these signals go through scheduleRender. While a render is pending, further signals
    // add nothing.
    for (auto signal :
         {&TradeloomAppState::filteredProfilesChanged, &TradeloomAppState::selectedProfileIDChanged,
          &TradeloomAppState::showsProfileInspectorChanged, &TradeloomAppState::isLoadingChanged,
          &TradeloomAppState::errorMessageChanged, &TradeloomAppState::mapRegionChanged,
          &TradeloomAppState::mapRegionRequestIDChanged, &TradeloomAppState::myProfileChanged,
          &TradeloomAppState::sessionChanged, &TradeloomAppState::profilesChanged,
          &TradeloomAppState::friendActionsInFlightChanged})
        connect(&m_appState, signal, this, &TradeloomMapWorkspaceView::scheduleRender);
    // Config changes take their own path, because a change of ads also resets the ad rotation
    // before rendering.
    connect(&m_appState, &TradeloomAppState::configChanged, this, &TradeloomMapWorkspaceView::configChanged);
    connect(m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        // Reacts only to the five map settings this view reads; other keys in the same defaults
        // are ignored. The menu is rebuilt so its checkmarks follow changes made anywhere, the
        // menu itself included.
        if (key == kMapAppearanceKey || key == kClusterPinsKey || key == kShowsTrafficKey ||
            key == kShowsScaleKey || key == kShowsCompassKey) {
            rebuildOptionsMenu();
            scheduleRender();
        }
    });
    // Any change to saved views reloads the list and rebuilds the menu.
    connect(&NotificationCenter::instance(), &NotificationCenter::savedMapRegionsDidChange, this,
            &TradeloomMapWorkspaceView::reloadSavedRegions);

    // The tile source is created only when networkTiles is set; otherwise createMap gives the map
    // no tile source.
    if (m_services.networkTiles) {
        mapview::NetworkTileSource::Options options = mapview::configuredTileOptions();
        // The user agent sent to the tile servers names the app and its version.
        options.userAgent = QByteArray("Knackmap/") + QByteArray(knackmap::config::kVersion);
        m_tiles = std::make_unique<mapview::NetworkTileSource>(options);
    }
    // The first render shows the overlays. No map exists yet, so the coordinator update is
    // skipped.
    render();
}

TradeloomMapWorkspaceView::~TradeloomMapWorkspaceView()
{
    // Pending tasks are cancelled first, so their lambdas, which capture this, cannot run on a
    // view being torn down.
    m_adTicker.cancel();
    m_initialMapSizeTask.cancel();
    m_renderTask.cancel();
    // The map goes before its coordinator and its tile source.
    delete m_mapView;
    m_coordinator.reset();
}

// ---- Settings ----

std::optional<MapAppearance> TradeloomMapWorkspaceView::appearanceFor(const QString &stored)
{
    // Parses a stored raw value. The result is empty when the value matches no known appearance.
    return fromRawValue<MapAppearance>(stored);
}

mapview::MapView::MapType TradeloomMapWorkspaceView::mapTypeFor(const QString &appearance)
{
    // A missing or unknown stored value falls back to Standard. The return after the switch covers
    // an enum value outside the listed cases.
    switch (appearanceFor(appearance).value_or(MapAppearance::Standard)) {
    case MapAppearance::Standard:
        return mapview::MapView::MapType::Standard;
    case MapAppearance::MutedStandard:
        return mapview::MapView::MapType::MutedStandard;
    case MapAppearance::Satellite:
        return mapview::MapView::MapType::Satellite;
    case MapAppearance::Hybrid:
        return mapview::MapView::MapType::Hybrid;
    }
    return mapview::MapView::MapType::Standard;
}

QString TradeloomMapWorkspaceView::mapAppearance() const
{
    // Defaults are appearance "standard", clustering on, traffic off, scale on and compass on.
    // Both representable and the menu read these getters, so they agree.
    return m_defaults->string(kMapAppearanceKey).value_or(QStringLiteral("standard"));
}

bool TradeloomMapWorkspaceView::clusterPins() const
{
    return m_defaults->boolean(kClusterPinsKey, true);
}
bool TradeloomMapWorkspaceView::mapShowsTraffic() const
{
    return m_defaults->boolean(kShowsTrafficKey, false);
}
bool TradeloomMapWorkspaceView::mapShowsScale() const
{
    return m_defaults->boolean(kShowsScaleKey, true);
}
bool TradeloomMapWorkspaceView::mapShowsCompass() const
{
    return m_defaults->boolean(kShowsCompassKey, true);
}

// ---- What the map gets ----

TradeloomMapRepresentable TradeloomMapWorkspaceView::representable() const
{
    // Built fresh on each render from the app state and the settings, then passed to the
    // coordinator's update.
    TradeloomMapRepresentable value;
    value.profiles = m_appState.filteredProfiles();
    value.selectedProfileID = m_appState.selectedProfileID();
    value.clusterPins = clusterPins();
    value.mapRegion = toMapRegion(m_appState.mapRegion());
    value.mapRegionRequestID = m_appState.mapRegionRequestID();
    value.mapType = mapTypeFor(mapAppearance());
    value.showsTraffic = mapShowsTraffic();
    value.showsScale = mapShowsScale();
    value.showsCompass = mapShowsCompass();
    value.isAuthenticated = m_appState.isSignedIn();
    // requestRegionSave bumps this nonce; the map's answer comes back through
    // onVisibleRegionCaptured.
    value.regionCaptureNonce = m_regionCaptureNonce;
    // The callbacks outlive this call, so each one checks through a QPointer that the view still
    // exists before acting. The const_cast is there only because QPointer needs a non-const
    // pointer.
    QPointer<TradeloomMapWorkspaceView> self(const_cast<TradeloomMapWorkspaceView *>(this));
    TradeloomAppState *state = &m_appState;
    value.onVisibleRegionCaptured = [self](const mapview::CoordinateRegion &region) {
        if (self)
            self->onVisibleRegionCaptured(region);
    };
    value.onVisibleRegionChanged = [self, state](const mapview::CoordinateRegion &region) {
        // Writes to the state only on a real change, so reporting the same region again leaves the
        // state untouched.
        const MapRegion visible{region.center.latitude, region.center.longitude, region.span.latitudeDelta,
                                region.span.longitudeDelta};
        if (self && state->visibleMapRegion() != visible)
            state->setVisibleMapRegion(visible);
    };
    value.onSelectProfile = [self, state](const TradeloomProfile &profile) {
        if (self)
            state->setSelectedProfileID(profile.id);
    };
    value.onDeselectProfile = [self, state] {
        if (self)
            state->setSelectedProfileID(std::nullopt);
    };
    // Passed straight through to the screen's action. It does not touch this view, so it needs no
    // QPointer check.
    value.onFriendAction = m_actions.onFriendAction;
    // "More" goes through selectProfile rather than setSelectedProfileID.
    value.onMore = [self, state](const TradeloomProfile &profile) {
        if (self)
            state->selectProfile(profile);
    };
    // Only the signed-in member's own profile goes into the set; the set stays empty when there is
    // no such profile.
    if (const std::optional<TradeloomProfile> own = m_appState.myProfile())
        value.ownProfileIDs.insert(own->id);
    value.friendActionsInFlight = m_appState.friendActionsInFlight();
    return value;
}

// ---- Building the overlays ----

void TradeloomMapWorkspaceView::buildOverlays()
{
    // "Map Options" at the top centre.
    auto *optionsCard = new OverlayCard(0.82, 0, this);
    optionsCard->setObjectName(QStringLiteral("mapOptionsCard"));
    auto *optionsLayout = new QHBoxLayout(optionsCard);
    optionsLayout->setContentsMargins(8, 8, 8, 8);
    m_optionsButton = new QToolButton(optionsCard);
    m_optionsButton->setText(tr("Map Options"));
    m_optionsButton->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3")));
    m_optionsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // InstantPopup opens the menu on any click of the button, with no separate arrow.
    m_optionsButton->setPopupMode(QToolButton::InstantPopup);
    m_optionsButton->setAutoRaise(true);
    // The menu is parented to the button, so it is deleted with it. rebuildOptionsMenu fills in
    // its items.
    m_optionsMenu = new QMenu(m_optionsButton);
    m_optionsButton->setMenu(m_optionsMenu);
    optionsLayout->addWidget(m_optionsButton);
    rebuildOptionsMenu();

    // Status badge at the top leading corner.
    m_statusBadge = new OverlayCard(0.92, 0, this);
    m_statusBadge->setObjectName(QStringLiteral("mapStatusBadge"));
    auto *badgeLayout = new QHBoxLayout(m_statusBadge);
    badgeLayout->setContentsMargins(12, 9, 12, 9);
    badgeLayout->setSpacing(8);
    auto *spinner = new QProgressBar(m_statusBadge);
    // A range of 0..0 puts the progress bar in its busy, indeterminate state, which serves as the
    // loading spinner.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 8);
    m_statusSpinner = spinner;
    m_statusIcon = new QLabel(m_statusBadge);
    m_statusIcon->setPixmap(
        symbolPixmap(QStringLiteral("info.circle.fill"), QSize(16, 16), devicePixelRatioF(), {}));
    m_statusLabel = new QLabel(m_statusBadge);
    m_statusLabel->setObjectName(QStringLiteral("mapStatusText"));
    // Server error messages are shown as plain text and never read as rich text.
    m_statusLabel->setTextFormat(Qt::PlainText);
    // Caps the label's width. layoutStatusBadge wraps and cuts the text within this cap.
    m_statusLabel->setMaximumWidth(kStatusTextMaximumWidth);
    m_statusLabel->setWordWrap(true);
    badgeLayout->addWidget(m_statusSpinner, 0, Qt::AlignVCenter);
    badgeLayout->addWidget(m_statusIcon, 0, Qt::AlignVCenter);
    badgeLayout->addWidget(m_statusLabel, 1);
    // Stays hidden until updateStatusBadge sees loading or an error.
    m_statusBadge->hide();

    // Banners at the bottom: the ad above the announcement.
    m_bannerStack = new QWidget(this);
    m_bannerStack->setObjectName(QStringLiteral("mapBannerStack"));
    auto *bannerLayout = new QVBoxLayout(m_bannerStack);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->setSpacing(8);
    m_adCard = new MapBannerCard(m_bannerStack);
    m_adCard->setObjectName(QStringLiteral("mapAdBanner"));
    m_announcementCard = new MapBannerCard(m_bannerStack);
    m_announcementCard->setObjectName(QStringLiteral("mapAnnouncementBanner"));
    // The ad is added first, so it sits above the announcement.
    bannerLayout->addWidget(m_adCard, 0, Qt::AlignHCenter);
    bannerLayout->addWidget(m_announcementCard, 0, Qt::AlignHCenter);
    m_adCard->hide();
    m_announcementCard->hide();
    // The stack stays hidden while both cards are; updateBanners shows it once either card has
    // content.
    m_bannerStack->hide();

    // Inspector panel at the trailing edge.
    // Opaque: pins and name plates must not show through the profile's text.
    auto *panel = new OverlayCard(1.0, 0.6, this);
    panel->setObjectName(QStringLiteral("mapInspectorPanel"));
    // Casts a dark shadow offset 6 pixels down, which sets the opaque panel off from the map.
    knackmap::platform::DropShadow::cast(panel, {QColor(0, 0, 0, int(0.33 * 255)), 18, QPointF(0, 6), 8});
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    auto *header = new QWidget(panel);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 10, 14, 10);
    headerLayout->setSpacing(10);
    m_inspectorSymbol = new QLabel(header);
    m_inspectorSymbol->setFixedSize(24, 24);
    m_inspectorSymbol->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(tr("Profile Details"), header);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("mapInspectorClose"));
    close->setIcon(symbolIcon(QStringLiteral("xmark")));
    close->setToolTip(tr("Close"));
    close->setAccessibleName(tr("Close Profile Details"));
    close->setAutoRaise(true);
    // Closing only hides the inspector through the state and keeps the selection. The
    // showsProfileInspectorChanged signal then renders and slides the panel out.
    connect(close, &QToolButton::clicked, this, [this] { m_appState.setShowsProfileInspector(false); });
    headerLayout->addWidget(m_inspectorSymbol);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    headerLayout->addWidget(close);
    panelLayout->addWidget(header);
    auto *divider = new QFrame(panel);
    divider->setFixedHeight(1);
    // Filled with the Mid role colour, this draws a 1-pixel rule between the header and the
    // profile content.
    divider->setAutoFillBackground(true);
    divider->setBackgroundRole(QPalette::Mid);
    panelLayout->addWidget(divider);
    m_inspectorPanel = panel;
    // updateInspector later adds the profile view below the divider.
    m_inspectorPanel->hide();
}

void TradeloomMapWorkspaceView::rebuildOptionsMenu()
{
    // Rebuilt from scratch each time. clear() deletes the actions the menu owns, and their
    // connections go with them.
    m_optionsMenu->clear();
    m_optionsMenu->addSection(tr("Map Type"));
    const QString stored = mapAppearance();
    for (const MapAppearance appearance : allCases<MapAppearance>()) {
        const QString raw = rawValue(appearance);
        QAction *action = m_optionsMenu->addAction(title(appearance));
        action->setObjectName(QStringLiteral("mapType.") + raw);
        // The current appearance gets a checkmark icon instead of a checkable action. The stored
        // raw string is compared, so an unknown stored value marks no item even though the map
        // falls back to Standard.
        if (raw == stored)
            action->setIcon(symbolIcon(QStringLiteral("checkmark")));
        // Choosing an item only writes the setting. The defaults' valueChanged then rebuilds the
        // menu and renders.
        connect(action, &QAction::triggered, this,
                [this, raw] { m_defaults->setString(kMapAppearanceKey, raw); });
    }

    m_optionsMenu->addSection(tr("Show"));
    const std::pair<QString, QString> toggles[] = {
        {tr("Cluster profiles"), kClusterPinsKey},
        {tr("Traffic"), kShowsTrafficKey},
        {tr("Scale"), kShowsScaleKey},
        {tr("Compass"), kShowsCompassKey},
    };
    // Listed in the same order as toggles, so values[i] pairs with toggles[i].
    const bool values[] = {clusterPins(), mapShowsTraffic(), mapShowsScale(), mapShowsCompass()};
    for (std::size_t i = 0; i < std::size(toggles); ++i) {
        QAction *action = m_optionsMenu->addAction(toggles[i].first);
        action->setObjectName(toggles[i].second);
        action->setCheckable(true);
        // The check state is set before toggled is connected, so filling in the current values
        // writes nothing back to the defaults.
        action->setChecked(values[i]);
        const QString key = toggles[i].second;
        connect(action, &QAction::toggled, this, [this, key](bool on) { m_defaults->setBoolean(key, on); });
    }

    m_optionsMenu->addSection(tr("Saved Views"));
    QAction *save = m_optionsMenu->addAction(tr("Save current view..."));
    save->setObjectName(QStringLiteral("saveCurrentView"));
    connect(save, &QAction::triggered, this, &TradeloomMapWorkspaceView::requestRegionSave);
    // These disabled items report the store's last load: some entries could not be read, or saving
    // failed.
    if (m_someSavedRegionsUnreadable) {
        QAction *unreadable = m_optionsMenu->addAction(tr("Some saved views could not be read."));
        unreadable->setObjectName(QStringLiteral("savedViewsUnreadable"));
        unreadable->setEnabled(false);
    }
    if (m_savedRegionsUnsaved) {
        QAction *unsaved = m_optionsMenu->addAction(tr("Your saved views could not be saved."));
        unsaved->setObjectName(QStringLiteral("savedViewsUnsaved"));
        unsaved->setEnabled(false);
    }
    // One item per saved view, in the order the store returned. Object names use the view's UUID,
    // so two views with the same name stay distinct.
    for (const SavedMapRegion &region : std::as_const(m_savedRegions)) {
        QAction *action = m_optionsMenu->addAction(escapedMenuText(region.name));
        action->setObjectName(QStringLiteral("savedView.") + region.id.toString(QUuid::WithoutBraces));
        // The region is copied into the lambda, so a later reload does not change what this item
        // moves to. Picking it asks the state to move the map there.
        connect(action, &QAction::triggered, this, [this, region] {
            m_appState.updateMapRegion(region.centerLatitude, region.centerLongitude,
                                       region.spanLatitudeDelta, region.spanLongitudeDelta);
        });
    }
}

// ---- Rendering ----

void TradeloomMapWorkspaceView::scheduleRender()
{
    // Coalesces render requests: while one is posted, later requests return here, and the pending
    // render reads the newest state when it runs.
    if (m_renderTask.isPending())
        return;
    m_renderTask = m_scheduler->post([this] { render(); }, this);
}

void TradeloomMapWorkspaceView::render()
{
    // render is also called directly (from the constructor, showEvent and the initial map
    // creation). Cancelling drops a posted render that would only repeat this one.
    m_renderTask.cancel();
    // The badge, inspector and banners are updated before layoutOverlays, which sizes and places
    // them according to their visibility.
    updateStatusBadge();
    updateInspector();
    updateBanners();
    layoutOverlays();
    // Before createMap there is no map, but the overlays still update.
    if (m_mapView && m_coordinator)
        m_coordinator->update(m_mapView, representable());
}

QString TradeloomMapWorkspaceView::statusText() const
{
    // Returns empty while the badge is hidden, because m_statusMessage keeps its last text after
    // loading or the error ends.
    return m_statusBadge->isHidden() ? QString() : m_statusMessage;
}

void TradeloomMapWorkspaceView::updateStatusBadge()
{
    const bool loading = m_appState.isLoading();
    const std::optional<QString> error = m_appState.errorMessage();
    // Loading wins over an error: while loading, the spinner and "Loading profiles" show even if
    // an error message is set.
    m_statusBadge->setVisible(loading || error.has_value());
    m_statusSpinner->setVisible(loading);
    m_statusIcon->setVisible(!loading);
    if (loading)
        m_statusMessage = tr("Loading profiles");
    else if (error)
        m_statusMessage = *error;
    m_statusLabel->setText(m_statusMessage);
}

void TradeloomMapWorkspaceView::updateInspector()
{
    const std::optional<TradeloomProfile> selected = m_appState.selectedProfile();
    const bool shows = m_appState.showsProfileInspector() && selected.has_value();
    if (!shows) {
        slideInspectorPanel(false);
        return;
    }
    const std::optional<TradeloomSession> session = m_appState.session();
    // A signed-out member is treated as role User.
    const UserRole role = session ? session->role : UserRole::User;
    const std::optional<TradeloomProfile> own = m_appState.myProfile();
    const bool isOwn = own && own->id == selected->id;
    // The inspector view is rebuilt only when the selected profile value, the role, the sign-in or
    // the own flag differs from what it was built with. These are stored as dynamic properties on
    // the view itself; otherwise only the friend-action state is refreshed.
    const bool rebuild = !m_inspectorView || m_inspectedProfile != selected ||
                         m_inspectorView->property("role").toInt() != int(role) ||
                         m_inspectorView->property("signedIn").toBool() != m_appState.isSignedIn() ||
                         m_inspectorView->property("own").toBool() != isOwn;
    if (rebuild) {
        // The old view is deleted before the new one is added, so the panel holds at most one.
        delete m_inspectorView;
        m_inspectorView = new knackmap::profile::ProfileInspectorView(
            *selected, role, m_appState.isSignedIn(), isOwn, m_actions, m_inspectorPanel);
        m_inspectorView->setProperty("role", int(role));
        m_inspectorView->setProperty("signedIn", m_appState.isSignedIn());
        m_inspectorView->setProperty("own", isOwn);
        m_inspectorPanel->layout()->addWidget(m_inspectorView);
        // Laid out now, so that the map's card knows where the new panel's buttons are.
        m_inspectorPanel->layout()->activate();
        m_inspectorView->layout()->activate();
        m_inspectedProfile = selected;
        const QColor tint = knackmap::profile::avatarBackdropColor(selected->pinColorHex);
        m_inspectorSymbol->setPixmap(
            symbolPixmap(selected->pinSymbolName, QSize(20, 20), devicePixelRatioF(), tint));
    }
    // Refreshed on every render, because friend actions start and finish without a rebuild.
    m_inspectorView->setFriendActionRunning(m_appState.isFriendActionRunning(selected->id));
    slideInspectorPanel(true);
}

int TradeloomMapWorkspaceView::inspectorPanelWidth() const
{
    // The full kInspectorPanelWidth needs a view at least that wide plus the trailing padding on
    // both sides. Each pixel narrower than that takes a pixel off the panel, which never goes
    // below 0.
    return std::clamp(width() - 2 * kInspectorPanelTrailingPadding, 0, kInspectorPanelWidth);
}

QList<QRect> TradeloomMapWorkspaceView::mapFurnitureAtTop() const
{
    QList<QRect> furniture;
    // The scale bar and compass are listed only when the map exists and the settings show them.
    if (m_mapView && mapShowsScale())
        furniture << scaleBarArea();
    if (m_mapView && mapShowsCompass())
        furniture << compassArea(width());
    return furniture;
}

QRect TradeloomMapWorkspaceView::mapCreditArea() const
{
    // An empty rect before the map exists; callers check isValid.
    return m_mapView ? m_mapView->attributionArea() : QRect();
}

int TradeloomMapWorkspaceView::inspectorPanelBottom(const QRect &column) const
{
    // Above the banners that run under it and above the map's credit line.
    int bottom = height() - 10 - 1;
    // The banner stack and the credit line shorten the panel only where they share columns with
    // it, each leaving kOverlaySpacing between.
    if (!m_bannerStack->isHidden() && sharesColumns(m_bannerStack->geometry(), column))
        bottom = std::min(bottom, m_bannerStack->geometry().top() - 1 - kOverlaySpacing);
    if (const QRect credit = mapCreditArea(); credit.isValid() && sharesColumns(credit, column))
        bottom = std::min(bottom, credit.top() - 1 - kOverlaySpacing);
    return bottom;
}

QRect TradeloomMapWorkspaceView::inspectorPanelTarget() const
{
    // The panel keeps to the trailing edge between the overlays above and below it, however short that
    // leaves it (its content scrolls): none of them covers it and it covers none of them. Narrower than
    // its width, the screen narrows it.
    const int panelWidth = inspectorPanelWidth();
    // The column starts 10 pixels from the top and runs to 10 pixels from the bottom.
    const QRect column(width() - kInspectorPanelTrailingPadding - panelWidth, 10, panelWidth,
                       std::max(0, height() - 20));
    QList<QRect> above = mapFurnitureAtTop();
    // The options card and the status badge count only while they are visible.
    for (const QWidget *overlay : {static_cast<const QWidget *>(m_optionsButton->parentWidget()),
                                   static_cast<const QWidget *>(m_statusBadge)}) {
        if (!overlay->isHidden())
            above << overlay->geometry();
    }
    int top = column.top();
    // The top moves below the lowest overlay that shares columns with the panel.
    for (const QRect &r : std::as_const(above)) {
        if (sharesColumns(r, column))
            top = std::max(top, r.bottom() + 1 + kOverlaySpacing);
    }
    const int bottom = inspectorPanelBottom(column);
    // The height may be 0 when the overlays leave no room. Because bottom is inclusive, a top of
    // 10 and a bottom of 589 give a height of 580.
    return QRect(column.left(), top, panelWidth, std::max(0, bottom - top + 1));
}

QList<QRect> TradeloomMapWorkspaceView::popoverKeepClearAreas() const
{
    // Nothing needs keeping clear while the panel is hidden or sliding out, or before it has
    // content.
    if (!m_inspectorShown || !m_inspectorView)
        return {};
    // Uses the panel's target position, not its current one, so the areas are already right while
    // the panel is still sliding in.
    const QPoint panelTopLeft = inspectorPanelTarget().topLeft();
    QList<QRect> areas;
    for (const QWidget *buttons :
         {static_cast<const QWidget *>(
              m_inspectorPanel->findChild<QToolButton *>(QStringLiteral("mapInspectorClose"))),
          static_cast<const QWidget *>(m_inspectorView->findChild<QWidget *>(QStringLiteral("actionBar")))}) {
        if (buttons && !buttons->isHidden())
            areas << QRect(mapTo(window(), panelTopLeft + buttons->mapTo(m_inspectorPanel, QPoint())),
                           buttons->size());
    }
    return areas;
}

bool TradeloomMapWorkspaceView::inspectorWanted() const
{
    // Matches updateInspector's test. Layout uses it so space is reserved as soon as the panel is
    // wanted, before its slide ends.
    return m_appState.showsProfileInspector() && m_appState.selectedProfile().has_value();
}

bool TradeloomMapWorkspaceView::bannersBesidePanel() const
{
    // Beside the open panel only while the cards keep a readable width there; otherwise they take the
    // whole width and the panel ends above them.
    if (!inspectorWanted())
        return true;
    // This is the width the banners would have beside a full-width panel. Any visible card
    // narrower than its readable minimum sends the banners across the whole width.
    const int beside = width() - kBannerHorizontalPadding - bannerTrailingPadding();
    for (const MapBannerCard *card : {m_adCard, m_announcementCard}) {
        if (!card->isHidden() && beside < card->minimumReadableWidth())
            return false;
    }
    return true;
}

void TradeloomMapWorkspaceView::slideInspectorPanel(bool in)
{
    // The panel moves in from the trailing edge and leaves the same way.
    if (in == m_inspectorShown)
        return;
    m_inspectorShown = in;
    // A stopped slide leaves m_panelPresence where it got to, and the new slide starts from there
    // when the direction reverses.
    if (m_panelSlide)
        m_panelSlide->stop();
    if (in) {
        // A hidden panel starts fully off the trailing edge, at presence 0.
        if (m_inspectorPanel->isHidden())
            m_panelPresence = 0;
        m_inspectorPanel->show();
    } else if (m_inspectorPanel->isHidden()) {
        // An already hidden panel has nothing to slide out.
        return;
    }
    auto *slide = new QVariantAnimation(m_inspectorPanel);
    slide->setDuration(200);
    slide->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    // 0 puts the panel off the trailing edge and 1 at its target; layoutOverlays interpolates x
    // from this value.
    slide->setStartValue(m_panelPresence);
    slide->setEndValue(in ? 1.0 : 0.0);
    connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_panelPresence = value.toDouble();
        layoutOverlays();
    });
    // The panel is hidden only when the slide-out completes.
    if (!in)
        connect(slide, &QVariantAnimation::finished, m_inspectorPanel, &QWidget::hide);
    m_panelSlide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    // The banners' trailing padding follows the panel over the same 200 ms.
    animateBannerPadding();
}

void TradeloomMapWorkspaceView::animateBannerPadding()
{
    const int target = bannerTrailingPadding();
    if (m_bannerPaddingAnimation)
        m_bannerPaddingAnimation->stop();
    // When the view is invisible or the padding is unchanged, it jumps straight to the target with
    // no animation.
    if (!isVisible() || target == m_shownBannerPadding) {
        m_shownBannerPadding = target;
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(m_shownBannerPadding);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownBannerPadding = value.toInt();
        layoutOverlays();
    });
    m_bannerPaddingAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

int TradeloomMapWorkspaceView::bannerTrailingPadding() const
{
    // Space is reserved whenever the panel is wanted, using the full constant width and not the
    // possibly narrowed one.
    if (inspectorWanted())
        return kInspectorPanelWidth + kInspectorPanelTrailingPadding + kBannerHorizontalPadding;
    return kBannerHorizontalPadding;
}

QSize TradeloomMapWorkspaceView::layoutStatusBadge(int maximumWidth, int maximumHeight)
{
    // The message uses its width first (up to kStatusTextMaximumWidth) and wraps only beyond it; lines
    // beyond the height it may take are cut, the last one shown ending in an ellipsis.
    const auto *layout = static_cast<QBoxLayout *>(m_statusBadge->layout());
    const QMargins margins = layout->contentsMargins();
    // The badge's width accounts for whichever indicator is showing.
    const QWidget *indicator =
        m_statusSpinner->isHidden() ? static_cast<QWidget *>(m_statusIcon) : m_statusSpinner;
    const QSize indicatorSize = indicator->sizeHint();
    const int chrome = margins.left() + indicatorSize.width() + layout->spacing() + margins.right();
    const QFontMetrics metrics(m_statusLabel->font());
    int natural = 0;
    for (const QString &line : m_statusMessage.split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(line));
    // The text width is the widest line's advance plus one, capped by kStatusTextMaximumWidth and
    // by the room left after chrome, and never below 1. Example: a widest line of 150, chrome of
    // 68 and maximumWidth of 500 give min(151, cap, 432).
    const int textWidth =
        std::max(1, std::min({natural + 1, kStatusTextMaximumWidth, maximumWidth - chrome}));
    const int textRoom = maximumHeight - margins.top() - margins.bottom();
    // The full text is set first, so heightForWidth measures it uncut.
    m_statusLabel->setText(m_statusMessage);
    int textHeight = m_statusLabel->heightForWidth(textWidth);
    bool cut = false;
    // Starts with as many lines as fit the room and takes off one line per pass until the height
    // fits or one line has been tried. Example: with room for 3 lines and a wrapped height of 5,
    // firstLines with 3 is tried first.
    for (int lines = std::max(1, textRoom / std::max(1, metrics.lineSpacing()));
         textHeight > textRoom && lines >= 1; --lines) {
        m_statusLabel->setText(firstLines(m_statusMessage, m_statusLabel->font(), textWidth, lines));
        textHeight = m_statusLabel->heightForWidth(textWidth);
        cut = true;
    }
    // The whole message where it is cut: as plain text, and for screen readers.
    m_statusLabel->setToolTip(cut ? Qt::convertFromPlainText(m_statusMessage) : QString());
    m_statusLabel->setAccessibleName(cut ? m_statusMessage : QString());
    // The badge is at least as tall as its indicator.
    return QSize(chrome + textWidth,
                 margins.top() + std::max(textHeight, indicatorSize.height()) + margins.bottom());
}

void TradeloomMapWorkspaceView::updateBanners()
{
    // The ad comes from the rotation state, and the announcement comes straight from config.
    if (m_activeAd) {
        m_adCard->setContent(MapBannerCard::Content{QStringLiteral("newspaper.fill"), m_activeAd->message,
                                                    m_activeAd->buttonTitle, m_activeAd->url});
        m_adCard->show();
    } else {
        m_adCard->hide();
    }
    if (const std::optional<MapBannerConfig> banner = m_appState.config().activeMapBanner()) {
        m_announcementCard->setContent(MapBannerCard::Content{
            QStringLiteral("megaphone.fill"), banner->message, banner->buttonTitle, banner->url});
        m_announcementCard->show();
    } else {
        m_announcementCard->hide();
    }
    // The stack is visible when either card is.
    m_bannerStack->setVisible(!m_adCard->isHidden() || !m_announcementCard->isHidden());
}

void TradeloomMapWorkspaceView::layoutOverlays()
{
    const QRect area = rect();
    // The map fills the whole view, and every overlay sits above it.
    if (m_mapView)
        m_mapView->setGeometry(area);

    // Top row: "Map Options" at the centre, clear of the map's scale bar and compass (a second row when
    // the map is too narrow for the three), moved just clear of the open panel when there is room left
    // of it beside the map's scale.
    QWidget *optionsCard = m_optionsButton->parentWidget();
    const QSize optionsSize = optionsCard->sizeHint();
    // Centred horizontally, 12 pixels from the top.
    QRect options((area.width() - optionsSize.width()) / 2, 12, optionsSize.width(), optionsSize.height());
    const QRect compass = compassArea(area.width());
    const int rightmost = compass.left() - kOverlaySpacing - optionsSize.width();
    // If the card fits between the scale clearance and the compass, it is clamped into that range.
    // Otherwise it drops to a second row below the lower of the scale bar and the compass.
    if (kScaleBarClearance <= rightmost)
        options.moveLeft(std::clamp(options.left(), kScaleBarClearance, rightmost));
    else
        options.moveTop(std::max(scaleBarArea().bottom(), compass.bottom()) + 1 + kOverlaySpacing);
    if (inspectorWanted()) {
        const int panelLeft = area.width() - kInspectorPanelTrailingPadding - inspectorPanelWidth();
        const int clearLeft = panelLeft - kOverlaySpacing - optionsSize.width();
        // The card moves left of the panel only when it would overlap the panel and there is room
        // right of the scale clearance. Otherwise it stays, and inspectorPanelTarget starts the
        // panel below it.
        if (options.right() >= panelLeft - kOverlaySpacing && clearLeft >= kScaleBarClearance)
            options.moveLeft(clearLeft);
    }
    optionsCard->setGeometry(options);

    // Banners at the bottom, beside the open panel or across the whole width, above the map's credit line.
    const bool beside = bannersBesidePanel();
    // With no padding animation running, the padding snaps to its target, for example after a
    // resize.
    if (!m_bannerPaddingAnimation)
        m_shownBannerPadding = bannerTrailingPadding();
    // Beside the panel the animated padding is used; across the full width both sides get equal
    // padding.
    const int trailing = beside ? m_shownBannerPadding : kBannerHorizontalPadding;
    const int bannerWidth = std::max(0, area.width() - kBannerHorizontalPadding - trailing);
    // Each card is at most MapBannerCard::kMaximumWidth wide, while the stack keeps the full width
    // and centres the cards.
    const int cardWidth = std::min(bannerWidth, MapBannerCard::kMaximumWidth);
    m_adCard->setFixedWidth(cardWidth);
    m_announcementCard->setFixedWidth(cardWidth);
    const int bannerHeight = m_bannerStack->layout()->totalHeightForWidth(bannerWidth);
    // The stack's bottom edge sits 16 pixels above the view's bottom edge.
    m_bannerStack->setGeometry(kBannerHorizontalPadding, area.height() - 16 - bannerHeight, bannerWidth,
                               bannerHeight);

    // The status badge at the leading corner, under the map's scale bar and the menu where it would meet
    // them, and no lower than the banners and the credit line (or, sharing the panel's column, than leaves
    // the panel its shortest height).
    if (!m_statusBadge->isHidden()) {
        const int maximumWidth = std::max(0, area.width() - 24);
        QList<QRect> above = mapFurnitureAtTop();
        above << options;
        // The first pass lays out the badge with unlimited height, to learn its size and so where
        // it lands below the scale bar, compass and menu.
        const QRect placed = belowAll(QRect(QPoint(12, 12), layoutStatusBadge(maximumWidth, QWIDGETSIZE_MAX)),
                                      above, kOverlaySpacing);
        // The floor is the lowest y the badge may reach.
        int floor = area.height() - 12;
        if (!m_bannerStack->isHidden() && sharesColumns(m_bannerStack->geometry(), placed))
            floor = std::min(floor, m_bannerStack->geometry().top() - kOverlaySpacing);
        if (const QRect credit = mapCreditArea(); credit.isValid() && sharesColumns(credit, placed))
            floor = std::min(floor, credit.top() - kOverlaySpacing);
        if (inspectorWanted()) {
            const int panelWidth = inspectorPanelWidth();
            const QRect column(area.width() - kInspectorPanelTrailingPadding - panelWidth, 0, panelWidth,
                               area.height());
            // When the badge shares the panel's column, it stops kMinimumInspectorPanelHeight plus
            // spacing above the panel's bottom, so the panel keeps at least that height.
            if (sharesColumns(column, placed))
                floor = std::min(floor, inspectorPanelBottom(column) + 1 - kMinimumInspectorPanelHeight -
                                            kOverlaySpacing);
        }
        // The second pass lays the badge out again within the height left above the floor, cutting
        // lines as needed.
        m_statusBadge->setGeometry(
            QRect(placed.topLeft(), layoutStatusBadge(maximumWidth, floor - placed.top())));
    }

    // The panel between them, sliding in from the trailing edge.
    if (!m_inspectorPanel->isHidden()) {
        const QRect target = inspectorPanelTarget();
        // x runs from the view's right edge at presence 0 to the target's left at presence 1.
        // Example: width 1000, target left 620 and presence 0.5 give 810.
        const int x = int(std::lround(area.width() + (target.left() - area.width()) * m_panelPresence));
        m_inspectorPanel->setGeometry(QRect(QPoint(x, target.top()), target.size()));
    }

    // The menu, the badge and the banners stay above the panel.
    m_inspectorPanel->raise();
    m_bannerStack->raise();
    optionsCard->raise();
    m_statusBadge->raise();
    // The popover is repositioned after the overlays move, since its keep-clear areas follow the
    // panel.
    if (mapview::MapPopover *popover = m_coordinator ? m_coordinator->popover() : nullptr)
        popover->updatePosition();
}

// ---- The map and its size ----

void TradeloomMapWorkspaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Applies only while visible. Before the map exists, each resize restarts the settle check
    // with the new size.
    if (!m_hasStableInitialMapSize && isVisible())
        scheduleInitialMapSizeCommit(event->size());
    layoutOverlays();
}

void TradeloomMapWorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs only on the first show: it loads saved views, picks an ad, starts the ad timer and
    // renders.
    if (!m_appeared) {
        m_appeared = true;
        reloadSavedRegions();
        refreshActiveAd(now());
        scheduleAdTick();
        render();
    }
    if (!m_hasStableInitialMapSize)
        scheduleInitialMapSizeCommit(size());
}

void TradeloomMapWorkspaceView::scheduleInitialMapSizeCommit(QSizeF size)
{
    if (m_hasStableInitialMapSize)
        return;
    m_latestInitialMapSize = size;
    m_initialMapSizeTask.cancel();
    if (!MapRules::isInitialMapSizeLargeEnough(size))
        return;
    m_initialMapSizeTask = m_scheduler->schedule(
        mapview::Seconds(kInitialMapSizeSettle),
        [this, size] {
            if (MapRules::isSameInitialMapSize(m_latestInitialMapSize, size)) {
                m_hasStableInitialMapSize = true;
                createMap();
            }
        },
        this);
}

void TradeloomMapWorkspaceView::createMap()
{
    const TradeloomMapRepresentable value = representable();
    // The coordinator shares this view's scheduler and starts from the current representable.
    m_coordinator = std::make_unique<TradeloomMapCoordinator>(value, m_scheduler);
    // The coordinator makes the map view, with this view as its parent.
    m_mapView = m_coordinator->makeMapView(this);
    m_mapView->setObjectName(QStringLiteral("tradeloomMap"));
    // A lambda, so the coordinator gets up-to-date keep-clear areas each time it asks.
    m_coordinator->setPopoverKeepClearAreas([this] { return popoverKeepClearAreas(); });
    if (m_tiles)
        m_mapView->setTileSource(m_tiles.get());
    m_mapView->setGeometry(rect());
    // Lowered below every overlay.
    m_mapView->lower();
    m_mapView->show();
    // Tab goes from "Map Options" to the map (and on to the card of its selected pin).
    QWidget::setTabOrder(m_optionsButton, m_mapView);
    // The first update uses the same representable the coordinator was built from.
    m_coordinator->update(m_mapView, value);
    layoutOverlays();
}

// ---- Ads ----

QDateTime TradeloomMapWorkspaceView::now() const
{
    // Uses the injected clock when one is set, else the current UTC time.
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

void TradeloomMapWorkspaceView::scheduleAdTick()
{
    // Each tick schedules the next one, so ticks repeat every kAdTickInterval seconds until
    // m_adTicker is cancelled.
    m_adTicker = m_scheduler->schedule(
        mapview::Seconds(kAdTickInterval),
        [this] {
            refreshActiveAd(now());
            scheduleAdTick();
        },
        this);
}

void TradeloomMapWorkspaceView::refreshActiveAd(const QDateTime &moment)
{
    const std::optional<MapAdsConfig> ads = m_appState.config().ads;
    const QList<MapAdItem> eligible = ads ? ads->activeItems() : QList<MapAdItem>{};
    // The rotation state holds index 0 whenever an ad shows. Only whether an ad shows and its hour
    // are passed; the ad itself stays in m_activeAd.
    const MapRules::AdRotationState current{m_activeAd ? std::optional<int>(0) : std::nullopt,
                                            m_activeAdHour};
    // Without an injected generator, the index is drawn from [0, count).
    const auto random = m_services.randomIndex ? m_services.randomIndex : [](int count) {
        return int(QRandomGenerator::system()->bounded(count));
    };
    const MapRules::AdRotationState next =
        MapRules::refreshActiveAd(current, int(eligible.size()), moment,
                                  m_services.timeZone.value_or(QTimeZone::systemTimeZone()), random);
    const std::optional<MapAdItem> before = m_activeAd;
    // A new ad is taken only when the rotation state changed or none was showing; otherwise the
    // current ad is kept.
    if (!next.activeAdIndex)
        m_activeAd.reset();
    else if (next != current || !m_activeAd)
        m_activeAd = eligible.value(*next.activeAdIndex);
    m_activeAdHour = next.activeAdHour;
    // Banners and layout are redone only when the shown ad actually changed.
    if (before != m_activeAd) {
        updateBanners();
        layoutOverlays();
    }
}

void TradeloomMapWorkspaceView::configChanged()
{
    const std::optional<MapAdsConfig> ads = m_appState.config().ads;
    // Only a changed ads config resets the rotation, so an unrelated config change keeps the ad
    // that is showing.
    if (ads != m_lastAds) {
        m_lastAds = ads;
        m_activeAd.reset();
        m_activeAdHour.reset();
        refreshActiveAd(now());
    }
    scheduleRender();
}

// ---- Saved views ----

void TradeloomMapWorkspaceView::reloadSavedRegions()
{
    // Reloads everything and rebuilds the menu, error items included.
    SavedMapRegionStore::Stored stored = m_store->loadAll();
    m_savedRegions = std::move(stored.regions);
    m_someSavedRegionsUnreadable = stored.someUnreadable;
    m_savedRegionsUnsaved = stored.unsaved;
    rebuildOptionsMenu();
}

void TradeloomMapWorkspaceView::requestRegionSave()
{
    // The bumped nonce reaches the coordinator on the next render, and the map answers through
    // onVisibleRegionCaptured.
    ++m_regionCaptureNonce;
    scheduleRender();
}

void TradeloomMapWorkspaceView::onVisibleRegionCaptured(const mapview::CoordinateRegion &region)
{
    // Stores the captured region and starts with an empty name, which the dialog's field then
    // edits.
    m_capturedRegion = region;
    m_regionName.clear();
    m_pendingRegionSave = true;
    // An open dialog from an earlier capture is dropped in favour of the new one.
    if (m_saveDialog)
        m_saveDialog->deleteLater();

    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("saveMapViewDialog"));
    dialog->setWindowTitle(tr("Save Map View"));
    // Window-modal, so it blocks only the window it belongs to.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Wide enough for its title and a name, like the "Saved Search" sheet.
    dialog->setMinimumWidth(360);
    knackmap::platform::keepWithinScreen(dialog);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(tr("Save Map View"), dialog);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto *field = new QLineEdit(dialog);
    field->setPlaceholderText(tr("Name"));
    field->setAccessibleName(field->placeholderText());
    layout->addWidget(field);
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_regionName = text; });
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    // Neither button is auto-default.
    save->setAutoDefault(false);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // finished fires on both accept and reject, but only accept saves, under the name last typed.
    connect(dialog, &QDialog::finished, this, [this](int result) {
        m_pendingRegionSave = false;
        if (result == QDialog::Accepted)
            saveCapturedRegion(m_regionName);
    });
    m_saveDialog = dialog;
    dialog->open();
}

void TradeloomMapWorkspaceView::saveCapturedRegion(const QString &name)
{
    // Nothing is saved when no region has been captured.
    if (!m_capturedRegion)
        return;
    // The store receives the name as typed, which may be empty.
    m_store->add(name, m_capturedRegion->center.latitude, m_capturedRegion->center.longitude,
                 m_capturedRegion->span.latitudeDelta, m_capturedRegion->span.longitudeDelta);
}
