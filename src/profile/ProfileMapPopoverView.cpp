/*
 * Builds the compact map card for one profile: a content column of avatar, name, account-type
 * pill, optional headline, detail tags, bio and skills or a no-details note, and the location,
 * then, when any action is allowed, a divider and a tinted bar of buttons. Which buttons appear is
 * decided once in the constructor by cardActions, from the profile, the sign-in state and which
 * callbacks were given, and buildActions reads only that result. Each button calls back with the
 * card's own profile copy. The friend button is kept so setFriendActionRunning can disable it.
 */
#include "profile/ProfileMapPopoverView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/TextTools.h"
#include "platform/gui/ExternalUrl.h"
#include "profile/AvatarView.h"
#include "profile/ElidedLabel.h"
#include "profile/ProfileAccountTypePill.h"
#include "profile/ProfileActionButton.h"
#include "profile/ProfileDetailTags.h"
#include "profile/ProfileStyle.h"
#include "profile/ProfileWidgets.h"
#include "profile/SymbolLabel.h"

namespace knackmap::profile {

// The callbacks are tested through the members m_onMore and m_onFriendAction, not the parameters,
// which are moved-from by then. This works only because both are declared before m_actions, so
// keep that declaration order.
ProfileMapPopoverView::ProfileMapPopoverView(const TradeloomProfile &profile, bool isAuthenticated,
                                             bool isOwnProfile, ProfileAction onFriendAction,
                                             ProfileAction onMore, QWidget *parent,
                                             platform::RemoteImageLoader *imageLoader)
    : QWidget(parent), m_profile(profile), m_isAuthenticated(isAuthenticated), m_isOwnProfile(isOwnProfile),
      m_onFriendAction(std::move(onFriendAction)), m_onMore(std::move(onMore)),
      m_actions(cardActions(profile, isAuthenticated, isOwnProfile, bool(m_onMore), bool(m_onFriendAction))),
      m_imageLoader(imageLoader)
{
    setObjectName(QStringLiteral("profileCard"));
    // The width never changes, so the height can be worked out once for it below.
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildContent());
    // With no allowed action the card ends at its content, with no divider and no empty bar.
    if (m_actions.any()) {
        layout->addWidget(new Divider(this));
        layout->addWidget(buildActions());
    }
    layout->addStretch(1);
    // This is fixed only after every widget is added: the hint asks the layout for its height at
    // kWidth, so an earlier call would measure a partial card.
    setFixedHeight(sizeHint().height());
}

void ProfileMapPopoverView::setFriendActionRunning(bool running)
{
    // The flag is stored even when no friend button was built, so the click guard and
    // isFriendActionRunning always match what the host set.
    m_friendActionRunning = running;
    if (m_friendButton)
        m_friendButton->setEnabled(!running);
}

QSize ProfileMapPopoverView::sizeHint() const
{
    // The layout's height-for-width at the fixed width means labels whose height depends on width
    // are measured at the width the card really has.
    return QSize(kWidth, layout()->heightForWidth(kWidth));
}

QWidget *ProfileMapPopoverView::buildContent()
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Header: avatar, name, account type, headline.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new AvatarView(m_profile, 54, content, m_imageLoader), 0, Qt::AlignVCenter);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(3);
    using style::TextStyle;
    const QColor secondary = style::secondaryText(palette());
    identity->addWidget(ElidedLabel::make(m_profile.displayName,
                                          style::font(TextStyle::Title3, QFont::DemiBold), 1, {},
                                          QStringLiteral("displayName"), content));
    identity->addWidget(new ProfileAccountTypePill(m_profile, content), 0, Qt::AlignLeft);
    if (!m_profile.headline.isEmpty())
        identity->addWidget(ElidedLabel::make(m_profile.headline, style::font(TextStyle::Subheadline), 2,
                                              secondary, QStringLiteral("headline"), content));
    // Centred beside the avatar.
    identity->insertStretch(0, 1);
    // With one stretch on each side, the text block keeps its natural height and any spare height
    // beside a taller avatar is split evenly above and below.
    identity->addStretch(1);
    header->addLayout(identity, 1);
    column->addLayout(header);

    column->addWidget(new ProfileDetailTags(m_profile, content));

    // Details: a short bio and the first skills, or a note that there are none.
    if (hasPublicDetails(m_profile)) {
        auto *details = new QVBoxLayout;
        details->setSpacing(8);
        // A bio of only blank characters counts as none here and gets no label.
        if (!TextTools::isBlank(m_profile.bio))
            details->addWidget(ElidedLabel::make(m_profile.bio, style::font(TextStyle::Callout), 2, {},
                                                 QStringLiteral("bio"), content));
        if (!m_profile.skills.isEmpty())
            details->addWidget(new SkillCloudView(cardSkills(m_profile), -1, content));
        column->addLayout(details);
    } else {
        column->addWidget(ElidedLabel::make(tr("No public profile details yet."),
                                            style::font(TextStyle::Callout), 0, secondary,
                                            QStringLiteral("noDetails"), content));
    }

    const QString location = m_profile.locationLine();
    // A profile without a location line gets no row, rather than a pin with no text.
    if (!location.isEmpty())
        column->addWidget(SymbolLabel::make(QStringLiteral("mappin.and.ellipse"), location,
                                            style::font(TextStyle::Caption), 1, secondary,
                                            QStringLiteral("location"), content));
    return content;
}

QWidget *ProfileMapPopoverView::buildActions()
{
    auto *bar = new TintedPanel(TintedPanel::Tint::ControlBackground, this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);

    // Buttons are added left to right in the order more, website, friendship.
    if (m_actions.more) {
        auto *more = new ProfileActionButton(tr("More..."), QStringLiteral("sidebar.right"),
                                             ProfileActionButton::Appearance::Bordered, bar);
        more->setObjectName(QStringLiteral("moreButton"));
        more->setToolTip(tr("Show profile details"));
        // Each lambda uses this card as its context, so the connection ends with the card and
        // always reads the card's own profile copy.
        connect(more, &QPushButton::clicked, this, [this] {
            if (m_onMore)
                m_onMore(m_profile);
        });
        row->addWidget(more);
    }
    if (m_actions.website) {
        auto *website = new ProfileActionButton(tr("Website"), QStringLiteral("safari"),
                                                ProfileActionButton::Appearance::Bordered, bar);
        website->setObjectName(QStringLiteral("websiteButton"));
        website->setToolTip(tr("Open website"));
        connect(website, &QPushButton::clicked, this, [this] {
            // The profile's website is optional, so the click opens it only when one is set.
            if (m_profile.website)
                platform::openExternalURL(*m_profile.website);
        });
        row->addWidget(website);
    }
    if (m_actions.friendship) {
        // The same friendship button is drawn prominent or bordered, depending on the friendship
        // status.
        const auto appearance = isProminentFriendshipOnCard(m_profile.friendshipStatus)
                                    ? ProfileActionButton::Appearance::Prominent
                                    : ProfileActionButton::Appearance::Bordered;
        auto *friendship = ProfileActionButton::friendship(m_profile.friendshipStatus, appearance, bar);
        friendship->setObjectName(QStringLiteral("friendButton"));
        connect(friendship, &QPushButton::clicked, this, [this] {
            // This is tested as well as the button being disabled, so a click delivered while a
            // request runs still calls nothing.
            if (m_onFriendAction && !m_friendActionRunning)
                m_onFriendAction(m_profile);
        });
        row->addWidget(friendship);
        // Kept so setFriendActionRunning can disable it later; it stays null when the card has no
        // friend button.
        m_friendButton = friendship;
    }
    return bar;
}

} // namespace knackmap::profile
