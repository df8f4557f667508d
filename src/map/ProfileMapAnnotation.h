#pragma once

#include <QList>

#include "model/ProfileList.h"
#include "model/TradeloomProfile.h"
#include "platform/map/MapAnnotation.h"

// One visible profile on the map, at its displayed coordinate, titled with the display name. A pin of a
// list shares the list instead of copying its profile: a million pins then cost a handle each, not a
// profile each. The title is read from the profile, so the pin keeps no copy of it.
class ProfileMapAnnotation final : public mapview::MapAnnotation
{
public:
    explicit ProfileMapAnnotation(const TradeloomProfile &profile);
    // The pin of the profile at `index` of `profiles`, which it keeps alive and never changes.
    ProfileMapAnnotation(const ProfileList &profiles, qsizetype index);

    const TradeloomProfile &profile() const { return *m_profile; }
    QString title() const override { return profile().displayName; }
    // The title follows the profile; it is not set apart from it.
    void setTitle(const QString &) override {}
    // Replaces the stored profile; the maps hear of a new display name, and the coordinator moves the pin
    // itself.
    void setProfile(const TradeloomProfile &profile);
    // Answers the list the pin shared before, which the caller may let go of elsewhere: the last pin to
    // leave a long list would otherwise take it apart on the spot.
    ProfileList setProfile(const ProfileList &profiles, qsizetype index);
    qint64 profileID() const { return profile().id; }
    // Whether the pin's profile is in this very list, and where.
    bool sharesList(const ProfileList &profiles) const { return m_profiles.isSameList(profiles); }
    qsizetype listPosition() const { return m_index; }

    static mapview::Coordinate displayedCoordinate(const TradeloomProfile &profile);

private:
    // First, so that it takes the padding at the end of the base class: the pin and its shared-pointer
    // block then fit 112 bytes of heap. A list of profiles never nears 2^31 entries (its reply is capped
    // far below that).
    qint32 m_index = 0;
    ProfileList m_profiles;
    // Where the profile lies in the list's blocks, found once.
    const TradeloomProfile *m_profile = nullptr;
};

using ProfileMapAnnotationPtr = std::shared_ptr<ProfileMapAnnotation>;
