#include "state/ProfileListing.h"

#include <algorithm>

#include "platform/Concurrency.h"

namespace {

// Below this many profiles a list is walked on the calling thread alone.
constexpr qsizetype kMinimumChunk = 16 * 1024;

} // namespace

ProfileListing::ProfileListing(ProfileList base, std::vector<qsizetype> positions)
    : m_base(std::move(base)),
      m_positions(std::make_shared<const std::vector<qsizetype>>(std::move(positions)))
{}

qsizetype ProfileListing::rowOf(qint64 id) const
{
    // Every profile of a long list is looked at, a cache line each: the cores share the walk.
    const qsizetype n = m_base.size();
    const qsizetype chunks = Concurrency::chunkCount(n, kMinimumChunk);
    std::vector<std::vector<qsizetype>> parts(static_cast<size_t>(chunks));
    Concurrency::parallelChunks(n, chunks, [&](qsizetype chunk, qsizetype begin, qsizetype end) {
        for (qsizetype at = begin; at < end;) {
            const ProfileList::Span span = m_base.spanAt(at);
            const qsizetype length = std::min(span.size, end - at);
            for (qsizetype i = 0; i < length; ++i)
                if (span.data[i].id == id)
                    parts[size_t(chunk)].push_back(at + i);
            at += length;
        }
    });
    const std::vector<qsizetype> found = Concurrency::concatenated(std::move(parts));
    if (found.empty() || !m_positions)
        return found.empty() ? -1 : found.front();
    for (size_t row = 0; row < m_positions->size(); ++row)
        if (std::find(found.begin(), found.end(), (*m_positions)[row]) != found.end())
            return qsizetype(row);
    return -1;
}

qsizetype ProfileListing::rowOfPosition(qsizetype position) const
{
    if (!m_positions)
        return position >= 0 && position < m_base.size() ? position : -1;
    const auto found = std::find(m_positions->cbegin(), m_positions->cend(), position);
    return found == m_positions->cend() ? -1 : qsizetype(found - m_positions->cbegin());
}

QList<TradeloomProfile> ProfileListing::toList() const
{
    if (!m_positions)
        return m_base.toList();
    QList<TradeloomProfile> list;
    list.reserve(size());
    for (const TradeloomProfile &profile : *this)
        list.append(profile);
    return list;
}

void ProfileListing::append(const TradeloomProfile &profile)
{
    QList<TradeloomProfile> list = toList();
    list.append(profile);
    *this = ProfileListing(std::move(list));
}

bool ProfileListing::operator==(const ProfileListing &other) const
{
    if (size() != other.size())
        return false;
    if (m_base.isSameList(other.m_base)) {
        if (m_positions == other.m_positions)
            return true;
        if (m_positions && other.m_positions && *m_positions == *other.m_positions)
            return true;
    }
    // A row both listings show from the very same storage is equal as it stands: after a change to one
    // profile, the lists share every other.
    return std::equal(
        begin(), end(), other.begin(),
        [](const TradeloomProfile &a, const TradeloomProfile &b) { return &a == &b || a == b; });
}
