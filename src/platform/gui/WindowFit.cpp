#include "platform/gui/WindowFit.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace knackmap::platform {
namespace {

// Title bar and borders of a usual window manager, until the real frame is known.
constexpr QSize kAssumedFrameMargins(8, 40);

QSize roomOn(const QWidget *window, const QScreen *screen)
{
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize frame =
        (window->frameGeometry().size() - window->geometry().size()).expandedTo(kAssumedFrameMargins);
    return (screen->availableGeometry().size() - frame).expandedTo(QSize(1, 1));
}

// The screen a shown and placed window lies on; its native window may still name the screen it was made
// on. Before it is placed, the screen of the window it belongs to.
const QScreen *screenOf(const QWidget *window, bool placed)
{
    if (placed && window->isVisible()) {
        if (const QScreen *screen = QGuiApplication::screenAt(window->geometry().center()))
            return screen;
    }
    return window->screen();
}

// Moves the window so that its frame lies inside `available`; a frame too large for it keeps its top-left
// corner there.
void moveInside(QWidget *window, const QRect &frame, const QRect &available)
{
    if (available.contains(frame))
        return;
    QPoint topLeft = frame.topLeft();
    topLeft.setX(std::clamp(topLeft.x(), available.left(),
                            std::max(available.left(), available.right() - frame.width() + 1)));
    topLeft.setY(std::clamp(topLeft.y(), available.top(),
                            std::max(available.top(), available.bottom() - frame.height() + 1)));
    window->move(topLeft);
}

// `place`: the window has been placed, and is moved back inside the screen when it passes an edge.
void capToScreen(QWidget *window, bool place)
{
    const QScreen *screen = screenOf(window, place);
    const QSize room = roomOn(window, screen);
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    if (window->maximumWidth() > room.width() || window->maximumHeight() > room.height())
        window->setMaximumSize(window->maximumSize().boundedTo(room));
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    // A shown window that grew past the screen's edge moves back inside it, its frame included.
    if (!place || !window->isVisible() || !screen)
        return;
    moveInside(window, window->frameGeometry(), screen->availableGeometry());
}

// Before the window manager has framed the window its frame is the content alone: a usual frame is added.
QSize frameSizeOf(const QWidget *window)
{
    const QSize frame = window->frameGeometry().size();
    if (frame != window->size())
        return frame;
    return window->size() + kAssumedFrameMargins;
}

// Caps the window to its screen's room and moves its frame inside the available area.
void openOnScreen(QWidget *window, bool shown)
{
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QScreen *screen = screenOf(window, shown);
    if (!screen)
        return;
    const QSize room = roomOn(window, screen);
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    moveInside(window, QRect(window->frameGeometry().topLeft(), frameSizeOf(window)),
               screen->availableGeometry());
}

// Places the window once more after its first show, when the frame is known, and then goes.
class OpenFit : public QObject
{
    Q_OBJECT

public:
    explicit OpenFit(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            m_window->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_window)
                        openOnScreen(m_window, true);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

// Watches one window; a child of it, so it goes with the window. Q_OBJECT lets findChild tell it from
// the window's other children (its layout first of all).
class ScreenFit : public QObject
{
    Q_OBJECT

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
            // Sized before a dialog centres itself (in its own show event); placed once it has.
            capToScreen(m_window, false);
            watchScreen();
            queueCap();
            break;
        case QEvent::LayoutRequest:
        case QEvent::Resize:
            // The layout sets the window's minimum size after this filter has run, and a window that
            // grows may pass the screen's edge: cap and place it once the event is through.
            queueCap();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void queueCap()
    {
        if (m_capQueued)
            return;
        m_capQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_capQueued = false;
                if (m_window)
                    capToScreen(m_window, true);
            },
            Qt::QueuedConnection);
    }

    void watchScreen()
    {
        QWindow *handle = m_window->windowHandle();
        if (!handle || handle == m_watched)
            return;
        m_watched = handle;
        connect(handle, &QWindow::screenChanged, this, [this] { queueCap(); });
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_watched;
    bool m_capQueued = false;
};

} // namespace

QSize roomOnScreen(const QWidget *window)
{
    return roomOn(window, window->screen());
}

void keepWithinScreen(QWidget *window)
{
    if (!window)
        return;
    capToScreen(window, false);
    if (!window->findChild<ScreenFit *>(QString(), Qt::FindDirectChildrenOnly))
        new ScreenFit(window);
}

void openWithinScreen(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    openOnScreen(window, window->isVisible());
    if (!window->isVisible())
        new OpenFit(window);
}

} // namespace knackmap::platform

#include "WindowFit.moc"
