#include "state/ProfileListing.h"

#include <algorithm>

ProfileListing::ProfileListing(ProfileList base, std::vector<qsizetype> positions)
    : m_base(std::move(base)),
      m_positions(std::make_shared<const std::vector<qsizetype>>(std::move(positions)))
{}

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
    if (m_base.identity() == other.m_base.identity()) {
        if (m_positions == other.m_positions)
            return true;
        if (m_positions && other.m_positions && *m_positions == *other.m_positions)
            return true;
    }
    return std::equal(begin(), end(), other.begin());
}
