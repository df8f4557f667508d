#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace knackmap::windows {

// Plays the launch animation once for the content it watches. Two triggers ask for it: the content
// coming on screen and the ready flag changing; the first that sees the flag true plays it. Later changes
// of the flag never replay it.
class HarnwickLaunchAnimationPresenter : public QObject
{
    Q_OBJECT

public:
    // Watches `content` for its appearance; the presenter is a child of the content.
    explicit HarnwickLaunchAnimationPresenter(QWidget *content, bool isAppReady = false);

    bool isAppReady() const { return m_isAppReady; }
    bool hasPlayed() const { return m_hasPlayed; }

    void setAppReady(bool ready);
    // The ready flag's one change at start-up.
    void markAppReady() { setAppReady(true); }

    void presentIfNeeded();

Q_SIGNALS:
    void played();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_content;
    bool m_isAppReady = false;
    bool m_hasPlayed = false;
};

} // namespace knackmap::windows
