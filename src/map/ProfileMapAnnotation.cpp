#include "map/ProfileMapAnnotation.h"

#include <utility>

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

QList<TradeloomProfile> ProfileMapAnnotation::setProfile(const QList<TradeloomProfile> &profiles,
                                                         qsizetype index)
{
    Q_ASSERT(index >= 0 && index < profiles.size());
    QList<TradeloomProfile> before = std::exchange(m_profiles, profiles);
    m_index = index;
    return before;
}

mapview::Coordinate ProfileMapAnnotation::displayedCoordinate(const TradeloomProfile &profile)
{
    const GeoCoordinate shown = profile.displayCoordinate();
    return {shown.latitude, shown.longitude};
}
