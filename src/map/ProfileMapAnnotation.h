#pragma once

#include "model/TradeloomProfile.h"
#include "platform/map/MapAnnotation.h"

// One visible profile on the map, at its displayed coordinate, titled with the display name.
class ProfileMapAnnotation final : public mapview::MapAnnotation
{
public:
    explicit ProfileMapAnnotation(const TradeloomProfile &profile);

    const TradeloomProfile &profile() const { return m_profile; }
    // Replaces the stored profile only; the coordinator moves and retitles the pin itself.
    void setProfile(const TradeloomProfile &profile) { m_profile = profile; }
    qint64 profileID() const { return m_profile.id; }

    static mapview::Coordinate displayedCoordinate(const TradeloomProfile &profile);

private:
    TradeloomProfile m_profile;
};

using ProfileMapAnnotationPtr = std::shared_ptr<ProfileMapAnnotation>;
