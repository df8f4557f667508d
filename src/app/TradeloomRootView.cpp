/*
 * Builds the main content: a splitter holding the sidebar and the map workspace, a toolbar above
 * them, and the sheets and dialogs opened from that toolbar. Everything reads and changes
 * TradeloomAppState. Toolbar and Escape states are recomputed on the state's change signals, and
 * user actions start state operations whose results come back through those same signals. Sheets,
 * the completion prompt and the removal dialog delete themselves on close and are held in members
 * that are tested before use. Because of this, a second request either raises what is already
 * open, reuses it, or closes it before opening a new one.
 */
#include "app/TradeloomRootView.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "app/LoginSheet.h"
#include "app/ProfileCompletionPrompt.h"
#include "app/TradeloomSidebarView.h"
#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileStyle.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "state/TradeloomAppState.h"

using knackmap::platform::symbolIcon;
namespace style = knackmap::profile::style;

TradeloomRootView::TradeloomRootView(TradeloomAppState *appState, MapServices mapServices, QWidget *parent)
    : QMainWindow(parent), m_appState(appState)
{
    // A QMainWindow is a top-level window by default; Qt::Widget lets it sit inside another window
    // as a child.
    setWindowFlags(Qt::Widget);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("rootSplitter"));
    // No pane can be dragged down to zero width.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_sidebar = new TradeloomSidebarView(appState);
    m_sidebar->setMinimumWidth(kMinimumSidebarWidth);
    m_sidebar->setMaximumWidth(kMaximumSidebarWidth);
    m_mapWorkspace = buildMapWorkspace(std::move(mapServices));
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_mapWorkspace);
    // The map takes all extra width when the window grows, so the sidebar keeps its width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kIdealSidebarWidth, 580});
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // A hidden sidebar reports no width, so the remembered width is only updated while the
        // sidebar shows.
        if (m_sidebar->isVisible())
            m_sidebarWidth = m_splitter->sizes().value(0, m_sidebarWidth);
    });
    setCentralWidget(m_splitter);

    buildToolbar();

    // Esc closes the inspector panel wherever the keyboard is in the window; while the panel is closed the
    // key stays free for the focused control.
    m_escapeInspector = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escapeInspector->setObjectName(QStringLiteral("closeInspectorShortcut"));
    // The shortcut starts off, so Escape reaches the focused control until the inspector opens.
    m_escapeInspector->setEnabled(false);
    connect(m_escapeInspector, &QShortcut::activated, this, &TradeloomRootView::closeInspector);
    // The inspector counts as shown only when its flag is set and a profile is selected, so each
    // signal that can change either part recomputes the shortcut.
    const auto updateEscape = [this] { m_escapeInspector->setEnabled(showsInspector()); };
    connect(appState, &TradeloomAppState::showsProfileInspectorChanged, this, updateEscape);
    connect(appState, &TradeloomAppState::selectedProfileIDChanged, this, updateEscape);
    connect(appState, &TradeloomAppState::profilesChanged, this, updateEscape);

    connect(appState, &TradeloomAppState::isLoadingChanged, this, &TradeloomRootView::updateToolbar);
    connect(appState, &TradeloomAppState::sessionChanged, this, &TradeloomRootView::updateToolbar);
    connect(appState, &TradeloomAppState::myProfileChanged, this, &TradeloomRootView::updateToolbar);
    connect(appState, &TradeloomAppState::profilesChanged, this, &TradeloomRootView::updateToolbar);
    updateToolbar();
}

TradeloomMapWorkspaceView *TradeloomRootView::buildMapWorkspace(MapServices services)
{
    // Each action starts one state operation and lets it run; outcomes come back through the state.
    const QPointer<TradeloomAppState> state = m_appState;
    // The callbacks capture guarded pointers, so a call that arrives after the view or the state
    // is gone does nothing.
    const QPointer<TradeloomRootView> self(this);
    TradeloomMapWorkspaceView::Actions actions;
    actions.onFriendAction = [self](const TradeloomProfile &profile) {
        if (self)
            self->friendAction(profile);
    };
    actions.onDeleteProfile = [state](const TradeloomProfile &profile) {
        if (state)
            state->deleteProfile(profile);
    };
    actions.onRestoreProfile = [state](const TradeloomProfile &profile) {
        if (state)
            state->restoreProfile(profile);
    };
    actions.onReportProfile = [state](const TradeloomProfile &profile, ModerationReason reason,
                                      const QString &details) {
        if (state)
            state->reportProfile(profile, reason, details);
    };
    actions.onBlockProfile = [state](const TradeloomProfile &profile, ModerationReason reason,
                                     const QString &details) {
        if (state)
            state->blockProfile(profile, reason, details);
    };
    actions.onRoleChange = [state](const TradeloomProfile &profile, UserRole role) {
        if (state)
            state->setUserRole(profile, role);
    };
    // The constructor needs a non-null state, because it is dereferenced here and connected to
    // directly above.
    auto *workspace = new TradeloomMapWorkspaceView(*m_appState, std::move(actions), std::move(services));
    workspace->setObjectName(QStringLiteral("mapWorkspace"));
    return workspace;
}

void TradeloomRootView::buildToolbar()
{
    m_toolbar = addToolBar(tr("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(18, 18));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    // The sidebar sits on the left: the right-hand sidebar symbol, mirrored.
    const QPixmap sidebarSymbol =
        knackmap::platform::symbolPixmap(QStringLiteral("sidebar.right"), QSize(18, 18), devicePixelRatioF(),
                                         palette().color(QPalette::ButtonText));
    m_toggleSidebar =
        new QAction(QIcon(sidebarSymbol.transformed(QTransform().scale(-1, 1))), tr("Toggle Sidebar"), this);
    m_toggleSidebar->setObjectName(QStringLiteral("toggleSidebar"));
    m_toggleSidebar->setCheckable(true);
    m_toggleSidebar->setChecked(true);
    m_toggleSidebar->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    // The action starts checked, matching the visible sidebar, and its toggling shows or hides the
    // sidebar.
    connect(m_toggleSidebar, &QAction::toggled, m_sidebar, &QWidget::setVisible);
    m_toolbar->addAction(m_toggleSidebar);

    // The expanding spacer pushes every action added after it to the toolbar's right edge.
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);

    m_refresh = m_toolbar->addAction(symbolIcon(QStringLiteral("arrow.clockwise")), tr("Refresh"));
    m_refresh->setShortcut(QKeySequence::Refresh);
    connect(m_refresh, &QAction::triggered, this, [this] {
        if (m_appState)
            m_appState->refresh();
    });

    m_editProfile =
        m_toolbar->addAction(symbolIcon(QStringLiteral("person.text.rectangle")), tr("Edit Profile"));
    connect(m_editProfile, &QAction::triggered, this, &TradeloomRootView::editProfile);

    m_friendRequestsMenu = new QMenu(this);
    m_friendRequestsMenu->setObjectName(QStringLiteral("friendRequestsMenu"));
    // The menu is rebuilt each time it opens, so it lists the requests pending at that moment.
    connect(m_friendRequestsMenu, &QMenu::aboutToShow, this, &TradeloomRootView::rebuildFriendRequestsMenu);
    m_friendRequests = new QAction(tr("Friend Requests"), this);
    m_friendRequests->setMenu(m_friendRequestsMenu);
    m_toolbar->addAction(m_friendRequests);
    // The action has no command of its own, so a click opens its menu straight away.
    if (auto *button = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(m_friendRequests)))
        button->setPopupMode(QToolButton::InstantPopup);

    // Starts with empty text; updateToolbar() fills in the title and icon.
    m_signIn = m_toolbar->addAction(QString());
    m_signIn->setObjectName(QStringLiteral("signIn"));
    connect(m_signIn, &QAction::triggered, this, &TradeloomRootView::toggleSignIn);
    // The sign-in button reads best with its title beside the symbol.
    if (auto *button = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(m_signIn)))
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // Toolbar buttons take no keyboard focus by default; here Tab reaches each of them, and Space presses
    // the focused one (or opens its menu).
    for (QAction *action : {m_toggleSidebar, m_refresh, m_editProfile, m_friendRequests, m_signIn}) {
        if (QWidget *button = m_toolbar->widgetForAction(action))
            button->setFocusPolicy(Qt::TabFocus);
    }
}

void TradeloomRootView::focusSearch()
{
    // The sidebar is shown first, because a hidden search field cannot take the focus.
    if (!m_toggleSidebar->isChecked())
        m_toggleSidebar->setChecked(true);
    QLineEdit *search = m_sidebar->searchField();
    search->setFocus(Qt::ShortcutFocusReason);
    search->selectAll();
}

bool TradeloomRootView::showsInspector() const
{
    return m_appState && m_appState->showsProfileInspector() && m_appState->selectedProfile().has_value();
}

void TradeloomRootView::closeInspector()
{
    // Only the flag is tested here, unlike showsInspector(), so a flag left set with no selected
    // profile is still cleared.
    if (!m_appState || !m_appState->showsProfileInspector())
        return;
    QWidget *panel = m_mapWorkspace->inspectorPanel();
    // Checked before hiding, because hiding the panel moves the focus away from it.
    const bool panelHadFocus = panel && panel->isAncestorOf(QApplication::focusWidget());
    m_appState->setShowsProfileInspector(false);
    if (panelHadFocus) {
        // Focus goes to the map, or to the workspace while no map exists yet, so it does not fall
        // to an arbitrary widget.
        if (QWidget *map = m_mapWorkspace->mapView())
            map->setFocus(Qt::OtherFocusReason);
        else
            m_mapWorkspace->setFocus(Qt::OtherFocusReason);
    }
}

int TradeloomRootView::sidebarWidth() const
{
    // A hidden sidebar, or one not yet laid out, gives the remembered width instead.
    if (m_sidebar->isVisible() && m_sidebar->width() > 0)
        return m_sidebar->width();
    return m_sidebarWidth;
}

void TradeloomRootView::setSidebarWidth(int width)
{
    m_sidebarWidth = std::clamp(width, kMinimumSidebarWidth, kMaximumSidebarWidth);
    const QList<int> sizes = m_splitter->sizes();
    // Before layout both sizes can be 0; for a width of 250 that is within the limits, the total
    // becomes 251 and the sizes become {250, 1}.
    const int total = std::max(sizes.value(0) + sizes.value(1), m_sidebarWidth + 1);
    m_splitter->setSizes({m_sidebarWidth, total - m_sidebarWidth});
    // Resized directly as well, so width() reports the new value before the splitter lays out
    // again.
    m_sidebar->resize(m_sidebarWidth, m_sidebar->height());
}

void TradeloomRootView::setInteractive(bool interactive)
{
    m_splitter->setEnabled(interactive);
}

void TradeloomRootView::updateToolbar()
{
    if (!m_appState)
        return;
    const bool signedIn = m_appState->isSignedIn();
    // Refresh stays off while a load is running.
    m_refresh->setEnabled(!m_appState->isLoading());
    m_editProfile->setEnabled(signedIn && m_appState->myProfile().has_value());
    m_friendRequests->setEnabled(signedIn);
    const bool hasRequests = !m_appState->pendingFriendRequests().isEmpty();
    const QString requestsSymbol =
        hasRequests ? QStringLiteral("person.2.wave.2.fill") : QStringLiteral("person.2");
    // The current symbol name is kept in a dynamic property, so the icon is only rebuilt when the
    // name changes.
    if (m_friendRequests->property("symbolName").toString() != requestsSymbol) {
        m_friendRequests->setProperty("symbolName", requestsSymbol);
        m_friendRequests->setIcon(symbolIcon(requestsSymbol));
    }
    m_signIn->setText(signedIn ? tr("Logout") : tr("Login"));
    m_signIn->setIcon(symbolIcon(signedIn ? QStringLiteral("rectangle.portrait.and.arrow.right")
                                          : QStringLiteral("person")));
}

void TradeloomRootView::rebuildFriendRequestsMenu()
{
    // Cleared first, so old rows disappear even when the state is gone.
    m_friendRequestsMenu->clear();
    if (!m_appState)
        return;
    const QList<TradeloomProfile> requests = m_appState->pendingFriendRequests();
    if (requests.isEmpty()) {
        m_friendRequestsMenu->addAction(tr("No pending friend requests"))->setEnabled(false);
        return;
    }
    const QIcon icon = symbolIcon(QStringLiteral("person.crop.circle.badge.checkmark"));
    const QPointer<TradeloomAppState> state = m_appState;
    for (const TradeloomProfile &profile : requests) {
        // A member's name is shown as typed: "&" is not a mnemonic marker here.
        QAction *row = m_friendRequestsMenu->addAction(
            icon, style::escapeMnemonic(TextTools::shownText(profile.displayName)));
        row->setData(profile.id);
        // The profile is captured by value, so the row accepts the request as it stood when the
        // menu opened.
        connect(row, &QAction::triggered, this, [state, profile] {
            if (state)
                state->acceptFriendRequest(profile);
        });
    }
}

bool TradeloomRootView::showingProfileEditor() const
{
    return m_editorSheet && m_editorSheet->isVisible();
}

bool TradeloomRootView::showingLogin() const
{
    return m_loginSheet && m_loginSheet->isVisible();
}

bool TradeloomRootView::showingProfileCompletionPrompt() const
{
    return m_completionPrompt && m_completionPrompt->isVisible();
}

void TradeloomRootView::editProfile()
{
    // Any request to edit dismisses the completion prompt, even one that then opens nothing.
    if (m_completionPrompt)
        m_completionPrompt->close();
    if (!m_appState)
        return;
    // Editing is begun in the state even when the editor already shows; in that case no second
    // sheet is made.
    m_appState->beginEditingProfile();
    if (showingProfileEditor())
        return;

    auto *sheet = new knackmap::editor::ProfileEditorSheet(m_appState, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The editor's sign-in request opens the login only while no one is signed in.
    sheet->onSignIn = [self = QPointer<TradeloomRootView>(this)] {
        if (self && self->m_appState && !self->m_appState->isSignedIn())
            self->toggleSignIn();
    };
    sheet->setFixedSize(720, 660);
    m_editorSheet = sheet;
    sheet->open();
}

void TradeloomRootView::toggleSignIn()
{
    if (!m_appState)
        return;
    if (m_appState->isSignedIn()) {
        // While signed in, the same button signs out.
        m_appState->signOut();
        return;
    }
    // A stale error from an earlier attempt is cleared before the login sheet opens.
    if (m_appState->errorMessage())
        m_appState->setErrorMessage(std::nullopt);
    if (showingLogin()) {
        m_loginSheet->raise();
        return;
    }

    auto *sheet = new LoginSheet(m_appState, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->onRegistered = [self = QPointer<TradeloomRootView>(this)] {
        if (self)
            self->showProfileCompletionPrompt();
    };
    // A member whose session ended while they edited their profile finds the edit again once signed in.
    connect(sheet, &QDialog::accepted, this, [this] {
        // Queued, so the check runs after the accepted sheet has finished closing and
        // showingLogin() is false.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_appState && m_appState->hasKeptProfileDraft() && !showingLogin())
                    editProfile();
            },
            Qt::QueuedConnection);
    });
    sheet->setFixedWidth(420);
    // Fitted after the width is fixed, so the height follows the wrapped content at 420 pixels.
    sheet->fitToContent();
    m_loginSheet = sheet;
    sheet->open();
}

void TradeloomRootView::showProfileCompletionPrompt()
{
    // Only one prompt is open at a time.
    if (m_completionPrompt)
        m_completionPrompt->close();
    auto *prompt = new ProfileCompletionPrompt(this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<TradeloomRootView> self(this);
    prompt->onEdit = [self] {
        if (self)
            self->editProfile();
    };
    prompt->onDismiss = [self] {
        if (self && self->m_completionPrompt)
            self->m_completionPrompt->close();
    };
    m_completionPrompt = prompt;
    // The prompt is anchored under the Edit Profile toolbar button.
    prompt->showBelow(m_toolbar->widgetForAction(m_editProfile));
}

void TradeloomRootView::friendAction(const TradeloomProfile &profile)
{
    if (!m_appState)
        return;
    // For example, a profile with no friendship gets a request, a received request is accepted,
    // and every other status asks first whether to remove.
    switch (profile.friendshipStatus) {
    case FriendshipStatus::None:
        m_appState->sendFriendRequest(profile);
        break;
    case FriendshipStatus::PendingReceived:
        m_appState->acceptFriendRequest(profile);
        break;
    case FriendshipStatus::PendingSent:
    case FriendshipStatus::Friends:
    case FriendshipStatus::Blocked:
        setPendingRemoval(profile);
        break;
    }
}

QString TradeloomRootView::removalTitle(const std::optional<TradeloomProfile> &pending)
{
    // With nothing pending the title reads "Remove this friend?".
    const QString name = pending ? TextTools::shownText(pending->displayName) : tr("this friend");
    return tr("Remove ") + name + QStringLiteral("?");
}

QString TradeloomRootView::removalMessage(const std::optional<TradeloomProfile> &pending)
{
    if (!pending)
        return {};
    return tr("You will no longer be friends with ") + TextTools::shownText(pending->displayName) +
           tr(" on Knackmap.");
}

void TradeloomRootView::setPendingRemoval(const std::optional<TradeloomProfile> &profile)
{
    // The previous question is closed first, so only one removal dialog is open at a time.
    if (m_removalDialog)
        m_removalDialog->close();
    m_pendingRemoval = profile;
    if (!profile)
        return;

    auto *dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("removeFriendDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(tr("Remove Friend"));
    // Both texts carry a member's name: never read them as markup.
    dialog->setTextFormat(Qt::PlainText);
    dialog->setText(removalTitle(m_pendingRemoval));
    dialog->setInformativeText(removalMessage(m_pendingRemoval));
    // setTextFormat covers the main text only, so the informative label is reached by its object
    // name and set separately.
    if (auto *informative = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton *remove = dialog->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    // Return keeps the friend: removing takes a deliberate click, as deleting the account does.
    dialog->setDefaultButton(dialog->addButton(tr("Cancel"), QMessageBox::RejectRole));
    dialog->setWindowModality(Qt::WindowModal);
    m_removalDialog = dialog;
    // A guarded pointer: if the button is destroyed it compares as null, so no remove happens.
    const QPointer<QPushButton> removeButton(remove);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, removeButton] {
        // A dialog that has since been replaced ignores its own finish.
        if (dialog != m_removalDialog)
            return;
        // The pending profile is cleared however the dialog ends; a removal happens only on a
        // click of Remove, never on Cancel, Escape or Return.
        const std::optional<TradeloomProfile> pending = m_pendingRemoval;
        m_pendingRemoval.reset();
        if (removeButton && dialog->clickedButton() == removeButton && pending && m_appState)
            m_appState->removeFriend(*pending);
    });
    dialog->open();
    // The keyboard goes to the question, whether the inspector or the map's card asked it.
    dialog->raise();
    // The dialog is raised and activated so the keyboard goes to it, whichever view opened it.
    dialog->activateWindow();
}

LoginSheet *TradeloomRootView::loginSheet() const
{
    return m_loginSheet;
}

QDialog *TradeloomRootView::profileEditorSheet() const
{
    return m_editorSheet;
}

ProfileCompletionPrompt *TradeloomRootView::completionPrompt() const
{
    return m_completionPrompt;
}

QMessageBox *TradeloomRootView::removalDialog() const
{
    return m_removalDialog;
}
