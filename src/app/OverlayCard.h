#pragma once

#include <QWidget>

class QVBoxLayout;

// A window-covering dim layer with a centred rounded card, shared by the blocking overlays.
class OverlayCard : public QWidget
{
    Q_OBJECT

public:
    explicit OverlayCard(QWidget *parent = nullptr);

    // The card's content goes here, padded 32 points.
    QVBoxLayout *contentLayout() const { return m_contentLayout; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QWidget *m_card;
    QVBoxLayout *m_contentLayout;
};

class QAbstractButton;
// Gives a button its label: a localised title and a symbol.
void makeLabel(QAbstractButton *button, const QString &title, const QString &systemImage);
