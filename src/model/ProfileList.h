#pragma once

#include <compare>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>

#include "model/TradeloomProfile.h"

// A list of profiles kept as pieces: each piece is a run of profiles in a block that no list ever changes
// and that lists share. A list decoded whole is one piece over its own storage. Changing, adding or
// removing one profile makes the list's pieces around it anew (a new one-profile block for a changed or
// added profile) and leaves every block where it is, so a list that shares its blocks with others (the
// listings shown, the map's pins, a worker) costs a single change one profile, not a copy of every
// profile. Copies of a list share its pieces until one of them changes.
class ProfileList
{
public:
    // A run of profiles one after the other in memory.
    struct Span
    {
        const TradeloomProfile *data = nullptr;
        qsizetype size = 0;
    };

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TradeloomProfile;
        using difference_type = qsizetype;
        using pointer = const TradeloomProfile *;
        using reference = const TradeloomProfile &;

        const_iterator() = default;
        const_iterator(const ProfileList *list, qsizetype index) : m_list(list), m_index(index) {}
        reference operator*() const { return *get(); }
        pointer operator->() const { return get(); }
        reference operator[](difference_type n) const { return m_list->at(m_index + n); }
        const_iterator &operator++() { return ++m_index, *this; }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        const_iterator &operator--() { return --m_index, *this; }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --m_index;
            return before;
        }
        const_iterator &operator+=(difference_type n) { return m_index += n, *this; }
        const_iterator &operator-=(difference_type n) { return m_index -= n, *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index - b.m_index;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index <=> b.m_index;
        }

    private:
        // A walk finds its piece once and then steps through it.
        pointer get() const
        {
            if (m_index < m_first || m_index >= m_end)
                locate();
            return m_data + (m_index - m_first);
        }
        void locate() const;

        const ProfileList *m_list = nullptr;
        qsizetype m_index = 0;
        mutable const TradeloomProfile *m_data = nullptr;
        mutable qsizetype m_first = 0;
        mutable qsizetype m_end = 0;
    };
    using iterator = const_iterator;
    using value_type = TradeloomProfile;
    using size_type = qsizetype;

    ProfileList() = default;
    // The profiles of `profiles`, sharing its storage.
    ProfileList(QList<TradeloomProfile> profiles);
    ProfileList(std::initializer_list<TradeloomProfile> profiles);

    qsizetype size() const { return m_table ? m_table->size : 0; }
    qsizetype count() const { return size(); }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }

    const TradeloomProfile &at(qsizetype index) const
    {
        Q_ASSERT(index >= 0 && index < size());
        const Table &table = *m_table;
        return table.whole ? table.whole[index] : table.locate(index);
    }
    const TradeloomProfile &operator[](qsizetype index) const { return at(index); }
    const TradeloomProfile &first() const { return at(0); }
    const TradeloomProfile &constFirst() const { return at(0); }
    const TradeloomProfile &last() const { return at(size() - 1); }
    const TradeloomProfile &constLast() const { return at(size() - 1); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    // Changes. None writes to a block: other lists may hold it.
    void replace(qsizetype index, const TradeloomProfile &profile);
    void append(const TradeloomProfile &profile);
    // Takes over the pieces of `other`, sharing its blocks.
    void append(const ProfileList &other);
    void removeAt(qsizetype index);
    // A change to the profile at `index`: the profile it becomes, or nothing when it leaves the list.
    struct Edit
    {
        qsizetype index = 0;
        std::optional<TradeloomProfile> profile;
    };
    // Makes many changes at once (`edits` in ascending order of index, at most one per profile): the
    // changed profiles go to a new block and every other profile stays in the block it is in. A run
    // shorter than ProfileListBuilder::kMinimumSharedRun left between changes goes to the new block with
    // them, so that many changes do not break the list into many short pieces.
    void edit(const std::vector<Edit> &edits);

    // The profiles as one QList: the storage itself for a list that is one whole piece, else copies.
    QList<TradeloomProfile> toList() const;

    // Whether both hold the same profiles. Runs that both lists share are equal without being compared.
    bool operator==(const ProfileList &other) const;

    // Whether no other list shares this one's pieces (their blocks may still be shared).
    bool isSoleHolder() const { return m_table.use_count() == 1; }

    // Stands for this very list: the same as another list's while the two are the same profiles in the
    // same storage (lists of one piece made from one QList, or copies that share every piece), and
    // different after a change to one of them. Never dereferenced.
    const void *identity() const
    {
        if (!m_table)
            return nullptr;
        return m_table->whole ? static_cast<const void *>(m_table->whole) : m_table.get();
    }
    // Whether the two are the very same profiles in the same storage (see identity).
    bool isSameList(const ProfileList &other) const
    {
        return identity() == other.identity() && size() == other.size();
    }

    // The runs of profiles the list is made of, in order; a long list is walked a run at a time.
    qsizetype spanCount() const { return m_table ? qsizetype(m_table->pieces.size()) : 0; }
    Span span(qsizetype piece) const
    {
        const Piece &p = m_table->pieces[size_t(piece)];
        return {p.data, p.size};
    }
    // The storage of the block a run lies in, shared by every list that holds part of it: for accounting.
    const QList<TradeloomProfile> &spanBlock(qsizetype piece) const
    {
        return m_table->pieces[size_t(piece)].block;
    }
    // The run of profiles at `index` and after it within its piece.
    Span spanAt(qsizetype index) const;

    // A run of this list that is the very same profiles, in the same storage, as a run of another.
    struct SharedRun
    {
        qsizetype start = 0;
        qsizetype otherStart = 0;
        qsizetype length = 0;
    };
    // The runs this list shares with `other` (a list it was made from), in this list's order: what the two
    // need not work out twice.
    std::vector<SharedRun> sharedRuns(const ProfileList &other) const;

private:
    friend class ProfileListBuilder;

    struct Piece
    {
        QList<TradeloomProfile> block; // never changed: the lists that hold it share it
        const TradeloomProfile *data = nullptr;
        qsizetype size = 0;
    };
    struct Table
    {
        std::vector<Piece> pieces;
        // Where each piece starts in the list, and the list's size after the last.
        std::vector<qsizetype> starts;
        qsizetype size = 0;
        // The profiles of a list of one piece, for the common case of a list decoded whole.
        const TradeloomProfile *whole = nullptr;

        qsizetype pieceOf(qsizetype index) const;
        const TradeloomProfile &locate(qsizetype index) const;
        void recount();
    };

    // The pieces for a change, copied first while another list shares them.
    Table &writableTable();
    void setPieces(std::vector<Piece> pieces);
    static Piece pieceOf(QList<TradeloomProfile> block);

    std::shared_ptr<Table> m_table;
};

// Puts a decoded list together, in order, from the profiles as they are decoded, taking every long run of
// profiles equal to a run of `reference` (the list shown) from the reference's own blocks instead: a list
// that comes again with few changes then costs the changes. Profiles are only taken when equal, so the
// list made equals the list decoded. A block of the reference that the new list would use less than half
// of is not kept alive for it: the profiles it would have shared are copied (their texts are still shared).
class ProfileListBuilder
{
public:
    // Runs shorter than this are copied rather than shared, so that a list changed here and there does
    // not break up into many short pieces.
    static constexpr qsizetype kMinimumSharedRun = 256;

    // `referencePositions`: where each id first stands in the reference, as far as known; when empty, the
    // builder works it out itself, on the thread of its first append.
    explicit ProfileListBuilder(ProfileList reference = {}, QHash<qint64, qsizetype> referencePositions = {});

    // The next decoded profiles of the list.
    void append(QList<TradeloomProfile> &&profiles);
    // The list made; the builder is empty afterwards.
    ProfileList take();

    // How many profiles so far were taken from the reference.
    qsizetype sharedCount() const { return m_shared; }

private:
    void endRun();
    void endFresh();

    ProfileList m_reference;
    // Where each id first stands in the reference; made from the reference when not given.
    QHash<qint64, qsizetype> m_positions;
    bool m_positionsKnown = false;
    std::vector<ProfileList::Piece> m_pieces;
    QList<TradeloomProfile> m_fresh;
    qsizetype m_runStart = 0;
    qsizetype m_runEnd = 0;
    qsizetype m_next = 0; // where the next profile is looked for first
    qsizetype m_shared = 0;
};
