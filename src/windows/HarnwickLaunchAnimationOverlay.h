#pragma once

#include <chrono>

#include <QVariantAnimation>
#include <QWidget>

namespace knackmap::windows {

// The moments of the launch animation. Tests shorten them.
struct LaunchAnimationTimings
{
    std::chrono::milliseconds logoAppear{550};    // the logo grows and fades in
    std::chrono::milliseconds ringBurst{1100};    // the ring grows and fades out
    std::chrono::milliseconds logoFadeStart{500}; // when the logo starts to fade out
    std::chrono::milliseconds logoFade{550};
    std::chrono::milliseconds completeAfterFade{800}; // from the fade's start to the end

    bool operator==(const LaunchAnimationTimings &) const = default;
};

// A brand-coloured ring bursting outwards behind the logo mark, which pops in and fades out again. Takes
// no input. The sequence starts when the overlay is first shown and ends with completed().
class HarnwickLaunchAnimationOverlay : public QWidget
{
    Q_OBJECT

public:
    // The logo's side in device-independent pixels.
    static constexpr qreal kLogoSide = 200;

    explicit HarnwickLaunchAnimationOverlay(LaunchAnimationTimings timings = {}, QWidget *parent = nullptr);

    bool ringAnimating() const { return m_ringAnimating; }
    bool logoVisible() const { return m_logoVisible; }
    bool logoFaded() const { return m_logoFaded; }

    // Current drawing state, for tests and for painting: ring scale and opacity, logo scale and opacity.
    qreal ringScale() const;
    qreal ringOpacity() const;
    qreal logoScale() const;
    qreal logoOpacity() const;

    void startSequence();

Q_SIGNALS:
    // The logo has faded out; the sequence still runs on to completed().
    void logoGone();
    void completed();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupAnimation(QVariantAnimation &animation, std::chrono::milliseconds duration, qreal *progress);

    LaunchAnimationTimings m_timings;
    bool m_started = false;
    bool m_ringAnimating = false;
    bool m_logoVisible = false;
    bool m_logoFaded = false;
    // Progress of each state change, 0 to 1, eased.
    qreal m_ringProgress = 0;
    qreal m_logoProgress = 0;
    qreal m_fadeProgress = 0;
    QVariantAnimation m_ringAnimation;
    QVariantAnimation m_logoAnimation;
    QVariantAnimation m_fadeAnimation;
};

} // namespace knackmap::windows
