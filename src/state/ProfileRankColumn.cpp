#include "state/ProfileRankColumn.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <QCollatorSortKey>
#include <QHash>

#include "platform/Concurrency.h"
#include "platform/TextTools.h"

using Concurrency::parallelFor;

namespace {

constexpr qsizetype kMinimumChunk = ProfileRankColumn::kMinimumChunk;

// Found by sort keys as the order was built, so that a search never disagrees with the order it searches.
template <typename Texts>
std::pair<qsizetype, bool> findCollationPosition(const Texts &sorted, const QString &text)
{
    QCollator &collator = TextTools::caseInsensitiveCollator();
    const QCollatorSortKey key = collator.sortKey(text);
    qsizetype low = 0;
    qsizetype high = qsizetype(sorted.size());
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (collator.sortKey(sorted[middle]).compare(key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    const bool equal = low < qsizetype(sorted.size()) && collator.sortKey(sorted[low]).compare(key) == 0;
    return {low, equal};
}

} // namespace

// Where the same texts come back often (cities, countries), `repeated` makes one sort key per distinct
// text; mostly distinct texts skip that search.
std::vector<int> ProfileRankColumn::collationRanks(const std::vector<QStringView> &texts, bool repeated,
                                                   std::vector<int> *firstOfRank)
{
    const qsizetype n = qsizetype(texts.size());
    std::vector<int> ranks(static_cast<size_t>(n), INT_MAX);
    // Each chunk makes one key per distinct text it holds; copies take the rank of the first at the end.
    std::vector<int> firstOf(static_cast<size_t>(n), -1);
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(n));
    const qsizetype chunks = Concurrency::chunkCount(n, kMinimumChunk);
    std::vector<std::vector<int>> distinct(static_cast<size_t>(chunks));
    Concurrency::parallelChunks(n, chunks, [&](qsizetype chunk, qsizetype begin, qsizetype end) {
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
    std::vector<int> order = Concurrency::concatenated(std::move(distinct));
    Concurrency::parallelSort(
        order, [&keys](int a, int b) { return keys[size_t(a)]->compare(*keys[size_t(b)]) < 0; },
        kMinimumChunk);

    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[size_t(order[i - 1])]->compare(*keys[size_t(order[i])]) != 0)
            ++rank;
        ranks[size_t(order[i])] = rank;
        if (firstOfRank && size_t(rank) == firstOfRank->size())
            firstOfRank->push_back(order[i]);
    }
    // The keys are many small blocks; let the threads that made them give them back as well.
    parallelFor(n, kMinimumChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const int first = firstOf[size_t(i)];
            if (first >= 0 && first != i)
                ranks[size_t(i)] = ranks[size_t(first)];
            keys[size_t(i)].reset();
        }
    });
    return ranks;
}

std::pair<qsizetype, bool> ProfileRankColumn::collationPosition(const std::vector<QString> &sorted,
                                                                const QString &text)
{
    return findCollationPosition(sorted, text);
}

std::pair<qsizetype, bool> ProfileRankColumn::collationPosition(const QStringList &sorted,
                                                                const QString &text)
{
    return findCollationPosition(sorted, text);
}

void ProfileRankColumn::build(const ProfileList &profiles, QString TradeloomProfile::*field, bool repeated)
{
    // Views into the profiles: trimming them copies nothing.
    std::vector<QStringView> texts(static_cast<size_t>(profiles.size()));
    parallelFor(profiles.size(), kMinimumChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            texts[size_t(i)] = QStringView(profiles.at(i).*field).trimmed();
    });
    std::vector<int> firstOfRank;
    auto data = std::make_shared<Data>();
    data->ranks = collationRanks(texts, repeated, &firstOfRank);
    // A text that needs no trimming shares the profile's storage.
    data->byRank = std::make_shared<std::vector<QString>>(firstOfRank.size());
    parallelFor(qsizetype(firstOfRank.size()), kMinimumChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype r = begin; r < end; ++r)
            (*data->byRank)[size_t(r)] = TextTools::trimmed(profiles.at(firstOfRank[size_t(r)]).*field);
    });
    m_data = std::move(data);
}

ProfileRankColumn ProfileRankColumn::derived(const ProfileList &profiles, QString TradeloomProfile::*field,
                                             const std::vector<ProfileList::SharedRun> &shared,
                                             qsizetype maximumNew) const
{
    if (!isBuilt())
        return {};
    const qsizetype n = profiles.size();
    qsizetype kept = 0;
    for (const ProfileList::SharedRun &run : shared)
        kept += run.length;
    if (n - kept > maximumNew)
        return {};
    // INT_MAX, which no renumbering touches, until a rank is known.
    std::vector<int> ranks(static_cast<size_t>(n), INT_MAX);
    std::vector<bool> known(static_cast<size_t>(n), false);
    for (const ProfileList::SharedRun &run : shared) {
        std::copy_n(m_data->ranks.begin() + run.otherStart, run.length, ranks.begin() + run.start);
        std::fill_n(known.begin() + run.start, run.length, true);
    }

    // The other profiles' texts among the known ones; a text not known yet goes before the known text at
    // its place.
    const std::vector<QString> &texts = *m_data->byRank;
    struct Added
    {
        QString text;
        qsizetype place;
        qsizetype profile;
    };
    std::vector<Added> added;
    for (qsizetype i = 0; i < n; ++i) {
        if (known[size_t(i)])
            continue;
        QString text = TextTools::trimmed(profiles.at(i).*field);
        if (text.isEmpty())
            continue;
        const auto [place, equal] = collationPosition(texts, text);
        if (equal)
            ranks[size_t(i)] = int(place);
        else
            added.push_back({std::move(text), place, i});
    }
    ProfileRankColumn column;
    column.m_data = std::make_shared<Data>();
    if (added.empty()) {
        // The texts stay shared.
        column.m_data->ranks = std::move(ranks);
        column.m_data->byRank = m_data->byRank;
        return column;
    }

    // The new texts in collation order, each once, merged into the known ones.
    QCollator &collator = TextTools::caseInsensitiveCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(added.size());
    for (const Added &entry : added)
        keys.push_back(collator.sortKey(entry.text));
    std::vector<size_t> order(added.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (added[a].place != added[b].place)
            return added[a].place < added[b].place;
        return keys[a].compare(keys[b]) < 0;
    });
    // How many new texts go before each known one (and, last, after them all).
    std::vector<int> addedBefore(texts.size() + 1, 0);
    std::vector<int> newRank(added.size());
    auto merged = std::make_shared<std::vector<QString>>();
    merged->reserve(texts.size() + added.size());
    qsizetype nextKnown = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const Added &entry = added[order[k]];
        const bool same = k > 0 && added[order[k - 1]].place == entry.place &&
                          keys[order[k - 1]].compare(keys[order[k]]) == 0;
        if (!same) {
            for (; nextKnown < entry.place; ++nextKnown)
                merged->push_back(texts[size_t(nextKnown)]);
            merged->push_back(entry.text);
            ++addedBefore[size_t(entry.place)];
        }
        newRank[order[k]] = int(merged->size()) - 1;
    }
    for (; nextKnown < qsizetype(texts.size()); ++nextKnown)
        merged->push_back(texts[size_t(nextKnown)]);
    // A known text moves down by the new ones before it or at its place.
    for (size_t r = 1; r < addedBefore.size(); ++r)
        addedBefore[r] += addedBefore[r - 1];
    for (int &rank : ranks)
        if (rank != INT_MAX)
            rank += addedBefore[size_t(rank)];
    for (size_t k = 0; k < added.size(); ++k)
        ranks[size_t(added[k].profile)] = newRank[k];
    column.m_data->ranks = std::move(ranks);
    column.m_data->byRank = std::move(merged);
    return column;
}

ProfileRankColumn::Data &ProfileRankColumn::writable()
{
    // Only the owning thread makes copies, so a count of one cannot grow meanwhile.
    if (m_data.use_count() > 1)
        m_data = std::make_shared<Data>(*m_data);
    return *m_data;
}

int ProfileRankColumn::rankOf(const QString &trimmed)
{
    if (trimmed.isEmpty())
        return INT_MAX;
    const auto [position, equal] = collationPosition(*m_data->byRank, trimmed);
    const int rank = int(position);
    if (equal)
        return rank;
    // A new text: every text after it moves one rank down. A text that no profile has any more keeps its
    // rank; it orders nothing and costs one entry.
    Data &data = writable();
    if (data.byRank.use_count() > 1)
        data.byRank = std::make_shared<std::vector<QString>>(*data.byRank);
    data.byRank->insert(data.byRank->begin() + rank, trimmed);
    for (int &r : data.ranks)
        if (r >= rank && r != INT_MAX)
            ++r;
    return rank;
}

void ProfileRankColumn::set(qsizetype index, const QString &text)
{
    if (!isBuilt())
        return;
    const int rank = rankOf(TextTools::trimmed(text));
    writable().ranks[size_t(index)] = rank;
}

void ProfileRankColumn::append(const QString &text)
{
    if (!isBuilt())
        return;
    const int rank = rankOf(TextTools::trimmed(text));
    writable().ranks.push_back(rank);
}

void ProfileRankColumn::remove(qsizetype index)
{
    if (!isBuilt())
        return;
    std::vector<int> &ranks = writable().ranks;
    ranks.erase(ranks.begin() + index);
}
