#pragma once

#include <optional>
#include <vector>

#include <QList>
#include <QLocale>
#include <QString>

#include "model/ProfileFilters.h"
#include "model/TradeloomProfile.h"
#include "state/MapRegion.h"

// Filters and sorts the loaded profiles the way the directory lists them, fast enough for a hundred
// thousand profiles on every change of the filters. What depends on a profile's texts alone (lower-cased
// search texts, collation ranks of names, cities and countries, skill classes) is computed once per list,
// on first need and in parallel, and reused by every later filter or sort until the texts change.
class ProfileListIndex
{
public:
    struct Query
    {
        ProfileFilters filters;
        bool seesEverything = false; // an administrator's session
        std::optional<MapRegion> visibleRegion;
    };

    // The list changed as a whole: everything derived from it is computed again when next needed.
    void reset();
    // The entry at `index` changed in place: its texts are made again, and what orders the whole list is
    // dropped only when a field it comes from changed.
    void profileChanged(qsizetype index, const TradeloomProfile &before, const TradeloomProfile &after);

    // The indexes into `profiles` of the listed profiles, in list order.
    std::vector<qsizetype> filter(const QList<TradeloomProfile> &profiles, const Query &query);
    // Sorts indexes into `profiles` by the sort order; ties end in ascending id, then list order.
    void sort(const QList<TradeloomProfile> &profiles, ProfileSortOrder order,
              std::vector<qsizetype> &indexes);

    // The profiles at the indexes, in that order; `spare` is reused for the result when nothing shares it.
    static QList<TradeloomProfile> pick(const QList<TradeloomProfile> &profiles,
                                        const std::vector<qsizetype> &indexes,
                                        QList<TradeloomProfile> spare = {});
    // Empties a list; a long list that nothing else shares is taken apart on a worker thread.
    static void release(QList<TradeloomProfile> &profiles);

    // The single-profile rules the list applies.
    static bool isVisible(const TradeloomProfile &profile, bool seesEverything);
    static bool isInRegion(const TradeloomProfile &profile, const std::optional<MapRegion> &region);
    // The searchable text of a profile, lower-cased: names, texts, location, languages and equipment.
    static QString queryText(const TradeloomProfile &profile);
    static QString queryText(const TradeloomProfile &profile, const QLocale &locale);

private:
    enum TextColumn
    {
        QueryText,
        LanguageText,
        ILifeText,
        CityText,
        CountryText,
        TextColumnCount
    };
    static QString text(const TradeloomProfile &profile, TextColumn column, const QLocale &locale);
    const std::vector<QString> &texts(const QList<TradeloomProfile> &profiles, TextColumn column);
    void ensureRanks(const QList<TradeloomProfile> &profiles, ProfileSortOrder order);
    void ensureSkillClasses(const QList<TradeloomProfile> &profiles);
    void checkLocale(const QList<TradeloomProfile> &profiles);

    qsizetype m_size = -1;
    QString m_localeName;

    // Lower-cased searchable texts per profile, one column per filter, each made on first need.
    std::vector<QString> m_texts[TextColumnCount];
    bool m_hasTexts[TextColumnCount] = {};

    // Collation ranks of the trimmed texts; equal texts share a rank, empty ones rank last.
    std::vector<int> m_nameRank;
    std::vector<int> m_cityRank;
    std::vector<int> m_countryRank;

    bool m_hasSkillClasses = false;
    std::vector<std::vector<int>> m_skillClasses; // per profile, the classes of its skill names
    QStringList m_skillClassNames;                // one name per class, in collation order
};
