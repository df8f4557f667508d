/*
 * Lays out the About content and runs the update check. The constructor builds a header row, with
 * the name and version beside the maker's logo, over two columns of AboutActionButtons; each link
 * button opens its address externally. The check button calls startUpdateCheck, which enters the
 * checking state and starts checkForUpdates. That coroutine awaits the feed and passes the outcome
 * to applyUpdateCheckOutcome, which leaves the checking state and either opens the update sheet or
 * presents an alert. The network manager is created on the first check.
 */
#include "windows/AboutView.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QVBoxLayout>

#include "platform/gui/ExternalUrl.h"
#include "windows/AboutActionButton.h"
#include "windows/AboutLinks.h"
#include "windows/AboutLogoView.h"
#include "windows/TradeloomUpdateSheet.h"

namespace knackmap::windows {

namespace {

constexpr int kWidth = 580;
constexpr int kHeight = 400;

// Aligning to the top keeps the widgets at their own heights at the top of the column instead of
// spreading them down it.
QVBoxLayout *column(int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return layout;
}

// Both sides get stretch 1, so they share the width equally whatever they hold, with 40 px between
// them.
QHBoxLayout *row(QVBoxLayout *left, QVBoxLayout *right)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(40);
    layout->setAlignment(Qt::AlignTop);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);
    return layout;
}

} // namespace

// The feed starts as the checker's default; setUpdateFeed can replace it before a check starts.
AboutView::AboutView(QWidget *parent) : QWidget(parent), m_feedURL(UpdateChecker::updateFeedURL())
{
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(18);

    // Header: name and version, maker and logo.
    auto *nameColumn = column(10);
    auto *name = new QLabel(QStringLiteral("Knackmap"), this);
    name->setObjectName(QStringLiteral("productName"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(28);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignHCenter);
    auto *version = new QLabel(UpdateChecker::currentVersion(), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    // As plain text, a version string is never read as rich text.
    version->setTextFormat(Qt::PlainText);
    QFont versionFont = version->font();
    versionFont.setPixelSize(14);
    version->setFont(versionFont);
    version->setForegroundRole(QPalette::PlaceholderText);
    version->setAlignment(Qt::AlignHCenter);
    nameColumn->addWidget(name);
    nameColumn->addWidget(version);

    auto *makerColumn = column(10);
    auto *madeBy = new QLabel(tr("Made by"), this);
    madeBy->setForegroundRole(QPalette::PlaceholderText);
    madeBy->setAlignment(Qt::AlignHCenter);
    auto *logo = new AboutLogoView(this);
    logo->setObjectName(QStringLiteral("makerLogo"));
    makerColumn->addWidget(madeBy);
    makerColumn->addWidget(logo, 0, Qt::AlignHCenter);

    auto *header = row(nameColumn, makerColumn);
    // The header row goes in its own box with zero margins, so the outer layout's margins and
    // spacing alone place it.
    auto *headerBox = new QWidget(this);
    headerBox->setMinimumHeight(92);
    headerBox->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(headerBox);

    // Links.
    struct Link
    {
        QString title;
        const char *objectName;
        // A reference is enough here, because AboutLinks returns function statics that live for
        // the whole process.
        const QUrl &url;
    };
    auto addLinks = [this](QVBoxLayout *column, std::initializer_list<Link> links) {
        QList<QWidget *> buttons;
        for (const Link &link : links) {
            auto *button = new AboutActionButton(link.title, this);
            button->setObjectName(QString::fromLatin1(link.objectName));
            connect(button, &QPushButton::clicked, this,
                    [url = link.url] { knackmap::platform::openExternalURL(url); });
            column->addWidget(button);
            buttons.append(button);
        }
        // The buttons are returned in order so the caller can hide them as a group; only the left
        // column's three are kept.
        return buttons;
    };

    auto *left = column(14);
    m_checkButton = new AboutActionButton(tr("Check for Updates..."), this);
    m_checkButton->setObjectName(QStringLiteral("checkForUpdatesButton"));
    connect(m_checkButton, &QPushButton::clicked, this, &AboutView::startUpdateCheck);
    left->addWidget(m_checkButton);
    // These three links are hidden while a check runs, leaving the check button alone in its
    // column.
    m_linksBesideCheck =
        addLinks(left, {
                           {tr("Knackmap.app"), "websiteButton", AboutLinks::websiteURL()},
                           {tr("Make a donation"), "donationButton", AboutLinks::donationURL()},
                           {tr("iPhone version"), "iPhoneButton", AboutLinks::iPhoneAppURL()},
                       });

    auto *right = column(14);
    addLinks(right, {
                        {tr("Support"), "supportButton", AboutLinks::supportURL()},
                        {tr("FAQs"), "faqButton", AboutLinks::faqURL()},
                        {tr("Feature Request"), "featureRequestButton", AboutLinks::featureRequestURL()},
                        {tr("Bug Report"), "bugReportButton", AboutLinks::bugReportURL()},
                    });

    layout->addLayout(row(left, right));
    layout->addStretch(1);
}

AboutView::~AboutView() = default;

void AboutView::setUpdateFeed(const QUrl &feedURL, std::chrono::milliseconds timeout)
{
    m_feedURL = feedURL;
    m_timeout = timeout;
}

void AboutView::setAlertPresenter(UpdateAlertPresenter presenter)
{
    m_alertPresenter = std::move(presenter);
}

QNetworkAccessManager &AboutView::network()
{
    // The manager is created on first use and parented to the view, so it is deleted with the
    // view, and a view that never checks never creates one.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

void AboutView::setCheckingForUpdates(bool checking)
{
    // A repeated call with the same state returns at once, so the signal fires only on a change
    // and the focus record is not overwritten.
    if (m_isCheckingForUpdates == checking)
        return;
    m_isCheckingForUpdates = checking;
    QWidget *const top = window();
    // This is read before the button is disabled, because disabling the focused button moves the
    // focus elsewhere.
    const bool checkHadFocus = checking && top->focusWidget() == m_checkButton;
    m_checkButton->setText(checking ? tr("Checking...") : tr("Check for Updates..."));
    m_checkButton->setEnabled(!checking);
    for (QWidget *link : std::as_const(m_linksBesideCheck))
        link->setVisible(!checking);
    // The disabled button passes the keyboard on to the next link; when the check ends the keyboard comes
    // back, unless the member has moved it meanwhile, so that Return checks again.
    if (checking) {
        m_focusReturns = checkHadFocus;
        // This is read after setEnabled(false), so it records where the focus went.
        m_focusPassedTo = top->focusWidget();
    } else if (std::exchange(m_focusReturns, false) && top->focusWidget() == m_focusPassedTo) {
        m_checkButton->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT checkingForUpdatesChanged(checking);
}

void AboutView::startUpdateCheck()
{
    // The button is disabled during a check, but this guard also stops a direct call from starting
    // a second check.
    if (m_isCheckingForUpdates)
        return;
    setCheckingForUpdates(true);
    // Not kept: the view outlives it, and the coroutine checks that before touching the view.
    checkForUpdates();
}

QCoro::Task<> AboutView::checkForUpdates()
{
    // If the view is deleted while the fetch runs, self becomes null and the outcome is dropped.
    QPointer<AboutView> self(this);
    // The feed address and the timeout are taken when the check starts, so a later setUpdateFeed
    // does not change a running check.
    UpdateFeedRequest request{m_feedURL, m_timeout, UpdateChecker::currentVersion()};
    QCoro::Task<UpdateCheckOutcome> fetch = UpdateChecker::fetchUpdateInfo(network(), std::move(request));
    const UpdateCheckOutcome outcome = co_await fetch;
    if (!self)
        co_return;
    applyUpdateCheckOutcome(outcome);
}

void AboutView::applyUpdateCheckOutcome(const UpdateCheckOutcome &outcome)
{
    // updateCheckFinished is emitted only if the view still exists after the outcome has been
    // presented.
    QPointer<AboutView> self(this);
    // The checking state ends before anything is presented, so the button is enabled again and the
    // focus returned before an alert or a sheet appears.
    setCheckingForUpdates(false);
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::updateAvailable:
        // The entry is stored before the sheet is built, because presentUpdateSheet reads
        // m_updateInfo.
        m_updateInfo = outcome.info;
        Q_EMIT updateInfoChanged();
        presentUpdateSheet();
        break;
    case UpdateCheckOutcome::Kind::checkFailed:
        showCheckFailedAlert(outcome.message);
        break;
    case UpdateCheckOutcome::Kind::upToDate:
        showUpToDateAlert();
        break;
    }
    if (self)
        Q_EMIT updateCheckFinished();
}

void AboutView::clearUpdateInfo()
{
    // With no entry there is no change, so no signal is sent.
    if (!m_updateInfo)
        return;
    m_updateInfo.reset();
    Q_EMIT updateInfoChanged();
}

void AboutView::presentUpdateSheet()
{
    // The sheet follows the entry: a new entry replaces a sheet still showing an older one.
    if (m_updateSheet) {
        // Without disconnecting, done() would emit finished while m_updateSheet still points at
        // the old sheet, and its handler would clear the entry just stored.
        m_updateSheet->disconnect(this);
        m_updateSheet->done(QDialog::Rejected);
        m_updateSheet->deleteLater();
    }
    if (!m_updateInfo)
        return;
    auto *sheet =
        new TradeloomUpdateSheet(*m_updateInfo, UpdateChecker::resolvedDownloadURL(*m_updateInfo), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the current sheet clears the entry; an older sheet that finishes late leaves a
        // newer entry alone.
        if (m_updateSheet == sheet)
            clearUpdateInfo();
    });
    m_updateSheet = sheet;
    // open() shows the sheet window-modal and returns at once; it does not block as exec() would.
    sheet->open();
}

void AboutView::showUpToDateAlert()
{
    presentAlert(UpdateAlert::upToDate());
}

void AboutView::showCheckFailedAlert(const QString &message)
{
    presentAlert(UpdateAlert::checkFailed(message));
}

void AboutView::presentAlert(const UpdateAlert &alert)
{
    // A presenter, once set, takes the place of runUpdateAlert; an empty function falls back to
    // it.
    if (m_alertPresenter)
        m_alertPresenter(window(), alert);
    else
        runUpdateAlert(window(), alert);
}

} // namespace knackmap::windows
