#pragma once

#include <QVariantAnimation>
#include <QWidget>

class QGraphicsDropShadowEffect;

namespace knackmap::windows {

// The maker's logo, fading and growing in from 94 % each time it comes on screen, with a faint
// brand-coloured shadow.
class AboutLogoView : public QWidget
{
    Q_OBJECT

public:
    explicit AboutLogoView(QWidget *parent = nullptr);

    // 0 = hidden (transparent, 94 %), 1 = shown.
    qreal visibility() const { return m_visibility; }
    void setFadeDuration(int milliseconds) { m_animation.setDuration(milliseconds); }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setVisibility(qreal visibility);

    qreal m_visibility = 0;
    QVariantAnimation m_animation;
    QGraphicsDropShadowEffect *m_shadow = nullptr;
};

} // namespace knackmap::windows
