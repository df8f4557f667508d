/*
 * Gives item views the sidebar's profile list. Every row is read through profileAt, so a
 * separately stored own profile replaces the listed copy that has the same id. setProfiles swaps
 * in the list and the own profile within one model reset.
 */
#include "app/ProfileListModel.h"

#include "platform/TextTools.h"
#include "state/ProfileListIndex.h"

void ProfileListModel::setProfiles(ProfileListing profiles, std::optional<TradeloomProfile> own)
{
    beginResetModel();
    // The old listing stays alive past endResetModel, so no view still reads it when it is
    // released.
    ProfileListing previous = std::exchange(m_profiles, std::move(profiles));
    m_own = std::move(own);
    endResetModel();
    // The rows of a long list may hold the last copy of its profiles: a worker takes them apart.
    ProfileListIndex::release(previous);
}

const TradeloomProfile *ProfileListModel::profileAt(int row) const
{
    // Out-of-range rows, including the -1 of an invalid index, give null, and data then returns an
    // empty value.
    if (row < 0 || row >= m_profiles.size())
        return nullptr;
    const TradeloomProfile &listed = m_profiles.at(row);
    // The pointer stays valid only until the next setProfiles.
    return m_own && m_own->id == listed.id ? &*m_own : &listed;
}

int ProfileListModel::rowOfProfile(qint64 profileId) const
{
    return int(m_profiles.rowOf(profileId));
}

int ProfileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no item has children.
    return parent.isValid() ? 0 : int(m_profiles.size());
}

QVariant ProfileListModel::data(const QModelIndex &index, int role) const
{
    const TradeloomProfile *profile = profileAt(index.row());
    if (!profile)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return profile->displayName;
    case Qt::AccessibleTextRole:
        return TextTools::shownText(profile->displayName);
    case Qt::ToolTipRole:
        return profile->moderationHidden ? tr("Hidden by moderation") : QVariant();
    case ProfileIdRole:
        return profile->id;
    default:
        return {};
    }
}
