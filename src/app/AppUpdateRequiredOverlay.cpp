/*
 * Builds a centred card saying that this app version must be updated, with the server's message,
 * the installed, required and latest versions, and a download button. The text comes from the app
 * state's config and is refreshed whenever the config changes. The button is shown only when the
 * version policy carries a download URL.
 */
#include "app/AppUpdateRequiredOverlay.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/OverlayCard.h"
#include "platform/TextTools.h"
#include "platform/gui/ExternalUrl.h"
#include "platform/gui/SymbolIcon.h"
#include "state/TradeloomAppState.h"

using knackmap::platform::openExternalURL;
using knackmap::platform::symbolIcon;

namespace {
// A missing value and one of nothing but whitespace both count as no text, so that version row is
// left out.
bool hasText(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}
} // namespace

AppUpdateRequiredOverlay::AppUpdateRequiredOverlay(TradeloomAppState *appState, QWidget *parent)
    : QWidget(parent), m_appState(appState)
{
    auto *card = new OverlayCard;
    QVBoxLayout *content = card->contentLayout();

    auto *symbol = new QLabel;
    // The symbol is tinted in the placeholder colour and drawn at the device pixel ratio, so it
    // stays sharp on high-density screens.
    symbol->setPixmap(symbolIcon(QStringLiteral("arrow.down.app"), palette().color(QPalette::PlaceholderText))
                          .pixmap(QSize(38, 38), devicePixelRatioF()));
    content->addWidget(symbol, 0, Qt::AlignHCenter);

    auto *title = new QLabel(tr("Update Required"));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    content->addWidget(title, 0, Qt::AlignHCenter);

    m_message = new QLabel;
    // Plain text, so a message from the server is never read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setMaximumWidth(380);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    content->addWidget(m_message, 0, Qt::AlignHCenter);

    m_rows = new QLabel;
    m_rows->setTextFormat(Qt::PlainText);
    m_rows->setAlignment(Qt::AlignCenter);
    QFont captionFont = font();
    captionFont.setPointSizeF(captionFont.pointSizeF() - 1.5);
    m_rows->setFont(captionFont);
    m_rows->setForegroundRole(QPalette::PlaceholderText);
    content->addWidget(m_rows, 0, Qt::AlignHCenter);

    m_download = new QPushButton;
    makeLabel(m_download, tr("Download Latest"), QStringLiteral("safari"));
    m_download->setDefault(true);
    content->addSpacing(4);
    content->addWidget(m_download, 0, Qt::AlignHCenter);
    connect(m_download, &QPushButton::clicked, this, [this] {
        // The policy is read again at click time, since the config may have changed, or the state
        // gone, after the last refresh.
        if (!m_appState || !m_appState->config().appVersion)
            return;
        if (const auto url = m_appState->config().appVersion->downloadURL)
            openExternalURL(*url);
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    if (appState)
        connect(appState, &TradeloomAppState::configChanged, this, &AppUpdateRequiredOverlay::refreshContent);
    refreshContent();
}

QString AppUpdateRequiredOverlay::message(const TradeloomAppState &appState)
{
    const auto &policy = appState.config().appVersion;
    // A message from the server wins; without one the built-in text is shown.
    if (policy && policy->message)
        return *policy->message;
    return tr("This version of Knackmap is no longer compatible with the server.");
}

QStringList AppUpdateRequiredOverlay::versionRows(const TradeloomAppState &appState)
{
    // The installed row is always there: a policy with minimum "2.1" and a blank latest gives
    // "Installed" and "Required: 2.1".
    QStringList rows{tr("Installed: %1").arg(appState.currentAppVersion())};
    if (const auto &policy = appState.config().appVersion) {
        if (hasText(policy->minimumSupported))
            rows << tr("Required: %1").arg(*policy->minimumSupported);
        if (hasText(policy->latest))
            rows << tr("Latest: %1").arg(*policy->latest);
    }
    return rows;
}

void AppUpdateRequiredOverlay::refreshContent()
{
    if (!m_appState)
        return;
    // The message is shortened by TextTools to the long-text cluster limit before it is shown.
    m_message->setText(TextTools::shownText(message(*m_appState), TextTools::kShownLongTextClusters));
    m_rows->setText(versionRows(*m_appState).join(QLatin1Char('\n')));
    const auto &policy = m_appState->config().appVersion;
    // Hidden when there is no policy or it has no download URL.
    m_download->setVisible(policy && policy->downloadURL.has_value());
}
