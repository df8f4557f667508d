#include "app/ContentView.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/AppUpdateRequiredOverlay.h"
#include "app/MaintenanceOverlay.h"
#include "app/TradeloomRootView.h"
#include "state/TradeloomAppState.h"

ContentView::ContentView(QWidget *parent) : QWidget(parent), m_appState(makeAppState(this))
{
    build({});
}

ContentView::ContentView(TradeloomAppState *appState, TradeloomRootView::MapServices mapServices,
                         QWidget *parent)
    : QWidget(parent), m_appState(appState)
{
    build(std::move(mapServices));
}

TradeloomAppState *ContentView::makeAppState(QObject *parent)
{
    return new TradeloomAppState(parent);
}

void ContentView::build(TradeloomRootView::MapServices mapServices)
{
    setMinimumSize(600, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rootView = new TradeloomRootView(m_appState, std::move(mapServices));
    layout->addWidget(m_rootView);

    // The overlays float above the root view and cover it whole; the maintenance card lies on top.
    m_updateOverlay = new AppUpdateRequiredOverlay(m_appState, this);
    m_maintenanceOverlay = new MaintenanceOverlay(m_appState, false, this);

    connect(m_appState, &TradeloomAppState::configChanged, this, &ContentView::updateOverlays);
    connect(m_appState, &TradeloomAppState::isMaintenanceChanged, this, &ContentView::updateOverlays);
    updateOverlays();
}

bool ContentView::showsUpdateRequiredOverlay() const
{
    const auto policy = m_appState->config().appVersion;
    return policy && policy->requiresUpdate(m_appState->currentAppVersion());
}

bool ContentView::showsMaintenanceOverlay() const
{
    return m_appState->isMaintenance();
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_updateOverlay->setGeometry(rect());
    m_maintenanceOverlay->setGeometry(rect());
}

void ContentView::updateOverlays()
{
    if (!m_appState)
        return;
    const bool update = showsUpdateRequiredOverlay();
    const bool maintenance = showsMaintenanceOverlay();
    m_updateOverlay->setGeometry(rect());
    m_maintenanceOverlay->setGeometry(rect());
    m_updateOverlay->setVisible(update);
    m_maintenanceOverlay->setVisible(maintenance);
    m_updateOverlay->raise();
    m_maintenanceOverlay->raise();
    // The covered window stays visible but takes no clicks or keys; the sheets stay usable.
    m_rootView->setInteractive(!update && !maintenance);
    // The card's default button takes the keyboard, so Return answers it.
    if (maintenance)
        m_maintenanceOverlay->tryAgainButton()->setFocus();
    else if (update && !m_updateOverlay->downloadButton()->isHidden())
        m_updateOverlay->downloadButton()->setFocus();
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_wasShown)
        return;
    m_wasShown = true;
    Q_EMIT firstShown();
    // The start-up refresh: started once, not awaited, never cancelled.
    m_appState->refresh();
}

TradeloomAppState *ContentView::appState() const
{
    return m_appState;
}
