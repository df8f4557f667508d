#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "model/ModerationReason.h"
#include "model/TradeloomProfile.h"
#include "model/UserRole.h"
#include "profile/ModerationActionSheet.h"
#include "profile/ProfileDisplayRules.h"

#include <QMessageBox>
class QScrollArea;
class QVBoxLayout;

namespace knackmap::platform {
class RemoteImageLoader;
}

namespace knackmap::profile {

class LinkRow;

// The side panel that shows one profile in full, with a bar of actions at the bottom: friendship,
// report, block, and for moderators hiding or restoring the profile. Every action leaves through the
// callbacks given at construction; a control whose callback is absent is not shown. The host builds a
// new panel when the selected profile changes.
class ProfileInspectorView : public QWidget
{
    Q_OBJECT

public:
    // The width of the map screen's panel, which the panel is laid out at until its host sizes it.
    static constexpr int kTypicalWidth = 380;
    // Of a member's skills and social links the panel lays out the first ones, then says how many more
    // there are: a list longer than a member reads through would cost every viewer a widget an item.
    static constexpr qsizetype kShownSkills = 30;
    static constexpr qsizetype kShownLinks = 15;

    using ProfileAction = std::function<void(const TradeloomProfile &)>;
    using ModerationAction =
        std::function<void(const TradeloomProfile &, ModerationReason reason, const QString &details)>;
    using RoleAction = std::function<void(const TradeloomProfile &, UserRole role)>;

    struct Actions
    {
        ProfileAction onFriendAction;
        ProfileAction onDeleteProfile;  // hide from the map (moderation)
        ProfileAction onRestoreProfile; // back onto the map (administrators)
        ModerationAction onReportProfile;
        ModerationAction onBlockProfile;
        RoleAction onRoleChange; // kept for the host; no control calls it
    };

    ProfileInspectorView(const TradeloomProfile &profile, UserRole currentUserRole, bool isAuthenticated,
                         bool isOwnProfile, Actions actions = {}, QWidget *parent = nullptr,
                         platform::RemoteImageLoader *imageLoader = nullptr);

    const TradeloomProfile &profile() const { return m_profile; }
    const InspectorActions &visibleActions() const { return m_visible; }

    // The view states: which sheet or confirmation is open.
    bool isShowingReport() const { return m_showingReport; }
    bool isShowingBlock() const { return m_showingBlock; }
    bool isPendingDelete() const { return m_pendingDelete; }
    bool isPendingRestore() const { return m_pendingRestore; }
    ModerationActionSheet *openSheet() const { return m_sheet; }

    // While the friend action the member started is waiting for the server, its button is disabled.
    void setFriendActionRunning(bool running);
    bool isFriendActionRunning() const { return m_friendActionRunning; }
    QMessageBox *openConfirmation() const { return m_confirmation; }

    QSize sizeHint() const override { return QSize(380, 640); }

    // Open the sheets and confirmations as the buttons do.
    void showReportSheet();
    void showBlockSheet();
    void confirmHide();
    void confirmRestore();

private:
    QWidget *buildContent();
    QWidget *buildActionBar();
    void addIdentity(QVBoxLayout *column, QWidget *content);
    void addILife(QVBoxLayout *column, QWidget *content);
    void addMap(QVBoxLayout *column, QWidget *content);
    void addLinks(QVBoxLayout *column, QWidget *content);
    void showSheet(ModerationActionSheet::Action action);
    enum class Confirmation
    {
        Hide,
        Restore
    };
    void openConfirmation(Confirmation kind);

    TradeloomProfile m_profile;
    UserRole m_currentUserRole;
    bool m_isAuthenticated;
    bool m_isOwnProfile;
    Actions m_actions;
    InspectorActions m_visible;
    platform::RemoteImageLoader *m_imageLoader;

    bool m_pendingDelete = false;
    bool m_pendingRestore = false;
    bool m_showingReport = false;
    bool m_showingBlock = false;
    QWidget *m_friendButton = nullptr;
    bool m_friendActionRunning = false;
    QPointer<ModerationActionSheet> m_sheet;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace knackmap::profile
