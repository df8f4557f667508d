#pragma once

#include <QWidget>
#include <functional>

#include "model/TradeloomProfile.h"
#include "profile/ProfileDisplayRules.h"

namespace knackmap::platform {
class RemoteImageLoader;
}

namespace knackmap::profile {

class ProfileActionButton;

// The compact profile card the map shows next to a selected pin: identity, chips, a short bio with up
// to three skills, the location, and up to three actions. It keeps no state; the host builds a new
// card for each profile. Actions leave only through the callbacks; a missing callback hides its button.
class ProfileMapPopoverView : public QWidget
{
    Q_OBJECT

public:
    using ProfileAction = std::function<void(const TradeloomProfile &)>;

    static constexpr int kWidth = 360;

    ProfileMapPopoverView(const TradeloomProfile &profile, bool isAuthenticated, bool isOwnProfile,
                          ProfileAction onFriendAction = {}, ProfileAction onMore = {},
                          QWidget *parent = nullptr, platform::RemoteImageLoader *imageLoader = nullptr);

    const TradeloomProfile &profile() const { return m_profile; }
    const CardActions &actions() const { return m_actions; }

    // While the friend action the member started is waiting for the server, its button is disabled.
    void setFriendActionRunning(bool running);
    bool isFriendActionRunning() const { return m_friendActionRunning; }

    // 360 wide and as high as the content needs at that width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QWidget *buildContent();
    QWidget *buildActions();

    TradeloomProfile m_profile;
    bool m_isAuthenticated;
    bool m_isOwnProfile;
    ProfileAction m_onFriendAction;
    ProfileAction m_onMore;
    CardActions m_actions;
    platform::RemoteImageLoader *m_imageLoader;
    QWidget *m_friendButton = nullptr;
    bool m_friendActionRunning = false;
};

} // namespace knackmap::profile
