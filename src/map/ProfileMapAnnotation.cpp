#include "map/ProfileMapAnnotation.h"

ProfileMapAnnotation::ProfileMapAnnotation(const TradeloomProfile &profile)
    : ProfileMapAnnotation(QList<TradeloomProfile>{profile}, 0)
{}

ProfileMapAnnotation::ProfileMapAnnotation(const QList<TradeloomProfile> &profiles, qsizetype index)
    : mapview::MapAnnotation(displayedCoordinate(profiles.at(index)), profiles.at(index).displayName),
      m_profiles(profiles), m_index(index)
{}

void ProfileMapAnnotation::setProfile(const TradeloomProfile &profile)
{
    setProfile(QList<TradeloomProfile>{profile}, 0);
}

void ProfileMapAnnotation::setProfile(const QList<TradeloomProfile> &profiles, qsizetype index)
{
    Q_ASSERT(index >= 0 && index < profiles.size());
    m_profiles = profiles;
    m_index = index;
}

mapview::Coordinate ProfileMapAnnotation::displayedCoordinate(const TradeloomProfile &profile)
{
    const GeoCoordinate shown = profile.displayCoordinate();
    return {shown.latitude, shown.longitude};
}
