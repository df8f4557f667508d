#pragma once

#include <chrono>
#include <optional>

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "windows/TradeloomUpdateSheet.h"
#include "windows/UpdateAlert.h"
#include "windows/UpdateChecker.h"
#include "windows/UpdateInfo.h"

class QLabel;
class QNetworkAccessManager;
class QPushButton;

namespace knackmap::windows {

class AboutActionButton;
class AboutLogoView;

// The About window's content: name, version, the maker's logo, the update check and the link buttons.
// The check's state lives here, so a running check or an open update sheet survives hiding the window.
class AboutView : public QWidget
{
    Q_OBJECT

public:
    explicit AboutView(QWidget *parent = nullptr);
    ~AboutView() override;

    bool isCheckingForUpdates() const { return m_isCheckingForUpdates; }
    const std::optional<UpdateInfo> &updateInfo() const { return m_updateInfo; }
    // The sheet presented for updateInfo(), when it is showing.
    TradeloomUpdateSheet *updateSheet() const { return m_updateSheet; }

    // "Check for Updates...": starts a check that applies its outcome when it ends. Does nothing while a
    // check runs.
    void startUpdateCheck();
    // Runs one check and applies its outcome.
    QCoro::Task<> checkForUpdates();
    void applyUpdateCheckOutcome(const UpdateCheckOutcome &outcome);
    // Closing the sheet clears the pending entry.
    void clearUpdateInfo();

    // Where the check fetches from and how long it may wait (the feed on the maker's site and 60 s unless
    // changed; tests point it at a local server with a short wait).
    void setUpdateFeed(const QUrl &feedURL, std::chrono::milliseconds timeout);
    // Replaces the modal alert (tests record it instead). An empty function restores the message box.
    void setAlertPresenter(UpdateAlertPresenter presenter);

Q_SIGNALS:
    void checkingForUpdatesChanged(bool checking);
    void updateInfoChanged();
    // After an outcome has been applied (the alert closed or the sheet opened).
    void updateCheckFinished();

private:
    void setCheckingForUpdates(bool checking);
    void presentUpdateSheet();
    void showUpToDateAlert();
    void showCheckFailedAlert(const QString &message);
    void presentAlert(const UpdateAlert &alert);
    QNetworkAccessManager &network();

    std::optional<UpdateInfo> m_updateInfo;
    bool m_isCheckingForUpdates = false;
    QUrl m_feedURL;
    std::chrono::milliseconds m_timeout{60'000};
    UpdateAlertPresenter m_alertPresenter;
    QNetworkAccessManager *m_network = nullptr;

    QPointer<TradeloomUpdateSheet> m_updateSheet;
    QPushButton *m_checkButton = nullptr;
    QList<QWidget *> m_linksBesideCheck;
    // Whether the keyboard goes back to the check button when the check ends, and where it went meanwhile.
    bool m_focusReturns = false;
    QPointer<QWidget> m_focusPassedTo;
};

} // namespace knackmap::windows
