#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCollatorSortKey>
#include <QDialog>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include "model/ProfileDraft.h"
#include "profile/editor/JSONExportDocument.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TradeloomAppState;
class UserDefaults;

namespace knackmap::profile {
class AvatarView;
class SearchableListPopup;
class SymbolLabel;
} // namespace knackmap::profile

namespace knackmap::editor {

class AppleDeviceTokenEditor;
class BusyIndicator;
class LanguageTokenEditor;
class MacModelTokenEditor;
class PinSymbolPicker;
class ProfileGeocoder;
class SkillTokenEditor;

// What the editor talks to besides the application state. Empty members get the desktop's own: the
// user's settings, the configured geocoder, this machine's model identifier and the file dialogs.
struct ProfileEditorServices
{
    UserDefaults *defaults = nullptr;
    std::shared_ptr<ProfileGeocoder> geocoder;
    std::function<std::optional<QString>()> modelIdentifier;
    // The picture to upload; an empty text when the member cancelled.
    std::function<QString(QWidget *parent)> chooseAvatarFile;
    // Where to save the export; an empty text when the member cancelled.
    std::function<QString(QWidget *parent, const QString &suggestedName)> chooseExportFile;
};

enum class ProfileEditorSection
{
    Profile,
    Skills,
    SocialLinks,
    ILife,
    Map,
    Account
};

// The sheet in which members edit their own profile. Every control writes straight into the state's
// profile draft; nothing reaches the server before "Update Profile", except the avatar and the account
// actions, which act at once. Opened window-modal at 720 by 660 after beginEditingProfile.
class ProfileEditorSheet : public QDialog
{
    Q_OBJECT

public:
    static inline const QString kSuppressMissingMapLocationWarningKey =
        QStringLiteral("tradeloom.suppressMissingMapLocationWarning");
    static const QStringList &pinColors();
    static const QStringList &commonLanguages();
    // The social links shown as rows, as many as a token list shows; the others are counted below them.
    static constexpr qsizetype kShownLinkRows = 100;

    explicit ProfileEditorSheet(TradeloomAppState *appState, QWidget *parent = nullptr,
                                ProfileEditorServices services = {});
    ~ProfileEditorSheet() override;

    // Once the session has ended under the sheet, its "Login" closes it (the state keeps the draft for the
    // member) and then calls this, so that the member can sign in and carry on.
    std::function<void()> onSignIn;

    static QString sectionTitle(ProfileEditorSection section);
    ProfileEditorSection selectedSection() const { return m_selectedSection; }
    void setSelectedSection(ProfileEditorSection section);

    bool suppressMissingMapLocationWarning() const;
    void setSuppressMissingMapLocationWarning(bool suppress);
    bool shouldWarnAboutMissingMapLocation() const;

    // The actions behind the controls. The coroutines are started and dropped by the controls; tests
    // await them.
    void updateProfileAction();
    void dontAskAgainAndUpdate();
    QCoro::Task<> saveProfileTask();
    void prefillThisMac();
    void ensureMacComputerListed(const QString &name);
    void addKnownSkill(const QString &name);
    void addSocialLink();
    void removeSocialLink(const QUuid &id);
    void setMainComputer(const QString &name);
    void selectPinColor(const QString &hex);
    QCoro::Task<> geocodeAddress();
    void chooseAvatar();
    // The chooser's outcome: an empty path means it was cancelled. The picture is decoded off the GUI
    // thread (prepareAvatarUpload) and uploaded when the sheet is still open.
    void handleAvatarImport(const QString &filePath);
    QCoro::Task<> prepareAvatarUpload(QString filePath);
    QCoro::Task<> uploadAvatarTask(QByteArray jpeg);
    QCoro::Task<> changePassword();
    QCoro::Task<> exportData();
    void handleExportResult(const QString &filePath);
    void confirmAccountDeletion();
    QCoro::Task<> deleteAccount(QString password);

    // The sheet's own state.
    bool isGeocoding() const { return m_isGeocoding; }
    bool isPreparingAvatar() const { return m_isPreparingAvatar; }
    std::optional<QString> geocodeMessage() const { return m_geocodeMessage; }
    std::optional<QString> avatarUploadMessage() const { return m_avatarUploadMessage; }
    std::optional<QString> passwordMessage() const { return m_passwordMessage; }
    bool passwordMessageIsError() const { return m_passwordMessageIsError; }
    std::optional<QString> dataRightsMessage() const { return m_dataRightsMessage; }
    bool dataRightsMessageIsError() const { return m_dataRightsMessageIsError; }
    bool isChangingPassword() const { return m_isChangingPassword; }
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    const JSONExportDocument &exportDocument() const { return m_exportDocument; }
    QMessageBox *missingLocationDialog() const { return m_missingLocationDialog; }
    QDialog *deleteAccountDialog() const { return m_deleteDialog; }

    // Menus and fields the tests drive.
    QMenu *mainComputerMenu() const;
    // The directory's skills to add from, a searchable list (opened by "Add Known Skill").
    profile::SearchableListPopup *knownSkillsPopup() const { return m_knownSkillsPopup; }
    void openKnownSkills();

    // Closing, however it happens, ends the editing in the state.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void editDraft(const std::function<void(ProfileDraft &)> &change);
    ProfileDraft draft() const;

    QWidget *buildSectionPicker();
    QWidget *buildActionBar();
    QWidget *wrapPage(QWidget *content);
    QWidget *buildProfileSection();
    QWidget *buildSkillsSection();
    QWidget *buildSocialLinksSection();
    QWidget *buildILifeSection();
    QWidget *buildMapSection();
    QWidget *buildAccountSection();
    QWidget *buildSocialLinkRow(const QUuid &id);
    QLineEdit *bindLineEdit(const QString &objectName, QString ProfileDraft::*field, QWidget *parent);
    QLineEdit *bindCoordinate(const QString &objectName, double ProfileDraft::*field, QWidget *parent);
    // A field shows a bounded prefix of a value too long to lay out (TextTools::shownPrefix); the draft keeps
    // the whole value until the member edits the field, and the field's tooltip says so. What the member
    // typed into a field stays as typed.
    static QString fieldText(const QString &value);
    static void showValue(QLineEdit *field, const QString &value);
    static QString cutValueNote();
    void fillMainComputerMenu();

    void syncFromDraft();
    void syncSocialLinks(const ProfileDraft &draft);
    void syncErrorMessage();
    void syncActions();
    void signInAgain();
    void syncAccountState();
    void syncMessages();
    void showMissingLocationDialog();
    void setGeocoding(bool geocoding);
    void setPreparingAvatar(bool preparing);
    void setChangingPassword(bool changing);
    void setDeletingAccount(bool deleting);
    void setDataRightsMessage(const std::optional<QString> &message, bool isError);
    void setPasswordMessage(const std::optional<QString> &message, bool isError);
    std::optional<QString> takeStateError();
    void startExportSave();

    QPointer<TradeloomAppState> m_state;
    ProfileEditorServices m_services;

    // Sheet state.
    ProfileEditorSection m_selectedSection = ProfileEditorSection::Profile;
    bool m_isGeocoding = false;
    std::optional<QString> m_geocodeMessage;
    std::optional<QString> m_avatarUploadMessage;
    bool m_isChangingPassword = false;
    std::optional<QString> m_passwordMessage;
    bool m_passwordMessageIsError = false;
    bool m_isExportingData = false;
    JSONExportDocument m_exportDocument;
    std::optional<QString> m_dataRightsMessage;
    bool m_dataRightsMessageIsError = false;
    bool m_isDeletingAccount = false;
    bool m_prefilled = false;
    bool m_isPreparingAvatar = false;

    // Frame.
    QButtonGroup *m_sectionButtons = nullptr;
    QStackedWidget *m_pages = nullptr;
    profile::SymbolLabel *m_restoredNote = nullptr;
    profile::SymbolLabel *m_errorLabel = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_signInButton = nullptr;
    QPointer<QMessageBox> m_missingLocationDialog;
    QPointer<QDialog> m_deleteDialog;

    // Profile section.
    QVBoxLayout *m_avatarRowLayout = nullptr;
    profile::AvatarView *m_avatar = nullptr;
    QPushButton *m_choosePhoto = nullptr;
    BusyIndicator *m_avatarBusy = nullptr;
    QLabel *m_avatarMessage = nullptr;
    QComboBox *m_accountType = nullptr;
    LanguageTokenEditor *m_languages = nullptr;
    QLabel *m_bioCounter = nullptr;
    QPlainTextEdit *m_bio = nullptr;
    // The bio last counted and its count: counting a long one on every change of the draft would cost.
    QString m_countedBio;
    qsizetype m_bioCount = 0;
    // The bio field shows the beginning of a longer bio, not yet edited.
    bool m_bioShowsCut = false;
    QHash<QLineEdit *, QString ProfileDraft::*> m_textFields;
    QHash<QLineEdit *, double ProfileDraft::*> m_coordinateFields;

    // Skills, links, iLife.
    SkillTokenEditor *m_skills = nullptr;
    QPushButton *m_knownSkills = nullptr;
    profile::SearchableListPopup *m_knownSkillsPopup = nullptr;
    // The sort keys of the draft's skill names, sorted, and the skills they were made of: the popup asks of
    // every row it draws whether the profile lists it, which a walk through a long list of skills makes slow.
    bool listsSkill(const QString &name) const;
    mutable std::optional<QList<TradeloomSkill>> m_keyedSkills;
    mutable std::vector<QCollatorSortKey> m_skillKeys;
    QVBoxLayout *m_linkRows = nullptr;
    QList<QUuid> m_linkIDs;
    QLabel *m_moreLinks = nullptr;
    QPushButton *m_mainComputer = nullptr;
    MacModelTokenEditor *m_macs = nullptr;
    AppleDeviceTokenEditor *m_devices = nullptr;

    // Map.
    QCheckBox *m_showOnMap = nullptr;
    QComboBox *m_visibility = nullptr;
    QComboBox *m_precision = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_geocodeButton = nullptr;
    QPointer<QWidget> m_focusTakenFromGeocode;
    BusyIndicator *m_geocodeBusy = nullptr;
    QLabel *m_geocodeLabel = nullptr;
    QWidget *m_missingLocationHint = nullptr;
    QCheckBox *m_dontAskAgain = nullptr;
    QList<QAbstractButton *> m_swatches;
    PinSymbolPicker *m_symbolPicker = nullptr;

    // Account.
    QLineEdit *m_currentPassword = nullptr;
    QLineEdit *m_newPassword = nullptr;
    QPushButton *m_changePasswordButton = nullptr;
    BusyIndicator *m_passwordBusy = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QPushButton *m_exportButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    BusyIndicator *m_deleteBusy = nullptr;
    QLabel *m_dataRightsLabel = nullptr;
};

} // namespace knackmap::editor
