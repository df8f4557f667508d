/*
 * Draws the dimmed layer and the rounded card that blocking overlays put their content in. It
 * swallows clicks and wheel turns so nothing beneath reacts. The card paints its own rounded
 * background and carries a drop shadow. makeLabel is a helper that gives a button a title and a
 * symbol icon.
 */
#include "app/OverlayCard.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/gui/DropShadow.h"
#include "platform/gui/SymbolIcon.h"

namespace {
class CardBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 0.5-wide border line inside the widget so its edge is not
        // clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, palette().color(QPalette::Window));
        painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
        painter.drawPath(path);
    }
};
} // namespace

OverlayCard::OverlayCard(QWidget *parent) : QWidget(parent)
{
    // Without a system background, the translucent fill in paintEvent is the only thing drawn
    // behind the card.
    setAttribute(Qt::WA_NoSystemBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    m_card = new CardBackground(this);
    // The shadow colour is black at alpha 84 (0.33 × 255).
    knackmap::platform::DropShadow::cast(m_card, {QColor(0, 0, 0, int(0.33 * 255)), 24, QPointF(0, 8), 12});

    m_contentLayout = new QVBoxLayout(m_card);
    m_contentLayout->setContentsMargins(32, 32, 32, 32);
    m_contentLayout->setSpacing(14);
    m_contentLayout->setAlignment(Qt::AlignHCenter);
    outer->addWidget(m_card, 0, Qt::AlignCenter);
}

void OverlayCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Black at alpha 89 (0.35 × 255) dims whatever lies under the overlay.
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
}

void OverlayCard::mousePressEvent(QMouseEvent *event)
{
    // The dimmed window below must not be usable while the overlay is up.
    event->accept();
}

void OverlayCard::wheelEvent(QWheelEvent *event)
{
    // Accepting the event stops it from propagating to parent widgets, so the dimmed window does
    // not scroll.
    event->accept();
}

void makeLabel(QAbstractButton *button, const QString &title, const QString &systemImage)
{
    button->setText(title);
    button->setIcon(knackmap::platform::symbolIcon(systemImage));
}
