#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QRect>

#include "windows/HarnwickLaunchAnimationOverlay.h"

class QScreen;

namespace knackmap::windows {

// Shows the launch animation in a frameless, translucent panel over the visible area of the active
// window's screen. The panel takes no input and no focus, and is closed and released when the animation
// ends. Each present() builds a new panel. Where the desktop cannot show translucency (X11 without a
// compositor paints it black), the panel is opaque and covers only the logo's own area.
class HarnwickLaunchAnimationWindowController : public QObject
{
    Q_OBJECT

public:
    static HarnwickLaunchAnimationWindowController &shared();

    void present();

    // The panel while an animation shows; null otherwise.
    QWidget *panel() const { return m_panel; }

    void setTimings(const LaunchAnimationTimings &timings) { m_timings = timings; }
    LaunchAnimationTimings timings() const { return m_timings; }

    // The screen the panel goes on: the active window's, else the primary one; null when there is none.
    static QScreen *targetScreen();
    // The panel's frame on that screen, or within 1280 by 800 at the origin without one: the whole
    // visible area when the desktop shows translucency, else the logo's square in its middle.
    static QRect panelFrame(QScreen *screen, bool translucent = true);

    // Whether the desktop shows translucency; asks the display server unless tests answer instead.
    void setTranslucencyCheck(std::function<bool()> check) { m_showsTranslucency = std::move(check); }

Q_SIGNALS:
    void presented(QWidget *panel);
    void finished();

private:
    HarnwickLaunchAnimationWindowController() = default;
    void finishAnimation(QWidget *panel);

    QPointer<QWidget> m_panel;
    LaunchAnimationTimings m_timings;
    std::function<bool()> m_showsTranslucency;
};

} // namespace knackmap::windows
