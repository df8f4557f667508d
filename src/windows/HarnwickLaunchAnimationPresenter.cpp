/*
 * Plays the launch animation at most once per presenter: the content's Show event and each real
 * change of the ready flag both call presentIfNeeded, and the first call that finds the flag true
 * plays it through the shared window controller.
 */
#include "windows/HarnwickLaunchAnimationPresenter.h"

#include <QEvent>
#include <QWidget>

#include "windows/HarnwickLaunchAnimationWindowController.h"

namespace knackmap::windows {

HarnwickLaunchAnimationPresenter::HarnwickLaunchAnimationPresenter(QWidget *content, bool isAppReady)
    : QObject(content), m_content(content), m_isAppReady(isAppReady)
{
    if (content)
        content->installEventFilter(this);
}

void HarnwickLaunchAnimationPresenter::setAppReady(bool ready)
{
    if (m_isAppReady == ready)
        return;
    m_isAppReady = ready;
    presentIfNeeded();
}

void HarnwickLaunchAnimationPresenter::presentIfNeeded()
{
    if (!m_isAppReady || m_hasPlayed)
        return;
    // Set before presenting, so a call re-entered during present() or from a played() handler
    // returns early.
    m_hasPlayed = true;
    HarnwickLaunchAnimationWindowController::shared().present();
    Q_EMIT played();
}

bool HarnwickLaunchAnimationPresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Show)
        presentIfNeeded();
    return QObject::eventFilter(watched, event);
}

} // namespace knackmap::windows
