/*
 * Implements the window's state object: the setters of its stored properties, the central error
 * handler and the session's storage and restore. Every profile change keeps three things in step:
 * the list, its ProfileListIndex and m_profilesGeneration; updateFilteredProfiles then rebuilds
 * the derived list, the property's own signal follows and announceFilteredProfiles decides whether
 * filteredProfilesChanged fires now or once workers finish. The session token travels through
 * m_storedToken and a single syncSessionToken loop to the secret store, while role, days and issue
 * time go to the settings. Coroutines hold a QPointer and check alive() after each wait, so
 * nothing resumes into a destroyed or dying object.
 */
#include "state/TradeloomAppState.h"

#include <QCoreApplication>
#include <QPointer>

#include <QCoroSignal>

#include "KnackmapConfig.h"
#include "api/APIError.h"
#include "api/NetworkError.h"
#include "api/ProofOfWork.h"
#include "api/TradeloomAPIClient.h"
#include "model/JsonCoding.h"
#include "platform/DBusLocalNotifier.h"
#include "platform/KeychainSecretStore.h"
#include "platform/LocalNotifier.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "state/ProfileListIndex.h"

// An empty services struct, so every service falls back to its production counterpart in the
// constructor below.
TradeloomAppState::TradeloomAppState(QObject *parent) : TradeloomAppState(TradeloomAppStateServices{}, parent)
{}

TradeloomAppState::TradeloomAppState(TradeloomAppStateServices services, QObject *parent)
    : QObject(parent), m_apiClient(std::move(services.apiClient)), m_defaults(services.defaults),
      m_secretStore(std::move(services.secretStore)), m_notifier(std::move(services.notifier)),
      m_now(std::move(services.now)), m_index(std::make_unique<ProfileListIndex>()),
      m_backgroundListSize(services.backgroundListSize)
{
    // Each service left empty by the caller is filled here, so no later code checks these pointers
    // for null.
    if (!m_apiClient)
        m_apiClient = std::make_unique<TradeloomAPIClient>();
    if (!m_defaults)
        m_defaults = &UserDefaults::standard();
    if (!m_secretStore)
        m_secretStore = std::make_shared<KeychainSecretStore>();
    if (!m_notifier)
        m_notifier = std::make_shared<DBusLocalNotifier>();
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };

    // Saved searches load synchronously; restoreSession runs until its first wait on the secret
    // store and goes on later, its end signalled by sessionRestoreFinished.
    restoreSavedSearches();
    restoreSession();
}

TradeloomAppState::~TradeloomAppState()
{
    // Coroutines still waiting on the client or the secret store see this and stop touching the object.
    m_tearingDown = true;
    // A proof of work would otherwise keep every core busy, and the application from quitting, until done.
    if (m_proofOfWorkStop)
        m_proofOfWorkStop->requestStop();
    // A list job keeps what it reads; told to stop, it ends at its next step and nothing of it lands here.
    stopListJob();
    // Destroyed first, while the members declared after it (index, services, list job) still
    // exist; by the default reverse order it would outlive them.
    m_apiClient.reset();
}

QDateTime TradeloomAppState::now() const
{
    // The injected clock, so tests can fix the time that session expiry is measured against.
    return m_now();
}

// MARK: Stored properties

void TradeloomAppState::setProfiles(const ProfileList &profiles)
{
    setProfiles(profiles, nullptr);
}

void TradeloomAppState::setProfiles(const ProfileList &profiles, std::shared_ptr<ProfileListIndex> prepared)
{
    if (m_profiles == profiles)
        return;
    replaceProfiles(profiles, std::move(prepared));
}

void TradeloomAppState::replaceProfiles(const ProfileList &profiles,
                                        std::shared_ptr<ProfileListIndex> prepared)
{
    // The list and index this replaces may be the last holders of a hundred thousand profiles; they are
    // taken apart on a worker instead of the GUI thread.
    ProfileList previous = std::exchange(m_profiles, profiles);
    // The displaced list goes to the release helper rather than being destroyed in this frame.
    ProfileListIndex::release(previous);
    // A new generation makes the result of any list job begun for the old profiles unusable.
    ++m_profilesGeneration;
    // A prepared index is taken only when it was built for exactly this list; otherwise the
    // current index is reset so it holds nothing of the previous list.
    if (prepared && prepared->isFor(m_profiles)) {
        std::shared_ptr<ProfileListIndex> previousIndex = std::exchange(m_index, std::move(prepared));
        ProfileListIndex::release(previousIndex);
    } else {
        m_index->reset();
    }
    // Order matters: the derived list is made (or scheduled) before profilesChanged, and the
    // pending state or filteredProfilesChanged comes last.
    const bool made = updateFilteredProfiles();
    Q_EMIT profilesChanged();
    announceFilteredProfiles(made);
}

void TradeloomAppState::replaceProfileAt(qsizetype index, const TradeloomProfile &profile)
{
    // Replacing a profile with an equal one changes nothing and emits nothing.
    if (m_profiles.at(index) == profile)
        return;
    changeProfileAt(index, profile);
    profilesEdited();
}

void TradeloomAppState::changeProfileAt(qsizetype index, const TradeloomProfile &profile)
{
    // Copied before the replace overwrites it, because the index needs both the old and the new
    // profile to move its entries.
    const TradeloomProfile before = m_profiles.at(index);
    m_profiles.replace(index, profile);
    m_index->profileChanged(m_profiles, index, before, profile);
}

void TradeloomAppState::dropProfileAt(qsizetype index)
{
    // The id is read while the profile is still in the list; the index is told after removal, with
    // the list as it now is.
    const qint64 removedID = m_profiles.at(index).id;
    m_profiles.removeAt(index);
    m_index->profileRemoved(m_profiles, index, removedID);
}

void TradeloomAppState::profilesEdited()
{
    // One generation step and one rebuild for any number of changeProfileAt/dropProfileAt calls
    // made before it.
    ++m_profilesGeneration;
    const bool made = updateFilteredProfiles();
    Q_EMIT profilesChanged();
    announceFilteredProfiles(made);
}

bool TradeloomAppState::requireSession()
{
    if (m_session)
        return true;
    setErrorMessage(tr("Please sign in first."));
    return false;
}

void TradeloomAppState::appendProfile(const TradeloomProfile &profile)
{
    m_profiles.append(profile);
    ++m_profilesGeneration;
    // The index is told after the append, so the new profile is the list's last.
    m_index->profileAppended(m_profiles);
    const bool made = updateFilteredProfiles();
    Q_EMIT profilesChanged();
    announceFilteredProfiles(made);
}

void TradeloomAppState::removeProfileAt(qsizetype index)
{
    dropProfileAt(index);
    profilesEdited();
}

void TradeloomAppState::setSelectedProfileID(std::optional<qint64> id)
{
    if (m_selectedProfileID == id)
        return;
    m_selectedProfileID = id;
    Q_EMIT selectedProfileIDChanged();
}

void TradeloomAppState::setFilters(const ProfileFilters &filters)
{
    if (m_filters == filters)
        return;
    m_filters = filters;
    const bool made = updateFilteredProfiles();
    Q_EMIT filtersChanged();
    announceFilteredProfiles(made);
}

void TradeloomAppState::setDatabaseSkills(const QList<TradeloomSkill> &skills)
{
    if (m_databaseSkills == skills)
        return;
    m_databaseSkills = skills;
    Q_EMIT databaseSkillsChanged();
}

void TradeloomAppState::setSavedSearches(const QList<SavedProfileSearch> &searches)
{
    if (m_savedSearches == searches)
        return;
    m_savedSearches = searches;
    Q_EMIT savedSearchesChanged();
}

void TradeloomAppState::setShowsProfileInspector(bool shows)
{
    if (m_showsProfileInspector == shows)
        return;
    m_showsProfileInspector = shows;
    Q_EMIT showsProfileInspectorChanged();
}

void TradeloomAppState::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void TradeloomAppState::setErrorMessage(const std::optional<QString> &message)
{
    // Whoever sets a message now owns it, even when it reads the same.
    m_errorAction.reset();
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void TradeloomAppState::setDirectoryStatus(DirectoryStatus status)
{
    if (m_directoryStatus == status)
        return;
    m_directoryStatus = status;
    Q_EMIT directoryStatusChanged();
}

void TradeloomAppState::setSignInLastsUntilQuit(bool lastsUntilQuit)
{
    if (m_signInLastsUntilQuit == lastsUntilQuit)
        return;
    m_signInLastsUntilQuit = lastsUntilQuit;
    Q_EMIT signInLastsUntilQuitChanged();
}

void TradeloomAppState::setIsMaintenance(bool maintenance)
{
    if (m_isMaintenance == maintenance)
        return;
    m_isMaintenance = maintenance;
    Q_EMIT isMaintenanceChanged();
}

void TradeloomAppState::setMaintenanceMessage(const std::optional<QString> &message)
{
    if (m_maintenanceMessage == message)
        return;
    m_maintenanceMessage = message;
    Q_EMIT maintenanceMessageChanged();
}

void TradeloomAppState::setConfig(const TradeloomConfig &config)
{
    if (m_config == config)
        return;
    m_config = config;
    Q_EMIT configChanged();
}

void TradeloomAppState::setLoginDraft(const LoginDraft &draft)
{
    m_loginDraft = draft;
    Q_EMIT loginDraftChanged();
}

void TradeloomAppState::setSession(const std::optional<TradeloomSession> &session)
{
    // Compared before the assignment. The generation rises on every call, even with an equal
    // session, so a pending restoreSession sees any store meanwhile as a sign-in; the session is
    // persisted every time too.
    const bool differs = sessionDiffers(m_session, session);
    m_session = session;
    ++m_sessionGeneration;
    if (differs) {
        const bool made = updateFilteredProfiles();
        Q_EMIT sessionChanged();
        announceFilteredProfiles(made);
    }
    persistSession();
}

void TradeloomAppState::setMyProfile(const std::optional<TradeloomProfile> &profile)
{
    if (!profileDiffers(m_myProfile, profile))
        return;
    m_myProfile = profile;
    Q_EMIT myProfileChanged();
}

void TradeloomAppState::setCurrentProfileDraft(const ProfileDraft &draft)
{
    if (m_currentProfileDraft == draft)
        return;
    m_currentProfileDraft = draft;
    Q_EMIT currentProfileDraftChanged();
}

void TradeloomAppState::setMapRegion(const MapRegion &region)
{
    m_mapRegion = region;
    Q_EMIT mapRegionChanged();
}

void TradeloomAppState::setMapRegionRequestID(quint64 id)
{
    if (m_mapRegionRequestID == id)
        return;
    m_mapRegionRequestID = id;
    Q_EMIT mapRegionRequestIDChanged();
}

void TradeloomAppState::setVisibleMapRegion(const std::optional<MapRegion> &region)
{
    m_visibleMapRegion = region;
    // The map reports every move; only the map-area scope lists by it.
    const bool listed = m_filters.scope == ProfileScopeFilter::MapArea;
    // Short-circuit: outside the map-area scope the list is neither rebuilt nor announced.
    const bool made = listed && updateFilteredProfiles();
    Q_EMIT visibleMapRegionChanged();
    if (listed)
        announceFilteredProfiles(made);
}

void TradeloomAppState::setOriginalEditingCoordinates(const std::optional<GeoCoordinate> &coordinates)
{
    m_originalEditingCoordinates = coordinates;
    Q_EMIT originalEditingCoordinatesChanged();
}

bool TradeloomAppState::updateFilteredProfiles()
{
    // The background path answers false, so announceFilteredProfiles marks the list pending and
    // the old listing stays until the job lands.
    if (listsInBackground()) {
        // The list shown stays until the new one is ready; its arrival is announced then.
        scheduleListJob();
        return false;
    }
    // A list made on workers for earlier inputs is outdated.
    stopListJob();
    makeFilteredProfiles();
    return true;
}

void TradeloomAppState::announceFilteredProfiles(bool made)
{
    // Pending means the listing answered still belongs to earlier inputs; filteredProfilesChanged
    // fires only for a list made now.
    if (!made) {
        setListPending(true);
        return;
    }
    setListPending(false);
    Q_EMIT filteredProfilesChanged();
}

// MARK: Queries

QString TradeloomAppState::currentAppVersion()
{
    // The running application's version first, then the built-in constant, then "0" when both are
    // empty.
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty())
        return version;
    const QString built = QString::fromLatin1(knackmap::config::kVersion);
    return built.isEmpty() ? QStringLiteral("0") : built;
}

bool TradeloomAppState::sessionDiffers(const std::optional<TradeloomSession> &a,
                                       const std::optional<TradeloomSession> &b)
{
    return a != b;
}

bool TradeloomAppState::profileDiffers(const std::optional<TradeloomProfile> &a,
                                       const std::optional<TradeloomProfile> &b)
{
    return a != b;
}

bool TradeloomAppState::requiresUpdate() const
{
    // A config without an app-version entry never requires an update.
    return m_config.appVersion && m_config.appVersion->requiresUpdate(currentAppVersion());
}

// MARK: Error handler

void TradeloomAppState::handleError(std::exception_ptr error)
{
    try {
        // Rethrown only to sort it by type; any standard exception goes to the typed overload,
        // anything else becomes a generic message with maintenance cleared.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        handleError(e);
    } catch (...) {
        setIsMaintenance(false);
        setMaintenanceMessage(std::nullopt);
        setErrorMessage(tr("Something went wrong."));
    }
}

void TradeloomAppState::handleError(const std::exception &error)
{
    const auto *apiError = dynamic_cast<const APIError *>(&error);
    // An unauthorized answer that is not a rejected password, with a session in place, means the
    // session ended: the local session is dropped. This does not return, so the error's
    // description is still shown below.
    if (apiError && apiError->kind() == APIError::Kind::Unauthorized && !apiError->isCredentialRejection() &&
        m_session) {
        // What the member was typing in the editor is theirs to find when they sign in again.
        if (m_profileEditing && !m_profileEditing->sessionExpired) {
            m_profileEditing->sessionExpired = true;
            keepProfileEdit();
        }
        // Through setSession(nullopt), which also clears the stored token and settings.
        resetLocalSession();
        setIsMaintenance(false);
        setMaintenanceMessage(std::nullopt);
    }
    // Maintenance replaces any error message instead of adding one.
    if (apiError && apiError->kind() == APIError::Kind::Maintenance) {
        setIsMaintenance(true);
        setMaintenanceMessage(apiError->message().value_or(APIError::defaultMaintenanceMessage()));
        setErrorMessage(std::nullopt);
        return;
    }
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);
    // The first type that matches supplies the text; an unknown exception falls back to what()
    // read as local 8-bit text.
    QString description;
    if (apiError)
        description = apiError->description();
    else if (const auto *network = dynamic_cast<const NetworkError *>(&error))
        description = network->description();
    else if (const auto *decoding = dynamic_cast<const DecodingError *>(&error))
        description = decoding->description();
    else if (const auto *proof = dynamic_cast<const proofofwork::ProofOfWorkError *>(&error))
        description = proof->description();
    else
        description = QString::fromLocal8Bit(error.what());
    setErrorMessage(description);
}

void TradeloomAppState::resetLocalSession()
{
    setSession(std::nullopt);
    setMyProfile(std::nullopt);
    setLoginDraft(LoginDraft{});
    // Runs after the session is cleared, so the profiles left are the ones a visitor may see.
    forgetWhatTheSessionShowed();
}

// MARK: Session persistence

void TradeloomAppState::persistSession()
{
    if (!m_session) {
        clearPersistedSession();
        return;
    }
    // The token goes to the secret store; what it grants and for how long stays in the settings.
    m_storedToken = m_session->accessToken;
    // Not awaited: m_storedToken is set first, so a sync loop already running picks up this token
    // on its next pass.
    syncSessionToken();
    m_defaults->setString(kSessionRoleKey, rawValue(m_session->role));
    m_defaults->setInteger(kSessionExpiresInDaysKey, m_session->expiresInDays);
    m_defaults->setDate(kSessionIssuedAtKey, m_session->issuedAt);
}

void TradeloomAppState::clearPersistedSession()
{
    // Clearing the wanted token makes the sync loop delete the secret.
    m_storedToken.reset();
    syncSessionToken();
    m_defaults->remove(kSessionRoleKey);
    m_defaults->remove(kSessionExpiresInDaysKey);
    m_defaults->remove(kSessionIssuedAtKey);
}

QCoro::Task<bool> TradeloomAppState::attemptCall(QCoro::Task<> request)
{
    // The QPointer catches deletion; alive() catches the destructor having begun, when the
    // QPointer is still set because QObject's own destructor has not run yet.
    QPointer<TradeloomAppState> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        // Only kept here; it is handled after the liveness check, so a state that went away is
        // never touched.
        failure = std::current_exception();
    }
    if (!self || !self->alive())
        co_return false;
    if (failure) {
        handleError(failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TradeloomAppState::attemptAction(QCoro::Task<> request, QString path, qint64 profileID)
{
    QPointer<TradeloomAppState> self(this);
    auto attempt = attemptCall(std::move(request));
    const bool done = co_await std::move(attempt);
    if (!self || !self->alive())
        co_return false;
    FailedAction action{std::move(path), profileID};
    if (!done) {
        // A maintenance answer leaves no message to own.
        if (m_errorMessage)
            m_errorAction = std::move(action);
        co_return false;
    }
    // The message is cleared only while it is this action's own. Example: a friend request to
    // member 7 fails and owns the message; the retry succeeds and clears it. A message set since
    // by setErrorMessage has reset m_errorAction and stays.
    if (m_errorAction == action)
        setErrorMessage(std::nullopt);
    co_return true;
}

QCoro::Task<> TradeloomAppState::syncSessionToken()
{
    // One write at a time, so that the store ends with the latest token (or none) whatever the order in
    // which it answers.
    if (m_tokenSyncRunning)
        co_return;
    m_tokenSyncRunning = true;
    // The coroutine keeps its own reference to the store through each wait.
    const std::shared_ptr<SecretStore> store = m_secretStore;
    QPointer<TradeloomAppState> self(this);
    for (;;) {
        // A snapshot of the wanted token; a change during the write shows up as a mismatch at the
        // end of the pass.
        const std::optional<QString> wanted = m_storedToken;
        auto writing =
            wanted ? store->writeSecret(kSessionTokenKey, *wanted) : store->deleteSecret(kSessionTokenKey);
        const bool written = co_await std::move(writing);
        if (!self || !self->alive())
            co_return;
        // A failed write or delete means the sign-in lives in memory only.
        setSignInLastsUntilQuit(!written);
        // Another pass when the token changed meanwhile: e.g. a sign-in writes token A, a sign-out
        // during that write clears it, and the second pass deletes the secret.
        if (m_storedToken == wanted)
            break;
    }
    m_tokenSyncRunning = false;
}

QCoro::Task<> TradeloomAppState::restoreSession()
{
    // Any setSession during the read raises this generation, marking the stored session as
    // outdated.
    const quint64 generation = m_sessionGeneration;
    const std::shared_ptr<SecretStore> store = m_secretStore;
    QPointer<TradeloomAppState> self(this);
    auto pending = store->readSecret(kSessionTokenKey);
    const SecretReadResult token = co_await std::move(pending);
    if (!self || !self->alive())
        co_return;
    // After a sign-in meanwhile, its write answers for the store instead.
    if (generation == m_sessionGeneration)
        setSignInLastsUntilQuit(token.status == SecretReadResult::Status::Unavailable);

    // A sign-in that finished meanwhile wins over the stored session.
    const auto finish = [this] {
        m_sessionRestored = true;
        Q_EMIT sessionRestoreFinished();
    };
    if (generation != m_sessionGeneration || !token.found()) {
        finish();
        co_return;
    }
    // A missing or unreadable role leaves the member signed out.
    const std::optional<QString> roleText = m_defaults->string(kSessionRoleKey);
    const std::optional<UserRole> role = roleText ? fromRawValue<UserRole>(*roleText) : std::nullopt;
    if (!role) {
        finish();
        co_return;
    }
    // At least one day: a missing value reads as 0 and becomes 1.
    const qint64 days = qMax<qint64>(1, m_defaults->integer(kSessionExpiresInDaysKey, 0));
    // A missing issue time counts as now, so such a session lasts its days from this start.
    const QDateTime issuedAt = m_defaults->date(kSessionIssuedAtKey).value_or(now());

    TradeloomSession session{token.value, QStringLiteral("Bearer"), days, *role, issuedAt};
    // Calendar days in the local time zone; a count the calendar cannot add makes the expiry the issue time.
    QDateTime expiry = days <= 3'650'000 ? issuedAt.toLocalTime().addDays(days) : QDateTime();
    if (!expiry.isValid())
        expiry = issuedAt;
    // Either way setSession persists again: a live session rewrites its token, an expired one
    // clears the stored entries.
    if (now() < expiry)
        setSession(session);
    else
        setSession(std::nullopt);
    finish();
}

QCoro::Task<> TradeloomAppState::sessionRestored()
{
    // All on the GUI thread, so nothing can finish the restore between this check and the wait for
    // its signal.
    if (m_sessionRestored)
        co_return;
    co_await qCoro(this, &TradeloomAppState::sessionRestoreFinished);
}
