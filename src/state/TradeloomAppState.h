#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include "model/LoginDraft.h"
#include "model/ModerationReason.h"
#include "model/ProfileDraft.h"
#include "model/ProfileFilters.h"
#include "model/ProfileList.h"
#include "model/SavedProfileSearch.h"
#include "model/TradeloomConfig.h"
#include "model/TradeloomProfile.h"
#include "model/TradeloomSession.h"
#include "model/TradeloomSkill.h"
#include "platform/Concurrency.h"
#include "state/MapRegion.h"
#include "state/ProfileListing.h"

class LocalNotifier;
class ProfileListIndex;
class SecretStore;
class TradeloomAPIClient;
class UserDefaults;

// What the state talks to. Every member left empty gets the production counterpart: the REST client for
// the configured base URL, the user's settings file, the desktop's secret service, desktop notifications
// and the system clock. Tests inject their own.
struct TradeloomAppStateServices
{
    std::unique_ptr<TradeloomAPIClient> apiClient;
    UserDefaults *defaults = nullptr;
    std::shared_ptr<SecretStore> secretStore;
    std::shared_ptr<LocalNotifier> notifier;
    std::function<QDateTime()> now;
    // From this many profiles on, a change of the filters, the sort order, the session or the profiles
    // has the list filtered and sorted again on worker threads; the list shown before stays until then.
    qsizetype backgroundListSize = 20'000;
};

// The one application-state object of a window: the loaded profiles and skills, the search state, the
// server configuration, the session, the member's own profile and drafts, the map region requests and the
// loading, error and maintenance state, with every member action.
//
// Everything runs on the GUI thread. Each stored property has a getter, a setter and a NOTIFY signal that
// is emitted only on a real change, except for loginDraft, mapRegion, visibleMapRegion and
// originalEditingCoordinates, which always notify. Actions are coroutines: views start them and may drop
// the task. Failures never escape an action; they end in errorMessage or the maintenance state.
class TradeloomAppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ProfileList profiles READ profiles WRITE setProfiles NOTIFY profilesChanged)
    Q_PROPERTY(std::optional<qint64> selectedProfileID READ selectedProfileID WRITE setSelectedProfileID
                   NOTIFY selectedProfileIDChanged)
    Q_PROPERTY(ProfileFilters filters READ filters WRITE setFilters NOTIFY filtersChanged)
    Q_PROPERTY(QList<TradeloomSkill> databaseSkills READ databaseSkills WRITE setDatabaseSkills NOTIFY
                   databaseSkillsChanged)
    Q_PROPERTY(QList<SavedProfileSearch> savedSearches READ savedSearches WRITE setSavedSearches NOTIFY
                   savedSearchesChanged)
    Q_PROPERTY(bool showsProfileInspector READ showsProfileInspector WRITE setShowsProfileInspector NOTIFY
                   showsProfileInspectorChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(bool isMaintenance READ isMaintenance WRITE setIsMaintenance NOTIFY isMaintenanceChanged)
    Q_PROPERTY(std::optional<QString> maintenanceMessage READ maintenanceMessage WRITE setMaintenanceMessage
                   NOTIFY maintenanceMessageChanged)
    Q_PROPERTY(TradeloomConfig config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(LoginDraft loginDraft READ loginDraft WRITE setLoginDraft NOTIFY loginDraftChanged)
    Q_PROPERTY(std::optional<TradeloomSession> session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(
        std::optional<TradeloomProfile> myProfile READ myProfile WRITE setMyProfile NOTIFY myProfileChanged)
    Q_PROPERTY(ProfileDraft currentProfileDraft READ currentProfileDraft WRITE setCurrentProfileDraft NOTIFY
                   currentProfileDraftChanged)
    Q_PROPERTY(MapRegion mapRegion READ mapRegion WRITE setMapRegion NOTIFY mapRegionChanged)
    Q_PROPERTY(quint64 mapRegionRequestID READ mapRegionRequestID WRITE setMapRegionRequestID NOTIFY
                   mapRegionRequestIDChanged)
    Q_PROPERTY(std::optional<MapRegion> visibleMapRegion READ visibleMapRegion WRITE setVisibleMapRegion
                   NOTIFY visibleMapRegionChanged)
    Q_PROPERTY(std::optional<GeoCoordinate> originalEditingCoordinates READ originalEditingCoordinates WRITE
                   setOriginalEditingCoordinates NOTIFY originalEditingCoordinatesChanged)
    Q_PROPERTY(RegistrationStep registrationStep READ registrationStep NOTIFY registrationStepChanged)

public:
    // What a registration under way is doing, so that the sheet can say why it takes time.
    enum class RegistrationStep
    {
        None,
        CheckingComputer, // asking for the challenge and solving it on this computer
        CreatingAccount,  // sending the registration and signing in
    };
    Q_ENUM(RegistrationStep)

    // What the last look at the directory came to, so that an empty list can say why it is empty.
    enum class DirectoryStatus
    {
        NotLoaded,      // no list has arrived yet
        Loaded,         // the list arrived; it may be empty
        LoadFailed,     // the last refresh failed before its list arrived
        UpdateRequired, // the service asks for a newer version; the list was emptied
        AccountDeleted, // the member deleted their account; the list was emptied
    };
    Q_ENUM(DirectoryStatus)

    // Settings keys and the secret-store entry of the session token.
    static inline const QString kSessionTokenKey = QStringLiteral("tradeloom.sessionToken");
    static inline const QString kSessionRoleKey = QStringLiteral("tradeloom.sessionRole");
    static inline const QString kSessionExpiresInDaysKey = QStringLiteral("tradeloom.sessionExpiresInDays");
    static inline const QString kSessionIssuedAtKey = QStringLiteral("tradeloom.sessionIssuedAt");
    static inline const QString kSavedSearchesKey = QStringLiteral("tradeloom.savedSearches");
    // Where damaged stored saved searches are kept when a save replaces them: this key, then this key with
    // ".2", ".3" and so on added, each used once.
    static inline const QString kSavedSearchesSetAsideKey = QStringLiteral("tradeloom.savedSearchesSetAside");
    static inline const QString kNotifiedFriendRequestIDsKey =
        QStringLiteral("tradeloom.notifiedFriendRequestIDs");
    static inline const QString kAccountCountKey = QStringLiteral("tradeloom.private.client.seed");

    static constexpr int kMaximumSavedSearches = 12;
    static constexpr qint64 kAccountLimitPerMachine = 5;
    static constexpr double kFocusSpanDegrees = 0.22;
    static inline const MapRegion kDefaultMapRegion{39.8283, -98.5795, 36.0, 58.0};

    // Sets the initial values, loads the saved searches and starts restoring the stored session; the
    // first refresh waits for that restore.
    explicit TradeloomAppState(QObject *parent = nullptr);
    explicit TradeloomAppState(TradeloomAppStateServices services, QObject *parent = nullptr);
    ~TradeloomAppState() override;

    // Stored properties.
    ProfileList profiles() const { return m_profiles; }
    void setProfiles(const ProfileList &profiles);
    // A new list with the index prepared for it, so that showing it costs the GUI thread little. An index
    // prepared for another list is ignored.
    void setProfiles(const ProfileList &profiles, std::shared_ptr<ProfileListIndex> prepared);
    // Indexes a list on worker threads for the current filters, ready for the first read of filteredProfiles.
    QFuture<std::shared_ptr<ProfileListIndex>> prepareIndex(const ProfileList &profiles) const;
    // The priority of the work that takes a loaded list in: comparing it with the list shown, indexing it.
    Concurrency::Priority listPriority() const;
    std::optional<qint64> selectedProfileID() const { return m_selectedProfileID; }
    void setSelectedProfileID(std::optional<qint64> id);
    ProfileFilters filters() const { return m_filters; }
    void setFilters(const ProfileFilters &filters);
    QList<TradeloomSkill> databaseSkills() const { return m_databaseSkills; }
    void setDatabaseSkills(const QList<TradeloomSkill> &skills);
    QList<SavedProfileSearch> savedSearches() const { return m_savedSearches; }
    void setSavedSearches(const QList<SavedProfileSearch> &searches);
    // Whether stored saved searches were left out at start because they could not be read.
    bool someSavedSearchesUnreadable() const { return m_someSavedSearchesUnreadable; }
    // Whether the last save of the saved searches could not be written to the settings file: the list shown
    // is not what the next start will read. Cleared by the next save that is written.
    bool savedSearchesUnsaved() const { return m_savedSearchesUnsaved; }
    bool showsProfileInspector() const { return m_showsProfileInspector; }
    void setShowsProfileInspector(bool shows);
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);
    bool isMaintenance() const { return m_isMaintenance; }
    void setIsMaintenance(bool maintenance);
    std::optional<QString> maintenanceMessage() const { return m_maintenanceMessage; }
    void setMaintenanceMessage(const std::optional<QString> &message);
    TradeloomConfig config() const { return m_config; }
    void setConfig(const TradeloomConfig &config);
    LoginDraft loginDraft() const { return m_loginDraft; }
    void setLoginDraft(const LoginDraft &draft);
    std::optional<TradeloomSession> session() const { return m_session; }
    // Persists after every store: role, days and issue time in the settings, the token in the secret store.
    void setSession(const std::optional<TradeloomSession> &session);
    std::optional<TradeloomProfile> myProfile() const { return m_myProfile; }
    void setMyProfile(const std::optional<TradeloomProfile> &profile);
    ProfileDraft currentProfileDraft() const { return m_currentProfileDraft; }
    void setCurrentProfileDraft(const ProfileDraft &draft);
    MapRegion mapRegion() const { return m_mapRegion; }
    void setMapRegion(const MapRegion &region);
    quint64 mapRegionRequestID() const { return m_mapRegionRequestID; }
    void setMapRegionRequestID(quint64 id);
    std::optional<MapRegion> visibleMapRegion() const { return m_visibleMapRegion; }
    void setVisibleMapRegion(const std::optional<MapRegion> &region);
    std::optional<GeoCoordinate> originalEditingCoordinates() const { return m_originalEditingCoordinates; }
    void setOriginalEditingCoordinates(const std::optional<GeoCoordinate> &coordinates);
    // The REST client, constant for the object's life.
    TradeloomAPIClient &apiClient() const { return *m_apiClient; }

    // Core.
    bool isSignedIn() const { return m_session.has_value(); }
    static QString currentAppVersion();
    static bool sessionDiffers(const std::optional<TradeloomSession> &a,
                               const std::optional<TradeloomSession> &b);
    static bool profileDiffers(const std::optional<TradeloomProfile> &a,
                               const std::optional<TradeloomProfile> &b);
    // The central error handler: signs an expired session out, raises the maintenance state or shows the
    // error's description.
    void handleError(std::exception_ptr error);
    void handleError(const std::exception &error);
    void persistSession();
    void clearPersistedSession();
    // Completes once the stored session has been restored (or found missing).
    QCoro::Task<> sessionRestored();
    bool isSessionRestored() const { return m_sessionRestored; }

    // Profile list and selection.
    QList<TradeloomProfile> visibleProfiles() const;
    // The visible profiles that pass the filters, sorted; kept until an input changes. After a change to a
    // long list (see TradeloomAppStateServices::backgroundListSize) the list shown before is answered until
    // its successor, made on worker threads, is ready; filteredProfilesChanged then announces it. The
    // listing points into the profiles as they were when it was made; later changes leave it as it is.
    ProfileListing filteredProfiles() const;
    // The row of filteredProfiles that shows the profile with this id, or -1 (ProfileListing::rowOf), found
    // through the index while that list is made from the profiles as they are.
    qsizetype filteredRowOf(qint64 id) const;
    // Whether filteredProfiles still answers with a list made for inputs that have changed since.
    bool isFilteredListPending() const { return m_listPending; }
    QStringList databaseSkillNames() const;
    TradeloomProfile displayedProfile(const TradeloomProfile &profile) const;
    QStringList activeFilterDescriptions() const;
    std::optional<TradeloomProfile> selectedProfile() const;
    std::optional<TradeloomProfile> lookupProfile(qint64 id) const;
    void focusProfile(const TradeloomProfile &profile, bool centerMap);
    void selectProfile(const TradeloomProfile &profile);
    void updateMapRegion(double centerLatitude, double centerLongitude, double latitudeDelta,
                         double longitudeDelta);
    void toggleSkillFilter(const QString &skillName);

    // Saved searches.
    void saveCurrentSearch(const QString &name);
    void deleteSavedSearch(const QUuid &id);
    void persistSavedSearches();
    QList<SavedProfileSearch> loadSavedSearches() const;
    // At start: the stored searches, and whether some could not be read.
    void restoreSavedSearches();

    // Friends.
    QList<TradeloomProfile> pendingFriendRequests() const;
    QCoro::Task<> sendFriendRequest(TradeloomProfile profile);
    QCoro::Task<> acceptFriendRequest(TradeloomProfile profile);
    QCoro::Task<> removeFriend(TradeloomProfile profile);
    // The profiles whose friend action is waiting for the server. A second action on one of them sends
    // nothing; the views disable its friend button meanwhile.
    QSet<qint64> friendActionsInFlight() const { return m_friendActionsInFlight; }
    bool isFriendActionRunning(qint64 profileID) const { return m_friendActionsInFlight.contains(profileID); }
    void applyFriendshipStatus(FriendshipStatus status, qint64 profileID);
    // `listIsComplete`: the loaded list holds every profile the member may see (an unfiltered query), so a
    // load without any pending request may forget the announced ones; a filtered load never forgets.
    void notifyNewFriendRequests(bool listIsComplete = true);
    void postFriendRequestNotification(const QList<TradeloomProfile> &requests);
    void forgetNotifiedFriendRequestID(qint64 profileID);
    QList<qint64> notifiedFriendRequestIDs() const;

    // Moderation.
    QCoro::Task<> deleteProfile(TradeloomProfile profile);
    QCoro::Task<> restoreProfile(TradeloomProfile profile);
    QCoro::Task<bool> reportProfile(TradeloomProfile profile, ModerationReason reason, QString details);
    QCoro::Task<> blockProfile(TradeloomProfile profile, ModerationReason reason, QString details);
    QCoro::Task<> setUserRole(TradeloomProfile profile, UserRole role);

    // Sign-in, registration and account.
    QCoro::Task<bool> login();
    QCoro::Task<bool> registerAccount();
    // Abandons the sign-in or registration under way, because its sheet was cancelled or closed. Until its
    // server answer has been accepted, the attempt ends at once (isLoading false, the proof of work
    // stopped); a registration not yet sent is never sent, and an answer that arrives later signs nobody
    // in. Once the member is signed in, nothing is undone.
    void cancelSignIn();
    RegistrationStep registrationStep() const { return m_registrationStep; }
    // The registration's answer to the service's challenge is being searched for on the workers.
    bool isSolvingProofOfWork() const { return m_proofOfWorkStop.has_value(); }
    DirectoryStatus directoryStatus() const { return m_directoryStatus; }
    // True while the secret store cannot be reached (no secret service runs, or it refused): a sign-in
    // is then kept in memory only and ends when the application quits.
    bool signInLastsUntilQuit() const { return m_signInLastsUntilQuit; }
    QCoro::Task<> completeSignIn(TradeloomSession session);
    // The common end of sign-in and registration: the error handler on failure, an emptied form on success.
    // An abandoned attempt ends without either.
    bool finishSignInAttempt(quint64 attempt, std::exception_ptr failure);
    QCoro::Task<bool> changePassword(QString currentPassword, QString newPassword);
    QCoro::Task<std::optional<QByteArray>> exportData();
    QCoro::Task<bool> deleteAccount(QString password);
    qint64 accountCount() const;

    // Own profile editing.
    // Fills the draft from the own profile for the editor about to open. When this member's unsaved edit
    // was kept over an expired session, that edit comes back instead, over the profile as it is now, and
    // profileDraftRestored() says so until editing ends.
    void beginEditingProfile();
    // The editor closed. An edit whose session expired while it was open is kept for its member, in memory
    // only, until they sign in again and edit; any other unsaved edit is let go, as Cancel means.
    void endEditingProfile();
    bool profileDraftRestored() const { return m_profileDraftRestored; }
    // Whether an unsaved edit of the signed-in member waits to be offered back.
    bool hasKeptProfileDraft() const;
    QCoro::Task<bool> saveProfile();
    QCoro::Task<bool> uploadAvatar(QByteArray imageData);
    QCoro::Task<> applyAvatarUpload(QByteArray imageData, TradeloomSession session);
    // The profile record a save sends, built from the draft and the own profile.
    TradeloomProfile profileFromDraft(const ProfileDraft &draft, const TradeloomProfile &own) const;
    static QStringList parseListText(const QString &text);
    static QStringList parseCommaSeparatedList(const QString &text);
    static QStringList uniqueCaseInsensitive(const QStringList &items);

    // Refresh, own profile and sign-out.
    QCoro::Task<> refresh();
    QCoro::Task<> loadConfig();
    QCoro::Task<> reloadMyProfile();
    void upsertProfile(const TradeloomProfile &profile);
    void signOut();
    QCoro::Task<> performLogout(TradeloomSession session);

Q_SIGNALS:
    void profilesChanged();
    void selectedProfileIDChanged();
    void filtersChanged();
    void databaseSkillsChanged();
    void savedSearchesChanged();
    void savedSearchesUnsavedChanged();
    void showsProfileInspectorChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void isMaintenanceChanged();
    void maintenanceMessageChanged();
    void configChanged();
    void loginDraftChanged();
    void sessionChanged();
    void myProfileChanged();
    void currentProfileDraftChanged();
    void mapRegionChanged();
    void mapRegionRequestIDChanged();
    void visibleMapRegionChanged();
    void originalEditingCoordinatesChanged();
    void friendActionsInFlightChanged();
    // Emitted whenever an input of filteredProfiles changed (profiles, filters, session, visible region);
    // for a long list, once the new list is ready instead.
    void filteredProfilesChanged();
    // isFilteredListPending changed: a long list is being made on worker threads, or has landed.
    void filteredListPendingChanged();
    // The stored session has been restored or found missing.
    void sessionRestoreFinished();
    void registrationStepChanged();
    void directoryStatusChanged();
    void signInLastsUntilQuitChanged();

private:
    // Awaits one request. A failure goes to handleError and gives nothing (false for a request without a
    // result); so does the state going away meanwhile, without touching it.
    template <typename T>
    QCoro::Task<std::optional<T>> attemptCall(QCoro::Task<T> request);
    QCoro::Task<bool> attemptCall(QCoro::Task<> request);
    // A member's action on another member (a friend action, a report, a block, moderation): as attemptCall,
    // and the message a failure leaves is the action's own, so that the same action on the same member
    // clears it once it succeeds. Other messages stay.
    QCoro::Task<bool> attemptAction(QCoro::Task<> request, QString path, qint64 profileID);

    // Sign-in and registration attempts: each has a number; only the current one, still waiting for its
    // server answer, may install a session.
    enum class SignInPhase
    {
        Idle,
        Waiting,    // until the server's answer is accepted; cancelSignIn() abandons it
        Completing, // the session is installed; the own profile and the refresh follow
    };
    quint64 beginSignInAttempt();
    bool isAwaitedSignIn(quint64 attempt) const;
    // Moves the attempt from waiting to completing; false when it was abandoned meanwhile.
    bool acceptSignIn(quint64 attempt);
    void setRegistrationStep(RegistrationStep step);
    void setDirectoryStatus(DirectoryStatus status);
    void setSignInLastsUntilQuit(bool lastsUntilQuit);

    QCoro::Task<> restoreSession();
    QCoro::Task<> syncSessionToken();
    QCoro::Task<> runFriendAction(TradeloomProfile profile, QString path, FriendshipStatus newStatus);
    QCoro::Task<> runVisibilityAction(TradeloomProfile profile, QString path, bool hidden);
    void resetLocalSession();
    // After a sign-out: keeps only the profiles a visitor may see, none of them anyone's friend.
    void forgetWhatTheSessionShowed();
    // After a change to the list's inputs: makes the list, answering true, or has workers make it. The
    // change's own signal comes next, then announceFilteredProfiles with the answer.
    bool updateFilteredProfiles();
    void announceFilteredProfiles(bool made);
    void makeFilteredProfiles();
    // Whether a change to the list's inputs is worked out on worker threads, the list shown staying.
    bool listsInBackground() const;
    void scheduleListJob();
    void setListPending(bool pending);
    void startListJob();
    void stopListJob();
    struct ListJob;
    void finishListJob(const std::shared_ptr<ListJob> &job);
    // Whether the list, as the inputs are now, holds a profile with this id; and the first profile it lists.
    // Both are exact while the list itself is still being made on workers.
    bool listsProfile(qint64 id) const;
    std::optional<qint64> firstListedID() const;
    // Puts in a list known to differ from the current one.
    void replaceProfiles(const ProfileList &profiles, std::shared_ptr<ProfileListIndex> prepared);
    // Keeps the open editor's draft for its member, when it holds changes.
    void keepProfileEdit();
    // Whether a member is signed in; when not, asks them to sign in first.
    bool requireSession();
    // The place of the profile with this id in `profiles`, or -1.
    qsizetype indexOfProfile(qint64 id) const;
    // Single changes. The listings handed out and the workers keep the list they hold: the state's list
    // makes pieces of its own around the change (ProfileList), never a copy of every profile.
    void replaceProfileAt(qsizetype index, const TradeloomProfile &profile);
    void appendProfile(const TradeloomProfile &profile);
    void removeProfileAt(qsizetype index);
    // The list and its index of a single change, for changes made together: profilesEdited then makes the
    // list and announces them, once.
    void changeProfileAt(qsizetype index, const TradeloomProfile &profile);
    void dropProfileAt(qsizetype index);
    void profilesEdited();
    QDateTime now() const;
    bool requiresUpdate() const;
    void keepSelectionInFilteredList();
    bool alive() const { return !m_tearingDown; }

    // Stored properties, in the order the views know them.
    ProfileList m_profiles;
    std::optional<qint64> m_selectedProfileID;
    ProfileFilters m_filters;
    QList<TradeloomSkill> m_databaseSkills;
    QList<SavedProfileSearch> m_savedSearches;
    bool m_showsProfileInspector = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    // The action (request path and member) whose failure errorMessage tells of, if one did.
    struct FailedAction
    {
        QString path;
        qint64 profileID = 0;
        bool operator==(const FailedAction &) const = default;
    };
    std::optional<FailedAction> m_errorAction;
    bool m_isMaintenance = false;
    std::optional<QString> m_maintenanceMessage;
    TradeloomConfig m_config;
    LoginDraft m_loginDraft;
    std::optional<TradeloomSession> m_session;
    std::optional<TradeloomProfile> m_myProfile;
    ProfileDraft m_currentProfileDraft;
    MapRegion m_mapRegion = kDefaultMapRegion;
    quint64 m_mapRegionRequestID = 0;
    std::optional<MapRegion> m_visibleMapRegion;
    std::unique_ptr<TradeloomAPIClient> m_apiClient;
    std::optional<GeoCoordinate> m_originalEditingCoordinates;

    // The editor open on the own profile: whose it is, what the profile held when editing began and whether
    // the session ended under it.
    struct ProfileEditing
    {
        qint64 ownerID = 0;
        ProfileDraft base;
        bool sessionExpired = false;
    };
    std::optional<ProfileEditing> m_profileEditing;
    // Unsaved edits that an expired session interrupted, by member id, with the profile each began from.
    struct KeptProfileEdit
    {
        ProfileDraft base;
        ProfileDraft edit;
    };
    QHash<qint64, KeptProfileEdit> m_keptProfileEdits;
    bool m_profileDraftRestored = false;

    // Services.
    UserDefaults *m_defaults = nullptr;
    std::shared_ptr<SecretStore> m_secretStore;
    std::shared_ptr<LocalNotifier> m_notifier;
    std::function<QDateTime()> m_now;

    // Session restore and the token's way to the secret store.
    bool m_sessionRestored = false;
    quint64 m_sessionGeneration = 0;
    std::optional<QString> m_storedToken;
    bool m_tokenSyncRunning = false;

    QSet<qint64> m_friendActionsInFlight;
    bool m_someSavedSearchesUnreadable = false;
    bool m_savedSearchesUnsaved = false;

    // The derived list and what it is computed from. The list is made when an input changes; while workers
    // make the next one for a long list, it is the list made before.
    std::shared_ptr<ProfileListIndex> m_index;
    ProfileListing m_filtered;
    bool m_listMade = false; // from the first list on, a long list's changes go to the workers

    // Long lists after a change: one job at a time on the workers; a change meanwhile stops it and the
    // next starts when it ends. A job's result is taken only while the profiles are of its generation and
    // the query is its own.
    qsizetype m_backgroundListSize = 0;
    bool m_listPending = false;
    bool m_listJobQueued = false;
    std::shared_ptr<ListJob> m_listJob;
    quint64 m_profilesGeneration = 0;

    quint64 m_signInAttempt = 0;
    SignInPhase m_signInPhase = SignInPhase::Idle;
    RegistrationStep m_registrationStep = RegistrationStep::None;
    DirectoryStatus m_directoryStatus = DirectoryStatus::NotLoaded;
    bool m_signInLastsUntilQuit = false;
    // Stops the proof of work under way; the search threads keep their own token.
    std::optional<Concurrency::StopSource> m_proofOfWorkStop;

    bool m_tearingDown = false;
};

template <typename T>
QCoro::Task<std::optional<T>> TradeloomAppState::attemptCall(QCoro::Task<T> request)
{
    QPointer<TradeloomAppState> self(this);
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->alive())
        co_return std::nullopt;
    if (failure) {
        handleError(failure);
        co_return std::nullopt;
    }
    co_return result;
}
