#include "app/TradeloomAppDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "platform/UserDefaults.h"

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
    : QObject(parent), didApplyMainWindowDefaultSizeKey(QStringLiteral("Knackmap.didApplyMainWindowDefaultSize.1"))
{
}

TradeloomAppDelegate::~TradeloomAppDelegate()
{
    if (m_observing && qApp)
        qApp->removeEventFilter(this);
}

void TradeloomAppDelegate::applicationWillFinishLaunching()
{
    // Qt windows never group into tabs, so only the crash reporter needs installing here.
    if (installCrashReporter)
        installCrashReporter();
}

void TradeloomAppDelegate::applicationDidFinishLaunching()
{
    // Desktop notifications need no permission on this platform; the request is a no-op.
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

void TradeloomAppDelegate::configureMainWindow(QWidget *window)
{
    if (!window || !window->isWindow() || !isResizable(window))
        return;
    const QString title = window->windowTitle();
    if (!title.isEmpty() && title != QLatin1String("Knackmap"))
        return;

    window->setMinimumSize(kMinimumMainWindowSize);

    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolean(didApplyMainWindowDefaultSizeKey, false))
        return;

    window->resize(kFirstRunContentSize);
    if (QScreen *screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        window->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->frameGeometry().size(), available)
                         .topLeft());
    }
    defaults.setBoolean(didApplyMainWindowDefaultSizeKey, true);
}
