#pragma once

#include <functional>

#include <QString>

#include "model/ModerationReason.h"
#include "model/TradeloomProfile.h"
#include "model/UserRole.h"

class QWidget;
class TradeloomAppState;

// The six profile actions the map screen calls from the profile card and the inspector.
struct MapWorkspaceActions
{
    std::function<void(const TradeloomProfile &)> onFriendAction;
    std::function<void(const TradeloomProfile &)> onDeleteProfile;
    std::function<void(const TradeloomProfile &)> onRestoreProfile;
    std::function<void(const TradeloomProfile &, ModerationReason, const QString &)> onReportProfile;
    std::function<void(const TradeloomProfile &, ModerationReason, const QString &)> onBlockProfile;
    std::function<void(const TradeloomProfile &, UserRole)> onRoleChange;
};

// The detail column of the main window. Until the map screen is built this is a simple overview that
// plots the filtered profiles in the requested region and shows the loading state and the last error.
QWidget *makeMapWorkspace(TradeloomAppState *appState, MapWorkspaceActions actions);
