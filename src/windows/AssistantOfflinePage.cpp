/*
 * Builds a centred column of a symbol, a bold title, a grey message and a retry button. setContent
 * fills the first three for one of two cases: no connection, or an HTTP error answer. Clicking the
 * button only emits retryRequested, and whoever listens does the reloading.
 */
#include "windows/AssistantOfflinePage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/SymbolIcon.h"

namespace knackmap::windows {

AssistantOfflinePage::AssistantOfflinePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("assistantOfflinePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    // The stretch above is half the one below (1 against 2), so a third of the spare height sits
    // above the content and two thirds below it.
    layout->addStretch(1);

    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("assistantOfflineTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // Scaled from the label's inherited size, so 13 points becomes 14.95.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);

    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    QPalette secondary = m_message->palette();
    secondary.setColor(QPalette::WindowText, QColor(100, 100, 108));
    m_message->setPalette(secondary);
    layout->addWidget(m_message);

    m_retry = new QPushButton(tr("Try Again"), this);
    m_retry->setObjectName(QStringLiteral("assistantRetry"));
    m_retry->setDefault(true);
    // A signal-to-signal connection: the page passes the click on without acting on it.
    connect(m_retry, &QPushButton::clicked, this, &AssistantOfflinePage::retryRequested);
    layout->addSpacing(6);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    // Fills the labels at once, so the page is never empty, even before either show method is
    // called.
    showOffline();
}

void AssistantOfflinePage::showOffline()
{
    setContent(QStringLiteral("wifi.slash"), tr("The AI Assistant needs an internet connection."),
               tr("Check that this computer is online, then try again."));
}

void AssistantOfflinePage::showUnavailable(int httpStatus)
{
    // The status is a number the member can quote to support; the server's own words are not shown.
    setContent(QStringLiteral("exclamationmark.triangle.fill"),
               tr("The AI Assistant is not available right now."),
               tr("Its page could not be loaded (HTTP %1). Please try again later.").arg(httpStatus));
}

void AssistantOfflinePage::setContent(const QString &symbol, const QString &title, const QString &message)
{
    // Rendered at 44×44 logical pixels for the widget's current device pixel ratio, so a ratio of
    // 2.0 gives 88×88 device pixels; the pixmap is only redrawn by the next setContent.
    m_symbol->setPixmap(knackmap::platform::symbolIcon(symbol, QColor(120, 120, 128))
                            .pixmap(QSize(44, 44), devicePixelRatioF()));
    m_title->setText(title);
    m_message->setText(message);
}

} // namespace knackmap::windows
