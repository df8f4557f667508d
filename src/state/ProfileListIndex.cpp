#include "state/ProfileListIndex.h"

#include <algorithm>
#include <climits>
#include <thread>

#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>
#include <QThreadPool>

#include "model/AccountType.h"
#include "platform/TextTools.h"

namespace {

// Below this many items a list is handled on the calling thread; above it the work is split between
// the machine's cores.
constexpr qsizetype kMinimumChunk = 4096;

qsizetype chunkCount(qsizetype n)
{
    const qsizetype cores = qMax(1u, std::thread::hardware_concurrency());
    return qBound<qsizetype>(1, (n + kMinimumChunk - 1) / kMinimumChunk, cores);
}

// Runs fn(chunk, begin, end) over [0, n) split into `chunks` consecutive ranges, one thread per range.
template <typename F>
void parallelChunks(qsizetype n, qsizetype chunks, F &&fn)
{
    if (chunks <= 1) {
        fn(qsizetype(0), qsizetype(0), n);
        return;
    }
    const qsizetype step = (n + chunks - 1) / chunks;
    std::vector<std::thread> threads;
    threads.reserve(size_t(chunks - 1));
    for (qsizetype c = 1; c < chunks; ++c)
        threads.emplace_back([&fn, c, step, n] { fn(c, qMin(n, c * step), qMin(n, (c + 1) * step)); });
    fn(qsizetype(0), qsizetype(0), qMin(n, step));
    for (std::thread &thread : threads)
        thread.join();
}

template <typename F>
void parallelFor(qsizetype n, F &&fn)
{
    parallelChunks(n, chunkCount(n), [&fn](qsizetype, qsizetype begin, qsizetype end) { fn(begin, end); });
}

// Sorts in parallel: each thread sorts a run, then neighbouring runs are merged.
template <typename T, typename Less>
void parallelSort(std::vector<T> &items, Less less)
{
    const qsizetype n = qsizetype(items.size());
    const qsizetype chunks = chunkCount(n);
    if (chunks <= 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const qsizetype step = (n + chunks - 1) / chunks;
    parallelChunks(n, chunks, [&](qsizetype, qsizetype begin, qsizetype end) {
        std::sort(items.begin() + begin, items.begin() + end, less);
    });
    for (qsizetype width = step; width < n; width *= 2) {
        const qsizetype pairs = (n + 2 * width - 1) / (2 * width);
        std::vector<std::thread> threads;
        for (qsizetype p = 0; p < pairs; ++p) {
            const qsizetype begin = p * 2 * width;
            const qsizetype middle = qMin(n, begin + width);
            const qsizetype end = qMin(n, begin + 2 * width);
            if (middle >= end)
                continue;
            threads.emplace_back([&items, &less, begin, middle, end] {
                std::inplace_merge(items.begin() + begin, items.begin() + middle, items.begin() + end, less);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
    }
}

QString lowered(const QLocale &locale, const QString &text)
{
    return locale.toLower(text);
}

// Collation ranks of texts already trimmed: equal texts (under the locale's case-insensitive comparison)
// share a rank, the empty text ranks after every other.
std::vector<int> collationRanks(const std::vector<QString> &texts)
{
    const qsizetype n = qsizetype(texts.size());
    std::vector<int> ranks(static_cast<size_t>(n), INT_MAX);
    std::vector<int> order;
    order.reserve(static_cast<size_t>(n));
    for (int i = 0; i < int(n); ++i)
        if (!texts[size_t(i)].isEmpty())
            order.push_back(i);

    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(n));
    parallelFor(qsizetype(order.size()), [&](qsizetype begin, qsizetype end) {
        QCollator &collator = TextTools::caseInsensitiveCollator();
        for (qsizetype i = begin; i < end; ++i) {
            const int item = order[size_t(i)];
            keys[size_t(item)].emplace(collator.sortKey(texts[size_t(item)]));
        }
    });
    parallelSort(order, [&keys](int a, int b) { return keys[size_t(a)]->compare(*keys[size_t(b)]) < 0; });

    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[size_t(order[i - 1])]->compare(*keys[size_t(order[i])]) != 0)
            ++rank;
        ranks[size_t(order[i])] = rank;
    }
    // The keys are many small blocks; let the threads that made them give them back as well.
    parallelFor(n, [&keys](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            keys[size_t(i)].reset();
    });
    return ranks;
}

bool textFieldsDiffer(const TradeloomProfile &a, const TradeloomProfile &b)
{
    return a.displayName != b.displayName || a.headline != b.headline || a.bio != b.bio || a.city != b.city ||
           a.country != b.country || a.spokenLanguages != b.spokenLanguages ||
           a.macComputers != b.macComputers || a.mainComputer != b.mainComputer ||
           a.mainOSVersion != b.mainOSVersion || a.appleDevices != b.appleDevices || a.skills != b.skills;
}

} // namespace

QList<TradeloomProfile> ProfileListIndex::pick(const QList<TradeloomProfile> &profiles,
                                               const std::vector<qsizetype> &indexes)
{
    // Copying a profile touches a score of separate blocks; on long lists the copies are made in parallel.
    QList<TradeloomProfile> result(qsizetype(indexes.size()));
    TradeloomProfile *out = result.data();
    parallelFor(qsizetype(indexes.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            out[i] = profiles.at(indexes[size_t(i)]);
    });
    return result;
}

void ProfileListIndex::release(QList<TradeloomProfile> &profiles)
{
    // Taking a long list apart touches as many blocks as copying it did; a worker does it meanwhile.
    if (profiles.size() >= kMinimumChunk && profiles.isDetached()) {
        QThreadPool::globalInstance()->start([list = std::move(profiles)]() mutable { list = {}; });
        profiles = {};
        return;
    }
    profiles.clear();
}

void ProfileListIndex::reset()
{
    m_size = -1;
    m_hasTexts = false;
    m_queryText.clear();
    m_languageText.clear();
    m_iLifeText.clear();
    m_cityText.clear();
    m_countryText.clear();
    m_nameRank.clear();
    m_cityRank.clear();
    m_countryRank.clear();
    m_hasSkillClasses = false;
    m_skillClasses.clear();
    m_skillClassNames.clear();
}

void ProfileListIndex::profileChanged(const TradeloomProfile &before, const TradeloomProfile &after)
{
    if (textFieldsDiffer(before, after)) {
        const qsizetype size = m_size;
        reset();
        m_size = size;
    }
}

void ProfileListIndex::checkLocale(const QList<TradeloomProfile> &profiles)
{
    const QString localeName = QLocale().name();
    if (m_size != profiles.size() || localeName != m_localeName) {
        reset();
        m_size = profiles.size();
        m_localeName = localeName;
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
    return coordinate.latitude >= region->centerLatitude - halfLatitude &&
           coordinate.latitude <= region->centerLatitude + halfLatitude &&
           coordinate.longitude >= region->centerLongitude - halfLongitude &&
           coordinate.longitude <= region->centerLongitude + halfLongitude;
}

QString ProfileListIndex::queryText(const TradeloomProfile &profile)
{
    const QChar space(u' ');
    const QString text = profile.displayName + space + profile.headline + space + profile.bio + space +
                         profile.locationLine() + space + profile.spokenLanguages.join(space) + space +
                         profile.macComputers.join(space) + space + profile.mainComputer + space +
                         profile.mainOSVersion + space + profile.appleDevices.join(space);
    return QLocale().toLower(text);
}

void ProfileListIndex::ensureTexts(const QList<TradeloomProfile> &profiles)
{
    if (m_hasTexts)
        return;
    const qsizetype n = profiles.size();
    m_queryText.assign(size_t(n), {});
    m_languageText.assign(size_t(n), {});
    m_iLifeText.assign(size_t(n), {});
    m_cityText.assign(size_t(n), {});
    m_countryText.assign(size_t(n), {});
    parallelFor(n, [&](qsizetype begin, qsizetype end) {
        const QLocale locale;
        const QChar space(u' ');
        for (qsizetype i = begin; i < end; ++i) {
            const TradeloomProfile &p = profiles.at(i);
            m_queryText[size_t(i)] = queryText(p);
            m_languageText[size_t(i)] = lowered(locale, p.spokenLanguages.join(space));
            QStringList equipment = p.spokenLanguages;
            equipment += p.macComputers;
            equipment << p.mainComputer << p.mainOSVersion;
            equipment += p.appleDevices;
            m_iLifeText[size_t(i)] = lowered(locale, equipment.join(space));
            m_cityText[size_t(i)] = lowered(locale, p.city);
            m_countryText[size_t(i)] = lowered(locale, p.country);
        }
    });
    m_hasTexts = true;
}

void ProfileListIndex::ensureRanks(const QList<TradeloomProfile> &profiles, ProfileSortOrder order)
{
    const auto rank = [&profiles](std::vector<int> &ranks, QString TradeloomProfile::*field) {
        if (!ranks.empty() || profiles.isEmpty())
            return;
        std::vector<QString> texts(static_cast<size_t>(profiles.size()));
        parallelFor(profiles.size(), [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                texts[size_t(i)] = TextTools::trimmed(profiles.at(i).*field);
        });
        ranks = collationRanks(texts);
    };
    rank(m_nameRank, &TradeloomProfile::displayName);
    if (order == ProfileSortOrder::City)
        rank(m_cityRank, &TradeloomProfile::city);
    if (order == ProfileSortOrder::Country)
        rank(m_countryRank, &TradeloomProfile::country);
}

void ProfileListIndex::ensureSkillClasses(const QList<TradeloomProfile> &profiles)
{
    if (m_hasSkillClasses)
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
    const std::vector<int> ranks = collationRanks(names);
    int emptyClass = -1;
    int classCount = 0;
    for (int r : ranks)
        if (r != INT_MAX)
            classCount = qMax(classCount, r + 1);
    m_skillClassNames = QStringList();
    m_skillClassNames.resize(classCount);
    for (size_t i = 0; i < names.size(); ++i)
        if (ranks[i] != INT_MAX)
            m_skillClassNames[ranks[i]] = names[i];
    if (nameIndex.contains(QString()))
        emptyClass = classCount;

    m_skillClasses.assign(size_t(profiles.size()), {});
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        std::vector<int> &classes = m_skillClasses[size_t(i)];
        for (const TradeloomSkill &skill : profiles.at(i).skills) {
            const int r = ranks[size_t(nameIndex.value(skill.name))];
            classes.push_back(r == INT_MAX ? emptyClass : r);
        }
        std::sort(classes.begin(), classes.end());
    }
    m_hasSkillClasses = true;
}

std::vector<qsizetype> ProfileListIndex::filter(const QList<TradeloomProfile> &profiles, const Query &query)
{
    checkLocale(profiles);
    const ProfileFilters &filters = query.filters;
    const QLocale locale;

    const bool hasQuery = !TextTools::isBlank(filters.query);
    // The query is matched as typed; only the advanced filters are trimmed.
    const QString queryNeedle = hasQuery ? locale.toLower(filters.query) : QString();
    const auto needle = [&locale](const QString &value) { return locale.toLower(TextTools::trimmed(value)); };
    const QString language = needle(filters.language);
    const QString iLife = needle(filters.iLife);
    const QString city = needle(filters.city);
    const QString country = needle(filters.country);
    if (hasQuery || !language.isEmpty() || !iLife.isEmpty() || !city.isEmpty() || !country.isEmpty())
        ensureTexts(profiles);

    // Each selected name must equal a skill of the profile; resolve the names to classes once.
    std::vector<int> requiredClasses;
    bool impossibleSkill = false;
    if (!filters.selectedSkills.isEmpty()) {
        ensureSkillClasses(profiles);
        QCollator &collator = TextTools::caseInsensitiveCollator();
        for (const QString &name : filters.selectedSkills) {
            int found = -1;
            if (name.isEmpty()) {
                found = m_skillClassNames.size(); // the empty-name class, when a profile has one
            } else {
                const auto it = std::lower_bound(
                    m_skillClassNames.cbegin(), m_skillClassNames.cend(), name,
                    [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
                if (it != m_skillClassNames.cend() && collator.compare(*it, name) == 0)
                    found = int(it - m_skillClassNames.cbegin());
            }
            if (found < 0) {
                impossibleSkill = true;
                break;
            }
            requiredClasses.push_back(found);
        }
    }
    if (impossibleSkill)
        return {};

    const bool friendsOnly = filters.scope == ProfileScopeFilter::Friends;
    const bool mapArea = filters.scope == ProfileScopeFilter::MapArea;
    const auto passes = [&](qsizetype i) {
        const TradeloomProfile &p = profiles.at(i);
        if (!isVisible(p, query.seesEverything))
            return false;
        if (friendsOnly && p.friendshipStatus != FriendshipStatus::Friends)
            return false;
        if (mapArea && !isInRegion(p, query.visibleRegion))
            return false;
        if (hasQuery && !m_queryText[size_t(i)].contains(queryNeedle))
            return false;
        if (!requiredClasses.empty()) {
            const std::vector<int> &classes = m_skillClasses[size_t(i)];
            for (int required : requiredClasses)
                if (!std::binary_search(classes.begin(), classes.end(), required))
                    return false;
        }
        if (!language.isEmpty() && !m_languageText[size_t(i)].contains(language))
            return false;
        if (!iLife.isEmpty() && !m_iLifeText[size_t(i)].contains(iLife))
            return false;
        if (!city.isEmpty() && !m_cityText[size_t(i)].contains(city))
            return false;
        if (!country.isEmpty() && !m_countryText[size_t(i)].contains(country))
            return false;
        if (filters.accountType && p.accountType != *filters.accountType)
            return false;
        return true;
    };

    const qsizetype n = profiles.size();
    const qsizetype chunks = chunkCount(n);
    std::vector<std::vector<qsizetype>> kept(static_cast<size_t>(chunks));
    parallelChunks(n, chunks, [&](qsizetype chunk, qsizetype begin, qsizetype end) {
        std::vector<qsizetype> &mine = kept[size_t(chunk)];
        for (qsizetype i = begin; i < end; ++i)
            if (passes(i))
                mine.push_back(i);
    });
    if (chunks == 1)
        return std::move(kept.front());
    std::vector<qsizetype> result;
    size_t total = 0;
    for (const auto &part : kept)
        total += part.size();
    result.reserve(total);
    for (const auto &part : kept)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

void ProfileListIndex::sort(const QList<TradeloomProfile> &profiles, ProfileSortOrder order,
                            std::vector<qsizetype> &indexes)
{
    checkLocale(profiles);
    ensureRanks(profiles, order);
    const std::vector<int> &name = m_nameRank;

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

    const auto byID = [&profiles](qsizetype a, qsizetype b) { return profiles.at(a).id < profiles.at(b).id; };
    const auto thenName = [&](qsizetype a, qsizetype b) {
        if (name[size_t(a)] != name[size_t(b)])
            return name[size_t(a)] < name[size_t(b)];
        return byID(a, b);
    };
    const auto byRank = [&](const std::vector<int> &rank) {
        return [&rank, &thenName](qsizetype a, qsizetype b) {
            if (rank[size_t(a)] != rank[size_t(b)])
                return rank[size_t(a)] < rank[size_t(b)];
            return thenName(a, b);
        };
    };

    switch (order) {
    case ProfileSortOrder::NameAscending:
        std::stable_sort(indexes.begin(), indexes.end(), thenName);
        break;
    case ProfileSortOrder::NameDescending:
        // The whole comparison turns round, so members without a name come first.
        std::stable_sort(indexes.begin(), indexes.end(), [&](qsizetype a, qsizetype b) {
            if (name[size_t(a)] != name[size_t(b)])
                return name[size_t(b)] < name[size_t(a)];
            return byID(a, b);
        });
        break;
    case ProfileSortOrder::AccountType:
        std::stable_sort(indexes.begin(), indexes.end(), [&](qsizetype a, qsizetype b) {
            const int ra = titleRank[size_t(profiles.at(a).accountType)];
            const int rb = titleRank[size_t(profiles.at(b).accountType)];
            if (ra != rb)
                return ra < rb;
            return thenName(a, b);
        });
        break;
    case ProfileSortOrder::City:
        std::stable_sort(indexes.begin(), indexes.end(), byRank(m_cityRank));
        break;
    case ProfileSortOrder::Country:
        std::stable_sort(indexes.begin(), indexes.end(), byRank(m_countryRank));
        break;
    case ProfileSortOrder::MostSkills:
        std::stable_sort(indexes.begin(), indexes.end(), [&](qsizetype a, qsizetype b) {
            const qsizetype sa = profiles.at(a).skills.size();
            const qsizetype sb = profiles.at(b).skills.size();
            if (sa != sb)
                return sa > sb;
            return thenName(a, b);
        });
        break;
    }
}
