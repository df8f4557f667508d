#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class TradeloomAppState;

// Tells the member that the service is in maintenance: over the whole window, or compact inside a sheet.
class MaintenanceOverlay : public QWidget
{
    Q_OBJECT

public:
    MaintenanceOverlay(TradeloomAppState *appState, bool compact, QWidget *parent = nullptr);

    // The compact form's "Cancel" closes the sheet that holds it.
    std::function<void()> dismiss;

    static QString message(const TradeloomAppState &appState);

    QPushButton *tryAgainButton() const { return m_tryAgain; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshContent();
    void retry();

    QPointer<TradeloomAppState> m_appState;
    const bool m_compact;
    QLabel *m_message = nullptr;
    QPushButton *m_tryAgain = nullptr;
};
