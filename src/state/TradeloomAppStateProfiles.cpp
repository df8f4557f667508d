// The profile list: visibility, filtering, sorting, selection, map region requests and saved searches.
#include <algorithm>
#include <utility>

#include <QJsonArray>
#include <QJsonValue>

#include "model/JsonCoding.h"
#include "platform/Concurrency.h"
#include "platform/StoredJsonList.h"
#include "platform/TextTools.h"
#include "platform/UserDefaults.h"
#include "state/ProfileListIndex.h"
#include "state/TradeloomAppState.h"

namespace {

bool seesEverything(const std::optional<TradeloomSession> &session)
{
    return session && session->role == UserRole::Admin;
}

// What the list is computed from; the visible region counts only for the map-area scope.
ProfileListIndex::Query listQuery(const ProfileFilters &filters,
                                  const std::optional<TradeloomSession> &session,
                                  const std::optional<MapRegion> &visibleRegion)
{
    return {filters, seesEverything(session),
            filters.scope == ProfileScopeFilter::MapArea ? visibleRegion : std::nullopt};
}

} // namespace

QList<TradeloomProfile> TradeloomAppState::visibleProfiles() const
{
    const bool everything = seesEverything(m_session);
    QList<TradeloomProfile> result;
    for (const TradeloomProfile &profile : m_profiles)
        if (ProfileListIndex::isVisible(profile, everything))
            result.append(profile);
    return result;
}

// One list made on worker threads: the index it completes, shared with the thread that runs it.
struct TradeloomAppState::ListJob
{
    std::shared_ptr<ProfileListIndex> index;
    ProfileListIndex::Query query;
    quint64 profilesGeneration = 0;
    Concurrency::StopSource stop;
    bool complete = false; // written by the worker before its future finishes
};

ProfileListing TradeloomAppState::filteredProfiles() const
{
    return m_filtered;
}

qsizetype TradeloomAppState::filteredRowOf(qint64 id) const
{
    // The index knows where the profile stands, so only the listed positions are searched, not every
    // profile of a long list.
    if (m_filtered.base().isSameList(m_profiles)) {
        if (const std::optional<qsizetype> position = m_index->knownUniquePosition(m_profiles, id))
            return *position < 0 ? -1 : m_filtered.rowOfPosition(*position);
    }
    return m_filtered.rowOf(id);
}

void TradeloomAppState::makeFilteredProfiles()
{
    // The listing replaced may hold the last copy of a list changed since: a worker takes that apart.
    ProfileListIndex::release(m_filtered);
    m_listMade = true;
    const ProfileListIndex::Query query = listQuery(m_filters, m_session, m_visibleMapRegion);
    if (std::optional<ProfileListing> prepared = m_index->takePreparedList(m_profiles, query)) {
        m_filtered = std::move(*prepared);
        return;
    }
    m_filtered = ProfileListing(m_profiles, m_index->listed(m_profiles, query));
}

bool TradeloomAppState::listsInBackground() const
{
    // Only once a list has been made is there one to keep showing. A list prepared on arrival for these
    // very inputs is taken at once.
    return m_listMade && m_profiles.size() >= m_backgroundListSize &&
           !m_index->hasPreparedList(listQuery(m_filters, m_session, m_visibleMapRegion));
}

void TradeloomAppState::setListPending(bool pending)
{
    if (m_listPending == pending)
        return;
    m_listPending = pending;
    Q_EMIT filteredListPendingChanged();
}

void TradeloomAppState::scheduleListJob()
{
    // Inputs often change together; one job follows them all. A job still running is outdated: told to
    // stop, it ends at its next step and starts the next itself.
    stopListJob();
    if (m_listJobQueued || m_listJob)
        return;
    m_listJobQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_listJobQueued = false;
            startListJob();
        },
        Qt::QueuedConnection);
}

void TradeloomAppState::startListJob()
{
    if (!m_listPending || m_listJob || !alive())
        return;
    auto job = std::make_shared<ListJob>();
    job->index = m_index->branch();
    job->query = listQuery(m_filters, m_session, m_visibleMapRegion);
    job->profilesGeneration = m_profilesGeneration;
    m_listJob = job;
    // The worker holds its own reference to the profiles: a change here meanwhile copies them first.
    QFuture<void> preparing = Concurrency::run([job, profiles = m_profiles] {
        job->complete = job->index->prepare(profiles, job->query, job->stop.token());
    });
    Concurrency::whenFinished(preparing, this, [this, job](const QFuture<void> &) { finishListJob(job); });
}

void TradeloomAppState::stopListJob()
{
    if (m_listJob)
        m_listJob->stop.requestStop();
}

void TradeloomAppState::finishListJob(const std::shared_ptr<ListJob> &job)
{
    if (m_listJob == job)
        m_listJob.reset();
    if (!alive())
        return;
    std::shared_ptr<ProfileListIndex> index = std::move(job->index);
    std::optional<ProfileListing> list;
    // What the job built for these profiles serves the next lists as well, even when its own is outdated.
    if (job->profilesGeneration == m_profilesGeneration && index->isFor(m_profiles)) {
        std::swap(m_index, index);
        if (job->complete)
            list = m_index->takePreparedList(m_profiles, job->query);
        // Its list lands only while its inputs are still the latest; else the next job starts.
        if (list && (!m_listPending || job->query != listQuery(m_filters, m_session, m_visibleMapRegion))) {
            ProfileListIndex::release(*list);
            list.reset();
        }
    }
    // The index let go of may hold the last copy of a long list.
    ProfileListIndex::release(index);
    if (!list) {
        startListJob();
        return;
    }
    ProfileListIndex::release(m_filtered);
    m_filtered = std::move(*list);
    setListPending(false);
    Q_EMIT filteredProfilesChanged();
}

bool TradeloomAppState::listsProfile(qint64 id) const
{
    if (!m_listPending)
        return filteredRowOf(id) >= 0;
    // While the list is made, the single-profile rules decide for the entries with this id.
    const ProfileListIndex::Query query = listQuery(m_filters, m_session, m_visibleMapRegion);
    for (qsizetype i = indexOfProfile(id); i >= 0 && i < m_profiles.size(); ++i) {
        const TradeloomProfile &profile = m_profiles.at(i);
        if (profile.id == id && ProfileListIndex::matches(profile, query))
            return true;
    }
    return false;
}

std::optional<qint64> TradeloomAppState::firstListedID() const
{
    if (!m_listPending)
        return m_filtered.isEmpty() ? std::nullopt : std::optional<qint64>(m_filtered.first().id);
    // Rare while the list is made (a friend action that takes the selected member off it): the order is
    // worked out here, without copying the listed profiles.
    const std::vector<qsizetype> listed =
        m_index->listed(m_profiles, listQuery(m_filters, m_session, m_visibleMapRegion));
    return listed.empty() ? std::nullopt : std::optional<qint64>(m_profiles.at(listed.front()).id);
}

QFuture<std::shared_ptr<ProfileListIndex>> TradeloomAppState::prepareIndex(const ProfileList &profiles) const
{
    const ProfileListIndex::Query query = listQuery(m_filters, m_session, m_visibleMapRegion);
    // A list that shares profiles with the one shown takes over what the index shown worked out for them.
    std::shared_ptr<const ProfileListIndex> earlier = m_index->branch();
    return Concurrency::run(
        [profiles, query, earlier, shown = m_profiles] {
            return ProfileListIndex::prepared(profiles, query, earlier, shown);
        },
        listPriority());
}

Concurrency::Priority TradeloomAppState::listPriority() const
{
    // Until the first list is taken in the window shows none: the member waits for it as for its decoding,
    // and a busy machine must not push it back behind everything else. A later one replaces a list shown.
    return m_profiles.isEmpty() ? Concurrency::Priority::Awaited : Concurrency::Priority::Background;
}

void TradeloomAppState::forgetWhatTheSessionShowed()
{
    // The list was loaded for the member who left: friendships are theirs, and friends-only members
    // (or, for an administrator, hidden ones) were sent because of their session. Dropping them here
    // rather than waiting for a refresh means no request, or its failure, can leave them listed.
    // Those are few in a long list: a pass that copies nothing finds them, and only they change, so that
    // every other profile keeps the storage it shares with the listings and the pins.
    const auto visitorSees = [](const TradeloomProfile &profile) {
        // A friends-only member is nobody's friend now.
        return profile.mapVisibility != MapVisibility::Friends && ProfileListIndex::isVisible(profile, false);
    };
    // Read in parallel: a million profiles take the GUI thread a while to read one after the other.
    constexpr qsizetype kPassChunk = 65'536;
    const ProfileList &profiles = m_profiles;
    const std::vector<qsizetype> touched = Concurrency::parallelFilter<qsizetype>(
        profiles.size(), Concurrency::chunkCount(profiles.size(), kPassChunk),
        [&](qsizetype i) {
            const TradeloomProfile &profile = profiles.at(i);
            return profile.friendshipStatus != FriendshipStatus::None || !visitorSees(profile);
        },
        [](qsizetype i) { return i; });
    std::vector<ProfileList::Edit> edits;
    edits.reserve(touched.size());
    for (const qsizetype i : touched) {
        const TradeloomProfile &profile = profiles.at(i);
        if (!visitorSees(profile)) {
            edits.push_back({i, std::nullopt});
            continue;
        }
        TradeloomProfile forgotten = profile;
        forgotten.friendshipStatus = FriendshipStatus::None;
        edits.push_back({i, std::move(forgotten)});
    }
    if (edits.empty())
        return;
    // A few changes keep the index, each made as a single change would be; many start it again. A removal
    // moves every later position in the index, a friendship changes nothing it keeps.
    constexpr qsizetype kSingleChanges = 64;
    constexpr qsizetype kSingleRemovals = 4;
    const qsizetype removals = std::count_if(edits.begin(), edits.end(),
                                             [](const ProfileList::Edit &edit) { return !edit.profile; });
    if (qsizetype(edits.size()) <= kSingleChanges && removals <= kSingleRemovals) {
        for (auto edit = edits.crbegin(); edit != edits.crend(); ++edit) {
            if (edit->profile)
                changeProfileAt(edit->index, *edit->profile);
            else
                dropProfileAt(edit->index);
        }
        profilesEdited();
    } else {
        ProfileList kept = m_profiles;
        kept.edit(edits);
        replaceProfiles(kept, nullptr);
    }
    if (m_selectedProfileID && indexOfProfile(*m_selectedProfileID) < 0)
        setSelectedProfileID(std::nullopt);
}

QStringList TradeloomAppState::databaseSkillNames() const
{
    QStringList names;
    names.reserve(m_databaseSkills.size());
    for (const TradeloomSkill &skill : m_databaseSkills)
        names.append(skill.name);
    return names;
}

TradeloomProfile TradeloomAppState::displayedProfile(const TradeloomProfile &profile) const
{
    if (m_myProfile && m_myProfile->id == profile.id)
        return *m_myProfile;
    return profile;
}

QStringList TradeloomAppState::activeFilterDescriptions() const
{
    QStringList descriptions;
    const auto addTrimmed = [&descriptions](const QString &text) {
        const QString trimmed = TextTools::trimmed(text);
        if (!trimmed.isEmpty())
            descriptions.append(trimmed);
    };
    addTrimmed(m_filters.query);
    descriptions += m_filters.selectedSkills;
    if (m_filters.scope != ProfileScopeFilter::Everyone)
        descriptions.append(title(m_filters.scope));
    if (m_filters.accountType)
        descriptions.append(title(*m_filters.accountType));
    addTrimmed(m_filters.language);
    addTrimmed(m_filters.iLife);
    addTrimmed(m_filters.city);
    addTrimmed(m_filters.country);
    return descriptions;
}

std::optional<TradeloomProfile> TradeloomAppState::selectedProfile() const
{
    if (!m_selectedProfileID)
        return std::nullopt;
    return lookupProfile(*m_selectedProfileID);
}

std::optional<TradeloomProfile> TradeloomAppState::lookupProfile(qint64 id) const
{
    if (m_myProfile && m_myProfile->id == id)
        return m_myProfile;
    const qsizetype index = indexOfProfile(id);
    if (index < 0)
        return std::nullopt;
    return m_profiles.at(index);
}

qsizetype TradeloomAppState::indexOfProfile(qint64 id) const
{
    return m_index->positionOf(m_profiles, id);
}

void TradeloomAppState::focusProfile(const TradeloomProfile &profile, bool centerMap)
{
    setSelectedProfileID(profile.id);
    if (!centerMap)
        return;
    const TradeloomProfile target = lookupProfile(profile.id).value_or(profile);
    GeoCoordinate centre{target.latitude, target.longitude};
    if (target.locationPrecision == LocationPrecision::Approximate)
        centre = {roundToOneDecimal(target.latitude), roundToOneDecimal(target.longitude)};
    setMapRegion(MapRegion{centre.latitude, centre.longitude, kFocusSpanDegrees, kFocusSpanDegrees});
    setMapRegionRequestID(m_mapRegionRequestID + 1);
}

void TradeloomAppState::selectProfile(const TradeloomProfile &profile)
{
    setSelectedProfileID(profile.id);
    setShowsProfileInspector(true);
}

void TradeloomAppState::updateMapRegion(double centerLatitude, double centerLongitude, double latitudeDelta,
                                        double longitudeDelta)
{
    const MapRegion region{centerLatitude, centerLongitude, latitudeDelta, longitudeDelta};
    setMapRegion(region);
    setVisibleMapRegion(region);
    setMapRegionRequestID(m_mapRegionRequestID + 1);
}

void TradeloomAppState::toggleSkillFilter(const QString &skillName)
{
    ProfileFilters filters = m_filters;
    if (filters.selectedSkills.contains(skillName)) {
        filters.selectedSkills.removeAll(skillName);
    } else {
        filters.selectedSkills.append(skillName);
        std::stable_sort(filters.selectedSkills.begin(), filters.selectedSkills.end(),
                         [](const QString &a, const QString &b) {
                             return TextTools::localizedCaseInsensitiveCompare(a, b) < 0;
                         });
    }
    setFilters(filters);
}

// MARK: Saved searches

void TradeloomAppState::saveCurrentSearch(const QString &name)
{
    const QString trimmed = TextTools::trimmed(name);
    if (trimmed.isEmpty() || m_filters.isDefault())
        return;
    QList<SavedProfileSearch> searches = m_savedSearches;
    searches.removeIf([&trimmed](const SavedProfileSearch &search) {
        return TextTools::localizedCaseInsensitiveEquals(search.name, trimmed);
    });
    SavedProfileSearch search;
    search.id = QUuid::createUuid();
    search.name = trimmed;
    search.filters = m_filters;
    search.createdAt = now();
    searches.prepend(search);
    if (searches.size() > kMaximumSavedSearches)
        searches.resize(kMaximumSavedSearches);
    setSavedSearches(searches);
    persistSavedSearches();
}

void TradeloomAppState::deleteSavedSearch(const QUuid &id)
{
    QList<SavedProfileSearch> searches = m_savedSearches;
    searches.removeIf([&id](const SavedProfileSearch &search) { return search.id == id; });
    setSavedSearches(searches);
    persistSavedSearches();
}

namespace {

std::optional<SavedProfileSearch> readableSearch(const QJsonValue &entry)
{
    try {
        return SavedProfileSearch::fromSettingsJson(entry);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

void TradeloomAppState::persistSavedSearches()
{
    // Entries this version cannot read stay stored after the list, for the version that wrote them.
    const bool written =
        StoredJsonList(*m_defaults, kSavedSearchesKey, kSavedSearchesSetAsideKey)
            .write(SavedProfileSearch::listToSettingsJson(m_savedSearches),
                   [](const QJsonValue &entry) { return readableSearch(entry).has_value(); });
    if (written == !m_savedSearchesUnsaved)
        return;
    m_savedSearchesUnsaved = !written;
    Q_EMIT savedSearchesUnsavedChanged();
}

QList<SavedProfileSearch> TradeloomAppState::loadSavedSearches() const
{
    return StoredJsonList(*m_defaults, kSavedSearchesKey, kSavedSearchesSetAsideKey)
        .read<SavedProfileSearch>(readableSearch)
        .values;
}

void TradeloomAppState::restoreSavedSearches()
{
    StoredJsonList::Read<SavedProfileSearch> stored =
        StoredJsonList(*m_defaults, kSavedSearchesKey, kSavedSearchesSetAsideKey)
            .read<SavedProfileSearch>(readableSearch);
    m_savedSearches = std::move(stored.values);
    m_someSavedSearchesUnreadable = !stored.complete;
}
