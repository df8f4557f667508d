/*
 * Owns the single About window. shared() creates the controller on its first call, and the
 * constructor builds a top-level window that holds an AboutView, is sized to it and is centred on
 * the primary screen. showWindow brings the window forward. Because closing only hides the window,
 * the view and any running check persist between showings.
 */
#include "windows/AboutWindowController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/gui/WindowFit.h"
#include "platform/gui/WindowKeys.h"
#include "windows/AboutView.h"

namespace knackmap::windows {

AboutWindowController &AboutWindowController::shared()
{
    // Never released: the window lives as long as the process.
    static AboutWindowController *const instance = new AboutWindowController;
    return *instance;
}

AboutWindowController::AboutWindowController()
{
    // Floats above the main window; no resize, no minimise.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("aboutWindow"));
    window->setWindowTitle(QCoreApplication::translate("AboutWindowController", "About Knackmap"));
    window->setBackgroundRole(QPalette::Window);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new AboutView(window);
    layout->addWidget(m_view);
    // The view has a fixed size and the layout has zero margins, so the window is fixed to exactly
    // the view's size.
    window->setFixedSize(m_view->size());
    knackmap::platform::keepWithinScreen(window);
    // Closing only hides the window, as its close button does.
    knackmap::platform::addCloseShortcuts(window, true);
    m_window = window;

    // With no primary screen, the window keeps its default position.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void AboutWindowController::showWindow()
{
    // With no window there is nothing to show.
    if (!m_window)
        return;
    // Showing, raising and activating together bring a hidden or covered window to the front with
    // keyboard focus.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace knackmap::windows
