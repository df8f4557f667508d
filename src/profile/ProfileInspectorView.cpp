/*
 * Builds the inspector panel for one profile: a scrolling column with the identity header, status
 * chips, bio, skills, iLife, map and link sections, and below it an optional divider and action
 * bar. The constructor decides once, through inspectorActions, which buttons exist, based on which
 * callbacks in m_actions are set, and stores the answer in m_visible for buildActionBar. Clicks
 * pass through guards: the friend action is ignored while setFriendActionRunning(true) is in
 * effect, report and block open at most one sheet at a time, and hide or restore first ask in a
 * window-modal message box. Every callback receives the profile copy taken at construction.
 */
#include "profile/ProfileInspectorView.h"

#include <algorithm>
#include <climits>

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/AvatarView.h"
#include "profile/ElidedLabel.h"
#include "profile/ProfileAccountTypePill.h"
#include "profile/ProfileActionButton.h"
#include "profile/ProfileDetailTags.h"
#include "profile/ProfileStyle.h"
#include "profile/ProfileWidgets.h"
#include "profile/SymbolLabel.h"

namespace knackmap::profile {
namespace {

// Gives every row in the iLife and Map sections the same Callout font and the same label
// arguments; only the symbol, text and object name differ.
SymbolLabel *sectionLabel(const QString &symbol, const QString &text, QWidget *parent,
                          const QString &objectName = {})
{
    return SymbolLabel::make(symbol, text, style::font(style::TextStyle::Callout), 2, {}, objectName, parent);
}

} // namespace

ProfileInspectorView::ProfileInspectorView(const TradeloomProfile &profile, UserRole currentUserRole,
                                           bool isAuthenticated, bool isOwnProfile, Actions actions,
                                           QWidget *parent, platform::RemoteImageLoader *imageLoader)
    : QWidget(parent), m_profile(profile), m_currentUserRole(currentUserRole),
      m_isAuthenticated(isAuthenticated), m_isOwnProfile(isOwnProfile), m_actions(std::move(actions)),
      m_imageLoader(imageLoader)
{
    setObjectName(QStringLiteral("profileInspector"));
    // Only the presence of each callback is passed on, so a button appears only when its handler
    // exists; the handlers themselves are called later from the click slots.
    m_visible =
        inspectorActions(profile, currentUserRole, isAuthenticated, isOwnProfile,
                         InspectorCallbacks{bool(m_actions.onFriendAction), bool(m_actions.onDeleteProfile),
                                            bool(m_actions.onRestoreProfile), bool(m_actions.onReportProfile),
                                            bool(m_actions.onBlockProfile)});

    // Zero margins and spacing let the scroll area and the action bar meet the panel's edges and
    // the divider directly.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("inspectorScroll"));
    scroll->setAccessibleName(tr("Profile Details"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's width, and with the horizontal bar turned off the
    // content wraps to that width instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is measured at the width of the map screen's panel from the start, not first in a scroll
    // area of Qt's default size, where a long bio breaks into hundreds of lines.
    scroll->resize(kTypicalWidth, kTypicalWidth);
    scroll->viewport()->resize(kTypicalWidth, kTypicalWidth);
    // The content is built only after the resize above, so its first layout pass already sees the
    // typical width.
    scroll->setWidget(buildContent());
    // Tab reaches the links and scrolls to them, so the area is no stop of its own; without links it is
    // the one stop where the arrow keys scroll the profile.
    const QList<QWidget *> inside = scroll->widget()->findChildren<QWidget *>();
    // Any child whose focus policy includes the TabFocus bit counts as a control, for example a
    // link row that accepts Tab.
    const bool hasControls = std::any_of(inside.cbegin(), inside.cend(),
                                         [](const QWidget *w) { return w->focusPolicy() & Qt::TabFocus; });
    scroll->setFocusPolicy(hasControls ? Qt::NoFocus : Qt::StrongFocus);
    // With no fill on the viewport or the content, the panel's own background shows through the
    // scrolled column.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->widget()->setAutoFillBackground(false);
    // A stretch of 1 gives the scroll area all the height left over, so the action bar below keeps
    // its natural height.
    layout->addWidget(scroll, 1);

    // The divider is added only together with the bar, so a panel without actions ends at the
    // scroll area.
    if (m_visible.bar) {
        layout->addWidget(new Divider(this));
        layout->addWidget(buildActionBar());
    }
}

QWidget *ProfileInspectorView::buildContent()
{
    // The content starts without a parent; setWidget on the scroll area takes ownership of it.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);

    // Sections are added top to bottom in reading order. Bio and skills are skipped when empty,
    // and the helper functions decide for their own sections.
    addIdentity(column, content);
    column->addWidget(new ProfileDetailTags(m_profile, content));

    if (!TextTools::isBlank(m_profile.bio)) {
        auto *section = new SectionView(tr("Bio"), content);
        section->contentLayout()->addWidget(ElidedLabel::make(
            m_profile.bio, style::font(style::TextStyle::Callout), 0, {}, QStringLiteral("bio"), section));
        column->addWidget(section);
    }
    if (!m_profile.skills.isEmpty()) {
        auto *section = new SectionView(tr("Skills"), content);
        // kShownSkills bounds the chips; SkillCloudView adds the count chip for any skills past
        // it.
        section->contentLayout()->addWidget(new SkillCloudView(m_profile.skills, kShownSkills, section));
        column->addWidget(section);
    }
    addILife(column, content);
    addMap(column, content);
    addLinks(column, content);
    // The trailing stretch keeps the sections at the top when they are shorter than the viewport.
    column->addStretch(1);
    return content;
}

void ProfileInspectorView::addIdentity(QVBoxLayout *column, QWidget *content)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->setContentsMargins(0, 0, 0, 2);
    // The avatar is aligned to the top, so a wrapped name beside it does not push it down to the
    // vertical centre.
    header->addWidget(new AvatarView(m_profile, 66, content, m_imageLoader), 0, Qt::AlignTop);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(5);
    using style::TextStyle;
    // The secondary colour is read once and shared by the headline and location labels.
    const QColor secondary = style::secondaryText(palette());
    identity->addWidget(ElidedLabel::make(m_profile.displayName,
                                          style::font(TextStyle::Title2, QFont::DemiBold), 2, {},
                                          QStringLiteral("displayName"), content));
    identity->addWidget(new ProfileAccountTypePill(m_profile, content), 0, Qt::AlignLeft);
    if (!m_profile.headline.isEmpty())
        identity->addWidget(ElidedLabel::make(m_profile.headline, style::font(TextStyle::Callout), 3,
                                              secondary, QStringLiteral("headline"), content));
    // The same location line appears again in the map section as its own row.
    const QString location = m_profile.locationLine();
    if (!location.isEmpty())
        identity->addWidget(SymbolLabel::make(QStringLiteral("mappin.and.ellipse"), location,
                                              style::font(TextStyle::Caption), 2, secondary,
                                              QStringLiteral("location"), content));
    identity->addStretch(1); // top-aligned beside the avatar
    header->addLayout(identity, 1);
    column->addLayout(header);
}

void ProfileInspectorView::addILife(QVBoxLayout *column, QWidget *content)
{
    const QString computer = m_profile.computerLine();
    // The whole section is skipped only when all four sources are empty; the computer line counts
    // as empty when its text is empty.
    if (m_profile.spokenLanguages.isEmpty() && computer.isEmpty() && m_profile.macComputers.isEmpty() &&
        m_profile.appleDevices.isEmpty())
        return;
    auto *section = new SectionView(tr("iLife"), content);
    section->setObjectName(QStringLiteral("iLifeSection"));
    QVBoxLayout *rows = section->contentLayout();
    rows->setSpacing(10);
    if (!m_profile.spokenLanguages.isEmpty()) {
        // ProfileTokenLine joins the languages itself and hides itself for an empty list, but it
        // is only created here when the list has items.
        auto *languages = new ProfileTokenLine(m_profile.spokenLanguages, QStringLiteral("globe"), section);
        languages->setObjectName(QStringLiteral("languages"));
        rows->addWidget(languages);
    }
    if (!computer.isEmpty())
        rows->addWidget(
            sectionLabel(QStringLiteral("desktopcomputer"), computer, section, QStringLiteral("computer")));
    // Each line shows two lines at most: of a long list only what it lays out is joined.
    if (!m_profile.macComputers.isEmpty())
        rows->addWidget(sectionLabel(QStringLiteral("macbook.and.iphone"),
                                     TextTools::shownJoin(m_profile.macComputers, u", "), section,
                                     QStringLiteral("macComputers")));
    if (!m_profile.appleDevices.isEmpty())
        rows->addWidget(sectionLabel(QStringLiteral("ipad.and.iphone"),
                                     TextTools::shownJoin(m_profile.appleDevices, u", "), section,
                                     QStringLiteral("appleDevices")));
    column->addWidget(section);
}

void ProfileInspectorView::addMap(QVBoxLayout *column, QWidget *content)
{
    auto *section = new SectionView(tr("Map"), content);
    section->setObjectName(QStringLiteral("mapSection"));
    QVBoxLayout *rows = section->contentLayout();
    // The moderation row comes first in the map section, so a hidden profile states this before
    // its own settings.
    if (m_profile.moderationHidden)
        rows->addWidget(sectionLabel(QStringLiteral("eye.slash.fill"), tr("Hidden by moderation"), section,
                                     QStringLiteral("moderated")));
    // The visibility and precision rows are always shown, even when moderation or the profile's
    // own settings keep it off the map.
    rows->addWidget(sectionLabel(mapVisibilitySymbol(m_profile.mapVisibility), title(m_profile.mapVisibility),
                                 section, QStringLiteral("visibility")));
    rows->addWidget(sectionLabel(locationPrecisionSymbol(m_profile.locationPrecision),
                                 title(m_profile.locationPrecision), section, QStringLiteral("precision")));
    const QString location = m_profile.locationLine();
    if (!location.isEmpty())
        rows->addWidget(
            sectionLabel(QStringLiteral("mappin.circle"), location, section, QStringLiteral("mapLocation")));
    // The explanation sentence summarises the rows above it, following the rules in
    // mapExplanation.
    rows->addWidget(ElidedLabel::make(mapExplanation(m_profile), style::font(style::TextStyle::Caption), 0,
                                      style::secondaryText(palette()), QStringLiteral("mapExplanation"),
                                      section));
    column->addWidget(section);
}

void ProfileInspectorView::addLinks(QVBoxLayout *column, QWidget *content)
{
    // The section appears if at least one link source is present. It can still end up with no
    // rows, for example when the only source is an email address that mailtoURL rejects.
    if (!m_profile.website && !m_profile.publicEmail && m_profile.socialLinks.isEmpty())
        return;
    auto *section = new SectionView(tr("Public Links"), content);
    section->setObjectName(QStringLiteral("linksSection"));
    QVBoxLayout *rows = section->contentLayout();
    if (m_profile.website) {
        auto *row = new LinkRow(QStringLiteral("globe"), SymbolView::Kind::Symbol,
                                websiteLinkText(*m_profile.website), m_profile.website, section);
        row->setObjectName(QStringLiteral("websiteLink"));
        rows->addWidget(row);
    }
    if (m_profile.publicEmail) {
        // An address that yields no mailto URL gets no row at all, rather than a row that cannot
        // be opened.
        if (const std::optional<QUrl> mailto = mailtoURL(*m_profile.publicEmail)) {
            auto *row = new LinkRow(QStringLiteral("envelope"), SymbolView::Kind::Symbol,
                                    *m_profile.publicEmail, mailto, section);
            row->setObjectName(QStringLiteral("emailLink"));
            rows->addWidget(row);
        }
    }
    qsizetype shownLinks = 0;
    // shownLinks counts the rows created, and the loop stops at kShownLinks. With fewer links it
    // ends at the list's end with shownLinks equal to the list size.
    for (auto it = m_profile.socialLinks.begin();
         it != m_profile.socialLinks.end() && shownLinks < kShownLinks; ++it, ++shownLinks) {
        // The link is copied, so the row is built from this value rather than from a reference
        // into the profile's list.
        const SocialLink link = *it;
        const std::optional<QString> key = link.platformKey();
        // A platform with a bundled asset shows that asset; an unknown platform, or one without an
        // asset, falls back to the generic link symbol.
        const bool hasIcon = key && platform::hasAsset(*key);
        auto *row = new LinkRow(hasIcon ? *key : QStringLiteral("link"),
                                hasIcon ? SymbolView::Kind::Asset : SymbolView::Kind::Symbol, link.title,
                                link.url, section);
        row->setObjectName(QStringLiteral("socialLink"));
        rows->addWidget(row);
    }
    // If kShownLinks were 5, then 7 links would stop the loop at 5 and leave 2 to count. With 3
    // links the loop ends early at 3, so nothing is counted. With exactly 5 links the count is 5
    // minus 5, which is zero, so no label appears.
    if (const qsizetype more = shownLinks < kShownLinks ? 0 : m_profile.socialLinks.size() - shownLinks;
        more > 0) {
        rows->addWidget(
            ElidedLabel::make(tr("%n more not shown", nullptr, int(std::min<qsizetype>(more, INT_MAX))),
                              style::font(style::TextStyle::Caption), 1, style::secondaryText(palette()),
                              QStringLiteral("moreLinks"), section));
    }
    column->addWidget(section);
}

// The flag is kept even when no friend button exists, and the click handler reads it too, so a
// click that is already queued is still ignored.
void ProfileInspectorView::setFriendActionRunning(bool running)
{
    m_friendActionRunning = running;
    if (m_friendButton)
        m_friendButton->setEnabled(!running);
}

QWidget *ProfileInspectorView::buildActionBar()
{
    auto *bar = new TintedPanel(TintedPanel::Tint::Bar, this);
    bar->setObjectName(QStringLiteral("actionBar"));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    // The friend button is always prominent and large in the inspector, whatever the friendship
    // state.
    if (m_visible.friendship) {
        auto *friendship = ProfileActionButton::friendship(m_profile.friendshipStatus,
                                                           ProfileActionButton::Appearance::Prominent, bar);
        friendship->setObjectName(QStringLiteral("friendButton"));
        friendship->setControlSize(ProfileActionButton::Size::Large);
        // The handler checks again at click time, because the button only disables itself once
        // setFriendActionRunning is called.
        connect(friendship, &QPushButton::clicked, this, [this] {
            if (m_actions.onFriendAction && !m_friendActionRunning)
                m_actions.onFriendAction(m_profile);
        });
        column->addWidget(friendship);
        // The pointer is remembered so that setFriendActionRunning can enable or disable this
        // button later.
        m_friendButton = friendship;
    }

    if (m_visible.report || m_visible.block) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        if (m_visible.report) {
            auto *report = new ProfileActionButton(tr("Report"), QStringLiteral("exclamationmark.bubble"),
                                                   ProfileActionButton::Appearance::Bordered, bar);
            report->setObjectName(QStringLiteral("reportButton"));
            report->setToolTip(tr("Report objectionable content or behavior"));
            connect(report, &QPushButton::clicked, this, &ProfileInspectorView::showReportSheet);
            row->addWidget(report);
        }
        if (m_visible.block) {
            auto *block = new ProfileActionButton(tr("Block"), QStringLiteral("hand.raised"),
                                                  ProfileActionButton::Appearance::Bordered, bar);
            block->setObjectName(QStringLiteral("blockButton"));
            // Block is marked destructive, and Report is not.
            block->setDestructive(true);
            block->setToolTip(tr("Block this user and remove their profile immediately"));
            connect(block, &QPushButton::clicked, this, &ProfileInspectorView::showBlockSheet);
            row->addWidget(block);
        }
        column->addLayout(row);
    }

    if (m_visible.moderator != ModeratorButton::None) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // Only one moderator button can exist, because inspectorActions chooses Restore or Hide
        // but never both.
        if (m_visible.moderator == ModeratorButton::Restore) {
            auto *restore = new ProfileActionButton(tr("Restore"), QStringLiteral("eye"),
                                                    ProfileActionButton::Appearance::Bordered, bar);
            restore->setObjectName(QStringLiteral("restoreButton"));
            connect(restore, &QPushButton::clicked, this, &ProfileInspectorView::confirmRestore);
            row->addWidget(restore);
        } else {
            auto *hide = new ProfileActionButton(tr("Hide"), QStringLiteral("trash"),
                                                 ProfileActionButton::Appearance::Bordered, bar);
            hide->setObjectName(QStringLiteral("hideButton"));
            hide->setDestructive(true);
            connect(hide, &QPushButton::clicked, this, &ProfileInspectorView::confirmHide);
            row->addWidget(hide);
        }
        column->addLayout(row);
    }
    return bar;
}

void ProfileInspectorView::showReportSheet()
{
    showSheet(ModerationActionSheet::Action::Report);
}

void ProfileInspectorView::showBlockSheet()
{
    showSheet(ModerationActionSheet::Action::Block);
}

void ProfileInspectorView::showSheet(ModerationActionSheet::Action action)
{
    // At most one sheet can be open at a time: while m_sheet is set, another Report or Block click
    // returns immediately.
    if (m_sheet)
        return;
    const bool report = action == ModerationActionSheet::Action::Report;
    // The callback is chosen by the action, and a missing handler opens no sheet at all.
    const ModerationAction &callback = report ? m_actions.onReportProfile : m_actions.onBlockProfile;
    if (!callback)
        return;
    // Each sheet is new, so every report or block starts from the defaults.
    auto *sheet = new ModerationActionSheet(
        m_profile, action,
        [callback, profile = m_profile](ModerationReason reason, const QString &details) {
            callback(profile, reason, details);
        },
        window());
    // Delete-on-close frees each sheet once it is dismissed, which is why every click builds a
    // fresh one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    (report ? m_showingReport : m_showingBlock) = true;
    // Both flags are cleared on finish, whichever of them was set.
    connect(sheet, &QDialog::finished, this, [this] {
        m_showingReport = false;
        m_showingBlock = false;
    });
    m_sheet = sheet;
    // open() shows the sheet without blocking, so this method returns while the sheet stays up.
    sheet->open();
}

void ProfileInspectorView::confirmHide()
{
    // Only one confirmation can be open at a time, and nothing opens when the matching handler is
    // missing.
    if (!m_confirmation && m_actions.onDeleteProfile)
        openConfirmation(Confirmation::Hide);
}

void ProfileInspectorView::confirmRestore()
{
    if (!m_confirmation && m_actions.onRestoreProfile)
        openConfirmation(Confirmation::Restore);
}

void ProfileInspectorView::openConfirmation(Confirmation kind)
{
    const bool hide = kind == Confirmation::Hide;
    // Parenting to the window, together with window modality, blocks only that window while the
    // box waits for an answer.
    auto *box = new QMessageBox(window());
    box->setObjectName(hide ? QStringLiteral("hideConfirmation") : QStringLiteral("restoreConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Plain text keeps the fixed strings from being read as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(hide ? QMessageBox::Warning : QMessageBox::Question);
    if (hide) {
        box->setText(tr("Hide this profile from the map?"));
        box->setInformativeText(tr("The account remains in Knackmap. The user's own visibility settings are "
                                   "preserved, but moderation will keep the profile off the map."));
    } else {
        box->setText(tr("Restore this profile to the map?"));
        box->setInformativeText(tr("The user's own visibility and privacy choices will be preserved."));
    }
    QPushButton *confirm = box->addButton(hide ? tr("Hide Profile") : tr("Restore Profile"),
                                          hide ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // A destructive choice is never the default.
    box->setDefaultButton(hide ? cancel : confirm);

    // The reference points at the member flag for this kind, so the lambda below clears the same
    // flag it set.
    bool &pending = hide ? m_pendingDelete : m_pendingRestore;
    pending = true;
    // The callback runs only if confirm was the button clicked. Cancel, or closing the box any
    // other way, only clears the pending flag.
    connect(box, &QMessageBox::finished, this, [this, box, confirm, &pending, hide] {
        pending = false;
        // The handler is read again when the box finishes, and a handler that is unset by then is
        // not called.
        const ProfileAction &action = hide ? m_actions.onDeleteProfile : m_actions.onRestoreProfile;
        if (box->clickedButton() == confirm && action)
            action(m_profile);
    });
    // m_confirmation is set after the box is built, so confirmHide and confirmRestore can refuse
    // to open a second box.
    m_confirmation = box;
    box->open();
}

} // namespace knackmap::profile
