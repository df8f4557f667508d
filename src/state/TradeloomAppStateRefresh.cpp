// Refresh, own-profile reload and sign-out.
#include <algorithm>

#include <QCoroFuture>
#include <QPointer>

#include "api/TradeloomAPIClient.h"
#include "model/AppleDeviceCatalog.h"
#include "model/MacModelCatalog.h"
#include "platform/Concurrency.h"
#include "state/ProfileListIndex.h"
#include "state/TradeloomAppState.h"

namespace {

// Whether a list loaded again is the list shown: the same, or the same once the own profile stands in it
// as the end of every refresh puts it (in the place of the member who shares its id, else last).
bool isListShown(const ProfileList &shown, const ProfileList &loaded,
                 const std::optional<TradeloomProfile> &own)
{
    if (shown == loaded)
        return true;
    if (!own || (shown.size() != loaded.size() && shown.size() != loaded.size() + 1))
        return false;
    ProfileList withOwn = loaded;
    const auto listed =
        std::find_if(loaded.begin(), loaded.end(),
                     [id = own->id](const TradeloomProfile &profile) { return profile.id == id; });
    if (listed == loaded.end())
        withOwn.append(*own);
    else
        withOwn.replace(listed - loaded.begin(), *own);
    return shown == withOwn;
}

} // namespace

QCoro::Task<> TradeloomAppState::refresh()
{
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setIsMaintenance(false);
    setMaintenanceMessage(std::nullopt);

    QPointer<TradeloomAppState> self(this);
    // The stored session is read asynchronously at start; the first refresh must know it.
    co_await sessionRestored();
    if (!self || !self->alive())
        co_return;

    std::exception_ptr failure;
    try {
        co_await loadConfig();
        if (!self || !self->alive())
            co_return;
        if (requiresUpdate()) {
            setDirectoryStatus(DirectoryStatus::UpdateRequired);
            setProfiles({});
            setDatabaseSkills({});
            setSelectedProfileID(std::nullopt);
            setShowsProfileInspector(false);
            setIsLoading(false);
            co_return;
        }

        auto fetchingSkills = m_apiClient->fetchSkills(m_session);
        const QList<TradeloomSkill> skills = co_await std::move(fetchingSkills);
        if (!self || !self->alive())
            co_return;
        setDatabaseSkills(skills);

        const std::optional<TradeloomSession> session = m_session;
        const ProfileFilters filters = m_filters;
        const std::optional<MapRegion> region =
            filters.scope == ProfileScopeFilter::MapArea ? m_visibleMapRegion : std::nullopt;
        // A list that comes again shares with the one shown whatever came back unchanged, so that the two
        // together cost little more than one; the first list is decoded as it comes.
        ProfileList loaded;
        if (m_profiles.isEmpty()) {
            auto querying = m_apiClient->queryProfiles(filters, region, session);
            loaded = co_await std::move(querying);
        } else {
            auto querying = m_apiClient->queryProfiles(filters, region, session, m_profiles,
                                                       m_index->knownPositions(m_profiles));
            loaded = co_await std::move(querying);
        }
        if (!self || !self->alive())
            co_return;
        // Comparing a long list with the one shown and indexing it happen on workers, so that taking it
        // costs the GUI thread next to nothing. A list that comes back as it was keeps the one shown and its
        // index, rather than having both twice for a moment.
        ProfileList shown = m_profiles;
        QFuture<bool> comparing = Concurrency::run(
            [shown, loaded, own = m_myProfile] { return isListShown(shown, loaded, own); }, listPriority());
        const bool unchanged = co_await std::move(comparing);
        if (!self || !self->alive())
            co_return;
        if (!unchanged || !m_profiles.isSameList(shown)) {
            auto indexing = prepareIndex(loaded);
            std::shared_ptr<ProfileListIndex> index = co_await std::move(indexing);
            if (!self || !self->alive())
                co_return;
            const bool stillShown = m_profiles.isSameList(shown);
            // Let go of the shown list first, so that the state holds it alone and a worker takes it apart.
            shown = {};
            if (stillShown)
                replaceProfiles(loaded, std::move(index));
            else
                setProfiles(loaded, std::move(index));
        }
        setDirectoryStatus(DirectoryStatus::Loaded);
        // A list asked for by a member who has signed out meanwhile is shown to whoever is there now,
        // and its friend requests are not theirs.
        if (m_session != session)
            forgetWhatTheSessionShowed();
        else
            notifyNewFriendRequests(filters.isDefault());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->alive())
        co_return;
    if (failure) {
        setDirectoryStatus(DirectoryStatus::LoadFailed);
        handleError(failure);
    }

    // Closing step, after a success or an error alike.
    if (m_session) {
        co_await reloadMyProfile();
        if (!self || !self->alive())
            co_return;
    } else if (m_myProfile) {
        upsertProfile(*m_myProfile);
    }
    keepSelectionInFilteredList();
    setIsLoading(false);
}

void TradeloomAppState::keepSelectionInFilteredList()
{
    if (!m_selectedProfileID)
        return;
    const qint64 selected = *m_selectedProfileID;
    if (m_myProfile && m_myProfile->id == selected)
        return;
    if (listsProfile(selected))
        return;
    setSelectedProfileID(std::nullopt);
}

QCoro::Task<> TradeloomAppState::loadConfig()
{
    QPointer<TradeloomAppState> self(this);
    auto pending = m_apiClient->fetchOptions(m_session);
    const TradeloomConfig config = co_await std::move(pending);
    if (!self || !self->alive())
        co_return;
    setConfig(config);
    if (config.catalogs && config.catalogs->macModels && !config.catalogs->macModels->models.isEmpty())
        MacModelCatalog::replace(config.catalogs->macModels->models);
    if (config.catalogs && config.catalogs->appleDevices && !config.catalogs->appleDevices->devices.isEmpty())
        AppleDeviceCatalog::replace(config.catalogs->appleDevices->devices);
}

QCoro::Task<> TradeloomAppState::reloadMyProfile()
{
    if (!m_session) {
        setMyProfile(std::nullopt);
        co_return;
    }
    if (requiresUpdate())
        co_return;
    const TradeloomSession session = *m_session;
    auto attempt = attemptCall(m_apiClient->fetchMyProfile(session));
    const std::optional<TradeloomProfile> own = co_await std::move(attempt);
    if (!own)
        co_return;
    setMyProfile(own);
    upsertProfile(*own);
}

void TradeloomAppState::upsertProfile(const TradeloomProfile &profile)
{
    const qsizetype index = indexOfProfile(profile.id);
    if (index >= 0) {
        replaceProfileAt(index, profile);
    } else {
        appendProfile(profile);
    }
    if (m_myProfile && m_myProfile->id == profile.id)
        setMyProfile(profile);
}

void TradeloomAppState::signOut()
{
    const std::optional<TradeloomSession> previous = m_session;
    resetLocalSession();
    if (previous)
        performLogout(*previous);
}

QCoro::Task<> TradeloomAppState::performLogout(TradeloomSession session)
{
    // The client swallows every failure of the logout request.
    auto pending = m_apiClient->logout(session);
    co_await std::move(pending);
}
