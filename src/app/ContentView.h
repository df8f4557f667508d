#pragma once

#include <QPointer>
#include <QWidget>

#include "app/TradeloomRootView.h"

class AppUpdateRequiredOverlay;
class MaintenanceOverlay;
class TradeloomAppState;

// The window's top view: owns the application state and layers the two overlays over the root view's
// columns, below its toolbar.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(QWidget *parent = nullptr);
    // A state made elsewhere, used but not owned, and the map screen's services (tests).
    explicit ContentView(TradeloomAppState *appState, TradeloomRootView::MapServices mapServices = {},
                         QWidget *parent = nullptr);

    TradeloomAppState *appState() const;
    TradeloomRootView *rootView() const { return m_rootView; }
    AppUpdateRequiredOverlay *updateRequiredOverlay() const { return m_updateOverlay; }
    MaintenanceOverlay *maintenanceOverlay() const { return m_maintenanceOverlay; }
    bool showsUpdateRequiredOverlay() const;
    bool showsMaintenanceOverlay() const;

    static TradeloomAppState *makeAppState(QObject *parent);

Q_SIGNALS:
    // Emitted once, when the content is first shown.
    void firstShown();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build(TradeloomRootView::MapServices mapServices);
    void updateOverlays();
    // Where the overlays lie: the root view's columns, in this view's coordinates.
    QRect overlayArea() const;
    void placeOverlays();

    QPointer<TradeloomAppState> m_appState;
    TradeloomRootView *m_rootView = nullptr;
    AppUpdateRequiredOverlay *m_updateOverlay = nullptr;
    MaintenanceOverlay *m_maintenanceOverlay = nullptr;
    bool m_wasShown = false;
};
