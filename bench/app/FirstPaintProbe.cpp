// Linked into the two programs the first-paint benchmark starts. Once the first frame of the window named
// "mainWindow" has been painted and handed to the display, prints "first-paint <ns>" (CLOCK_MONOTONIC,
// comparable with the parent's clock) on stdout and ends the process at once.

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

class FirstPaintProbe : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window()->objectName() == QLatin1String("mainWindow")) {
            m_seen = true;
            // Painting the widgets and flushing them to the display finish before the event loop turns.
            QTimer::singleShot(0, [] {
                std::printf("first-paint %lld\n", monotonicNs());
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void installFirstPaintProbe()
{
    qApp->installEventFilter(new FirstPaintProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaintProbe)
