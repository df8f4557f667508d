#include "windows/HarnwickLaunchAnimationWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/gui/DesktopTranslucency.h"

namespace knackmap::windows {

HarnwickLaunchAnimationWindowController &HarnwickLaunchAnimationWindowController::shared()
{
    static HarnwickLaunchAnimationWindowController *const instance =
        new HarnwickLaunchAnimationWindowController;
    return *instance;
}

QScreen *HarnwickLaunchAnimationWindowController::targetScreen()
{
    if (QWidget *active = QApplication::activeWindow()) {
        if (QScreen *screen = active->screen())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

QRect HarnwickLaunchAnimationWindowController::panelFrame(QScreen *screen, bool translucent)
{
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    if (translucent)
        return area;
    const int side = int(HarnwickLaunchAnimationOverlay::kLogoSide);
    QRect logo(0, 0, side, side);
    logo.moveCenter(area.center());
    return logo;
}

void HarnwickLaunchAnimationWindowController::present()
{
    QScreen *screen = targetScreen();
    const bool translucent =
        m_showsTranslucency ? m_showsTranslucency() : knackmap::platform::desktopShowsTranslucency();

    // Above everything (also full-screen windows), no frame, never activated, no clicks, not in the task
    // bar: a tool-tip type window is the one kind every desktop leaves unmanaged and unfocused.
    auto *panel = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                                           Qt::NoDropShadowWindowHint);
    panel->setObjectName(QStringLiteral("launchAnimationPanel"));
    // Opaque, the panel shows the window colour around the logo instead of black.
    panel->setAttribute(Qt::WA_TranslucentBackground, translucent);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setFocusPolicy(Qt::NoFocus);
    if (screen)
        panel->setScreen(screen);
    panel->setGeometry(panelFrame(screen, translucent));

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *overlay = new HarnwickLaunchAnimationOverlay(m_timings, panel);
    layout->addWidget(overlay);
    QPointer<QWidget> guard(panel);
    // Opaque, the panel would stay an empty square once the logo has gone.
    if (!translucent)
        connect(overlay, &HarnwickLaunchAnimationOverlay::logoGone, panel, &QWidget::hide);
    connect(overlay, &HarnwickLaunchAnimationOverlay::completed, this, [this, guard] {
        if (guard)
            finishAnimation(guard);
    });

    // A panel still showing runs to its own end; this one replaces it as the current one.
    m_panel = panel;
    panel->show();
    Q_EMIT presented(panel);
}

void HarnwickLaunchAnimationWindowController::finishAnimation(QWidget *panel)
{
    panel->hide();
    panel->close();
    panel->deleteLater();
    if (m_panel == panel)
        m_panel = nullptr;
    Q_EMIT finished();
}

} // namespace knackmap::windows
