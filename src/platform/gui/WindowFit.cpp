#include "platform/gui/WindowFit.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace knackmap::platform {
namespace {

// Title bar and borders of a usual window manager, until the real frame is known.
constexpr QSize kAssumedFrameMargins(8, 40);

void capToScreen(QWidget *window)
{
    const QSize room = roomOnScreen(window);
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    if (window->maximumWidth() > room.width() || window->maximumHeight() > room.height())
        window->setMaximumSize(window->maximumSize().boundedTo(room));
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
}

// Watches one window; a child of it, so it goes with the window.
class ScreenFit : public QObject
{
public:
    explicit ScreenFit(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            capToScreen(m_window);
            watchScreen();
            break;
        case QEvent::LayoutRequest:
            // The layout sets the window's minimum size after this filter has run: cap what it set.
            if (!m_capQueued) {
                m_capQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_capQueued = false;
                        if (m_window)
                            capToScreen(m_window);
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watchScreen()
    {
        QWindow *handle = m_window->windowHandle();
        if (!handle || handle == m_watched)
            return;
        m_watched = handle;
        connect(handle, &QWindow::screenChanged, this, [this] {
            if (m_window)
                capToScreen(m_window);
        });
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_watched;
    bool m_capQueued = false;
};

} // namespace

QSize roomOnScreen(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize frame =
        (window->frameGeometry().size() - window->geometry().size()).expandedTo(kAssumedFrameMargins);
    return (screen->availableGeometry().size() - frame).expandedTo(QSize(1, 1));
}

void keepWithinScreen(QWidget *window)
{
    if (!window)
        return;
    capToScreen(window);
    if (!window->findChild<ScreenFit *>(QString(), Qt::FindDirectChildrenOnly))
        new ScreenFit(window);
}

} // namespace knackmap::platform
