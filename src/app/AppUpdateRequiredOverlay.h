#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class TradeloomAppState;

// Covers the window while the server's version policy says this version is too old.
class AppUpdateRequiredOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit AppUpdateRequiredOverlay(TradeloomAppState *appState, QWidget *parent = nullptr);

    static QString message(const TradeloomAppState &appState);
    // The "Installed", "Required" and "Latest" rows, in that order, blank versions left out.
    static QStringList versionRows(const TradeloomAppState &appState);

    QPushButton *downloadButton() const { return m_download; }

private:
    void refreshContent();

    QPointer<TradeloomAppState> m_appState;
    QLabel *m_message = nullptr;
    QLabel *m_rows = nullptr;
    QPushButton *m_download = nullptr;
};
