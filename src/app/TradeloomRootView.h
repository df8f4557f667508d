#pragma once

#include <optional>

#include <QMainWindow>
#include <QPointer>

// The map screen's header returns a guarded pointer to its map view inline, so the view must be complete.
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapWorkspaceView.h"
#include "model/TradeloomProfile.h"

class QAction;
class QDialog;
class QMenu;
class QMessageBox;
class QShortcut;
class QSplitter;
class QToolBar;
class LoginSheet;
class ProfileCompletionPrompt;
class TradeloomAppState;
class TradeloomSidebarView;

// The main window's two columns (sidebar and map), its toolbar, its sheets and the completion prompt.
class TradeloomRootView : public QMainWindow
{
    Q_OBJECT

public:
    using MapServices = TradeloomMapWorkspaceView::Services;

    // `mapServices`: what the map screen talks to; empty members get the application's own.
    explicit TradeloomRootView(TradeloomAppState *appState, MapServices mapServices = {},
                               QWidget *parent = nullptr);

    bool showingProfileEditor() const;
    bool showingLogin() const;
    bool showingProfileCompletionPrompt() const;
    const std::optional<TradeloomProfile> &pendingRemoval() const { return m_pendingRemoval; }

    QAction *refreshAction() const { return m_refresh; }
    QAction *editProfileAction() const { return m_editProfile; }
    QAction *friendRequestsAction() const { return m_friendRequests; }
    QAction *signInAction() const { return m_signIn; }
    QAction *toggleSidebarAction() const { return m_toggleSidebar; }
    QMenu *friendRequestsMenu() const { return m_friendRequestsMenu; }
    QToolBar *toolbar() const { return m_toolbar; }
    TradeloomSidebarView *sidebar() const { return m_sidebar; }
    TradeloomMapWorkspaceView *mapWorkspace() const { return m_mapWorkspace; }
    LoginSheet *loginSheet() const;
    QDialog *profileEditorSheet() const;
    ProfileCompletionPrompt *completionPrompt() const;
    QMessageBox *removalDialog() const;

    // Puts the keyboard into the sidebar's search field (showing the sidebar first), text selected.
    void focusSearch();
    // True while the map screen shows the inspector panel of the selected profile.
    bool showsInspector() const;
    // Closes the inspector panel; the map takes the keyboard when the panel had it.
    void closeInspector();

    static constexpr int kMinimumSidebarWidth = 260;
    static constexpr int kIdealSidebarWidth = 320;
    static constexpr int kMaximumSidebarWidth = 420;
    // The sidebar column's width, kept while the sidebar is hidden; setting it moves the divider (and is
    // held within the bounds above).
    int sidebarWidth() const;
    void setSidebarWidth(int width);

    // While an overlay covers the columns, they take no input; the toolbar and the sheets stay usable.
    void setInteractive(bool interactive);

    void editProfile();
    void toggleSignIn();
    void friendAction(const TradeloomProfile &profile);
    void showProfileCompletionPrompt();
    // Fills the friend-request menu from the pending requests (also done each time it opens).
    void rebuildFriendRequestsMenu();
    // Title and message of the remove-friend confirmation for the pending profile.
    static QString removalTitle(const std::optional<TradeloomProfile> &pending);
    static QString removalMessage(const std::optional<TradeloomProfile> &pending);

private:
    void buildToolbar();
    TradeloomMapWorkspaceView *buildMapWorkspace(MapServices services);
    void updateToolbar();
    void setPendingRemoval(const std::optional<TradeloomProfile> &profile);

    QPointer<TradeloomAppState> m_appState;
    QSplitter *m_splitter = nullptr;
    QToolBar *m_toolbar = nullptr;
    TradeloomSidebarView *m_sidebar = nullptr;
    TradeloomMapWorkspaceView *m_mapWorkspace = nullptr;
    QAction *m_refresh = nullptr;
    QAction *m_editProfile = nullptr;
    QAction *m_friendRequests = nullptr;
    QAction *m_signIn = nullptr;
    QAction *m_toggleSidebar = nullptr;
    QMenu *m_friendRequestsMenu = nullptr;
    QShortcut *m_escapeInspector = nullptr;
    QPointer<LoginSheet> m_loginSheet;
    QPointer<QDialog> m_editorSheet;
    QPointer<ProfileCompletionPrompt> m_completionPrompt;
    QPointer<QMessageBox> m_removalDialog;
    std::optional<TradeloomProfile> m_pendingRemoval;
    int m_sidebarWidth = kIdealSidebarWidth;
};
