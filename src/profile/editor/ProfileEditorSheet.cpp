// The editor's frame: the section picker, the pages, the action bar and the save flow.
#include "profile/editor/ProfileEditorSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "api/APIError.h"
#include "model/MacModelCatalog.h"
#include "platform/TextTools.h"
#include "platform/UserDefaults.h"
#include "platform/gui/WindowFit.h"
#include "profile/ProfileStyle.h"
#include "profile/ProfileWidgets.h"
#include "profile/SymbolLabel.h"
#include "profile/editor/EditorForm.h"
#include "profile/editor/PinSymbolPicker.h"
#include "profile/editor/ProfileEditorRules.h"
#include "profile/editor/ProfileGeocoder.h"
#include "profile/editor/TokenEditors.h"
#include "state/TradeloomAppState.h"

namespace knackmap::editor {

namespace style = knackmap::profile::style;

// The twelve swatch colours, built once on first call. syncFromDraft marks the swatch whose "hex"
// property equals the draft's pinColorHex as a string.
const QStringList &ProfileEditorSheet::pinColors()
{
    static const QStringList colors{
        QStringLiteral("#2563EB"), QStringLiteral("#0EA5E9"), QStringLiteral("#14B8A6"),
        QStringLiteral("#059669"), QStringLiteral("#84CC16"), QStringLiteral("#F59E0B"),
        QStringLiteral("#EF4444"), QStringLiteral("#EC4899"), QStringLiteral("#A855F7"),
        QStringLiteral("#7C3AED"), QStringLiteral("#64748B"), QStringLiteral("#111827")};
    return colors;
}

const QStringList &ProfileEditorSheet::commonLanguages()
{
    static const QStringList languages{
        QStringLiteral("English"), QStringLiteral("Spanish"),    QStringLiteral("French"),
        QStringLiteral("German"),  QStringLiteral("Italian"),    QStringLiteral("Portuguese"),
        QStringLiteral("Dutch"),   QStringLiteral("Japanese"),   QStringLiteral("Korean"),
        QStringLiteral("Chinese"), QStringLiteral("Arabic"),     QStringLiteral("Hindi"),
        QStringLiteral("Bengali"), QStringLiteral("Russian"),    QStringLiteral("Polish"),
        QStringLiteral("Turkish"), QStringLiteral("Vietnamese"), QStringLiteral("Swedish")};
    return languages;
}

// Titles for the section segments and for the accessible names of the pages; a value outside the
// six sections gives an empty string.
QString ProfileEditorSheet::sectionTitle(ProfileEditorSection section)
{
    switch (section) {
    case ProfileEditorSection::Profile:
        return tr("Profile");
    case ProfileEditorSection::Skills:
        return tr("Skills");
    case ProfileEditorSection::SocialLinks:
        return tr("Links");
    case ProfileEditorSection::ILife:
        return tr("iLife");
    case ProfileEditorSection::Map:
        return tr("Map");
    case ProfileEditorSection::Account:
        return tr("Account");
    }
    return {};
}

ProfileEditorSheet::ProfileEditorSheet(TradeloomAppState *appState, QWidget *parent,
                                       ProfileEditorServices services)
    : QDialog(parent), m_state(appState), m_services(std::move(services))
{
    // Missing services are filled in before anything else, because later steps read them: the
    // defaults store backs the warning setting and its change connection, and the model identifier
    // feeds prefillThisMac.
    if (!m_services.defaults)
        m_services.defaults = &UserDefaults::standard();
    if (!m_services.geocoder)
        m_services.geocoder = std::make_shared<ProfileGeocoder>();
    if (!m_services.modelIdentifier)
        m_services.modelIdentifier = [] { return MacModelCatalog::currentModelIdentifier(); };

    setObjectName(QStringLiteral("profileEditorSheet"));
    setWindowTitle(tr("Edit Profile"));
    setWindowModality(Qt::WindowModal);
    resize(720, 660);
    knackmap::platform::keepWithinScreen(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildSectionPicker(), 0, Qt::AlignHCenter);
    // Said once, for the presentation that brings an edit back after the session had ended under it.
    m_restoredNote = profile::SymbolLabel::make(
        QStringLiteral("info.circle.fill"), tr("Your unsaved changes were restored."),
        style::font(style::TextStyle::Caption), 2, style::secondaryText(palette()),
        QStringLiteral("restoredNote"), this);
    m_restoredNote->setContentsMargins(20, 0, 20, 6);
    // The note's visibility is decided here, from whether the state reports a restored draft when
    // the sheet is built.
    m_restoredNote->setVisible(m_state && m_state->profileDraftRestored());
    layout->addWidget(m_restoredNote);

    // Pages must be added in the enum's order, because setSelectedSection and wrapPage both map a
    // section to a page index through int(section).
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(wrapPage(buildProfileSection()));
    m_pages->addWidget(wrapPage(buildSkillsSection()));
    m_pages->addWidget(wrapPage(buildSocialLinksSection()));
    m_pages->addWidget(wrapPage(buildILifeSection()));
    m_pages->addWidget(wrapPage(buildMapSection()));
    m_pages->addWidget(wrapPage(buildAccountSection()));
    layout->addWidget(m_pages, 1);
    layout->addWidget(new profile::Divider(this));
    layout->addWidget(buildActionBar());

    // Without a state the sheet still builds; it shows a default draft, and editDraft ignores
    // edits.
    if (m_state) {
        connect(m_state, &TradeloomAppState::currentProfileDraftChanged, this,
                &ProfileEditorSheet::syncFromDraft);
        connect(m_state, &TradeloomAppState::errorMessageChanged, this,
                &ProfileEditorSheet::syncErrorMessage);
        connect(m_state, &TradeloomAppState::isMaintenanceChanged, this,
                &ProfileEditorSheet::syncErrorMessage);
        connect(m_state, &TradeloomAppState::maintenanceMessageChanged, this,
                &ProfileEditorSheet::syncErrorMessage);
        // sessionChanged drives two syncs: the Update/Login swap and the account state.
        connect(m_state, &TradeloomAppState::sessionChanged, this, &ProfileEditorSheet::syncActions);
        connect(m_state, &TradeloomAppState::myProfileChanged, this, &ProfileEditorSheet::syncAccountState);
        connect(m_state, &TradeloomAppState::sessionChanged, this, &ProfileEditorSheet::syncAccountState);
    }
    // A change of the don't-ask setting, whether made in this sheet or elsewhere through the same
    // store, syncs the checkbox and the hint again.
    connect(m_services.defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == kSuppressMissingMapLocationWarningKey)
            syncFromDraft();
    });

    // The initial sync runs only after every page is built, since syncFromDraft writes into the
    // page widgets.
    syncFromDraft();
    syncErrorMessage();
    syncActions();
    syncAccountState();
    syncMessages();
    setSelectedSection(ProfileEditorSection::Profile);
}

ProfileEditorSheet::~ProfileEditorSheet() = default;

// accept and reject both end here, so the state hears that editing ended before the dialog closes.
void ProfileEditorSheet::done(int result)
{
    if (m_state)
        m_state->endEditingProfile();
    QDialog::done(result);
}

ProfileDraft ProfileEditorSheet::draft() const
{
    // Returns a copy of the state's draft, or a default-built draft when there is no state.
    return m_state ? m_state->currentProfileDraft() : ProfileDraft{};
}

// Read, change and write back: the whole draft is copied, changed and handed to the state's
// setter, whose change signal is connected to syncFromDraft in the constructor.
void ProfileEditorSheet::editDraft(const std::function<void(ProfileDraft &)> &change)
{
    if (!m_state)
        return;
    ProfileDraft draft = m_state->currentProfileDraft();
    change(draft);
    m_state->setCurrentProfileDraft(draft);
}

QWidget *ProfileEditorSheet::buildSectionPicker()
{
    auto *picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("sectionPicker"));
    picker->setAccessibleName(tr("Section"));
    auto *layout = new QHBoxLayout(picker);
    layout->setContentsMargins(16, 14, 16, 10);
    layout->setSpacing(0);
    m_sectionButtons = new QButtonGroup(picker);
    m_sectionButtons->setExclusive(true);

    const QColor border = style::separator(palette()).darker(110);
    const QColor accent = style::accent(palette());
    // Builds a segmented look. Each segment drops its left border so neighbours share a single
    // line, the first segment restores it and rounds the left corners, the last rounds the right
    // ones, and the checked segment fills with the accent.
    picker->setStyleSheet(
        QStringLiteral(
            "QPushButton#sectionSegment { border: 1px solid %1; border-left: none; padding: 4px 16px;"
            " background: palette(button); min-width: 64px; }"
            "QPushButton#sectionSegment:first { border-left: 1px solid %1;"
            " border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
            "QPushButton#sectionSegment:last { border-top-right-radius: 6px;"
            " border-bottom-right-radius: 6px; }"
            "QPushButton#sectionSegment:checked { background: %2; color: white; border-color: %2; }")
            .arg(border.name(QColor::HexArgb), accent.name()));

    const ProfileEditorSection sections[] = {
        ProfileEditorSection::Profile, ProfileEditorSection::Skills, ProfileEditorSection::SocialLinks,
        ProfileEditorSection::ILife,   ProfileEditorSection::Map,    ProfileEditorSection::Account};
    for (ProfileEditorSection section : sections) {
        auto *button = new QPushButton(sectionTitle(section), picker);
        button->setObjectName(QStringLiteral("sectionSegment"));
        button->setCheckable(true);
        // Read as one choice of six, as the group behaves.
        button->setAutoExclusive(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        // The button id is the section's enum value, which idClicked hands back to
        // setSelectedSection.
        m_sectionButtons->addButton(button, int(section));
        layout->addWidget(button);
    }
    connect(m_sectionButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setSelectedSection(ProfileEditorSection(id)); });
    return picker;
}

// Checks the matching segment and shows the page with the same index, since both equal
// int(section).
void ProfileEditorSheet::setSelectedSection(ProfileEditorSection section)
{
    m_selectedSection = section;
    if (QAbstractButton *button = m_sectionButtons->button(int(section)))
        button->setChecked(true);
    m_pages->setCurrentIndex(int(section));
}

// Called before the page is added, so m_pages->count() is the number of pages already added: the
// third call sees 2 and takes the Links title.
QWidget *ProfileEditorSheet::wrapPage(QWidget *content)
{
    auto *scroll = new QScrollArea(this);
    // Pages are added in the order of their sections.
    scroll->setAccessibleName(sectionTitle(ProfileEditorSection(m_pages->count())));
    // Tab reaches the page's fields and scrolls to them; the page itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget(scroll);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 8, 20, 20);
    layout->addWidget(content);
    // The stretch keeps short page content at the top instead of spreading it out.
    layout->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget *ProfileEditorSheet::buildActionBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("actionBar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 16, 12);
    m_errorLabel = new profile::SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QString(),
                                            style::font(style::TextStyle::Caption), bar);
    m_errorLabel->setObjectName(QStringLiteral("errorMessage"));
    m_errorLabel->setMaxLines(2);
    m_errorLabel->setColor(style::secondaryText(palette()));
    layout->addWidget(m_errorLabel, 1);
    // This empty stretch is layout item 1, the one syncErrorMessage widens while the label is
    // hidden; adding an item before it would shift that index.
    layout->addStretch(0);

    m_cancelButton = new QPushButton(tr("Cancel"), bar);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(m_cancelButton);

    m_updateButton = new QPushButton(tr("Update Profile"), bar);
    m_updateButton->setObjectName(QStringLiteral("updateProfileButton"));
    m_updateButton->setDefault(true);
    connect(m_updateButton, &QPushButton::clicked, this, &ProfileEditorSheet::updateProfileAction);
    layout->addWidget(m_updateButton);

    // Takes the place of "Update Profile" once the session has ended: a save could only be refused.
    m_signInButton = new QPushButton(tr("Login"), bar);
    m_signInButton->setObjectName(QStringLiteral("signInButton"));
    connect(m_signInButton, &QPushButton::clicked, this, &ProfileEditorSheet::signInAgain);
    layout->addWidget(m_signInButton);
    return bar;
}

// Exactly one of Update and Login is shown, and that one is the default button, so Return triggers
// whichever is visible.
void ProfileEditorSheet::syncActions()
{
    const bool signedIn = m_state && m_state->isSignedIn();
    m_updateButton->setVisible(signedIn);
    m_signInButton->setVisible(!signedIn);
    m_updateButton->setDefault(signedIn);
    m_signInButton->setDefault(!signedIn);
}

// The callback is copied to a local before reject closes the sheet, and it is called from that
// copy rather than from the member.
void ProfileEditorSheet::signInAgain()
{
    const std::function<void()> signIn = onSignIn;
    reject();
    if (signIn)
        signIn();
}

void ProfileEditorSheet::syncErrorMessage()
{
    // An error from the state takes precedence; maintenance is shown only when there is no error,
    // using the state's message or APIError's default one.
    std::optional<QString> message = m_state ? m_state->errorMessage() : std::nullopt;
    // A save refused for maintenance leaves no error of its own: the bar tells of the maintenance, in the
    // service's words, while the member's draft stays for a later save.
    const bool maintenance = !message && m_state && m_state->isMaintenance();
    if (maintenance)
        message = tr("Maintenance: %1")
                      .arg(m_state->maintenanceMessage().value_or(APIError::defaultMaintenanceMessage()));
    m_errorLabel->setSymbol(maintenance ? QStringLiteral("wrench.and.screwdriver")
                                        : QStringLiteral("exclamationmark.triangle.fill"));
    // Without a message the old text stays in the label; the label is only hidden.
    if (message) {
        m_errorLabel->textLabel()->setText(*message);
        m_errorLabel->setToolTip(style::plainToolTip(*message));
    }
    m_errorLabel->setVisible(message.has_value());
    // Keep the buttons on the right while the label is hidden.
    static_cast<QHBoxLayout *>(m_errorLabel->parentWidget()->layout())->setStretch(1, message ? 0 : 1);
}

bool ProfileEditorSheet::suppressMissingMapLocationWarning() const
{
    // Read from the injected defaults store, with false when the key is unset.
    return m_services.defaults->boolean(kSuppressMissingMapLocationWarningKey, false);
}

void ProfileEditorSheet::setSuppressMissingMapLocationWarning(bool suppress)
{
    m_services.defaults->setBoolean(kSuppressMissingMapLocationWarningKey, suppress);
    m_services.defaults->sync();
}

bool ProfileEditorSheet::shouldWarnAboutMissingMapLocation() const
{
    return editor::shouldWarnAboutMissingMapLocation(draft());
}

void ProfileEditorSheet::updateProfileAction()
{
    // A draft without a usable pin place opens the warning unless the member chose not to be asked
    // again; otherwise saving starts at once, and the task is not awaited here.
    if (shouldWarnAboutMissingMapLocation() && !suppressMissingMapLocationWarning()) {
        showMissingLocationDialog();
        return;
    }
    saveProfileTask();
}

void ProfileEditorSheet::showMissingLocationDialog()
{
    // Returns while a warning is still tracked, so a second click does not open a second box.
    if (m_missingLocationDialog)
        return;
    auto *dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("missingLocationDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setWindowTitle(tr("Update without a map location?"));
    dialog->setText(tr("Update without a map location?"));
    dialog->setInformativeText(tr(
        "Your profile is set to appear on the map, but it does not have a clear latitude and longitude yet. "
        "Enter an address, city, or country, then click Geocode if you want people to find you at the right "
        "place."));
    // Both accept-role buttons save. Update Anyway is the default button and Cancel is the escape
    // button, so Return saves and Escape only closes the box. Cancel has no handler of its own.
    QPushButton *anyway = dialog->addButton(tr("Update Anyway"), QMessageBox::AcceptRole);
    anyway->setObjectName(QStringLiteral("updateAnyway"));
    QPushButton *dontAsk = dialog->addButton(tr("Don't Ask Again and Update"), QMessageBox::AcceptRole);
    dontAsk->setObjectName(QStringLiteral("dontAskAgainAndUpdate"));
    QPushButton *cancel = dialog->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    dialog->setDefaultButton(anyway);
    dialog->setEscapeButton(cancel);
    connect(anyway, &QPushButton::clicked, this, [this] { saveProfileTask(); });
    connect(dontAsk, &QPushButton::clicked, this, &ProfileEditorSheet::dontAskAgainAndUpdate);
    m_missingLocationDialog = dialog;
    dialog->open();
}

void ProfileEditorSheet::dontAskAgainAndUpdate()
{
    // The setting is written before the save starts, so the warning stays off even if this save
    // fails.
    setSuppressMissingMapLocationWarning(true);
    saveProfileTask();
}

QCoro::Task<> ProfileEditorSheet::saveProfileTask()
{
    // Guarded pointers are taken before the await because the sheet or the state may be gone when
    // saveProfile finishes. The sheet closes only if it still exists and the save succeeded;
    // otherwise it stays open with the member's edits.
    QPointer<ProfileEditorSheet> self(this);
    QPointer<TradeloomAppState> state = m_state;
    if (!state)
        co_return;
    const bool saved = co_await state->saveProfile();
    if (self && saved)
        self->accept();
}

void ProfileEditorSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Prefills once, on the first show the program triggers itself; spontaneous show events from
    // the window system, such as restoring from minimized, are skipped.
    if (!event->spontaneous() && !m_prefilled) {
        m_prefilled = true;
        prefillThisMac();
    }
}

// Stops when there is no identifier or the catalog has no match. The main computer is set only
// when it is blank, while the Mac list gets the name added unless it is already listed.
void ProfileEditorSheet::prefillThisMac()
{
    const std::optional<QString> identifier = m_services.modelIdentifier();
    if (!identifier)
        return;
    const std::optional<MacModel> model = MacModelCatalog::match(*identifier);
    if (!model)
        return;
    if (TextTools::isBlank(draft().mainComputer))
        editDraft([&](ProfileDraft &d) { d.mainComputer = model->friendlyName; });
    ensureMacComputerListed(model->friendlyName);
}

void ProfileEditorSheet::ensureMacComputerListed(const QString &name)
{
    // Writes only when a new text comes back, so an already listed Mac leaves the draft untouched
    // and sends no change through the state.
    if (const auto text = ensuringMacComputerListed(draft().macComputers, name))
        editDraft([&](ProfileDraft &d) { d.macComputers = *text; });
}

// Pushes every draft value into the widgets. It runs at construction and on each draft change, and
// it only reads the draft. Widgets whose signals could feed back are set under QSignalBlocker.
void ProfileEditorSheet::syncFromDraft()
{
    const ProfileDraft d = draft();
    // m_textFields maps each field to a pointer to a QString member of the draft, read here with
    // .*.
    for (auto it = m_textFields.constBegin(); it != m_textFields.constEnd(); ++it)
        showValue(it.key(), d.*(it.value()));
    for (auto it = m_coordinateFields.constBegin(); it != m_coordinateFields.constEnd(); ++it) {
        const double value = d.*(it.value());
        // Leave the field alone while the member types in it; the value is taken when they leave it.
        if (it.key()->hasFocus() && it.key()->isModified())
            continue;
        // Shortest round-trip form in the current locale: 48.8566 rather than 48.856600 in
        // English, and 48,8566 in German. The text is compared first so an unchanged value does
        // not reset the text and cursor.
        const QString text = QLocale().toString(value, 'g', QLocale::FloatingPointShortest);
        if (it.key()->text() != text)
            it.key()->setText(text);
    }
    const QString current = m_bio->toPlainText();
    m_bioShowsCut = false;
    // When the draft bio differs from the field, the field shows fieldText of it. If that shown
    // text has a different length, the field is flagged as cut and carries cutValueNote as its
    // tooltip; the draft itself is not changed.
    if (current != d.bio) {
        const QString bio = fieldText(d.bio);
        m_bioShowsCut = bio.size() != d.bio.size();
        if (current != bio) {
            // Blocked so that no change signal from the bio field fires while the sheet fills it.
            const QSignalBlocker blocker(m_bio);
            m_bio->setPlainText(bio);
        }
    }
    m_bio->setToolTip(m_bioShowsCut ? cutValueNote() : QString());
    // The grapheme count is recomputed only when the bio changed. isSharedWith is a cheap test for
    // the very same string data, and the full comparison runs only when that test fails.
    if (!d.bio.isSharedWith(m_countedBio) && d.bio != m_countedBio) {
        m_countedBio = d.bio;
        m_bioCount = TextTools::graphemeCount(d.bio);
    }
    const qsizetype count = m_bioCount;
    m_bioCounter->setText(bioCounterText(count));
    QPalette counterPalette = m_bioCounter->palette();
    // The counter turns red above 2000 and orange above 1800, and uses the secondary text colour
    // otherwise: 1850 is orange, and exactly 2000 is still orange, not red.
    counterPalette.setColor(QPalette::WindowText, count > kBioLimit ? style::systemRed()
                                                  : count > kBioLimit - 200
                                                      ? style::systemOrange()
                                                      : style::secondaryText(palette()));
    m_bioCounter->setPalette(counterPalette);

    {
        const QSignalBlocker blocker(m_accountType);
        // The combo's item indices must follow the enum's order, as they must for visibility and
        // precision below.
        m_accountType->setCurrentIndex(int(d.accountType));
    }
    m_languages->refresh();
    m_skills->refresh();
    syncSocialLinks(d);
    const QString mainComputer = TextTools::isBlank(d.mainComputer) ? tr("Not Set") : d.mainComputer;
    m_mainComputer->setText(style::escapeMnemonic(TextTools::shownText(mainComputer)));
    m_mainComputer->setToolTip(style::plainToolTip(mainComputer));
    m_macs->refresh();
    m_devices->refresh();

    {
        const QSignalBlocker toggle(m_showOnMap);
        m_showOnMap->setChecked(d.isVisibleOnMap);
        const QSignalBlocker visibility(m_visibility);
        m_visibility->setCurrentIndex(int(d.mapVisibility));
        const QSignalBlocker precision(m_precision);
        m_precision->setCurrentIndex(int(d.locationPrecision));
        const QSignalBlocker dontAsk(m_dontAskAgain);
        m_dontAskAgain->setChecked(suppressMissingMapLocationWarning());
    }
    m_summary->setText(mapVisibilitySummary(d));
    // The hint follows the rule alone; the don't-ask setting only skips the warning dialog when
    // saving.
    m_missingLocationHint->setVisible(editor::shouldWarnAboutMissingMapLocation(d));
    for (QAbstractButton *swatch : std::as_const(m_swatches)) {
        swatch->setProperty("selected", swatch->property("hex").toString() == d.pinColorHex);
        // update() repaints the swatch, because changing a dynamic property does not repaint it by
        // itself.
        swatch->update();
    }
    // The picker reads the symbol through its own getter, so it picks up the draft's current
    // symbol here.
    m_symbolPicker->refresh();
}

} // namespace knackmap::editor
