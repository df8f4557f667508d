#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include "app/TradeloomAppDelegate.h"
#include "app/TradeloomRootView.h"

class ContentView;
class QMainWindow;
class QMenuBar;
class TradeloomAppState;

// The application: its delegate, the one main window and the menu commands.
class TradeloomApp : public QObject
{
    Q_OBJECT

public:
    explicit TradeloomApp(QObject *parent = nullptr);
    ~TradeloomApp() override;

    TradeloomAppDelegate appDelegate;
    bool isAppReady() const { return m_isAppReady; }

    // Runs the start-up order: will-finish hook, the window, did-finish hook, first show. Without a state
    // the window's content makes and owns its own; a given state is only used (tests).
    void launch(TradeloomAppState *appState = nullptr, TradeloomRootView::MapServices mapServices = {});
    QMainWindow *mainWindow() const;
    ContentView *contentView() const;

    // Opens an address in the default browser; an address that is not a valid absolute URL does nothing.
    static void openLink(const QString &address);
    void showAbout();
    void openAssistant();
    QWidget *aboutWindow() const;
    // The assistant's window once it has been opened, else nothing.
    QWidget *assistantWindow() const;

    // What the main window keeps between starts, in the settings: its frame (Qt's saved geometry), the
    // sidebar's width and the region the map shows.
    static inline const QString kWindowGeometryKey = QStringLiteral("tradeloom.mainWindowGeometry");
    static inline const QString kSidebarWidthKey = QStringLiteral("tradeloom.sidebarWidth");
    static inline const QString kMapRegionKey = QStringLiteral("tradeloom.lastMapRegion");
    // Saved when the main window closes and when the application quits; restored at launch. A frame that
    // would lie off every screen is not restored.
    void saveWindowState();
    void restoreWindowState();

    // The Help menu's links in menu order: title and address.
    static QList<QPair<QString, QString>> helpLinks();
    static QString assistantChatURL();

Q_SIGNALS:
    void appReady();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow(TradeloomAppState *appState, TradeloomRootView::MapServices mapServices);
    void buildMenus(QMenuBar *menuBar);
    void markAppReady();

    QPointer<QMainWindow> m_window;
    QPointer<ContentView> m_contentView;
    bool m_isAppReady = false;
};
