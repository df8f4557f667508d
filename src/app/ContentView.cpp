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

    // The overlays float above the root view's columns and leave its toolbar free, so that Refresh (the
    // button, F5) can still bring the next answer; the maintenance card lies on top.
    m_updateOverlay = new AppUpdateRequiredOverlay(m_appState, this);
    m_maintenanceOverlay = new MaintenanceOverlay(m_appState, false, this);
    m_rootView->centralWidget()->installEventFilter(this);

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

QRect ContentView::overlayArea() const
{
    const QWidget *columns = m_rootView->centralWidget();
    return QRect(columns->mapTo(this, QPoint(0, 0)), columns->size());
}

void ContentView::placeOverlays()
{
    const QRect area = overlayArea();
    m_updateOverlay->setGeometry(area);
    m_maintenanceOverlay->setGeometry(area);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rootView->centralWidget() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

void ContentView::updateOverlays()
{
    if (!m_appState)
        return;
    const bool update = showsUpdateRequiredOverlay();
    const bool maintenance = showsMaintenanceOverlay();
    placeOverlays();
    m_updateOverlay->setVisible(update);
    m_maintenanceOverlay->setVisible(maintenance);
    m_updateOverlay->raise();
    m_maintenanceOverlay->raise();
    // The covered columns stay visible but take no clicks or keys; the toolbar and the sheets stay usable.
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
