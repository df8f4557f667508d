// The account section of the editor and the avatar upload: password, data export, deletion, photo.
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <QCoroFuture>

#include "platform/Concurrency.h"
#include "platform/UserFolders.h"
#include "platform/gui/SymbolIcon.h"
#include "platform/gui/WindowFit.h"
#include "profile/ProfileStyle.h"
#include "profile/editor/AvatarImport.h"
#include "profile/editor/EditorForm.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "state/TradeloomAppState.h"

namespace knackmap::editor {

namespace style = knackmap::profile::style;

namespace {

QString defaultChooseAvatarFile(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent,
                                        QCoreApplication::translate("ProfileEditorSheet", "Choose Photo"),
                                        UserFolders::existingFolder(QStandardPaths::PicturesLocation),
                                        avatarNameFilters().join(QStringLiteral(";;")));
}

// Builds the dialog as an object rather than using the static save helper so that a default suffix
// can be set: a name typed without an extension is saved with ".json" added. It returns an empty
// text when the dialog is cancelled or nothing is selected.
QString defaultChooseExportFile(QWidget *parent, const QString &suggestedName)
{
    QFileDialog dialog(parent, QCoreApplication::translate("ProfileEditorSheet", "Download My Data"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QCoreApplication::translate("ProfileEditorSheet", "JSON (*.json)"));
    dialog.setDefaultSuffix(QStringLiteral("json"));
    const QString folder = UserFolders::existingFolder(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(folder);
    // Selecting the full path inside the chosen folder pre-fills the suggested export name in the
    // file field.
    dialog.selectFile(QDir(folder).filePath(suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Echo mode hides the typed text. The input-method hints also ask on-screen keyboards not to
// predict or keep what is typed.
QLineEdit *makePasswordField(const QString &objectName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

// The grey comes from the sheet's palette: the label's own may still hold the red of an earlier error.
void setMessageColor(QLabel *label, bool isError, const QPalette &sheetPalette)
{
    // Only WindowText is replaced; the label's other palette roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, isError ? style::systemRed() : style::secondaryText(sheetPalette));
    label->setPalette(palette);
}

} // namespace

// Empty chooser members of the services are filled with the desktop dialogs here. startExportSave
// calls chooseExportFile without checking it first, so it relies on this section having been
// built.
QWidget *ProfileEditorSheet::buildAccountSection()
{
    if (!m_services.chooseAvatarFile)
        m_services.chooseAvatarFile = defaultChooseAvatarFile;
    if (!m_services.chooseExportFile)
        m_services.chooseExportFile = defaultChooseExportFile;

    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    auto *account = new FormSection(tr("Account"), QString(), page);
    account->setObjectName(QStringLiteral("accountSection"));
    m_currentPassword = makePasswordField(QStringLiteral("currentPassword"), account);
    account->addRow(tr("Current password"), m_currentPassword);
    m_newPassword = makePasswordField(QStringLiteral("newPassword"), account);
    m_newPassword->setPlaceholderText(tr("At least 12 characters"));
    account->addRow(tr("New password"), m_newPassword);

    auto *passwordRow = new QWidget(account);
    auto *passwordLayout = new QHBoxLayout(passwordRow);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    m_changePasswordButton = new QPushButton(tr("Change Password"), passwordRow);
    m_changePasswordButton->setObjectName(QStringLiteral("changePassword"));
    m_changePasswordButton->setAutoDefault(false);
    // The returned task is dropped. The coroutine runs on its own, and its busy flag and messages
    // report its progress.
    connect(m_changePasswordButton, &QPushButton::clicked, this, [this] { changePassword(); });
    passwordLayout->addWidget(m_changePasswordButton);
    m_passwordBusy = new BusyIndicator(passwordRow);
    m_passwordBusy->hide();
    passwordLayout->addWidget(m_passwordBusy);
    passwordLayout->addStretch(1);
    account->addRow(passwordRow);
    m_passwordLabel = makeCaption(QString(), account);
    m_passwordLabel->setObjectName(QStringLiteral("passwordMessage"));
    account->addRow(m_passwordLabel);
    // Every edit in either password field re-runs syncMessages, so "Change Password" becomes
    // enabled only once both fields hold text.
    connect(m_currentPassword, &QLineEdit::textChanged, this, &ProfileEditorSheet::syncMessages);
    connect(m_newPassword, &QLineEdit::textChanged, this, &ProfileEditorSheet::syncMessages);
    layout->addWidget(account);

    auto *privacy = new FormSection(
        tr("Privacy"), tr("Your data export is a JSON file. Account deletion is permanent."), page);
    privacy->setObjectName(QStringLiteral("privacySection"));
    m_exportButton = makeLabel(tr("Download My Data"), QStringLiteral("arrow.down.doc"), privacy);
    m_exportButton->setObjectName(QStringLiteral("downloadMyData"));
    connect(m_exportButton, &QPushButton::clicked, this, [this] { exportData(); });
    auto *exportRow = new QWidget(privacy);
    auto *exportLayout = new QHBoxLayout(exportRow);
    exportLayout->setContentsMargins(0, 0, 0, 0);
    exportLayout->addWidget(m_exportButton);
    exportLayout->addStretch(1);
    privacy->addRow(exportRow);

    auto *deleteRow = new QWidget(privacy);
    auto *deleteLayout = new QHBoxLayout(deleteRow);
    deleteLayout->setContentsMargins(0, 0, 0, 0);
    m_deleteButton = new QPushButton(platform::symbolIcon(QStringLiteral("trash"), style::systemRed()),
                                     tr("Delete Account"), deleteRow);
    m_deleteButton->setObjectName(QStringLiteral("deleteAccount"));
    m_deleteButton->setAutoDefault(false);
    style::markDestructive(m_deleteButton);
    connect(m_deleteButton, &QPushButton::clicked, this, &ProfileEditorSheet::confirmAccountDeletion);
    deleteLayout->addWidget(m_deleteButton);
    m_deleteBusy = new BusyIndicator(deleteRow);
    m_deleteBusy->hide();
    deleteLayout->addWidget(m_deleteBusy);
    deleteLayout->addStretch(1);
    privacy->addRow(deleteRow);
    m_dataRightsLabel = makeCaption(QString(), privacy);
    m_dataRightsLabel->setObjectName(QStringLiteral("dataRightsMessage"));
    privacy->addRow(m_dataRightsLabel);
    layout->addWidget(privacy);
    return page;
}

// Pushes the sheet's message, busy and in-progress state into the widgets; every setter below ends
// here. A label is hidden when its message is nullopt. An empty text is still shown, because only
// the optional's presence decides.
void ProfileEditorSheet::syncMessages()
{
    auto show = [](QLabel *label, const std::optional<QString> &message) {
        label->setText(message.value_or(QString()));
        // A label that is a row of its own takes the row with it.
        QWidget *row = label->parentWidget()->property("formRow").toBool() ? label->parentWidget() : label;
        row->setVisible(message.has_value());
    };
    show(m_avatarMessage, m_avatarUploadMessage);
    show(m_geocodeLabel, m_geocodeMessage);
    show(m_passwordLabel, m_passwordMessage);
    setMessageColor(m_passwordLabel, m_passwordMessageIsError, palette());
    show(m_dataRightsLabel, m_dataRightsMessage);
    setMessageColor(m_dataRightsLabel, m_dataRightsMessageIsError, palette());

    m_changePasswordButton->setEnabled(!m_isChangingPassword && !m_currentPassword->text().isEmpty() &&
                                       !m_newPassword->text().isEmpty());
    // While a change is running, the button's text is blanked and the busy indicator beside it is
    // shown instead.
    m_changePasswordButton->setText(m_isChangingPassword ? QString() : tr("Change Password"));
    m_passwordBusy->setVisible(m_isChangingPassword);
    m_exportButton->setEnabled(!m_isExportingData);
    m_deleteButton->setEnabled(!m_isDeletingAccount);
    m_deleteBusy->setVisible(m_isDeletingAccount);
}

// Moves the state's error message to the caller: the state's message is cleared, so a later read
// finds none. It returns nullopt when the state is gone or holds no error.
std::optional<QString> ProfileEditorSheet::takeStateError()
{
    if (!m_state)
        return std::nullopt;
    const std::optional<QString> message = m_state->errorMessage();
    m_state->setErrorMessage(std::nullopt);
    return message;
}

void ProfileEditorSheet::setPasswordMessage(const std::optional<QString> &message, bool isError)
{
    m_passwordMessage = message;
    m_passwordMessageIsError = isError;
    syncMessages();
}

void ProfileEditorSheet::setDataRightsMessage(const std::optional<QString> &message, bool isError)
{
    m_dataRightsMessage = message;
    m_dataRightsMessageIsError = isError;
    syncMessages();
}

void ProfileEditorSheet::setChangingPassword(bool changing)
{
    m_isChangingPassword = changing;
    syncMessages();
}

void ProfileEditorSheet::setDeletingAccount(bool deleting)
{
    m_isDeletingAccount = deleting;
    syncMessages();
}

QCoro::Task<> ProfileEditorSheet::changePassword()
{
    // Both pointers are guarded because the sheet or the state may be destroyed while the request
    // is awaited. After the await, members are touched only once self is known to be alive.
    QPointer<ProfileEditorSheet> self(this);
    QPointer<TradeloomAppState> state = m_state;
    if (!state || m_isChangingPassword)
        co_return;
    setChangingPassword(true);
    // Hides any earlier message but keeps its error flag. A hidden label's colour does not matter,
    // and the next message sets its own flag.
    setPasswordMessage(std::nullopt, m_passwordMessageIsError);
    // The fields are read before the await; the member may edit them while the request is pending.
    const QString current = m_currentPassword->text();
    const QString replacement = m_newPassword->text();
    const bool changed = co_await state->changePassword(current, replacement);
    if (!self)
        co_return;
    if (changed) {
        // The fields are cleared only on success. After a failure they keep their text so that the
        // member can correct it and try again.
        m_currentPassword->clear();
        m_newPassword->clear();
        setPasswordMessage(tr("Password changed. Other devices were signed out."), false);
    } else {
        const std::optional<QString> message = takeStateError();
        // A failure for which the state recorded no text shows the generic message instead.
        setPasswordMessage(message.value_or(tr("Could not change password.")), true);
    }
    setChangingPassword(false);
}

QCoro::Task<> ProfileEditorSheet::exportData()
{
    QPointer<ProfileEditorSheet> self(this);
    QPointer<TradeloomAppState> state = m_state;
    if (!state)
        co_return;
    // Any earlier success or error under the privacy buttons is hidden while the export is
    // fetched.
    setDataRightsMessage(std::nullopt, m_dataRightsMessageIsError);
    const std::optional<QByteArray> bytes = co_await state->exportData();
    if (!self)
        co_return;
    if (!bytes) {
        const std::optional<QString> message = takeStateError();
        setDataRightsMessage(message.value_or(tr("Could not prepare your data export.")), true);
        co_return;
    }
    // Kept in a member so that handleExportResult can write the bytes once a path has been chosen.
    m_exportDocument = JSONExportDocument{*bytes};
    startExportSave();
}

void ProfileEditorSheet::startExportSave()
{
    // The export button stays disabled only while the chooser is open. The default chooser runs a
    // nested event loop, during which the sheet may be destroyed; hence the check of self
    // afterwards.
    m_isExportingData = true;
    syncMessages();
    QPointer<ProfileEditorSheet> self(this);
    const QString path = m_services.chooseExportFile(this, JSONExportDocument::defaultFileName());
    if (!self)
        return;
    m_isExportingData = false;
    syncMessages();
    // An empty path means the member cancelled: nothing is written and no message is shown.
    if (!path.isEmpty())
        handleExportResult(path);
}

void ProfileEditorSheet::handleExportResult(const QString &filePath)
{
    // writeTo returns an empty text on success; any other text is its error, shown in red.
    const QString error = m_exportDocument.writeTo(filePath);
    if (error.isEmpty())
        setDataRightsMessage(tr("Data export saved."), false);
    else
        setDataRightsMessage(error, true);
}

void ProfileEditorSheet::confirmAccountDeletion()
{
    // Only one confirmation dialog exists at a time. The QPointer becomes null once
    // WA_DeleteOnClose deletes the closed dialog, which allows a new one to open.
    if (m_deleteDialog)
        return;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("deleteAccountDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(tr("Delete Account?"));
    dialog->setMinimumWidth(380);
    knackmap::platform::keepWithinScreen(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    auto *title = new QLabel(tr("Delete Account?"), dialog);
    title->setFont(style::font(style::TextStyle::Headline));
    layout->addWidget(title);
    auto *message =
        new QLabel(tr("This permanently deletes your Knackmap account, profile, map pin, social links, "
                      "skills, friendships, sessions, and uploaded avatar files."),
                   dialog);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    QLineEdit *password = makePasswordField(QStringLiteral("deletePassword"), dialog);
    password->setPlaceholderText(tr("Password"));
    password->setAccessibleName(tr("Password"));
    layout->addWidget(password);

    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *confirm = buttons->addButton(tr("Delete Account"), QDialogButtonBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    style::markDestructive(confirm);
    QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    // Cancel is the default button, so pressing Return in the password field does not delete the
    // account.
    cancel->setDefault(true);
    layout->addWidget(buttons);

    // Confirm needs a typed password and no deletion already running. It is evaluated once at
    // opening and again on each edit of the password.
    auto update = [this, confirm, password] {
        confirm->setEnabled(!password->text().isEmpty() && !m_isDeletingAccount);
    };
    update();
    connect(password, &QLineEdit::textChanged, dialog, update);
    connect(cancel, &QPushButton::clicked, dialog, [password, dialog] {
        // Clearing before closing keeps the typed password from lingering in the widget.
        password->clear();
        dialog->reject();
    });
    connect(confirm, &QPushButton::clicked, dialog, [this, dialog, password] {
        // The dialog closes at once; the deletion's outcome shows under the privacy buttons.
        const QString typed = password->text();
        password->clear();
        dialog->accept();
        deleteAccount(typed);
    });
    m_deleteDialog = dialog;
    dialog->open();
}

QCoro::Task<> ProfileEditorSheet::deleteAccount(QString password)
{
    QPointer<ProfileEditorSheet> self(this);
    QPointer<TradeloomAppState> state = m_state;
    // A second request while one is pending returns at once.
    if (!state || m_isDeletingAccount)
        co_return;
    setDeletingAccount(true);
    setDataRightsMessage(std::nullopt, m_dataRightsMessageIsError);
    const bool deleted = co_await state->deleteAccount(password);
    if (!self)
        co_return;
    setDeletingAccount(false);
    if (deleted) {
        // On success the sheet closes with Accepted; closing ends the editing in the state.
        accept();
        co_return;
    }
    const std::optional<QString> message = takeStateError();
    setDataRightsMessage(message.value_or(tr("Could not delete account.")), true);
}

void ProfileEditorSheet::handleAvatarImport(const QString &filePath)
{
    // An empty path means the chooser was cancelled.
    if (filePath.isEmpty())
        return;
    prepareAvatarUpload(filePath);
}

QCoro::Task<> ProfileEditorSheet::prepareAvatarUpload(QString filePath)
{
    // An import chosen while another picture is still being decoded is ignored.
    if (m_isPreparingAvatar)
        co_return;
    QPointer<ProfileEditorSheet> self(this);
    setPreparingAvatar(true);
    // A large picture takes seconds to decode: the window stays responsive meanwhile.
    QFuture<std::optional<QByteArray>> decoding =
        Concurrency::run([filePath] { return makeJPEGAvatarData(filePath); });
    const std::optional<QByteArray> jpeg = co_await decoding;
    if (!self)
        co_return;
    setPreparingAvatar(false);
    if (!jpeg) {
        // A picture that cannot be decoded reports through the state's error message, not through
        // the avatar label.
        if (m_state)
            m_state->setErrorMessage(tr("Could not read the selected photo. Try a JPEG or PNG file."));
        co_return;
    }
    // The upload task is started and not awaited; it reports through m_avatarUploadMessage.
    uploadAvatarTask(*jpeg);
}

void ProfileEditorSheet::setPreparingAvatar(bool preparing)
{
    m_isPreparingAvatar = preparing;
    // This syncs the account state rather than the messages, unlike the other setters in this
    // file.
    syncAccountState();
}

QCoro::Task<> ProfileEditorSheet::uploadAvatarTask(QByteArray jpeg)
{
    QPointer<ProfileEditorSheet> self(this);
    QPointer<TradeloomAppState> state = m_state;
    if (!state)
        co_return;
    // The state's QPointer is checked again in the failure branch below, since the state may be
    // gone once the await returns.
    const bool uploaded = co_await state->uploadAvatar(jpeg);
    if (!self)
        co_return;
    // Success always replaces the label's text. A failure copies the state's error only when no
    // avatar message is shown yet. The error is read, not taken, so it stays in the state.
    if (uploaded)
        m_avatarUploadMessage = tr("Photo updated.");
    else if (!m_avatarUploadMessage && state && state->errorMessage())
        m_avatarUploadMessage = state->errorMessage();
    syncMessages();
}

} // namespace knackmap::editor
