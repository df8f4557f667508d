#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "model/ProfileList.h"
#include "model/TradeloomProfile.h"

// Collation ranks of one text field of every profile, trimmed: equal texts share a rank, the empty text
// ranks after every other. The distinct texts are kept in rank order, so a changed or added profile finds
// its rank without the whole list being ranked again. Copies share the ranks until one of them changes.
class ProfileRankColumn
{
public:
    bool isBuilt() const { return m_data != nullptr; }
    void clear() { m_data.reset(); }
    // `repeated`: the same texts come back often (cities, countries), so each is keyed once.
    void build(const ProfileList &profiles, QString TradeloomProfile::*field, bool repeated);
    int operator[](qsizetype index) const { return m_data->ranks[size_t(index)]; }

    // The column of `profiles`, a list made from the one this column was built for: the profiles it shares
    // with that list (`shared`, ProfileList::sharedRuns) keep their ranks, the others find theirs among the
    // texts known. Not built when this column is not, or when more than `maximumNew` profiles are new:
    // building it afresh is then quicker.
    ProfileRankColumn derived(const ProfileList &profiles, QString TradeloomProfile::*field,
                              const std::vector<ProfileList::SharedRun> &shared, qsizetype maximumNew) const;

    void set(qsizetype index, const QString &text);
    void append(const QString &text);
    void remove(qsizetype index);

    // Below this many texts a column is built on the calling thread.
    static constexpr qsizetype kMinimumChunk = 4096;

    // Collation ranks of texts already trimmed: equal texts (under the locale's case-insensitive
    // comparison) share a rank, the empty text ranks after every other. `repeated`: one sort key per
    // distinct text. `firstOfRank`, when given, receives for each rank the index of one text that has it.
    static std::vector<int> collationRanks(const std::vector<QStringView> &texts, bool repeated,
                                           std::vector<int> *firstOfRank = nullptr);
    // Where a text stands among texts in collation order (`sorted`), and whether the text there is equal.
    static std::pair<qsizetype, bool> collationPosition(const std::vector<QString> &sorted,
                                                        const QString &text);
    static std::pair<qsizetype, bool> collationPosition(const QStringList &sorted, const QString &text);

private:
    struct Data
    {
        std::vector<int> ranks; // per profile
        // One text per rank, in collation order; shared with the columns derived from this one until a
        // side adds a text.
        std::shared_ptr<std::vector<QString>> byRank;
    };
    // The ranks for a change, copied first while a copy of the column shares them.
    Data &writable();
    // The rank of a trimmed text, adding it between its neighbours when it is new.
    int rankOf(const QString &trimmed);

    std::shared_ptr<Data> m_data;
};
