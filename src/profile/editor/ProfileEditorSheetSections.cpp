// The profile, skills, links and iLife sections of the editor.
#include <climits>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/AccountType.h"
#include "model/MacModelCatalog.h"
#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/AvatarView.h"
#include "profile/ProfileDisplayRules.h"
#include "profile/ProfileStyle.h"
#include "profile/SearchableListPopup.h"
#include "profile/editor/EditorForm.h"
#include "profile/editor/ProfileEditorRules.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "profile/editor/TokenEditors.h"
#include "state/TradeloomAppState.h"

namespace knackmap::editor {

namespace style = knackmap::profile::style;

// Shortens a long value to its first kShownLongTextClusters clusters, as shownPrefix counts them,
// for display in a field.
QString ProfileEditorSheet::fieldText(const QString &value)
{
    return TextTools::shownPrefix(value, TextTools::kShownLongTextClusters);
}

QString ProfileEditorSheet::cutValueNote()
{
    return tr("Only the beginning of this text is shown. It is kept whole unless you edit it.");
}

// Puts a draft value into a field without touching a field that already holds it. A cut value
// shows its prefix plus a tooltip explaining the cut; setText is skipped when the prefix is
// already there, so the cursor is not reset.
void ProfileEditorSheet::showValue(QLineEdit *field, const QString &value)
{
    if (field->text() == value) {
        field->setToolTip(QString());
        return;
    }
    const QString shown = fieldText(value);
    if (field->text() != shown)
        field->setText(shown);
    // Equal sizes mean nothing was cut, so no tooltip.
    field->setToolTip(shown.size() == value.size() ? QString() : cutValueNote());
}

// textEdited fires only for user typing, not for setText, so filling fields from the draft does
// not write back. Once a field showing a cut prefix is edited, the visible text replaces the whole
// stored value.
QLineEdit *ProfileEditorSheet::bindLineEdit(const QString &objectName, QString ProfileDraft::*field,
                                            QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    m_textFields.insert(edit, field);
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString &text) { editDraft([&](ProfileDraft &d) { d.*field = text; }); });
    return edit;
}

QWidget *ProfileEditorSheet::buildProfileSection()
{
    auto *section = new FormSection(tr("Profile"));
    section->setObjectName(QStringLiteral("profileSection"));

    auto *avatarRow = new QWidget(section);
    auto *avatarLayout = new QHBoxLayout(avatarRow);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    auto *avatarColumn = new QWidget(avatarRow);
    // The column stays empty until syncAccountState adds the avatar view to it.
    m_avatarRowLayout = new QVBoxLayout(avatarColumn);
    m_avatarRowLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addWidget(avatarColumn);
    // The outline photo glyph is not bundled everywhere; the filled one stands in for it.
    const QString photoSymbol =
        platform::hasSymbol(QStringLiteral("photo")) ? QStringLiteral("photo") : QStringLiteral("photo.fill");
    m_choosePhoto = makeLabel(tr("Choose Photo"), photoSymbol, avatarRow);
    m_choosePhoto->setObjectName(QStringLiteral("choosePhoto"));
    connect(m_choosePhoto, &QPushButton::clicked, this, &ProfileEditorSheet::chooseAvatar);
    avatarLayout->addWidget(m_choosePhoto);
    m_avatarBusy = new BusyIndicator(avatarRow);
    m_avatarBusy->setObjectName(QStringLiteral("avatarBusy"));
    m_avatarBusy->setToolTip(tr("Reading the photo…"));
    m_avatarBusy->hide();
    avatarLayout->addWidget(m_avatarBusy);
    avatarLayout->addStretch(1);
    auto *avatarBlock = new QWidget(section);
    auto *avatarBlockLayout = new QVBoxLayout(avatarBlock);
    avatarBlockLayout->setContentsMargins(0, 0, 0, 0);
    avatarBlockLayout->addWidget(avatarRow);
    m_avatarMessage = makeCaption(QString(), avatarBlock);
    m_avatarMessage->setObjectName(QStringLiteral("avatarUploadMessage"));
    avatarBlockLayout->addWidget(m_avatarMessage);
    section->addRow(avatarBlock);

    section->addRow(tr("Display name"),
                    bindLineEdit(QStringLiteral("displayName"), &ProfileDraft::displayName, section));

    m_accountType = new QComboBox(section);
    m_accountType->setObjectName(QStringLiteral("accountType"));
    // Items follow allCases order, so the activated index casts back to AccountType only if that
    // order matches the enum's values.
    for (AccountType type : allCases<AccountType>())
        m_accountType->addItem(platform::symbolIcon(profile::accountTypeSymbol(type)), title(type));
    connect(m_accountType, &QComboBox::activated, this,
            [this](int index) { editDraft([&](ProfileDraft &d) { d.accountType = AccountType(index); }); });
    section->addRow(tr("Account Type"), m_accountType);
    section->addRow(tr("Headline"),
                    bindLineEdit(QStringLiteral("headline"), &ProfileDraft::headline, section));
    section->addRow(tr("Website"), bindLineEdit(QStringLiteral("website"), &ProfileDraft::website, section));
    section->addRow(tr("Public email"),
                    bindLineEdit(QStringLiteral("publicEmail"), &ProfileDraft::publicEmail, section));

    // Suggests from commonLanguages while the draft's spokenLanguages text is read and written
    // through the two callbacks.
    m_languages = new LanguageTokenEditor(
        tr("Spoken Languages"), commonLanguages(), [this] { return draft().spokenLanguages; },
        [this](const QString &text) { editDraft([&](ProfileDraft &d) { d.spokenLanguages = text; }); },
        section);
    m_languages->setObjectName(QStringLiteral("languages"));
    section->addRow(m_languages);

    auto *bioBlock = new QWidget(section);
    auto *bioLayout = new QVBoxLayout(bioBlock);
    bioLayout->setContentsMargins(0, 0, 0, 0);
    bioLayout->setSpacing(6);
    auto *bioHeader = new QHBoxLayout;
    bioHeader->addWidget(makeSubheading(tr("Bio"), bioBlock));
    bioHeader->addStretch(1);
    m_bioCounter = makeCaption(QString(), bioBlock);
    m_bioCounter->setObjectName(QStringLiteral("bioCounter"));
    m_bioCounter->setWordWrap(false);
    bioHeader->addWidget(m_bioCounter);
    bioLayout->addLayout(bioHeader);
    m_bio = new QPlainTextEdit(bioBlock);
    m_bio->setObjectName(QStringLiteral("bio"));
    m_bio->setAccessibleName(tr("Bio"));
    m_bio->setMinimumHeight(88);
    // Tab moves to the next control instead of inserting a tab character into the bio.
    m_bio->setTabChangesFocus(true);
    connect(m_bio, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires when the bio is filled from the draft.
        QString text = m_bio->toPlainText();
        // Still the beginning of a long bio as the draft holds it: it stays whole until it is edited.
        if (m_bioShowsCut && text == fieldText(draft().bio))
            return;
        // Any other text counts as an edit, so the bio is no longer treated as a cut prefix.
        m_bioShowsCut = false;
        // limitedBio yields a shortened text only when the input is over its limit. The blocker
        // stops setPlainText from re-entering this handler, and the cursor moves to the end of the
        // shortened text.
        if (const auto limited = limitedBio(text)) {
            text = *limited;
            const QSignalBlocker blocker(m_bio);
            m_bio->setPlainText(text);
            m_bio->moveCursor(QTextCursor::End);
        }
        // Skips the write when the text already equals the draft, for example after a sync from
        // the draft.
        if (text != draft().bio)
            editDraft([&](ProfileDraft &d) { d.bio = text; });
    });
    bioLayout->addWidget(m_bio);
    section->addRow(bioBlock);
    return section;
}

// Matches the avatar area to the signed-in account: the avatar view exists only while there is an
// own profile.
void ProfileEditorSheet::syncAccountState()
{
    // Without an app state the editor acts as signed out with no profile.
    const bool signedIn = m_state && m_state->isSignedIn();
    const std::optional<TradeloomProfile> own = m_state ? m_state->myProfile() : std::nullopt;
    if (own) {
        if (!m_avatar) {
            // Created lazily at 48 pixels inside the avatar column; later calls only update its
            // profile.
            m_avatar = new profile::AvatarView(*own, 48, m_avatarRowLayout->parentWidget());
            m_avatar->setObjectName(QStringLiteral("avatar"));
            m_avatarRowLayout->addWidget(m_avatar);
        } else {
            m_avatar->setProfile(*own);
        }
    } else if (m_avatar) {
        // Deleted rather than hidden when the profile goes away, so the next profile builds a
        // fresh view.
        delete m_avatar;
        m_avatar = nullptr;
    }
    m_avatarRowLayout->parentWidget()->setVisible(own.has_value());
    // Choosing a photo needs a signed-in account and no photo still being prepared.
    m_choosePhoto->setEnabled(signedIn && !m_isPreparingAvatar);
    m_avatarBusy->setVisible(m_isPreparingAvatar);
}

void ProfileEditorSheet::chooseAvatar()
{
    // Clears any app-wide error and the last upload message before opening the chooser.
    if (m_state && m_state->errorMessage())
        m_state->setErrorMessage(std::nullopt);
    m_avatarUploadMessage.reset();
    syncMessages();
    // Without a chooser service the path is empty; handleAvatarImport receives it either way.
    const QString path = m_services.chooseAvatarFile ? m_services.chooseAvatarFile(this) : QString();
    handleAvatarImport(path);
}

QWidget *ProfileEditorSheet::buildSkillsSection()
{
    auto *section = new FormSection(tr("Skills"));
    section->setObjectName(QStringLiteral("skillsSection"));
    // The skill list is read from the draft and written back through editDraft; the string is the
    // placeholder example.
    m_skills = new SkillTokenEditor(
        tr("Skills"), QStringLiteral("SwiftUI, MapKit, PHP"), [this] { return draft().skills; },
        [this](const QList<TradeloomSkill> &skills) {
            editDraft([&](ProfileDraft &d) { d.skills = skills; });
        },
        section);
    m_skills->setObjectName(QStringLiteral("skills"));
    section->addRow(m_skills);

    auto *row = new QWidget(section);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_knownSkills = makeLabel(tr("Add Known Skill"), QStringLiteral("plus.circle"), row);
    m_knownSkills->setObjectName(QStringLiteral("addKnownSkill"));
    // The directory's skills in a searchable list: a menu of every skill takes seconds to open for a
    // large catalog. Skills already in the profile carry a check mark; several can be added in one go.
    m_knownSkillsPopup = new profile::SearchableListPopup(this);
    m_knownSkillsPopup->setObjectName(QStringLiteral("knownSkillsPopup"));
    m_knownSkillsPopup->setPlaceholderText(tr("Search skills"));
    m_knownSkillsPopup->setEmptyText(tr("No skills yet"));
    // Stays open after a choice, so several skills can be added in one go.
    m_knownSkillsPopup->setStaysOpen(true);
    // The check mark for each name comes from listsSkill, run once per shown item.
    m_knownSkillsPopup->setMarked([this](const QString &name) { return listsSkill(name); });
    connect(m_knownSkillsPopup, &profile::SearchableListPopup::chosen, this,
            &ProfileEditorSheet::addKnownSkill);
    connect(m_knownSkills, &QPushButton::clicked, this, &ProfileEditorSheet::openKnownSkills);
    layout->addWidget(m_knownSkills);
    layout->addStretch(1);
    section->addRow(row);
    return section;
}

// Sort keys of the draft's skills are cached and rebuilt only when the skill list differs from the
// one they were built from. Each lookup is then a binary search: with skills "PHP" and "MapKit",
// the name " mapkit " is trimmed, keyed, and found.
bool ProfileEditorSheet::listsSkill(const QString &name) const
{
    // Equal sort keys are what the case-insensitive comparison calls equal.
    const QList<TradeloomSkill> skills = draft().skills;
    if (m_keyedSkills != skills) {
        m_skillKeys.clear();
        m_skillKeys.reserve(skills.size());
        for (const TradeloomSkill &skill : skills)
            m_skillKeys.push_back(TextTools::caseInsensitiveSortKey(skill.name));
        // Sorted with the same comparison the lower_bound below uses, which the binary search
        // needs.
        std::sort(m_skillKeys.begin(), m_skillKeys.end(),
                  [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b) < 0; });
        m_keyedSkills = skills;
    }
    const QCollatorSortKey wanted = TextTools::caseInsensitiveSortKey(name.trimmed());
    const auto found = std::lower_bound(
        m_skillKeys.cbegin(), m_skillKeys.cend(), wanted,
        [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b) < 0; });
    // lower_bound finds the first key not less than the wanted one; only an exact compare of 0 is
    // a match.
    return found != m_skillKeys.cend() && found->compare(wanted) == 0;
}

void ProfileEditorSheet::openKnownSkills()
{
    // Items are reloaded on each opening, so skills added to the directory since the last opening
    // appear. Without a state the list is empty.
    m_knownSkillsPopup->setItems(m_state ? m_state->databaseSkillNames() : QStringList());
    m_knownSkillsPopup->popup(m_knownSkills);
}

void ProfileEditorSheet::addKnownSkill(const QString &name)
{
    // addingSkill returns nothing when the draft is to stay as it is, and then no edit is made.
    if (const auto skills = addingSkill(draft().skills, name))
        editDraft([&](ProfileDraft &d) { d.skills = *skills; });
}

QWidget *ProfileEditorSheet::buildSocialLinksSection()
{
    auto *section = new FormSection(tr("Social Links"));
    section->setObjectName(QStringLiteral("socialLinksSection"));
    auto *rows = new QWidget(section);
    m_linkRows = new QVBoxLayout(rows);
    m_linkRows->setContentsMargins(0, 0, 0, 0);
    m_linkRows->setSpacing(10);
    section->addRow(rows);
    m_moreLinks = makeCaption(QString(), section);
    m_moreLinks->setObjectName(QStringLiteral("moreLinks"));
    m_moreLinks->hide();
    section->addRow(m_moreLinks);

    auto *addRow = new QWidget(section);
    auto *layout = new QHBoxLayout(addRow);
    layout->setContentsMargins(0, 0, 0, 0);
    QPushButton *add = makeLabel(tr("Add Link"), QStringLiteral("plus.circle"), addRow);
    add->setObjectName(QStringLiteral("addLink"));
    connect(add, &QPushButton::clicked, this, &ProfileEditorSheet::addSocialLink);
    layout->addWidget(add);
    layout->addStretch(1);
    section->addRow(addRow);
    return section;
}

// The row is created without a parent and is owned by the layout's widget once syncSocialLinks
// adds it. The link's id is kept as the "linkID" property.
QWidget *ProfileEditorSheet::buildSocialLinkRow(const QUuid &id)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("socialLinkRow"));
    row->setProperty("linkID", id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *fields = new QVBoxLayout;
    auto *title = new QLineEdit(row);
    title->setObjectName(QStringLiteral("linkTitle"));
    title->setPlaceholderText(tr("Title"));
    title->setAccessibleName(tr("Title"));
    title->setMinimumWidth(90);
    auto *url = new QLineEdit(row);
    url->setObjectName(QStringLiteral("linkURL"));
    url->setPlaceholderText(QStringLiteral("https://example.com/you"));
    url->setAccessibleName(tr("URL"));
    fields->addWidget(title);
    fields->addWidget(url);
    layout->addLayout(fields, 1);
    QAbstractButton *remove =
        makeSymbolButton(QStringLiteral("minus.circle"), tr("Remove link"), row, style::systemRed());
    remove->setObjectName(QStringLiteral("removeLink"));
    layout->addWidget(remove);

    // One writer for both fields: the member pointer picks title or url on every link whose id
    // matches this row.
    auto edit = [this, id](auto member, const QString &text) {
        editDraft([&](ProfileDraft &d) {
            for (SocialLinkDraft &link : d.socialLinks) {
                if (link.id == id)
                    link.*member = text;
            }
        });
    };
    connect(title, &QLineEdit::textEdited, this,
            [edit](const QString &text) { edit(&SocialLinkDraft::title, text); });
    connect(url, &QLineEdit::textEdited, this,
            [edit](const QString &text) { edit(&SocialLinkDraft::url, text); });
    // Removal goes by id, not by row position, so it does not depend on where the row sits in the
    // layout.
    connect(remove, &QAbstractButton::clicked, this, [this, id] { removeSocialLink(id); });
    return row;
}

// Shows rows for at most kShownLinkRows links and a caption counting the rest.
void ProfileEditorSheet::syncSocialLinks(const ProfileDraft &d)
{
    // Rows for the first links, as the token lists show their first tokens; the others are counted.
    const qsizetype shown = std::min(d.socialLinks.size(), kShownLinkRows);
    QList<QUuid> ids;
    ids.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i)
        ids.append(d.socialLinks.at(i).id);
    // Rows are rebuilt only when the shown ids change. Otherwise the existing fields stay in
    // place, so typing in a row is not interrupted by each draft update.
    if (ids != m_linkIDs) {
        while (QLayoutItem *item = m_linkRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QUuid &id : ids)
            m_linkRows->addWidget(buildSocialLinkRow(id));
        m_linkIDs = ids;
    }
    // Row i is the i-th layout item, which holds because rows were added in id order above.
    for (int i = 0; i < shown; ++i) {
        QWidget *row = m_linkRows->itemAt(i)->widget();
        auto *title = row->findChild<QLineEdit *>(QStringLiteral("linkTitle"));
        auto *url = row->findChild<QLineEdit *>(QStringLiteral("linkURL"));
        showValue(title, d.socialLinks.at(i).title);
        showValue(url, d.socialLinks.at(i).url);
    }
    m_linkRows->parentWidget()->setVisible(!ids.isEmpty());
    // For example, 7 links with 5 shown rows gives "2 more not shown".
    const qsizetype more = d.socialLinks.size() - shown;
    // %n takes an int, so the count is clamped to INT_MAX.
    m_moreLinks->setText(tr("%n more not shown", nullptr, int(std::min<qsizetype>(more, INT_MAX))));
    m_moreLinks->setVisible(more > 0);
}

void ProfileEditorSheet::addSocialLink()
{
    editDraft([](ProfileDraft &d) { d.socialLinks.append(SocialLinkDraft{}); });
}

void ProfileEditorSheet::removeSocialLink(const QUuid &id)
{
    editDraft([&](ProfileDraft &d) {
        // Removes every link with this id.
        d.socialLinks.removeIf([&](const SocialLinkDraft &link) { return link.id == id; });
    });
}

QWidget *ProfileEditorSheet::buildILifeSection()
{
    auto *section = new FormSection(tr("iLife"));
    section->setObjectName(QStringLiteral("iLifeSection"));

    m_mainComputer = new QPushButton(section);
    m_mainComputer->setObjectName(QStringLiteral("mainComputer"));
    // Not an auto-default button, so pressing Enter in a field does not open its menu.
    m_mainComputer->setAutoDefault(false);
    m_mainComputer->setMinimumWidth(220);
    auto *menu = new QMenu(m_mainComputer);
    // The menu is rebuilt just before each showing, from the draft's current value.
    connect(menu, &QMenu::aboutToShow, this, &ProfileEditorSheet::fillMainComputerMenu);
    m_mainComputer->setMenu(menu);
    auto *mainRow = new QWidget(section);
    auto *mainLayout = new QHBoxLayout(mainRow);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addStretch(1);
    mainLayout->addWidget(m_mainComputer);
    section->addRow(tr("Main Mac"), mainRow);

    QLineEdit *os = bindLineEdit(QStringLiteral("mainOSVersion"), &ProfileDraft::mainOSVersion, section);
    os->setPlaceholderText(QStringLiteral("macOS Sequoia"));
    section->addRow(tr("Main macOS version"), os);

    m_macs = new MacModelTokenEditor(
        tr("Mac Computers"), [this] { return draft().macComputers; },
        [this](const QString &text) { editDraft([&](ProfileDraft &d) { d.macComputers = text; }); }, section);
    m_macs->setObjectName(QStringLiteral("macComputers"));
    section->addRow(m_macs);
    m_devices = new AppleDeviceTokenEditor(
        tr("Apple Devices"), [this] { return draft().appleDevices; },
        [this](const QString &text) { editDraft([&](ProfileDraft &d) { d.appleDevices = text; }); }, section);
    m_devices->setObjectName(QStringLiteral("appleDevices"));
    section->addRow(m_devices);
    return section;
}

QMenu *ProfileEditorSheet::mainComputerMenu() const
{
    return m_mainComputer->menu();
}

void ProfileEditorSheet::fillMainComputerMenu()
{
    QMenu *menu = mainComputerMenu();
    menu->clear();
    // "Not Set" stores an empty name.
    connect(menu->addAction(tr("Not Set")), &QAction::triggered, this,
            [this] { setMainComputer(QString()); });
    const QString current = TextTools::trimmed(draft().mainComputer);
    // A value that the catalog does not match gets its own entry, so it stays selectable.
    // Mnemonics are escaped so an "&" in a name is shown rather than taken as a shortcut marker.
    if (!current.isEmpty() && !MacModelCatalog::match(current)) {
        connect(menu->addAction(style::escapeMnemonic(current)), &QAction::triggered, this,
                [this, current] { setMainComputer(current); });
    }
    // Families become submenus in catalog menu order; each model writes its friendly name.
    for (const MacFamily &family : MacModelCatalog::familiesInMenuOrder()) {
        QMenu *submenu = menu->addMenu(style::escapeMnemonic(family.family));
        for (const MacModel &model : family.models) {
            const QString name = model.friendlyName;
            connect(submenu->addAction(style::escapeMnemonic(name)), &QAction::triggered, this,
                    [this, name] { setMainComputer(name); });
        }
    }
}

// Stores the name as given; the empty string means no main Mac.
void ProfileEditorSheet::setMainComputer(const QString &name)
{
    editDraft([&](ProfileDraft &d) { d.mainComputer = name; });
}

} // namespace knackmap::editor
