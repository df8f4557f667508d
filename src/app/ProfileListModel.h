#pragma once

#include <QAbstractListModel>
#include <QList>

#include "model/TradeloomProfile.h"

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

    void setProfiles(QList<TradeloomProfile> profiles);
    const QList<TradeloomProfile> &profiles() const { return m_profiles; }
    const TradeloomProfile *profileAt(int row) const;
    int rowOfProfile(qint64 profileId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<TradeloomProfile> m_profiles;
};
