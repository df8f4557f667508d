/*
 * Supplies the map screen's widget as a painted overview: a sea gradient, a ten-degree graticule,
 * one dot per filtered profile and a status capsule. Any change to the profiles, the selection,
 * the region, the loading flag or the error triggers a full repaint. project turns coordinates
 * into widget pixels for both painting and hit-testing, so a click is tested against the same
 * positions the dots are drawn at. A left click near a dot focuses that profile through the app
 * state.
 */
#include "app/MapWorkspace.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "model/HexColor.h"
#include "profile/ProfileStyle.h"
#include "state/TradeloomAppState.h"

namespace {
namespace style = knackmap::profile::style;

// Plots the filtered profiles as dots over a graticule of the requested region; a stand-in for the map.
class MapWorkspacePlaceholder : public QWidget
{
public:
    MapWorkspacePlaceholder(TradeloomAppState *appState, MapWorkspaceActions actions)
        : m_appState(appState), m_actions(std::move(actions))
    {
        setObjectName(QStringLiteral("mapWorkspace"));
        setWindowTitle(tr("Map"));
        setMinimumWidth(300);
        setMouseTracking(true);
        // One lambda serves all five signals; update() merges several requests into one paint.
        const auto repaint = [this] { update(); };
        connect(appState, &TradeloomAppState::filteredProfilesChanged, this, repaint);
        connect(appState, &TradeloomAppState::selectedProfileIDChanged, this, repaint);
        connect(appState, &TradeloomAppState::mapRegionChanged, this, repaint);
        connect(appState, &TradeloomAppState::isLoadingChanged, this, repaint);
        connect(appState, &TradeloomAppState::errorMessageChanged, this, repaint);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sea(rect().topLeft(), rect().bottomLeft());
        sea.setColorAt(0, QColor(0xDC, 0xEB, 0xF7));
        sea.setColorAt(1, QColor(0xC9, 0xDF, 0xF0));
        painter.fillRect(rect(), sea);
        // Once the state has been destroyed, the QPointer is null and only the sea is drawn.
        if (!m_appState)
            return;

        // Graticule every ten degrees.
        painter.setPen(QPen(QColor(255, 255, 255, 150), 1));
        // A meridian's x does not depend on latitude, so projecting at latitude 0 is enough;
        // parallels stop at ±80.
        for (int lon = -180; lon <= 180; lon += 10)
            painter.drawLine(QPointF(project(0, lon).x(), 0), QPointF(project(0, lon).x(), height()));
        for (int lat = -80; lat <= 80; lat += 10)
            painter.drawLine(QPointF(0, project(lat, 0).y()), QPointF(width(), project(lat, 0).y()));

        const std::optional<qint64> selected = m_appState->selectedProfileID();
        for (const TradeloomProfile &profile : m_appState->filteredProfiles()) {
            const GeoCoordinate coordinate = profile.displayCoordinate();
            const QPointF point = project(coordinate.latitude, coordinate.longitude);
            // Dots up to 10 pixels outside the widget are still drawn, so a dot (radius at most 8)
            // cut by the edge shows its visible part.
            if (!rect().adjusted(-10, -10, 10, 10).contains(point.toPoint()))
                continue;
            QColor color(37, 99, 235);
            // If the pin colour does not parse, the dot keeps the default blue; fromRgbF takes
            // components from 0 to 1.
            if (const auto rgb = parseHexColor(profile.pinColorHex))
                color = QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
            // An empty selection matches no profile.
            const bool isSelected = selected == profile.id;
            const qreal radius = isSelected ? 8 : 5.5;
            painter.setPen(QPen(Qt::white, isSelected ? 2.5 : 1.5));
            painter.setBrush(color);
            painter.drawEllipse(point, radius, radius);
        }

        // Status badge: loading, or the last error.
        QString status;
        // Loading takes priority over an error, and an empty error string shows no badge.
        if (m_appState->isLoading())
            status = tr("Loading profiles…");
        else if (const auto message = m_appState->errorMessage())
            status = *message;
        if (!status.isEmpty()) {
            const QFont font = style::font(style::TextStyle::Callout, QFont::Medium);
            painter.setFont(font);
            const QFontMetrics metrics(font);
            // With a 400-pixel-wide widget the text is cut to 340 pixels, so the badge is at most
            // 364 wide. That leaves at least 18 pixels on each side, and the badge sits 18 pixels
            // above the bottom.
            const QString shown = metrics.elidedText(status, Qt::ElideRight, width() - 60);
            const QRectF badge(0, 0, metrics.horizontalAdvance(shown) + 24, metrics.height() + 12);
            const QRectF placed = badge.translated((width() - badge.width()) / 2, height() - badge.height() - 18);
            QPainterPath capsule;
            // A corner radius of half the height turns both ends into semicircles.
            capsule.addRoundedRect(placed, placed.height() / 2, placed.height() / 2);
            painter.setPen(Qt::NoPen);
            painter.fillPath(capsule, QColor(255, 255, 255, 235));
            painter.setPen(QColor(40, 40, 40));
            painter.drawText(placed, Qt::AlignCenter, shown);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (!m_appState || event->button() != Qt::LeftButton)
            return;
        const QPointF at = event->position();
        for (const TradeloomProfile &profile : m_appState->filteredProfiles()) {
            const GeoCoordinate coordinate = profile.displayCoordinate();
            const QPointF delta = project(coordinate.latitude, coordinate.longitude) - at;
            // A squared distance of 64 or less means within 8 pixels. The first profile in list
            // order wins, which is not always the nearest dot.
            if (QPointF::dotProduct(delta, delta) <= 64) {
                m_appState->focusProfile(profile, false);
                return;
            }
        }
    }

private:
    // Equirectangular projection of the requested region, fitted to the widget with its aspect kept.
    QPointF project(double latitude, double longitude) const
    {
        const MapRegion region = m_appState->mapRegion();
        // Spans are clamped to 0.01 degrees so a zero or negative delta cannot divide by zero or
        // flip the map.
        const double latitudeSpan = std::max(region.latitudeDelta, 0.01);
        const double longitudeSpan = std::max(region.longitudeDelta, 0.01);
        // Taking the smaller scale keeps the aspect. For a 600×300 widget showing 60° of longitude
        // by 20° of latitude, the scales are 10 and 15 pixels per degree. At 10, the longitudes
        // fill the width and the latitudes use 200 of the 300 pixels.
        const double scale = std::min(width() / longitudeSpan, height() / latitudeSpan);
        // Latitude is subtracted because widget y grows downward.
        return QPointF(width() / 2.0 + (longitude - region.centerLongitude) * scale,
                       height() / 2.0 - (latitude - region.centerLatitude) * scale);
    }

    QPointer<TradeloomAppState> m_appState;
    MapWorkspaceActions m_actions;
};
} // namespace

// The widget is created without a parent, so the caller owns it.
QWidget *makeMapWorkspace(TradeloomAppState *appState, MapWorkspaceActions actions)
{
    return new MapWorkspacePlaceholder(appState, std::move(actions));
}
