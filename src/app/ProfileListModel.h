#pragma once

#include <QAbstractListModel>
#include <optional>

#include "model/TradeloomProfile.h"
#include "state/ProfileListing.h"

// The sidebar's rows: the filtered, sorted profiles as they are displayed (the own profile's latest copy).
class ProfileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles
    {
        ProfileIdRole = Qt::UserRole + 1
    };

    using QAbstractListModel::QAbstractListModel;

    // `own`, when given, is shown in place of every row of its id.
    void setProfiles(ProfileListing profiles, std::optional<TradeloomProfile> own = std::nullopt);
    // The rows as listed, without the own profile's latest copy.
    const ProfileListing &profiles() const { return m_profiles; }
    const TradeloomProfile *profileAt(int row) const;
    int rowOfProfile(qint64 profileId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    ProfileListing m_profiles;
    std::optional<TradeloomProfile> m_own;
};
