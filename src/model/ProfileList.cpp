/*
 * Keeps a list of profiles as a table of pieces, each a pointer and a length into a QList block
 * that the piece holds a copy of, so many lists can share one block without copying profiles. The
 * table is shared between list copies through shared_ptr and is copied only before a change.
 * starts holds running totals that turn an index into a piece by binary search. Changes split
 * pieces around the touched profiles, while edit and ProfileListBuilder share long unchanged runs
 * and copy short ones into fresh blocks. ProfileListBuilder makes a list from decoded profiles
 * that reuses a reference list's pieces wherever equal profiles follow each other.
 */
#include "model/ProfileList.h"

#include <algorithm>
#include <utility>

// MARK: The list

ProfileList::ProfileList(QList<TradeloomProfile> profiles)
{
    // The empty list keeps a null table, which other methods here test for.
    if (profiles.isEmpty())
        return;
    std::vector<Piece> pieces;
    pieces.push_back(pieceOf(std::move(profiles)));
    setPieces(std::move(pieces));
}

ProfileList::ProfileList(std::initializer_list<TradeloomProfile> profiles)
    : ProfileList(QList<TradeloomProfile>(profiles))
{}

// Moving a QList keeps its buffer, so data taken before the move still points into piece.block.
ProfileList::Piece ProfileList::pieceOf(QList<TradeloomProfile> block)
{
    Piece piece;
    piece.data = block.constData();
    piece.size = block.size();
    piece.block = std::move(block);
    return piece;
}

void ProfileList::Table::recount()
{
    // Example: pieces of 3 and 2 profiles give starts 0, 3, 5 and size 5; the extra last entry is
    // the total, so starts[k + 1] ends piece k.
    starts.resize(pieces.size() + 1);
    qsizetype at = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        starts[k] = at;
        at += pieces[k].size;
    }
    starts.back() = at;
    size = at;
    // whole points at the profiles only while one piece holds them all.
    whole = pieces.size() == 1 ? pieces.front().data : nullptr;
}

qsizetype ProfileList::Table::pieceOf(qsizetype index) const
{
    // The last piece that starts at or before the index; no piece is empty.
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, index);
    return qsizetype(after - starts.begin()) - 1;
}

const TradeloomProfile &ProfileList::Table::locate(qsizetype index) const
{
    const qsizetype piece = pieceOf(index);
    return pieces[size_t(piece)].data[index - starts[size_t(piece)]];
}

void ProfileList::const_iterator::locate() const
{
    // Caches the piece's index range [m_first, m_end) and its data, so stepping within a piece
    // needs no new search.
    const Table &table = *m_list->m_table;
    const qsizetype piece = table.pieceOf(m_index);
    m_first = table.starts[size_t(piece)];
    m_end = table.starts[size_t(piece) + 1];
    m_data = table.pieces[size_t(piece)].data;
}

ProfileList::Span ProfileList::spanAt(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < size());
    const Table &table = *m_table;
    const qsizetype piece = table.pieceOf(index);
    const qsizetype offset = index - table.starts[size_t(piece)];
    const Piece &p = table.pieces[size_t(piece)];
    // The span runs from the index to the end of its piece, not to the end of the list.
    return {p.data + offset, p.size - offset};
}

std::vector<ProfileList::SharedRun> ProfileList::sharedRuns(const ProfileList &other) const
{
    // Each run is our index, their index and a length, for stretches of our profiles that are the
    // very objects held in other's pieces.
    std::vector<SharedRun> runs;
    if (isEmpty() || other.isEmpty())
        return runs;
    // The other list's pieces by where they lie in memory: each of ours is looked up there.
    struct Placed
    {
        const TradeloomProfile *data;
        qsizetype size;
        qsizetype start;
    };
    std::vector<Placed> placed;
    const Table &theirs = *other.m_table;
    placed.reserve(theirs.pieces.size());
    for (size_t k = 0; k < theirs.pieces.size(); ++k)
        placed.push_back({theirs.pieces[k].data, theirs.pieces[k].size, theirs.starts[k]});
    // std::less gives a total order even for pointers into different blocks, where < does not.
    const std::less<const TradeloomProfile *> before;
    std::sort(placed.begin(), placed.end(),
              [&](const Placed &a, const Placed &b) { return before(a.data, b.data); });
    const Table &ours = *m_table;
    for (size_t k = 0; k < ours.pieces.size(); ++k) {
        const TradeloomProfile *data = ours.pieces[k].data;
        const TradeloomProfile *const end = data + ours.pieces[k].size;
        qsizetype start = ours.starts[k];
        while (data != end) {
            // Example: our piece covers addresses p to p+10 from index 0, theirs covers p+4 to p+8
            // from their index 20. At p none of theirs begins before, so the walk jumps to p+4;
            // there the run {4, 20, 4} is taken; at p+8 none of theirs follows, and the walk ends.
            const auto after = std::upper_bound(
                placed.begin(), placed.end(), data,
                [&](const TradeloomProfile *p, const Placed &q) { return before(p, q.data); });
            // The last of their pieces that begins at or before this profile, when it holds it.
            if (after != placed.begin()) {
                const Placed &holder = *(after - 1);
                const TradeloomProfile *const holderEnd = holder.data + holder.size;
                if (before(data, holderEnd)) {
                    const qsizetype length = std::min<qsizetype>(end - data, holderEnd - data);
                    runs.push_back({start, holder.start + (data - holder.data), length});
                    data += length;
                    start += length;
                    continue;
                }
            }
            // Else on to where their next piece begins, when that lies in ours.
            if (after == placed.end() || !before(after->data, end))
                break;
            start += after->data - data;
            data = after->data;
        }
    }
    return runs;
}

ProfileList::Table &ProfileList::writableTable()
{
    // Only the holder of a list copies it, so a count of one cannot grow meanwhile.
    if (m_table.use_count() > 1)
        m_table = std::make_shared<Table>(*m_table);
    return *m_table;
}

void ProfileList::setPieces(std::vector<Piece> pieces)
{
    if (pieces.empty()) {
        m_table.reset();
        return;
    }
    // When other lists share the table, a new one is made so they keep their pieces.
    if (m_table.use_count() == 1) {
        m_table->pieces = std::move(pieces);
    } else {
        m_table = std::make_shared<Table>();
        m_table->pieces = std::move(pieces);
    }
    m_table->recount();
}

void ProfileList::replace(qsizetype index, const TradeloomProfile &profile)
{
    Q_ASSERT(index >= 0 && index < size());
    Table &table = writableTable();
    const qsizetype k = table.pieceOf(index);
    const qsizetype offset = index - table.starts[size_t(k)];
    // A copy, so its block stays alive while the piece is erased below.
    const Piece old = table.pieces[size_t(k)];
    Piece changed = pieceOf(QList<TradeloomProfile>{profile});
    // A one-profile piece is swapped in place; no size changes, so starts stay right and only
    // whole is set again.
    if (old.size == 1) {
        table.pieces[size_t(k)] = std::move(changed);
        table.whole = table.pieces.size() == 1 ? table.pieces.front().data : nullptr;
        return;
    }
    // The piece splits around the changed profile; its block stays as it is.
    std::vector<Piece> around;
    // Example: a piece of 5 with offset 2 becomes [0, 2) of the old block, the new one-profile
    // piece, and [3, 5) of the old block; an offset at either end gives two pieces.
    if (offset > 0)
        around.push_back({old.block, old.data, offset});
    around.push_back(std::move(changed));
    if (offset + 1 < old.size)
        around.push_back({old.block, old.data + offset + 1, old.size - offset - 1});
    table.pieces.erase(table.pieces.begin() + k);
    table.pieces.insert(table.pieces.begin() + k, std::make_move_iterator(around.begin()),
                        std::make_move_iterator(around.end()));
    table.recount();
}

void ProfileList::append(const TradeloomProfile &profile)
{
    if (!m_table) {
        *this = ProfileList(QList<TradeloomProfile>{profile});
        return;
    }
    Table &table = writableTable();
    // Each appended profile becomes a piece of its own with a one-profile block.
    table.pieces.push_back(pieceOf(QList<TradeloomProfile>{profile}));
    table.recount();
}

void ProfileList::append(const ProfileList &other)
{
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    // Taken before the table may be replaced: `other` may be this very list.
    const std::vector<Piece> added = other.m_table->pieces;
    Table &table = writableTable();
    table.pieces.insert(table.pieces.end(), added.begin(), added.end());
    table.recount();
}

void ProfileList::removeAt(qsizetype index)
{
    Q_ASSERT(index >= 0 && index < size());
    // Removing the last profile leaves the empty list's null table.
    if (size() == 1) {
        m_table.reset();
        return;
    }
    Table &table = writableTable();
    const qsizetype k = table.pieceOf(index);
    const qsizetype offset = index - table.starts[size_t(k)];
    const Piece old = table.pieces[size_t(k)];
    std::vector<Piece> around;
    // A one-profile piece leaves around empty, so that piece is simply erased.
    if (offset > 0)
        around.push_back({old.block, old.data, offset});
    if (offset + 1 < old.size)
        around.push_back({old.block, old.data + offset + 1, old.size - offset - 1});
    table.pieces.erase(table.pieces.begin() + k);
    table.pieces.insert(table.pieces.begin() + k, around.begin(), around.end());
    table.recount();
}

void ProfileList::edit(const std::vector<Edit> &edits)
{
    // Edits come in ascending index order, each index below size and given once; an edit without a
    // profile removes the entry and one with a profile replaces it, as the asserts below check.
    if (edits.empty() || isEmpty())
        return;
    // Held until the new pieces are made: they are made from these.
    const std::shared_ptr<const Table> old = m_table;
    std::vector<Piece> pieces;
    QList<TradeloomProfile> fresh;
    const auto endFresh = [&] {
        if (fresh.isEmpty())
            return;
        fresh.squeeze();
        pieces.push_back(pieceOf(std::exchange(fresh, {})));
    };
    // Profiles [from, to) of a piece, unchanged.
    const auto keep = [&](const Piece &piece, qsizetype from, qsizetype to) {
        const qsizetype length = to - from;
        if (length == 0)
            return;
        // A range of at least kMinimumSharedRun, or a whole piece, is shared; a shorter one is
        // copied into the fresh block, which the next shared range or the end closes as a piece.
        if (length >= ProfileListBuilder::kMinimumSharedRun || length == piece.size) {
            endFresh();
            pieces.push_back({piece.block, piece.data + from, length});
            return;
        }
        // Copies share their texts with the profiles copied.
        for (qsizetype i = from; i < to; ++i)
            fresh.append(piece.data[i]);
    };
    size_t e = 0;
    for (size_t k = 0; k < old->pieces.size(); ++k) {
        const Piece &piece = old->pieces[k];
        const qsizetype start = old->starts[k];
        qsizetype offset = 0;
        // Edits are taken while their index lies in this piece; the next piece resumes at e.
        for (; e < edits.size() && edits[e].index < start + piece.size; ++e) {
            const Edit &change = edits[e];
            Q_ASSERT(change.index >= start + offset);
            keep(piece, offset, change.index - start);
            if (change.profile)
                fresh.append(*change.profile);
            // The profile at the edit's index is passed over, whether it was replaced or removed.
            offset = change.index - start + 1;
        }
        keep(piece, offset, piece.size);
    }
    Q_ASSERT(e == edits.size());
    endFresh();
    // If every profile was removed, pieces is empty and the list becomes empty.
    setPieces(std::move(pieces));
}

QList<TradeloomProfile> ProfileList::toList() const
{
    if (!m_table)
        return {};
    if (m_table->pieces.size() == 1) {
        const Piece &piece = m_table->pieces.front();
        // A single piece covering its whole block is returned as that QList, shared rather than
        // copied.
        if (piece.data == piece.block.constData() && piece.size == piece.block.size())
            return piece.block;
    }
    QList<TradeloomProfile> list;
    list.reserve(size());
    for (const Piece &piece : m_table->pieces)
        for (qsizetype i = 0; i < piece.size; ++i)
            list.append(piece.data[i]);
    return list;
}

bool ProfileList::operator==(const ProfileList &other) const
{
    if (size() != other.size())
        return false;
    // The same table means the same pieces.
    if (m_table == other.m_table)
        return true;
    // Run by run, where the two lists' pieces overlap: a run both share is equal as it stands.
    qsizetype index = 0;
    while (index < size()) {
        const Span mine = spanAt(index);
        const Span theirs = other.spanAt(index);
        const qsizetype length = std::min(mine.size, theirs.size);
        // Example: if our span at index 0 is 4 long and theirs is 6, 4 profiles are compared, and
        // the next spans start at 4; spans at one address are equal without comparing.
        if (mine.data != theirs.data && !std::equal(mine.data, mine.data + length, theirs.data))
            return false;
        index += length;
    }
    return true;
}

// MARK: Building a list that shares what it can

ProfileListBuilder::ProfileListBuilder(ProfileList reference, QHash<qint64, qsizetype> referencePositions)
    : m_reference(std::move(reference)), m_positions(std::move(referencePositions)),
      m_positionsKnown(!m_positions.isEmpty())
{}

void ProfileListBuilder::append(QList<TradeloomProfile> &&profiles)
{
    QList<TradeloomProfile> decoded = std::exchange(profiles, {});
    // With an empty reference each batch becomes a piece of its own, after any pending fresh
    // profiles.
    if (m_reference.isEmpty()) {
        // Nothing to share: the decoded profiles are a piece as they are.
        if (!decoded.isEmpty()) {
            endFresh();
            decoded.squeeze();
            m_pieces.push_back(ProfileList::pieceOf(std::move(decoded)));
        }
        return;
    }
    // Built on the first batch only when the caller gave no positions.
    if (!m_positionsKnown) {
        m_positionsKnown = true;
        m_positions.reserve(m_reference.size());
        // Backwards, so that the first of equal ids is the one kept.
        for (qsizetype i = m_reference.size() - 1; i >= 0; --i)
            m_positions.insert(m_reference.at(i).id, i);
    }
    for (TradeloomProfile &profile : decoded) {
        // A list sent again is mostly in the same order: the profile after the last one found is the
        // first guess.
        qsizetype found = -1;
        // Example: after reference index 7 was found, the next profile is first compared with
        // index 8; only a miss costs a hash lookup. m_next follows any id found, equal or not.
        if (m_next < m_reference.size() && m_reference.at(m_next).id == profile.id)
            found = m_next;
        else
            found = m_positions.value(profile.id, -1);
        if (found >= 0)
            m_next = found + 1;
        // An equal profile found right after the current run extends it; any other one starts a
        // new run after closing the old one.
        if (found >= 0 && m_reference.at(found) == profile) {
            if (m_runEnd > m_runStart && found == m_runEnd) {
                ++m_runEnd;
            } else {
                endRun();
                m_runStart = found;
                m_runEnd = found + 1;
            }
            continue;
        }
        // A changed or new profile closes the run, so runs and fresh profiles stay in the decoded
        // order.
        endRun();
        m_fresh.append(std::move(profile));
    }
}

void ProfileListBuilder::endRun()
{
    if (m_runEnd == m_runStart)
        return;
    const qsizetype start = std::exchange(m_runStart, 0);
    const qsizetype end = std::exchange(m_runEnd, 0);
    // A run shorter than kMinimumSharedRun is copied into the fresh block instead of becoming
    // pieces.
    if (end - start < kMinimumSharedRun) {
        // Copies share their texts with the reference's profiles.
        for (qsizetype i = start; i < end; ++i)
            m_fresh.append(m_reference.at(i));
        return;
    }
    // Pending fresh profiles go first, keeping the order.
    endFresh();
    // The run may lie across several of the reference's pieces.
    for (qsizetype at = start; at < end;) {
        const ProfileList::Table &table = *m_reference.m_table;
        const qsizetype k = table.pieceOf(at);
        const ProfileList::Piece &piece = table.pieces[size_t(k)];
        const qsizetype offset = at - table.starts[size_t(k)];
        // Example: a run from 8 to 14 over reference pieces of 10 and 10 gives two pieces, [8, 10)
        // of the first and [0, 4) of the second; m_shared counts the profiles shared.
        const qsizetype length = std::min(piece.size - offset, end - at);
        m_pieces.push_back({piece.block, piece.data + offset, length});
        m_shared += length;
        at += length;
    }
}

void ProfileListBuilder::endFresh()
{
    if (m_fresh.isEmpty())
        return;
    m_fresh.squeeze();
    m_pieces.push_back(ProfileList::pieceOf(std::exchange(m_fresh, {})));
}

ProfileList ProfileListBuilder::take()
{
    endRun();
    endFresh();
    // A block the list would use little of is not kept alive for it: its profiles are copied.
    QHash<const TradeloomProfile *, qsizetype> used;
    for (const ProfileList::Piece &piece : m_pieces)
        used[piece.block.constData()] += piece.size;
    for (ProfileList::Piece &piece : m_pieces) {
        const qsizetype inUse = used.value(piece.block.constData());
        // Example: pieces using 40 profiles of a 100-profile block count 80 < 100, so each of them
        // is copied; a fresh block, used whole, is always kept. The tally is per block, so the
        // pieces of one block are all copied or all kept.
        if (inUse * 2 >= piece.block.size())
            continue;
        m_shared -= piece.size;
        piece = ProfileList::pieceOf(QList<TradeloomProfile>(piece.data, piece.data + piece.size));
    }
    ProfileList list;
    list.setPieces(std::exchange(m_pieces, {}));
    // The builder drops its reference and positions, so it no longer holds the reference's blocks.
    m_reference = {};
    m_positions = {};
    m_next = 0;
    return list;
}
