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
    layout->addStretch(1);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(knackmap::platform::symbolIcon(QStringLiteral("wifi.slash"), QColor(120, 120, 128))
                          .pixmap(QSize(44, 44), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    auto *title = new QLabel(tr("The AI Assistant needs an internet connection."), this);
    title->setObjectName(QStringLiteral("assistantOfflineTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);

    auto *message = new QLabel(tr("Check that this computer is online, then try again."), this);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    QPalette secondary = message->palette();
    secondary.setColor(QPalette::WindowText, QColor(100, 100, 108));
    message->setPalette(secondary);
    layout->addWidget(message);

    m_retry = new QPushButton(tr("Try Again"), this);
    m_retry->setObjectName(QStringLiteral("assistantRetry"));
    m_retry->setDefault(true);
    connect(m_retry, &QPushButton::clicked, this, &AssistantOfflinePage::retryRequested);
    layout->addSpacing(6);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

} // namespace knackmap::windows
