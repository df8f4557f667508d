// Refresh, own-profile reload and sign-out.
#include <algorithm>
#include <tuple>
#include <utility>

#include <QCoroFuture>
#include <QPointer>

#include "api/TradeloomAPIClient.h"
#include "model/AppleDeviceCatalog.h"
#include "model/MacModelCatalog.h"
#include "platform/Concurrency.h"
#include "state/ProfileListIndex.h"
#include "state/TradeloomAppState.h"

namespace {

// A loaded list as the end of every refresh leaves it: the own profile in the place of the listed member who
// shares its id, else last.
ProfileList withOwnProfile(ProfileList list, const std::optional<TradeloomProfile> &own)
{
    if (!own)
        return list;
    const auto listed =
        std::find_if(list.begin(), list.end(),
                     [id = own->id](const TradeloomProfile &profile) { return profile.id == id; });
    if (listed == list.end())
        list.append(*own);
    else if (*listed != *own)
        list.replace(listed - list.begin(), *own);
    return list;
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
        // costs the GUI thread next to nothing. The own profile goes in first: the list is then indexed and
        // pinned as it will stand, not once with the member's profile as others see it (a pin that moves
        // and moves back) and again with their own; and a list that comes back as it was is seen to be the
        // one shown, which keeps its index rather than having both twice for a moment.
        ProfileList shown = m_profiles;
        QFuture<std::pair<ProfileList, bool>> comparing = Concurrency::run(
            [shown, loaded, own = m_myProfile] {
                ProfileList list = withOwnProfile(loaded, own);
                const bool same = shown == list;
                return std::pair{std::move(list), same};
            },
            listPriority());
        bool unchanged = false;
        std::tie(loaded, unchanged) = co_await std::move(comparing);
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
