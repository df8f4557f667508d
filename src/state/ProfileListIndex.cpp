#include "state/ProfileListIndex.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>

#include "model/AccountType.h"
#include "platform/Concurrency.h"
#include "platform/HeapRelease.h"
#include "platform/TextTools.h"

namespace {

// Below this many items a list is handled on the calling thread.
constexpr qsizetype kMinimumChunk = ProfileRankColumn::kMinimumChunk;
// Lists at least this long give the memory they freed back to the system.
constexpr qsizetype kReleaseToSystemSize = 50'000;

} // namespace

// MARK: The index

std::shared_ptr<ProfileListIndex> ProfileListIndex::prepared(const ProfileList &profiles, const Query &query)
{
    auto index = std::make_shared<ProfileListIndex>();
    index->prepare(profiles, query);
    return index;
}

bool ProfileListIndex::prepare(const ProfileList &profiles, const Query &query,
                               const Concurrency::StopToken &stop)
{
    const auto stopped = [&stop] { return stop.stopRequested(); };
    checkLocale(profiles);
    dropPrepared();
    if (stopped())
        return false;
    std::vector<qsizetype> listed = filter(profiles, query, stop);
    if (stopped())
        return false;
    sort(profiles, query.filters.sortOrder, listed, stop);
    if (stopped())
        return false;
    // The lookups views make on every redraw are built here too, not on the GUI thread's first look.
    positionOf(profiles, 0);
    pendingRequestPositions(profiles);
    if (stopped())
        return false;
    m_preparedResult = std::move(listed);
    m_preparedQuery = query;
    // Filtering and sorting a long list freed more than the index keeps; the map's pins come next.
    if (profiles.size() >= kReleaseToSystemSize)
        HeapRelease::releaseFreeMemory();
    return true;
}

std::shared_ptr<ProfileListIndex>
ProfileListIndex::prepared(const ProfileList &profiles, const Query &query,
                           const std::shared_ptr<const ProfileListIndex> &earlier,
                           const ProfileList &earlierProfiles)
{
    auto index = std::make_shared<ProfileListIndex>();
    if (earlier && earlier->isFor(earlierProfiles)) {
        index->checkLocale(profiles);
        // The collation ranks are the costly part: every text is keyed and sorted. A profile the lists do
        // not share is placed among the known texts instead; past a share of the list, keying it all
        // again on every core is quicker.
        const std::vector<ProfileList::SharedRun> shared = profiles.sharedRuns(earlierProfiles);
        const qsizetype maximumNew = std::max<qsizetype>(kMinimumChunk, profiles.size() / 64);
        index->m_nameRank =
            earlier->m_nameRank.derived(profiles, &TradeloomProfile::displayName, shared, maximumNew);
        index->m_cityRank =
            earlier->m_cityRank.derived(profiles, &TradeloomProfile::city, shared, maximumNew);
        index->m_countryRank =
            earlier->m_countryRank.derived(profiles, &TradeloomProfile::country, shared, maximumNew);
    }
    index->prepare(profiles, query);
    return index;
}

std::shared_ptr<ProfileListIndex> ProfileListIndex::branch() const
{
    auto copy = std::make_shared<ProfileListIndex>();
    copy->m_size = m_size;
    copy->m_list = m_list;
    copy->m_localeName = m_localeName;
    for (int column = 0; column < TextColumnCount; ++column)
        copy->m_texts[column] = m_texts[column];
    copy->m_nameRank = m_nameRank;
    copy->m_cityRank = m_cityRank;
    copy->m_countryRank = m_countryRank;
    copy->m_positions = m_positions;
    copy->m_appendedPositions = m_appendedPositions;
    copy->m_pendingRequests = m_pendingRequests;
    copy->m_skillClasses = m_skillClasses;
    copy->m_skillClassNames = m_skillClassNames;
    copy->m_hasEmptySkillName = m_hasEmptySkillName;
    return copy;
}

bool ProfileListIndex::hasPreparedList(const Query &query) const
{
    return m_preparedQuery && *m_preparedQuery == query;
}

qsizetype ProfileListIndex::positionOf(const ProfileList &profiles, qint64 id)
{
    checkLocale(profiles);
    if (!m_positions) {
        QHash<qint64, qsizetype> positions;
        positions.reserve(profiles.size());
        // Backwards, so that the first of equal ids is the one kept.
        for (qsizetype i = profiles.size() - 1; i >= 0; --i)
            positions.insert(profiles.at(i).id, i);
        m_positions = std::move(positions);
        m_appendedPositions = {};
    }
    const auto found = m_positions->constFind(id);
    return found != m_positions->cend() ? *found : m_appendedPositions.value(id, -1);
}

std::optional<qsizetype> ProfileListIndex::knownUniquePosition(const ProfileList &profiles, qint64 id)
{
    checkLocale(profiles);
    if (!m_positions || m_positions->size() + m_appendedPositions.size() != profiles.size())
        return std::nullopt;
    return positionOf(profiles, id);
}

QHash<qint64, qsizetype> ProfileListIndex::knownPositions(const ProfileList &profiles)
{
    checkLocale(profiles);
    return m_positions.value_or(QHash<qint64, qsizetype>());
}

const std::vector<qsizetype> &ProfileListIndex::pendingRequestPositions(const ProfileList &profiles)
{
    checkLocale(profiles);
    if (!m_pendingRequests) {
        std::vector<qsizetype> pending;
        for (qsizetype i = 0; i < profiles.size(); ++i)
            if (profiles.at(i).friendshipStatus == FriendshipStatus::PendingReceived)
                pending.push_back(i);
        m_pendingRequests = std::move(pending);
    }
    return *m_pendingRequests;
}

void ProfileListIndex::dropPrepared()
{
    m_preparedQuery.reset();
    m_preparedResult = {};
}

std::optional<ProfileListing> ProfileListIndex::takePreparedList(const ProfileList &profiles,
                                                                 const Query &query)
{
    checkLocale(profiles);
    if (!m_preparedQuery || *m_preparedQuery != query)
        return std::nullopt;
    m_preparedQuery.reset();
    return ProfileListing(profiles, std::exchange(m_preparedResult, {}));
}

bool ProfileListIndex::isFor(const ProfileList &profiles) const
{
    return m_size == profiles.size() && m_list.isSameList(profiles) && m_localeName == QLocale().name();
}

std::vector<qsizetype> ProfileListIndex::listed(const ProfileList &profiles, const Query &query)
{
    checkLocale(profiles);
    if (m_preparedQuery) {
        const bool hit = *m_preparedQuery == query;
        std::vector<qsizetype> result = std::exchange(m_preparedResult, {});
        dropPrepared();
        if (hit)
            return result;
    }
    std::vector<qsizetype> indexes = filter(profiles, query);
    sort(profiles, query.filters.sortOrder, indexes);
    return indexes;
}

void ProfileListIndex::release(ProfileList &profiles)
{
    // Taking a long list apart touches as many blocks as decoding it made; a worker does it meanwhile.
    // A list that shares its table with another costs nothing to let go of here.
    if (profiles.size() >= kMinimumChunk && profiles.isSoleHolder()) {
        Concurrency::start([list = std::move(profiles)]() mutable {
            const bool large = list.size() >= kReleaseToSystemSize;
            list = {};
            // The heap keeps what a long list freed; most of it will not be needed again soon.
            if (large)
                HeapRelease::releaseFreeMemory();
        });
    }
    profiles = {};
}

void ProfileListIndex::release(ProfileListing &listing)
{
    ProfileList base = listing.base();
    listing = {};
    release(base);
}

void ProfileListIndex::release(std::shared_ptr<ProfileListIndex> &index)
{
    if (index.use_count() == 1)
        Concurrency::releaseOnWorker(std::move(index));
    index.reset();
}

void ProfileListIndex::reset()
{
    m_size = -1;
    // The index may hold the last reference to a long list.
    release(m_list);
    dropPrepared();
    m_positions.reset();
    m_appendedPositions = {};
    m_pendingRequests.reset();
    // Long columns are many small blocks; a worker gives them back while the next list is indexed.
    std::vector<std::shared_ptr<std::vector<QString>>> columns;
    for (int column = 0; column < TextColumnCount; ++column) {
        if (m_texts[column] && m_texts[column]->size() >= size_t(kMinimumChunk))
            columns.push_back(std::move(m_texts[column]));
        m_texts[column].reset();
    }
    std::shared_ptr<std::vector<std::vector<int>>> skillClasses = std::move(m_skillClasses);
    dropSkillClasses();
    if (!columns.empty() || (skillClasses && skillClasses->size() >= size_t(kMinimumChunk)))
        Concurrency::start([columns = std::move(columns), skillClasses = std::move(skillClasses)]() mutable {
            columns.clear();
            skillClasses.reset();
        });
    m_nameRank.clear();
    m_cityRank.clear();
    m_countryRank.clear();
}

void ProfileListIndex::dropSkillClasses()
{
    m_skillClasses.reset();
    m_skillClassNames.clear();
    m_hasEmptySkillName = false;
}

void ProfileListIndex::profileChanged(const ProfileList &profiles, qsizetype index,
                                      const TradeloomProfile &before, const TradeloomProfile &after)
{
    if (index < 0 || index >= m_size || profiles.size() != m_size)
        return reset();
    dropPrepared();
    m_list = profiles;
    if (before.id != after.id) {
        m_positions.reset();
        m_appendedPositions = {};
    }
    if (m_pendingRequests && (before.friendshipStatus == FriendshipStatus::PendingReceived) !=
                                 (after.friendshipStatus == FriendshipStatus::PendingReceived)) {
        std::vector<qsizetype> &pending = *m_pendingRequests;
        const auto at = std::lower_bound(pending.begin(), pending.end(), index);
        if (after.friendshipStatus == FriendshipStatus::PendingReceived)
            pending.insert(at, index);
        else
            pending.erase(at);
    }
    const QLocale locale;
    for (int column = 0; column < TextColumnCount; ++column)
        if (m_texts[column])
            writableTexts(TextColumn(column))[size_t(index)] = text(after, TextColumn(column), locale);
    if (before.displayName != after.displayName)
        m_nameRank.set(index, after.displayName);
    if (before.city != after.city)
        m_cityRank.set(index, after.city);
    if (before.country != after.country)
        m_countryRank.set(index, after.country);
    if (m_skillClasses) {
        bool complete = false;
        std::vector<int> classes = skillClassesOf(after, &complete);
        // A skill name new to the list changes the classes of the whole list.
        if (complete)
            writableSkillClasses()[size_t(index)] = std::move(classes);
        else
            dropSkillClasses();
    }
}

void ProfileListIndex::profileAppended(const ProfileList &profiles)
{
    if (m_size < 0 || profiles.size() != m_size + 1)
        return reset();
    dropPrepared();
    const TradeloomProfile &added = profiles.constLast();
    m_size = profiles.size();
    m_list = profiles;
    if (m_positions && !m_positions->contains(added.id) && !m_appendedPositions.contains(added.id))
        m_appendedPositions.insert(added.id, m_size - 1);
    if (m_pendingRequests && added.friendshipStatus == FriendshipStatus::PendingReceived)
        m_pendingRequests->push_back(m_size - 1);
    const QLocale locale;
    for (int column = 0; column < TextColumnCount; ++column)
        if (m_texts[column])
            writableTexts(TextColumn(column)).push_back(text(added, TextColumn(column), locale));
    m_nameRank.append(added.displayName);
    m_cityRank.append(added.city);
    m_countryRank.append(added.country);
    if (m_skillClasses) {
        bool complete = false;
        std::vector<int> classes = skillClassesOf(added, &complete);
        if (complete)
            writableSkillClasses().push_back(std::move(classes));
        else
            dropSkillClasses();
    }
}

void ProfileListIndex::profileRemoved(const ProfileList &profiles, qsizetype index, qint64 removedID)
{
    if (index < 0 || index >= m_size)
        return reset();
    dropPrepared();
    --m_size;
    m_list = profiles;
    if (m_positions) {
        // As many ids as profiles before: no later profile has the removed one, and the list need not be
        // searched for it.
        const bool idsWereUnique = m_positions->size() + m_appendedPositions.size() == m_size + 1;
        // Moved rather than made again: for a long list that would keep the GUI thread a while.
        bool wasFirst = false;
        for (QHash<qint64, qsizetype> *table : {&*m_positions, &m_appendedPositions}) {
            if (table->value(removedID, -1) == index) {
                table->remove(removedID);
                wasFirst = true;
            }
            for (qsizetype &position : *table)
                if (position > index)
                    --position;
        }
        // A later profile with the same id is the first now.
        for (qsizetype i = index; wasFirst && !idsWereUnique && i < profiles.size(); ++i) {
            if (profiles.at(i).id == removedID) {
                m_appendedPositions.insert(removedID, i);
                break;
            }
        }
    }
    if (m_pendingRequests) {
        std::vector<qsizetype> &pending = *m_pendingRequests;
        pending.erase(std::remove(pending.begin(), pending.end(), index), pending.end());
        for (qsizetype &position : pending)
            if (position > index)
                --position;
    }
    for (int column = 0; column < TextColumnCount; ++column)
        if (m_texts[column]) {
            std::vector<QString> &texts = writableTexts(TextColumn(column));
            texts.erase(texts.begin() + index);
        }
    m_nameRank.remove(index);
    m_cityRank.remove(index);
    m_countryRank.remove(index);
    // The classes stay valid: a name that no profile has any more matches nobody.
    if (m_skillClasses) {
        std::vector<std::vector<int>> &classes = writableSkillClasses();
        classes.erase(classes.begin() + index);
    }
}

void ProfileListIndex::checkLocale(const ProfileList &profiles)
{
    const QString localeName = QLocale().name();
    // What the index holds is for its own list alone: asked about any other, even one as long, it starts
    // again for that one.
    if (m_size != profiles.size() || !m_list.isSameList(profiles) || localeName != m_localeName) {
        reset();
        m_size = profiles.size();
        m_localeName = localeName;
        m_list = profiles;
    }
}

bool ProfileListIndex::isVisible(const TradeloomProfile &profile, bool seesEverything)
{
    if (seesEverything)
        return true;
    if (profile.moderationHidden)
        return false;
    switch (profile.mapVisibility) {
    case MapVisibility::Public:
        return profile.isVisibleOnMap;
    case MapVisibility::Friends:
        return profile.isVisibleOnMap && profile.friendshipStatus == FriendshipStatus::Friends;
    case MapVisibility::Hidden:
        return false;
    }
    return false;
}

bool ProfileListIndex::isInRegion(const TradeloomProfile &profile, const std::optional<MapRegion> &region)
{
    if (!region)
        return true;
    const GeoCoordinate coordinate = profile.displayCoordinate();
    const double halfLatitude = region->latitudeDelta / 2;
    const double halfLongitude = region->longitudeDelta / 2;
    // Written so that a span that is not a number admits nothing.
    if (!(coordinate.latitude >= region->centerLatitude - halfLatitude &&
          coordinate.latitude <= region->centerLatitude + halfLatitude))
        return false;
    if (region->longitudeDelta >= 360)
        return true;
    // The map's own moves make regions that cross the 180th meridian: the longitude is taken the whole
    // turns that bring it east of the region's west edge, and is then within reach of the east edge.
    const double west = region->centerLongitude - halfLongitude;
    const double east = region->centerLongitude + halfLongitude;
    const double longitude = coordinate.longitude - 360 * std::floor((coordinate.longitude - west) / 360);
    return longitude >= west && longitude <= east;
}

QString ProfileListIndex::queryText(const TradeloomProfile &profile)
{
    return queryText(profile, QLocale());
}

QString ProfileListIndex::queryText(const TradeloomProfile &profile, const QLocale &locale)
{
    const QChar space(u' ');
    const QString text = profile.displayName + space + profile.headline + space + profile.bio.toString() +
                         space + profile.locationLine() + space + profile.spokenLanguages.join(space) +
                         space + profile.macComputers.join(space) + space + profile.mainComputer + space +
                         profile.mainOSVersion + space + profile.appleDevices.join(space);
    return TextTools::localizedLowercase(text, locale);
}

QString ProfileListIndex::text(const TradeloomProfile &p, TextColumn column, const QLocale &locale)
{
    const QChar space(u' ');
    switch (column) {
    case QueryText:
        return queryText(p, locale);
    case LanguageText:
        return TextTools::localizedLowercase(p.spokenLanguages.join(space), locale);
    case ILifeText: {
        QStringList equipment = p.spokenLanguages;
        equipment += p.macComputers;
        equipment << p.mainComputer << p.mainOSVersion;
        equipment += p.appleDevices;
        return TextTools::localizedLowercase(equipment.join(space), locale);
    }
    case CityText:
        return TextTools::localizedLowercase(p.city, locale);
    case CountryText:
        return TextTools::localizedLowercase(p.country, locale);
    case TextColumnCount:
        break;
    }
    return {};
}

const std::vector<QString> &ProfileListIndex::texts(const ProfileList &profiles, TextColumn column)
{
    if (m_texts[column])
        return *m_texts[column];
    const qsizetype n = profiles.size();
    auto texts = std::make_shared<std::vector<QString>>(static_cast<size_t>(n));
    Concurrency::parallelFor(n, kMinimumChunk, [&](qsizetype begin, qsizetype end) {
        const QLocale locale;
        for (qsizetype i = begin; i < end; ++i)
            (*texts)[size_t(i)] = text(profiles.at(i), column, locale);
    });
    m_texts[column] = std::move(texts);
    return *m_texts[column];
}

std::vector<QString> &ProfileListIndex::writableTexts(TextColumn column)
{
    // Only the owning thread makes branches, so a count of one cannot grow meanwhile.
    std::shared_ptr<std::vector<QString>> &texts = m_texts[column];
    if (texts.use_count() > 1)
        texts = std::make_shared<std::vector<QString>>(*texts);
    return *texts;
}

std::vector<std::vector<int>> &ProfileListIndex::writableSkillClasses()
{
    if (m_skillClasses.use_count() > 1)
        m_skillClasses = std::make_shared<std::vector<std::vector<int>>>(*m_skillClasses);
    return *m_skillClasses;
}

void ProfileListIndex::ensureRanks(const ProfileList &profiles, ProfileSortOrder order)
{
    if (!m_nameRank.isBuilt())
        m_nameRank.build(profiles, &TradeloomProfile::displayName, false);
    if (order == ProfileSortOrder::City && !m_cityRank.isBuilt())
        m_cityRank.build(profiles, &TradeloomProfile::city, true);
    if (order == ProfileSortOrder::Country && !m_countryRank.isBuilt())
        m_countryRank.build(profiles, &TradeloomProfile::country, true);
}

void ProfileListIndex::ensureSkillClasses(const ProfileList &profiles)
{
    if (m_skillClasses)
        return;
    std::vector<QString> names;
    QHash<QString, int> nameIndex;
    for (const TradeloomProfile &profile : profiles)
        for (const TradeloomSkill &skill : profile.skills)
            if (!nameIndex.contains(skill.name)) {
                nameIndex.insert(skill.name, int(names.size()));
                names.push_back(skill.name);
            }
    // Names that compare equal share a class; the empty name is a class of its own.
    const std::vector<int> ranks =
        ProfileRankColumn::collationRanks(std::vector<QStringView>(names.begin(), names.end()), false);
    int classCount = 0;
    for (int r : ranks)
        if (r != INT_MAX)
            classCount = qMax(classCount, r + 1);
    m_skillClassNames = QStringList();
    m_skillClassNames.resize(classCount);
    for (size_t i = 0; i < names.size(); ++i)
        if (ranks[i] != INT_MAX)
            m_skillClassNames[ranks[i]] = names[i];
    m_hasEmptySkillName = nameIndex.contains(QString());
    const int emptyClass = classCount;

    auto skillClasses = std::make_shared<std::vector<std::vector<int>>>(size_t(profiles.size()));
    Concurrency::parallelFor(profiles.size(), kMinimumChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            std::vector<int> &classes = (*skillClasses)[size_t(i)];
            for (const TradeloomSkill &skill : profiles.at(i).skills) {
                const int r = ranks[size_t(nameIndex.value(skill.name))];
                classes.push_back(r == INT_MAX ? emptyClass : r);
            }
            std::sort(classes.begin(), classes.end());
        }
    });
    m_skillClasses = std::move(skillClasses);
}

int ProfileListIndex::skillClass(const QString &name) const
{
    if (name.isEmpty())
        return m_hasEmptySkillName ? int(m_skillClassNames.size()) : -1;
    const auto [position, equal] = ProfileRankColumn::collationPosition(m_skillClassNames, name);
    return equal ? int(position) : -1;
}

std::vector<int> ProfileListIndex::skillClassesOf(const TradeloomProfile &profile, bool *complete) const
{
    std::vector<int> classes;
    *complete = true;
    for (const TradeloomSkill &skill : profile.skills) {
        const int found = skillClass(skill.name);
        if (found < 0) {
            *complete = false;
            return {};
        }
        classes.push_back(found);
    }
    std::sort(classes.begin(), classes.end());
    return classes;
}

// The filters of a query, ready to test profiles: the one place the filter rules are written. A list is
// tested against texts and skill classes made once for all its profiles, a single profile against its own.
class ProfileListIndex::Matcher
{
public:
    explicit Matcher(const Query &query) : m_query(query)
    {
        const ProfileFilters &filters = query.filters;
        // The query is matched as typed; only the advanced filters are trimmed.
        if (!TextTools::isBlank(filters.query))
            m_needles[QueryText] = TextTools::localizedLowercase(filters.query);
        const auto trimmedNeedle = [](const QString &value) {
            return TextTools::localizedLowercase(TextTools::trimmed(value));
        };
        m_needles[LanguageText] = trimmedNeedle(filters.language);
        m_needles[ILifeText] = trimmedNeedle(filters.iLife);
        m_needles[CityText] = trimmedNeedle(filters.city);
        m_needles[CountryText] = trimmedNeedle(filters.country);
    }

    // Whether the profiles' texts of a column are looked at.
    bool tests(TextColumn column) const { return !m_needles[column].isEmpty(); }

    // `textOf(column)`: the profile's lower-cased text of a tested column; `hasSelectedSkills()`: whether it
    // has a skill of every selected name.
    template <typename TextOf, typename HasSelectedSkills>
    bool passes(const TradeloomProfile &p, TextOf &&textOf, HasSelectedSkills &&hasSelectedSkills) const
    {
        const ProfileFilters &filters = m_query.filters;
        if (!isVisible(p, m_query.seesEverything))
            return false;
        if (filters.scope == ProfileScopeFilter::Friends && p.friendshipStatus != FriendshipStatus::Friends)
            return false;
        if (filters.scope == ProfileScopeFilter::MapArea && !isInRegion(p, m_query.visibleRegion))
            return false;
        if (tests(QueryText) && !textOf(QueryText).contains(m_needles[QueryText]))
            return false;
        if (!filters.selectedSkills.isEmpty() && !hasSelectedSkills())
            return false;
        for (const TextColumn column : {LanguageText, ILifeText, CityText, CountryText})
            if (tests(column) && !textOf(column).contains(m_needles[column]))
                return false;
        return !filters.accountType || p.accountType == *filters.accountType;
    }

private:
    const Query &m_query;
    QString m_needles[TextColumnCount];
};

bool ProfileListIndex::matches(const TradeloomProfile &profile, const Query &query)
{
    const QLocale locale;
    // A skill matches a selected name as the skill classes of a list group them.
    const auto hasSelectedSkills = [&] {
        for (const QString &selected : query.filters.selectedSkills)
            if (std::none_of(profile.skills.cbegin(), profile.skills.cend(),
                             [&](const TradeloomSkill &skill) {
                                 return TextTools::localizedCaseInsensitiveEquals(selected, skill.name);
                             }))
                return false;
        return true;
    };
    return Matcher(query).passes(
        profile, [&](TextColumn column) { return text(profile, column, locale); }, hasSelectedSkills);
}

std::vector<qsizetype> ProfileListIndex::filter(const ProfileList &profiles, const Query &query,
                                                const Concurrency::StopToken &stop)
{
    const Matcher matcher(query);
    const std::vector<QString> *columns[TextColumnCount] = {};
    for (int column = 0; column < TextColumnCount; ++column)
        if (matcher.tests(TextColumn(column)))
            columns[column] = &texts(profiles, TextColumn(column));

    // Each selected name must equal a skill of the profile; resolve the names to classes once.
    std::vector<int> requiredClasses;
    if (!query.filters.selectedSkills.isEmpty()) {
        ensureSkillClasses(profiles);
        for (const QString &name : query.filters.selectedSkills) {
            const int found = skillClass(name);
            if (found < 0)
                return {};
            requiredClasses.push_back(found);
        }
    }

    const auto passes = [&](qsizetype i) {
        return matcher.passes(
            profiles.at(i),
            [&](TextColumn column) -> const QString & { return (*columns[column])[size_t(i)]; },
            [&] {
                const std::vector<int> &classes = (*m_skillClasses)[size_t(i)];
                return std::all_of(requiredClasses.begin(), requiredClasses.end(), [&](int required) {
                    return std::binary_search(classes.begin(), classes.end(), required);
                });
            });
    };
    return Concurrency::parallelFilter<qsizetype>(
        profiles.size(), Concurrency::chunkCount(profiles.size(), kMinimumChunk), passes,
        [](qsizetype i) { return i; }, stop);
}

void ProfileListIndex::sort(const ProfileList &profiles, ProfileSortOrder order,
                            std::vector<qsizetype> &indexes, const Concurrency::StopToken &stop)
{
    ensureRanks(profiles, order);
    const ProfileRankColumn &name = m_nameRank;

    // The account-type titles in collation order.
    int titleRank[caseCount<AccountType>()] = {};
    if (order == ProfileSortOrder::AccountType) {
        const auto types = allCases<AccountType>();
        for (size_t i = 0; i < types.size(); ++i)
            for (size_t j = 0; j < types.size(); ++j)
                if (TextTools::localizedCaseInsensitiveCompare(TextTools::trimmed(title(types[j])),
                                                               TextTools::trimmed(title(types[i]))) < 0)
                    ++titleRank[i];
    }

    // Each entry gets one compact key: first and second rank, the id, and its place in the list, which
    // keeps equal entries in list order. Comparing keys alone is fast and needs no stable sort.
    struct Key
    {
        int first;
        int second;
        qint64 id;
        qsizetype index;
        bool operator<(const Key &other) const
        {
            if (first != other.first)
                return first < other.first;
            if (second != other.second)
                return second < other.second;
            if (id != other.id)
                return id < other.id;
            return index < other.index;
        }
    };
    std::vector<Key> keys(indexes.size());
    Concurrency::parallelFor(qsizetype(indexes.size()), kMinimumChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const qsizetype i = indexes[size_t(k)];
            const TradeloomProfile &p = profiles.at(i);
            const int nameRank = name[i];
            Key key{0, 0, p.id, i};
            switch (order) {
            case ProfileSortOrder::NameAscending:
                key.first = nameRank;
                break;
            case ProfileSortOrder::NameDescending:
                // The whole comparison turns round, so members without a name come first.
                key.first = INT_MAX - nameRank;
                break;
            case ProfileSortOrder::AccountType:
                key.first = titleRank[size_t(p.accountType)];
                key.second = nameRank;
                break;
            case ProfileSortOrder::City:
                key.first = m_cityRank[i];
                key.second = nameRank;
                break;
            case ProfileSortOrder::Country:
                key.first = m_countryRank[i];
                key.second = nameRank;
                break;
            case ProfileSortOrder::MostSkills:
                key.first = -int(qMin<qsizetype>(p.skills.size(), INT_MAX));
                key.second = nameRank;
                break;
            }
            keys[size_t(k)] = key;
        }
    });
    Concurrency::parallelSort(keys, std::less<Key>(), kMinimumChunk, stop);
    for (size_t k = 0; k < keys.size(); ++k)
        indexes[k] = keys[k].index;
}
