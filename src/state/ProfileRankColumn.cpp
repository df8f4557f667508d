#include "state/ProfileRankColumn.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <QHash>

#include "platform/Concurrency.h"
#include "platform/TextTools.h"

using Concurrency::parallelFor;

namespace {

constexpr qsizetype kMinimumChunk = ProfileRankColumn::kMinimumChunk;

// A text's collation key as bytes, with its first eight bytes as a number that orders as they do: most
// comparisons of a sort end there, without reaching into the keys.
struct KeyedText
{
    quint64 prefix;
    const char *key;
    int index;
};

quint64 keyPrefix(const char *key)
{
    quint64 prefix = 0;
    for (int i = 0; i < 8; ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        prefix |= quint64(byte) << (8 * (7 - i));
        // The rest of the prefix stays zero, as a shorter key's bytes end there.
        if (byte == 0)
            break;
    }
    return prefix;
}

bool prefixLess(const KeyedText &a, const KeyedText &b)
{
    return a.prefix < b.prefix;
}

// A key's only zero byte ends it: a prefix whose last byte is zero holds the whole key.
bool endsInPrefix(quint64 prefix)
{
    return (prefix & 0xff) == 0;
}

// Calls run(begin, end) for each run of two or more texts whose prefixes tie and go on past them.
template <typename Run>
void forEachTie(KeyedText *begin, KeyedText *end, Run &&run)
{
    for (KeyedText *first = begin; first != end;) {
        KeyedText *last = first + 1;
        while (last != end && last->prefix == first->prefix)
            ++last;
        if (last - first > 1 && !endsInPrefix(first->prefix))
            run(first, last);
        first = last;
    }
}

// Texts whose keys agree up to `depth` bytes, and go on, put in order by the next eight bytes, and so on:
// a key is read eight bytes at a time, and only as far as it ties with another.
void sortTies(KeyedText *begin, KeyedText *end, std::size_t depth)
{
    for (KeyedText *text = begin; text != end; ++text)
        text->prefix = keyPrefix(text->key + depth);
    std::sort(begin, end, prefixLess);
    forEachTie(begin, end, [depth](KeyedText *first, KeyedText *last) { sortTies(first, last, depth + 8); });
}

// The order of the keys: first by their first eight bytes on every core, then each tie on its own.
void sortByKeys(std::vector<KeyedText> &texts)
{
    Concurrency::parallelSort(texts, prefixLess, kMinimumChunk);
    std::vector<std::pair<KeyedText *, KeyedText *>> ties;
    forEachTie(texts.data(), texts.data() + texts.size(),
               [&ties](KeyedText *first, KeyedText *last) { ties.emplace_back(first, last); });
    parallelFor(qsizetype(ties.size()), 64, [&ties](qsizetype begin, qsizetype end) {
        for (qsizetype t = begin; t < end; ++t)
            sortTies(ties[size_t(t)].first, ties[size_t(t)].second, 8);
    });
}

// Found by the keys the order was built with, so that a search never disagrees with the order it searches.
// `key` is the text's, made by `writer`.
template <typename Texts>
std::pair<qsizetype, bool> findCollationPosition(const Texts &sorted, const std::string &key,
                                                 const TextTools::SortKeyWriter &writer)
{
    std::string other;
    const auto compareAt = [&](qsizetype at) {
        other.clear();
        writer.append(sorted[at], other);
        return std::strcmp(other.c_str(), key.c_str());
    };
    qsizetype low = 0;
    qsizetype high = qsizetype(sorted.size());
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (compareAt(middle) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    const bool equal = low < qsizetype(sorted.size()) && compareAt(low) == 0;
    return {low, equal};
}

template <typename Texts>
std::pair<qsizetype, bool> findCollationPosition(const Texts &sorted, const QString &text)
{
    const TextTools::SortKeyWriter writer;
    std::string key;
    writer.append(text, key);
    return findCollationPosition(sorted, key, writer);
}

} // namespace

// Where the same texts come back often (cities, countries), `repeated` makes one sort key per distinct
// text; mostly distinct texts skip that search.
std::vector<int> ProfileRankColumn::collationRanks(const std::vector<QStringView> &texts, bool repeated,
                                                   std::vector<int> *firstOfRank)
{
    const qsizetype n = qsizetype(texts.size());
    std::vector<int> ranks(static_cast<size_t>(n), INT_MAX);
    // Each chunk keys every distinct text it holds into bytes of its own; copies take the rank of the first
    // at the end.
    std::vector<int> firstOf(static_cast<size_t>(n), -1);
    const qsizetype chunks = Concurrency::chunkCount(n, kMinimumChunk);
    struct Chunk
    {
        std::string keys;
        std::vector<std::pair<int, std::size_t>> distinct; // text, where its key begins
    };
    std::vector<Chunk> keyed(static_cast<size_t>(chunks));
    Concurrency::parallelChunks(n, chunks, [&](qsizetype chunk, qsizetype begin, qsizetype end) {
        const TextTools::SortKeyWriter writer;
        QHash<QStringView, int> seen;
        if (repeated)
            seen.reserve(end - begin);
        Chunk &mine = keyed[size_t(chunk)];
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
            mine.distinct.emplace_back(int(i), writer.append(text, mine.keys));
        }
    });
    std::vector<KeyedText> order;
    {
        std::size_t count = 0;
        for (const Chunk &chunk : keyed)
            count += chunk.distinct.size();
        order.reserve(count);
        for (const Chunk &chunk : keyed)
            for (const auto &[index, at] : chunk.distinct) {
                const char *key = chunk.keys.data() + at;
                order.push_back({keyPrefix(key), key, index});
            }
    }
    sortByKeys(order);

    // Where a new rank begins: keys unequal to the one before.
    std::vector<char> differs(order.size(), 1);
    parallelFor(qsizetype(order.size()), kMinimumChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = std::max<qsizetype>(begin, 1); i < end; ++i)
            differs[size_t(i)] = std::strcmp(order[size_t(i) - 1].key, order[size_t(i)].key) != 0;
    });
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && differs[i])
            ++rank;
        ranks[size_t(order[i].index)] = rank;
        if (firstOfRank && size_t(rank) == firstOfRank->size())
            firstOfRank->push_back(order[i].index);
    }
    parallelFor(n, kMinimumChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const int first = firstOf[size_t(i)];
            if (first >= 0 && first != i)
                ranks[size_t(i)] = ranks[size_t(first)];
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
        std::string key;
        qsizetype place;
        qsizetype profile;
    };
    std::vector<Added> added;
    const TextTools::SortKeyWriter writer;
    for (qsizetype i = 0; i < n; ++i) {
        if (known[size_t(i)])
            continue;
        QString text = TextTools::trimmed(profiles.at(i).*field);
        if (text.isEmpty())
            continue;
        std::string key;
        writer.append(text, key);
        const auto [place, equal] = findCollationPosition(texts, key, writer);
        if (equal)
            ranks[size_t(i)] = int(place);
        else
            added.push_back({std::move(text), std::move(key), place, i});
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
    std::vector<size_t> order(added.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (added[a].place != added[b].place)
            return added[a].place < added[b].place;
        return added[a].key < added[b].key;
    });
    // How many new texts go before each known one (and, last, after them all).
    std::vector<int> addedBefore(texts.size() + 1, 0);
    std::vector<int> newRank(added.size());
    auto merged = std::make_shared<std::vector<QString>>();
    merged->reserve(texts.size() + added.size());
    qsizetype nextKnown = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const Added &entry = added[order[k]];
        const bool same =
            k > 0 && added[order[k - 1]].place == entry.place && added[order[k - 1]].key == entry.key;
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
