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

// Collation ranks of texts already trimmed: equal texts (under the locale's case-insensitive comparison)
// share a rank, the empty text ranks after every other. Where the same texts come back often (cities,
// countries), `repeated` makes one sort key per distinct text; mostly distinct texts skip that search.
std::vector<int> collationRanks(const std::vector<QStringView> &texts, bool repeated)
{
    const qsizetype n = qsizetype(texts.size());
    std::vector<int> ranks(static_cast<size_t>(n), INT_MAX);
    // Each chunk makes one key per distinct text it holds; copies take the rank of the first at the end.
    std::vector<int> firstOf(static_cast<size_t>(n), -1);
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(n));
    const qsizetype chunks = chunkCount(n);
    std::vector<std::vector<int>> distinct(static_cast<size_t>(chunks));
    parallelChunks(n, chunks, [&](qsizetype chunk, qsizetype begin, qsizetype end) {
        QCollator &collator = TextTools::caseInsensitiveCollator();
        QHash<QStringView, int> seen;
        if (repeated)
            seen.reserve(end - begin);
        std::vector<int> &mine = distinct[size_t(chunk)];
        for (qsizetype i = begin; i < end; ++i) {
            const QStringView text = texts[size_t(i)];
            if (text.isEmpty())
                continue;
            if (repeated) {
                const auto found = seen.constFind(text);
                if (found != seen.constEnd()) {
                    firstOf[size_t(i)] = *found;
                    continue;
                }
                seen.insert(text, int(i));
            }
            firstOf[size_t(i)] = int(i);
            mine.push_back(int(i));
            keys[size_t(i)].emplace(collator.sortKey(QString::fromRawData(text.data(), text.size())));
        }
    });
    std::vector<int> order;
    size_t total = 0;
    for (const std::vector<int> &part : distinct)
        total += part.size();
    order.reserve(total);
    for (const std::vector<int> &part : distinct)
        order.insert(order.end(), part.begin(), part.end());
    parallelSort(order, [&keys](int a, int b) { return keys[size_t(a)]->compare(*keys[size_t(b)]) < 0; });

    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[size_t(order[i - 1])]->compare(*keys[size_t(order[i])]) != 0)
            ++rank;
        ranks[size_t(order[i])] = rank;
    }
    // The keys are many small blocks; let the threads that made them give them back as well.
    parallelFor(n, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const int first = firstOf[size_t(i)];
            if (first >= 0 && first != i)
                ranks[size_t(i)] = ranks[size_t(first)];
            keys[size_t(i)].reset();
        }
    });
    return ranks;
}

} // namespace

QList<TradeloomProfile> ProfileListIndex::pick(const QList<TradeloomProfile> &profiles,
                                               const std::vector<qsizetype> &indexes,
                                               QList<TradeloomProfile> spare)
{
    // Copying a profile touches a score of separate blocks; on long lists the copies are made in parallel,
    // into the storage of an earlier list when nothing else holds it.
    const qsizetype n = qsizetype(indexes.size());
    QList<TradeloomProfile> result = spare.isDetached() ? std::move(spare) : QList<TradeloomProfile>();
    result.resize(n);
    TradeloomProfile *out = result.data();
    parallelFor(n, [&](qsizetype begin, qsizetype end) {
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
    // Long columns are many small blocks; a worker gives them back while the next list is indexed.
    std::vector<std::vector<QString>> columns;
    for (int column = 0; column < TextColumnCount; ++column) {
        m_hasTexts[column] = false;
        if (m_texts[column].size() >= size_t(kMinimumChunk))
            columns.push_back(std::move(m_texts[column]));
        m_texts[column].clear();
    }
    std::vector<std::vector<int>> skillClasses = std::move(m_skillClasses);
    m_skillClasses.clear();
    if (!columns.empty() || skillClasses.size() >= size_t(kMinimumChunk))
        QThreadPool::globalInstance()->start(
            [columns = std::move(columns), skillClasses = std::move(skillClasses)]() mutable {
                columns.clear();
                skillClasses.clear();
            });
    m_nameRank.clear();
    m_cityRank.clear();
    m_countryRank.clear();
    m_hasSkillClasses = false;
    m_skillClassNames.clear();
}

void ProfileListIndex::profileChanged(qsizetype index, const TradeloomProfile &before,
                                      const TradeloomProfile &after)
{
    if (index < 0 || index >= m_size)
        return reset();
    // Texts belong to one profile and are made again for it alone; ranks and skill classes depend on the
    // whole list and are dropped when what they order changed.
    for (int column = 0; column < TextColumnCount; ++column)
        if (m_hasTexts[column])
            m_texts[column][size_t(index)] = text(after, TextColumn(column), QLocale());
    const auto trimmedDiffers = [&](QString TradeloomProfile::*field) {
        return TextTools::trimmed(before.*field) != TextTools::trimmed(after.*field);
    };
    if (trimmedDiffers(&TradeloomProfile::displayName))
        m_nameRank.clear();
    if (trimmedDiffers(&TradeloomProfile::city))
        m_cityRank.clear();
    if (trimmedDiffers(&TradeloomProfile::country))
        m_countryRank.clear();
    const auto skillNames = [](const TradeloomProfile &p) {
        QStringList names;
        for (const TradeloomSkill &skill : p.skills)
            names.append(skill.name);
        return names;
    };
    if (skillNames(before) != skillNames(after)) {
        m_hasSkillClasses = false;
        m_skillClasses.clear();
        m_skillClassNames.clear();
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
    return queryText(profile, QLocale());
}

QString ProfileListIndex::queryText(const TradeloomProfile &profile, const QLocale &locale)
{
    const QChar space(u' ');
    const QString text = profile.displayName + space + profile.headline + space + profile.bio + space +
                         profile.locationLine() + space + profile.spokenLanguages.join(space) + space +
                         profile.macComputers.join(space) + space + profile.mainComputer + space +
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

const std::vector<QString> &ProfileListIndex::texts(const QList<TradeloomProfile> &profiles,
                                                    TextColumn column)
{
    std::vector<QString> &texts = m_texts[column];
    if (m_hasTexts[column])
        return texts;
    const qsizetype n = profiles.size();
    texts.assign(static_cast<size_t>(n), {});
    parallelFor(n, [&](qsizetype begin, qsizetype end) {
        const QLocale locale;
        for (qsizetype i = begin; i < end; ++i)
            texts[size_t(i)] = text(profiles.at(i), column, locale);
    });
    m_hasTexts[column] = true;
    return texts;
}

void ProfileListIndex::ensureRanks(const QList<TradeloomProfile> &profiles, ProfileSortOrder order)
{
    const auto rank = [&profiles](std::vector<int> &ranks, QString TradeloomProfile::*field, bool repeated) {
        if (!ranks.empty() || profiles.isEmpty())
            return;
        // Views into the profiles: trimming them copies nothing.
        std::vector<QStringView> texts(static_cast<size_t>(profiles.size()));
        parallelFor(profiles.size(), [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                texts[size_t(i)] = QStringView(profiles.at(i).*field).trimmed();
        });
        ranks = collationRanks(texts, repeated);
    };
    rank(m_nameRank, &TradeloomProfile::displayName, false);
    if (order == ProfileSortOrder::City)
        rank(m_cityRank, &TradeloomProfile::city, true);
    if (order == ProfileSortOrder::Country)
        rank(m_countryRank, &TradeloomProfile::country, true);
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
    const std::vector<int> ranks =
        collationRanks(std::vector<QStringView>(names.begin(), names.end()), false);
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
    parallelFor(profiles.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            std::vector<int> &classes = m_skillClasses[size_t(i)];
            for (const TradeloomSkill &skill : profiles.at(i).skills) {
                const int r = ranks[size_t(nameIndex.value(skill.name))];
                classes.push_back(r == INT_MAX ? emptyClass : r);
            }
            std::sort(classes.begin(), classes.end());
        }
    });
    m_hasSkillClasses = true;
}

std::vector<qsizetype> ProfileListIndex::filter(const QList<TradeloomProfile> &profiles, const Query &query)
{
    checkLocale(profiles);
    const ProfileFilters &filters = query.filters;
    const bool hasQuery = !TextTools::isBlank(filters.query);
    // The query is matched as typed; only the advanced filters are trimmed.
    const QString queryNeedle = hasQuery ? TextTools::localizedLowercase(filters.query) : QString();
    const auto needle = [](const QString &value) {
        return TextTools::localizedLowercase(TextTools::trimmed(value));
    };
    const QString language = needle(filters.language);
    const QString iLife = needle(filters.iLife);
    const QString city = needle(filters.city);
    const QString country = needle(filters.country);
    static const std::vector<QString> none;
    const std::vector<QString> &queryTexts = hasQuery ? texts(profiles, QueryText) : none;
    const std::vector<QString> &languageTexts = language.isEmpty() ? none : texts(profiles, LanguageText);
    const std::vector<QString> &iLifeTexts = iLife.isEmpty() ? none : texts(profiles, ILifeText);
    const std::vector<QString> &cityTexts = city.isEmpty() ? none : texts(profiles, CityText);
    const std::vector<QString> &countryTexts = country.isEmpty() ? none : texts(profiles, CountryText);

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
        if (hasQuery && !queryTexts[size_t(i)].contains(queryNeedle))
            return false;
        if (!requiredClasses.empty()) {
            const std::vector<int> &classes = m_skillClasses[size_t(i)];
            for (int required : requiredClasses)
                if (!std::binary_search(classes.begin(), classes.end(), required))
                    return false;
        }
        if (!language.isEmpty() && !languageTexts[size_t(i)].contains(language))
            return false;
        if (!iLife.isEmpty() && !iLifeTexts[size_t(i)].contains(iLife))
            return false;
        if (!city.isEmpty() && !cityTexts[size_t(i)].contains(city))
            return false;
        if (!country.isEmpty() && !countryTexts[size_t(i)].contains(country))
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
    parallelFor(qsizetype(indexes.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const qsizetype i = indexes[size_t(k)];
            const TradeloomProfile &p = profiles.at(i);
            const int nameRank = name[size_t(i)];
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
                key.first = m_cityRank[size_t(i)];
                key.second = nameRank;
                break;
            case ProfileSortOrder::Country:
                key.first = m_countryRank[size_t(i)];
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
    parallelSort(keys, std::less<Key>());
    for (size_t k = 0; k < keys.size(); ++k)
        indexes[k] = keys[k].index;
}
