#include "map/ProfileMapAnnotation.h"

#include <utility>

static_assert(sizeof(ProfileMapAnnotation) <= 88, "a pin and its make_shared block fit 112 bytes of heap");

ProfileMapAnnotation::ProfileMapAnnotation(const TradeloomProfile &profile)
    : ProfileMapAnnotation(QList<TradeloomProfile>{profile}, 0)
{}

ProfileMapAnnotation::ProfileMapAnnotation(const QList<TradeloomProfile> &profiles, qsizetype index)
    : mapview::MapAnnotation(displayedCoordinate(profiles.at(index))), m_index(qint32(index)),
      m_profiles(profiles)
{
    Q_ASSERT(index >= 0 && index < profiles.size());
}

void ProfileMapAnnotation::setProfile(const TradeloomProfile &profile)
{
    setProfile(QList<TradeloomProfile>{profile}, 0);
}

QList<TradeloomProfile> ProfileMapAnnotation::setProfile(const QList<TradeloomProfile> &profiles,
                                                         qsizetype index)
{
    Q_ASSERT(index >= 0 && index < profiles.size());
    const bool renamed = profiles.at(index).displayName != profile().displayName;
    QList<TradeloomProfile> before = std::exchange(m_profiles, profiles);
    m_index = qint32(index);
    if (renamed)
        titleChanged();
    return before;
}

mapview::Coordinate ProfileMapAnnotation::displayedCoordinate(const TradeloomProfile &profile)
{
    const GeoCoordinate shown = profile.displayCoordinate();
    return {shown.latitude, shown.longitude};
}
