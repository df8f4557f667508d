#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include "model/ProfileFilters.h"
#include "model/ProfileList.h"
#include "model/TradeloomProfile.h"
#include "platform/Concurrency.h"
#include "state/MapRegion.h"
#include "state/ProfileListing.h"
#include "state/ProfileRankColumn.h"

// Filters and sorts the loaded profiles the way the directory lists them, fast enough for a hundred
// thousand profiles on every change of the filters. What depends on a profile's texts alone (lower-cased
// search texts, collation ranks of names, cities and countries, skill classes) is computed once per list,
// on first need and in parallel, and kept up to date as single profiles change, arrive or leave.
// A new list can have its index prepared on a worker thread before it is shown, and the index of the list
// shown can lend what it has built to a copy that a worker completes for another query.
class ProfileListIndex
{
public:
    struct Query
    {
        ProfileFilters filters;
        bool seesEverything = false; // an administrator's session
        std::optional<MapRegion> visibleRegion;

        bool operator==(const Query &) const = default;
    };

    // An index of `profiles` with everything `query` needs already computed, and its result, the listed
    // positions, kept for the first read. Safe to run on any thread while nothing changes
    // `profiles`.
    static std::shared_ptr<ProfileListIndex> prepared(const ProfileList &profiles, const Query &query);
    // The same for a list made from `earlierProfiles` (a refresh that shares what came back unchanged):
    // what `earlier`, an index of that list that nothing changes meanwhile (a branch), worked out for the
    // profiles the two share is taken over rather than worked out again.
    static std::shared_ptr<ProfileListIndex> prepared(const ProfileList &profiles, const Query &query,
                                                      const std::shared_ptr<const ProfileListIndex> &earlier,
                                                      const ProfileList &earlierProfiles);
    // A copy of this index that shares everything built so far (a change on either side copies what it
    // changes first), without a prepared result. Made on the thread that owns this index; the copy may
    // then be completed on another with `prepare`.
    std::shared_ptr<ProfileListIndex> branch() const;
    // What `prepared` does, on this index: builds what `query` needs and keeps its listed positions for the
    // first read. Gives up, answering false, once `stop` is set.
    bool prepare(const ProfileList &profiles, const Query &query, const Concurrency::StopToken &stop = {});
    // Whether the listing for `query` is prepared and not yet taken.
    bool hasPreparedList(const Query &query) const;
    // The listing made when the index was prepared, once, when the query is the one it was prepared for;
    // else nothing. `profiles` is the list the index was prepared for.
    std::optional<ProfileListing> takePreparedList(const ProfileList &profiles, const Query &query);
    // Whether this index was made for exactly this list (ProfileList::identity), not merely an equal one.
    bool isFor(const ProfileList &profiles) const;

    // The list changed as a whole: everything derived from it is computed again when next needed.
    void reset();
    // The entry at `index` changed: its texts and ranks are made again for it alone. `profiles` is the list
    // after the change.
    void profileChanged(const ProfileList &profiles, qsizetype index, const TradeloomProfile &before,
                        const TradeloomProfile &after);
    // `profiles` grew by one entry at its end.
    void profileAppended(const ProfileList &profiles);
    // The entry at `index`, whose id was `removedID`, left the list; `profiles` is the list after.
    void profileRemoved(const ProfileList &profiles, qsizetype index, qint64 removedID);

    // The indexes of the listed profiles in list order, filtered and sorted by the query's filters.
    std::vector<qsizetype> listed(const ProfileList &profiles, const Query &query);

    // Where the first profile with this id stands in `profiles`, or -1.
    qsizetype positionOf(const ProfileList &profiles, qint64 id);
    // Where the profile with this id stands, when the index has the positions at hand and no two profiles
    // share an id: -1 when none has it; nothing when it cannot tell without work.
    std::optional<qsizetype> knownUniquePosition(const ProfileList &profiles, qint64 id);
    // The positions of the profiles whose friendship status is a received request, in list order.
    const std::vector<qsizetype> &pendingRequestPositions(const ProfileList &profiles);

    // Where each id first stands in `profiles`, as positionOf finds it but for profiles appended since the
    // list was indexed, when the index has worked that out: a copy that shares its table. Else nothing;
    // a getter starts no work.
    QHash<qint64, qsizetype> knownPositions(const ProfileList &profiles);

    // Empties a list; a long list that no other list shares is let go of on a worker thread.
    static void release(ProfileList &profiles);
    // Empties a listing; so is the decoded list it held, when it was the last holder of a long one.
    static void release(ProfileListing &listing);
    // Lets go of an index; the last holder of one is taken apart on a worker thread.
    static void release(std::shared_ptr<ProfileListIndex> &index);

    // Whether the query lists this profile: the rules of `listed`, for a single profile.
    static bool matches(const TradeloomProfile &profile, const Query &query);
    // The single-profile rules the list applies.
    static bool isVisible(const TradeloomProfile &profile, bool seesEverything);
    static bool isInRegion(const TradeloomProfile &profile, const std::optional<MapRegion> &region);
    // The searchable text of a profile, lower-cased: names, texts, location, languages and equipment.
    static QString queryText(const TradeloomProfile &profile);
    static QString queryText(const TradeloomProfile &profile, const QLocale &locale);

private:
    // The two steps of `listed`, which has made sure the index belongs to `profiles`.
    // The indexes into `profiles` of the listed profiles, in list order.
    std::vector<qsizetype> filter(const ProfileList &profiles, const Query &query,
                                  const Concurrency::StopToken &stop = {});
    // Sorts indexes into `profiles` by the sort order; ties end in ascending id, then list order.
    void sort(const ProfileList &profiles, ProfileSortOrder order, std::vector<qsizetype> &indexes,
              const Concurrency::StopToken &stop = {});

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
    class Matcher;
    const std::vector<QString> &texts(const ProfileList &profiles, TextColumn column);
    // A built column for a change, copied first while a branch shares it.
    std::vector<QString> &writableTexts(TextColumn column);
    std::vector<std::vector<int>> &writableSkillClasses();
    void ensureRanks(const ProfileList &profiles, ProfileSortOrder order);
    void ensureSkillClasses(const ProfileList &profiles);
    // The class of a skill name, or -1 when no profile has a skill of that name.
    int skillClass(const QString &name) const;
    std::vector<int> skillClassesOf(const TradeloomProfile &profile, bool *complete) const;
    void dropSkillClasses();
    // Starts the index again for `profiles` unless it is the very list (isFor) and the locale it was made
    // for.
    void checkLocale(const ProfileList &profiles);
    // Forgets the prepared result.
    void dropPrepared();

    qsizetype m_size = -1;
    // The list the index is for, held so that no other list can ever take its place in memory and pass for
    // it.
    ProfileList m_list;
    QString m_localeName;

    // The result of the query the index was prepared for, handed out once while nothing changed.
    std::optional<Query> m_preparedQuery;
    std::vector<qsizetype> m_preparedResult;

    // Lower-cased searchable texts per profile, one column per filter, each made on first need; shared
    // with branches until a side changes it.
    std::shared_ptr<std::vector<QString>> m_texts[TextColumnCount];

    ProfileRankColumn m_nameRank;
    ProfileRankColumn m_cityRank;
    ProfileRankColumn m_countryRank;

    // Made on first need, or with a prepared index; a long list is looked up on every redraw. Profiles
    // appended since are looked up after it, in a table of their own: the long one, which a branch or a
    // refresh may share, is then not copied for them.
    std::optional<QHash<qint64, qsizetype>> m_positions;
    QHash<qint64, qsizetype> m_appendedPositions;
    std::optional<std::vector<qsizetype>> m_pendingRequests;

    // Per profile, the classes of its skill names, sorted; shared with branches until a side changes it.
    std::shared_ptr<std::vector<std::vector<int>>> m_skillClasses;
    QStringList m_skillClassNames;    // one name per class, in collation order
    bool m_hasEmptySkillName = false; // the empty name is a class of its own, after the others
};
