#include "map/ProfileMapAnnotation.h"

ProfileMapAnnotation::ProfileMapAnnotation(const TradeloomProfile &profile)
    : mapview::MapAnnotation(displayedCoordinate(profile), profile.displayName), m_profile(profile)
{}

mapview::Coordinate ProfileMapAnnotation::displayedCoordinate(const TradeloomProfile &profile)
{
    const GeoCoordinate shown = profile.displayCoordinate();
    return {shown.latitude, shown.longitude};
}
