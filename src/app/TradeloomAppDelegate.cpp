#include "app/TradeloomAppDelegate.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "crash/CrashAlert.h"
#include "platform/UserDefaults.h"
#include "platform/gui/WindowFit.h"

namespace {
constexpr QSize kMinimumMainWindowSize(600, 600);
constexpr QSize kFirstRunContentSize(900, 800);

bool isResizable(const QWidget *window)
{
    if (window->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint))
        return false;
    const QSize minimum = window->minimumSize();
    const QSize maximum = window->maximumSize();
    return minimum.width() != maximum.width() || minimum.height() != maximum.height();
}
} // namespace

TradeloomAppDelegate::TradeloomAppDelegate(QObject *parent)
    : QObject(parent),
      didApplyMainWindowDefaultSizeKey(QStringLiteral("Knackmap.didApplyMainWindowDefaultSize.1")),
      installCrashReporter(&CrashAlert::installCrashReporter)
{}

TradeloomAppDelegate::~TradeloomAppDelegate()
{
    if (m_observing && qApp)
        qApp->removeEventFilter(this);
}

void TradeloomAppDelegate::applicationWillFinishLaunching()
{
    // Qt windows never group into tabs, so only the crash reporter needs installing here.
    if (m_crashReporterInstalled || !installCrashReporter)
        return;
    m_crashReporterInstalled = true;
    installCrashReporter();
}

void TradeloomAppDelegate::applicationDidFinishLaunching()
{
    // Desktop notifications need no permission here, so there is nothing to ask for.
    if (m_observing)
        return;
    qApp->installEventFilter(this);
    m_observing = true;
}

bool TradeloomAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow())
            configureMainWindow(widget);
    }
    return QObject::eventFilter(watched, event);
}

QSize TradeloomAppDelegate::roomOnScreen(const QWidget *window)
{
    return knackmap::platform::roomOnScreen(window);
}

void TradeloomAppDelegate::configureMainWindow(QWidget *window)
{
    // Only document windows become the main window; dialogs, sheets and popups never do.
    if (!qobject_cast<QMainWindow *>(window) || !window->isWindow() || !isResizable(window))
        return;
    const QString title = window->windowTitle();
    if (!title.isEmpty() && title != QLatin1String("Knackmap"))
        return;

    // Neither the minimum nor the first-run size asks for more than the screen has (a small screen, or a
    // large scale factor).
    const QSize room = roomOnScreen(window);
    const QSize minimum = kMinimumMainWindowSize.boundedTo(room);
    window->setMinimumSize(minimum);
    // The window's content fits within that minimum below the menu bar, so a window at its minimum size
    // shows all of it.
    if (auto *main = qobject_cast<QMainWindow *>(window); main && main->centralWidget()) {
        const int menuBar = main->menuWidget() ? main->menuWidget()->sizeHint().height() : 0;
        main->centralWidget()->setMinimumSize(minimum.width(), std::max(1, minimum.height() - menuBar));
    }

    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolean(didApplyMainWindowDefaultSizeKey, false))
        return;

    applyFirstRunFrame(window);
    defaults.setBoolean(didApplyMainWindowDefaultSizeKey, true);
}

void TradeloomAppDelegate::applyFirstRunFrame(QWidget *window)
{
    window->resize(kFirstRunContentSize.boundedTo(roomOnScreen(window)));
    if (const QScreen *screen = window->screen()) {
        // Centre the whole frame; before the window is mapped the frame is the content alone.
        const QSize frame = window->frameGeometry().size().expandedTo(window->size());
        window->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frame, screen->availableGeometry())
                         .topLeft());
    }
}
