/*
 * Builds map pins that point at a profile inside a shared list instead of copying it. A single
 * profile is wrapped in a one-entry list at index 0, so every constructor and setter goes through
 * the list form, which caches the profile's address once.
 */
#include "map/ProfileMapAnnotation.h"

#include <utility>

static_assert(sizeof(ProfileMapAnnotation) <= 88, "a pin and its make_shared block fit 112 bytes of heap");

ProfileMapAnnotation::ProfileMapAnnotation(const TradeloomProfile &profile)
    : ProfileMapAnnotation(ProfileList{profile}, 0)
{}

ProfileMapAnnotation::ProfileMapAnnotation(const ProfileList &profiles, qsizetype index)
    : mapview::MapAnnotation(displayedCoordinate(profiles.at(index))), m_index(qint32(index)),
      m_profiles(profiles), m_profile(&profiles.at(index))
{
    Q_ASSERT(index >= 0 && index < profiles.size());
}

void ProfileMapAnnotation::setProfile(const TradeloomProfile &profile)
{
    setProfile(ProfileList{profile}, 0);
}

ProfileList ProfileMapAnnotation::setProfile(const ProfileList &profiles, qsizetype index)
{
    Q_ASSERT(index >= 0 && index < profiles.size());
    const TradeloomProfile &next = profiles.at(index);
    // The same profile object skips the name comparison. The old profile is read before the swap,
    // while its list is still held.
    const bool renamed = &next != m_profile && next.displayName != profile().displayName;
    // The old list goes back to the caller, so releasing it happens there rather than inside this
    // call.
    ProfileList before = std::exchange(m_profiles, profiles);
    m_index = qint32(index);
    m_profile = &next;
    if (renamed)
        titleChanged();
    return before;
}

mapview::Coordinate ProfileMapAnnotation::displayedCoordinate(const TradeloomProfile &profile)
{
    const GeoCoordinate shown = profile.displayCoordinate();
    return {shown.latitude, shown.longitude};
}
