#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/TradeloomAppDelegate.h"

class ContentView;
class QMainWindow;
class QMenuBar;

// The application: its delegate, the one main window and the menu commands.
class TradeloomApp : public QObject
{
    Q_OBJECT

public:
    explicit TradeloomApp(QObject *parent = nullptr);
    ~TradeloomApp() override;

    TradeloomAppDelegate appDelegate;
    bool isAppReady() const { return m_isAppReady; }

    // Runs the start-up order: will-finish hooks, the window, did-finish hooks.
    void launch();
    QMainWindow *mainWindow() const { return m_window; }
    ContentView *contentView() const { return m_contentView; }

    // Opens an address in the default browser; an invalid address does nothing.
    static void openLink(const QString &address);
    void showAbout();
    void openAssistant();

    // The Help menu's addresses, in menu order, for tests.
    static QList<QPair<QString, QString>> helpLinks();

Q_SIGNALS:
    void appReady();

private:
    void buildWindow();
    void buildMenus(QMenuBar *menuBar);
    void markAppReady();

    QPointer<QMainWindow> m_window;
    QPointer<ContentView> m_contentView;
    QPointer<QWidget> m_aboutWindow;
    bool m_isAppReady = false;
};
