/*
 * Builds the maintenance notice in one of two layouts and keeps its text and button in step with
 * the app state. The constructor stacks a symbol, a title, the message and "Try Again". The
 * compact form puts them in a padded block above a divider and a Cancel / Try Again row. The full
 * form places them in an OverlayCard that covers the window. Changes to the maintenance message or
 * the loading flag re-run refreshContent, which rewrites the message and enables the button only
 * while nothing is loading; pressing it asks the state to refresh only while maintenance is still
 * reported.
 */
#include "app/MaintenanceOverlay.h"

#include <QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/OverlayCard.h"
#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
#include "state/TradeloomAppState.h"

using knackmap::platform::symbolIcon;

namespace {
// Works on a copy, so the widget's own font is left as it is.
QFont scaledFont(const QFont &base, qreal pointSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}
} // namespace

MaintenanceOverlay::MaintenanceOverlay(TradeloomAppState *appState, bool compact, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_compact(compact)
{
    auto *content = new QVBoxLayout;
    content->setSpacing(14);
    content->setAlignment(Qt::AlignHCenter);

    auto *symbol = new QLabel;
    const int symbolSize = compact ? 28 : 36;
    symbol->setPixmap(
        symbolIcon(QStringLiteral("wrench.and.screwdriver"), palette().color(QPalette::PlaceholderText))
            .pixmap(QSize(symbolSize, symbolSize), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    content->addWidget(symbol, 0, Qt::AlignHCenter);

    auto *title = new QLabel(tr("Maintenance"));
    // The compact title is one point above the base size; the full title is 1.6 times it, so a
    // 13-point base gives 14 or 20.8 points.
    title->setFont(
        scaledFont(font(), compact ? font().pointSizeF() + 1 : font().pointSizeF() * 1.6, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    content->addWidget(title, 0, Qt::AlignHCenter);

    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("maintenanceMessage"));
    // Plain text, so a message from the server is shown literally and never read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    // Lines wrap at the card's text width rather than at the shortest the layout allows.
    m_message->setFixedWidth(compact ? 320 : 360);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    if (compact)
        m_message->setFont(scaledFont(font(), font().pointSizeF() - 1, QFont::Normal));
    content->addWidget(m_message, 0, Qt::AlignHCenter);

    m_tryAgain = new QPushButton(tr("Try Again"));
    m_tryAgain->setObjectName(QStringLiteral("tryAgain"));
    // As the default button it takes Return anywhere in the overlay.
    m_tryAgain->setDefault(true);
    m_tryAgain->setAutoDefault(true);
    connect(m_tryAgain, &QPushButton::clicked, this, &MaintenanceOverlay::retry);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (compact) {
        outer->setSpacing(0);
        auto *padded = new QWidget;
        padded->setLayout(content);
        content->setContentsMargins(24, 24, 24, 24);
        // Any extra height of the sheet goes above and below the block, which stays together.
        content->insertStretch(0, 1);
        content->addStretch(1);
        outer->addWidget(padded);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        outer->addWidget(divider);
        auto *buttons = new QHBoxLayout;
        auto *cancel = new QPushButton(tr("Cancel"));
        cancel->setObjectName(QStringLiteral("cancel"));
        // Cancel never becomes the default, so Return keeps going to "Try Again" even after Cancel
        // has had focus.
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, [this] {
            // With no dismiss callback set, Cancel does nothing.
            if (dismiss)
                dismiss();
        });
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        buttons->addWidget(m_tryAgain);
        buttons->setContentsMargins(12, 12, 12, 12);
        outer->addLayout(buttons);
    } else {
        content->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
        auto *card = new OverlayCard;
        card->contentLayout()->addLayout(content);
        outer->addWidget(card);
    }

    // Without a state there are no connections, and refreshContent returns at once, so the message
    // stays empty.
    if (appState) {
        connect(appState, &TradeloomAppState::maintenanceMessageChanged, this,
                &MaintenanceOverlay::refreshContent);
        connect(appState, &TradeloomAppState::isLoadingChanged, this, &MaintenanceOverlay::refreshContent);
    }
    refreshContent();
}

// An optional that holds an empty string is returned as that empty string, not as the fallback
// text.
QString MaintenanceOverlay::message(const TradeloomAppState &appState)
{
    // A message the server sent wins even when it is empty.
    if (const auto serverMessage = appState.maintenanceMessage())
        return *serverMessage;
    return tr("Knackmap is undergoing maintenance. Please check back shortly.");
}

void MaintenanceOverlay::refreshContent()
{
    if (!m_appState)
        return;
    // The text is shortened by TextTools::shownText to the long-text limit before it is shown.
    m_message->setText(TextTools::shownText(message(*m_appState), TextTools::kShownLongTextClusters));
    const bool wasEnabled = m_tryAgain->isEnabled();
    m_tryAgain->setEnabled(!m_appState->isLoading());
    // The card blocks the window: when "Try Again" can be pressed again (it was disabled while a
    // refresh ran, and a disabled button loses the keyboard), Return and Space go to it.
    if (!m_compact && !wasEnabled && m_tryAgain->isEnabled() && isVisible())
        m_tryAgain->setFocus();
}

void MaintenanceOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The full overlay takes the keyboard as soon as it appears; the compact form leaves focus to
    // the sheet around it.
    if (!m_compact && m_tryAgain->isEnabled())
        m_tryAgain->setFocus();
}

void MaintenanceOverlay::retry()
{
    // Once maintenance has ended, a late click does nothing.
    if (!m_appState || !m_appState->isMaintenance())
        return;
    m_appState->refresh();
}
