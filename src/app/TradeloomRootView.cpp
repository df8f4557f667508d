#include "app/TradeloomRootView.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ProfileCompletionPrompt.h"
#include "app/TradeloomSidebarView.h"
#include "map/TradeloomMapWorkspaceView.h"
#include "platform/gui/SymbolIcon.h"
#include "app/LoginSheet.h"
#include "state/TradeloomAppState.h"

namespace {
// Menu and action texts treat "&" as a mnemonic marker; member names must show as typed.
QString actionText(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

TradeloomRootView::TradeloomRootView(TradeloomAppState *appState, QWidget *parent)
    : QMainWindow(parent), m_appState(appState)
{
    setWindowFlags(Qt::Widget);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new TradeloomSidebarView(appState);
    m_sidebar->setMinimumWidth(260);
    m_sidebar->setMaximumWidth(420);
    m_mapWorkspace = buildMapWorkspace();
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_mapWorkspace);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({320, 580});
    setCentralWidget(m_splitter);

    buildToolbar();

    connect(appState, &TradeloomAppState::isLoadingChanged, this, &TradeloomRootView::updateToolbar);
    connect(appState, &TradeloomAppState::sessionChanged, this, &TradeloomRootView::updateToolbar);
    connect(appState, &TradeloomAppState::myProfileChanged, this, &TradeloomRootView::updateToolbar);
    connect(appState, &TradeloomAppState::profilesChanged, this, &TradeloomRootView::updateToolbar);
    updateToolbar();
}

QWidget *TradeloomRootView::buildMapWorkspace()
{
    auto *workspace = new TradeloomMapWorkspaceView(m_appState);
    workspace->setWindowTitle(tr("Map"));
    const QPointer<TradeloomAppState> state = m_appState;
    workspace->onFriendAction = [this](const TradeloomProfile &profile) { friendAction(profile); };
    workspace->onDeleteProfile = [state](const TradeloomProfile &profile) {
        if (state)
            state->deleteProfile(profile);
    };
    workspace->onRestoreProfile = [state](const TradeloomProfile &profile) {
        if (state)
            state->restoreProfile(profile);
    };
    workspace->onReportProfile = [state](const TradeloomProfile &profile, ModerationReason reason,
                                         const QString &details) {
        if (state)
            state->reportProfile(profile, reason, details);
    };
    workspace->onBlockProfile = [state](const TradeloomProfile &profile, ModerationReason reason,
                                        const QString &details) {
        if (state)
            state->blockProfile(profile, reason, details);
    };
    workspace->onRoleChange = [state](const TradeloomProfile &profile, UserRole role) {
        if (state)
            state->setUserRole(profile, role);
    };
    return workspace;
}

void TradeloomRootView::buildToolbar()
{
    auto *toolbar = addToolBar(tr("Toolbar"));
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    m_toggleSidebar = m_sidebar->toggleViewAction(this);

    m_refresh = toolbar->addAction(symbolIcon(QStringLiteral("arrow.clockwise")), tr("Refresh"));
    connect(m_refresh, &QAction::triggered, this, [this] {
        if (m_appState)
            m_appState->refresh();
    });

    m_editProfile = toolbar->addAction(symbolIcon(QStringLiteral("person.text.rectangle")), tr("Edit Profile"));
    connect(m_editProfile, &QAction::triggered, this, &TradeloomRootView::editProfile);

    m_friendRequestsMenu = new QMenu(this);
    connect(m_friendRequestsMenu, &QMenu::aboutToShow, this, &TradeloomRootView::rebuildFriendRequestsMenu);
    m_friendRequests = new QAction(tr("Friend Requests"), this);
    m_friendRequests->setMenu(m_friendRequestsMenu);
    toolbar->addAction(m_friendRequests);
    if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(m_friendRequests)))
        button->setPopupMode(QToolButton::InstantPopup);

    m_signIn = toolbar->addAction(QString());
    connect(m_signIn, &QAction::triggered, this, &TradeloomRootView::toggleSignIn);
}

void TradeloomRootView::updateToolbar()
{
    if (!m_appState)
        return;
    const bool signedIn = m_appState->isSignedIn();
    m_refresh->setEnabled(!m_appState->isLoading());
    m_editProfile->setEnabled(signedIn && m_appState->myProfile().has_value());
    m_friendRequests->setEnabled(signedIn);
    const bool hasRequests = !m_appState->pendingFriendRequests().isEmpty();
    m_friendRequests->setIcon(
        symbolIcon(hasRequests ? QStringLiteral("person.2.wave.2.fill") : QStringLiteral("person.2")));
    m_signIn->setText(signedIn ? tr("Logout") : tr("Login"));
    m_signIn->setIcon(symbolIcon(signedIn ? QStringLiteral("rectangle.portrait.and.arrow.right")
                                          : QStringLiteral("person")));
}

void TradeloomRootView::rebuildFriendRequestsMenu()
{
    m_friendRequestsMenu->clear();
    if (!m_appState)
        return;
    const QList<TradeloomProfile> requests = m_appState->pendingFriendRequests();
    if (requests.isEmpty()) {
        m_friendRequestsMenu->addAction(tr("No pending friend requests"))->setEnabled(false);
        return;
    }
    const QIcon icon = symbolIcon(QStringLiteral("person.crop.circle.badge.checkmark"));
    for (const TradeloomProfile &profile : requests) {
        QAction *row = m_friendRequestsMenu->addAction(icon, actionText(profile.displayName));
        const QPointer<TradeloomAppState> state = m_appState;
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
    if (m_completionPrompt)
        m_completionPrompt->close();
    if (!m_appState)
        return;
    m_appState->beginEditingProfile();

    // The profile editor comes in a later version; the sheet says so instead of editing.
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(tr("Edit Profile"));
    sheet->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(sheet);
    auto *text = new QLabel(tr("Profile editing is not available in this version of Knackmap yet."));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet->resize(720, 200);
    m_editorSheet = sheet;
    sheet->open();
}

void TradeloomRootView::toggleSignIn()
{
    if (!m_appState)
        return;
    if (m_appState->isSignedIn()) {
        m_appState->signOut();
        return;
    }
    if (m_appState->errorMessage())
        m_appState->setErrorMessage(std::nullopt);

    auto *sheet = new LoginSheet(m_appState, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->onRegistered = [self = QPointer<TradeloomRootView>(this)] {
        if (self)
            self->showProfileCompletionPrompt();
    };
    sheet->setFixedWidth(420);
    m_loginSheet = sheet;
    sheet->open();
}

void TradeloomRootView::showProfileCompletionPrompt()
{
    auto *prompt = new ProfileCompletionPrompt(this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->onEdit = [this] { editProfile(); };
    prompt->onDismiss = [self = QPointer<ProfileCompletionPrompt>(prompt)] {
        if (self)
            self->close();
    };
    m_completionPrompt = prompt;
    QWidget *anchor = findChild<QToolBar *>()->widgetForAction(m_editProfile);
    prompt->showBelow(anchor);
}

void TradeloomRootView::friendAction(const TradeloomProfile &profile)
{
    if (!m_appState)
        return;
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
    const QString name = pending ? pending->displayName : tr("this friend");
    return tr("Remove ") + name + QStringLiteral("?");
}

QString TradeloomRootView::removalMessage(const std::optional<TradeloomProfile> &pending)
{
    if (!pending)
        return {};
    return tr("You will no longer be friends with ") + pending->displayName + tr(" on Knackmap.");
}

void TradeloomRootView::setPendingRemoval(const std::optional<TradeloomProfile> &profile)
{
    m_pendingRemoval = profile;
    if (!profile)
        return;

    auto *dialog = new QMessageBox(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setText(removalTitle(m_pendingRemoval));
    dialog->setInformativeText(removalMessage(m_pendingRemoval));
    QPushButton *remove = dialog->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    dialog->addButton(tr("Cancel"), QMessageBox::RejectRole);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, remove] {
        if (dialog->clickedButton() == remove && m_pendingRemoval && m_appState)
            m_appState->removeFriend(*m_pendingRemoval);
        m_pendingRemoval.reset();
    });
    dialog->open();
}
