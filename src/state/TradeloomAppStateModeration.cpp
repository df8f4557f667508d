// Hiding, restoring, reporting, blocking and role changes.
#include <algorithm>

#include <QPointer>

#include "api/TradeloomAPIClient.h"
#include "model/ModerationPayload.h"
#include "model/RolePayload.h"
#include "model/StatusResponse.h"
#include "state/ProfileListIndex.h"
#include "state/TradeloomAppState.h"

namespace {

// Without a session the role counts as plain User, so canModerate decides as it would for an
// ordinary member.
UserRole roleOf(const std::optional<TradeloomSession> &session)
{
    return session ? session->role : UserRole::User;
}

// The server's status answer says nothing a caller needs once the request succeeded.
template <typename T>
QCoro::Task<> discardResult(QCoro::Task<T> request)
{
    // Awaiting passes on how the request ended, while the StatusResponse it returns is dropped and
    // the resulting task carries no value.
    co_await std::move(request);
}

} // namespace

// Hiding and restoring share one path; the bool is the moderationHidden value written once the
// server accepts.
QCoro::Task<> TradeloomAppState::deleteProfile(TradeloomProfile profile)
{
    auto pending = runVisibilityAction(std::move(profile), QStringLiteral("profiles/delete"), true);
    co_await std::move(pending);
}

QCoro::Task<> TradeloomAppState::restoreProfile(TradeloomProfile profile)
{
    auto pending = runVisibilityAction(std::move(profile), QStringLiteral("profiles/restore"), false);
    co_await std::move(pending);
}

QCoro::Task<> TradeloomAppState::runVisibilityAction(TradeloomProfile profile, QString path, bool hidden)
{
    // A member whose role cannot moderate returns before requireSession is consulted.
    if (!canModerate(roleOf(m_session)))
        co_return;
    if (!requireSession())
        co_return;
    const TradeloomSession session = *m_session;
    auto attempt = attemptAction(m_apiClient->postUserAction(path, profile.id, session), path, profile.id);
    const auto outcome = co_await std::move(attempt);
    if (!outcome)
        co_return;
    // The position is looked up again after the await, because the list may have changed while the
    // request ran; a profile that has left it meanwhile is not touched.
    const qsizetype index = indexOfProfile(profile.id);
    if (index < 0)
        co_return;
    TradeloomProfile changed = m_profiles.at(index);
    changed.moderationHidden = hidden;
    replaceProfileAt(index, changed);
}

// Unlike the other actions, reporting hands its result to the caller: true once the server
// accepted, false without a session or on failure.
QCoro::Task<bool> TradeloomAppState::reportProfile(TradeloomProfile profile, ModerationReason reason,
                                                   QString details)
{
    if (!requireSession())
        co_return false;
    const TradeloomSession session = *m_session;
    const ModerationPayload payload{profile.id, reason, details};
    const QString path = QStringLiteral("reports");
    auto attempt = attemptAction(discardResult(m_apiClient->post<StatusResponse>(path, payload, session)),
                                 path, profile.id);
    const auto outcome = co_await std::move(attempt);
    if (!outcome)
        co_return false;
    co_return true;
}

QCoro::Task<> TradeloomAppState::blockProfile(TradeloomProfile profile, ModerationReason reason,
                                              QString details)
{
    if (!requireSession())
        co_return;
    const TradeloomSession session = *m_session;
    const ModerationPayload payload{profile.id, reason, details};
    const QString path = QStringLiteral("friends/block");
    auto attempt = attemptAction(discardResult(m_apiClient->post<StatusResponse>(path, payload, session)),
                                 path, profile.id);
    const auto outcome = co_await std::move(attempt);
    if (!outcome)
        co_return;
    const qint64 id = profile.id;
    // The index usually knows the one profile with this id; a list where ids repeat is searched whole.
    if (const std::optional<qsizetype> position = m_index->knownUniquePosition(m_profiles, id)) {
        // A known position below zero means the id is not in the list, so nothing is removed.
        if (*position >= 0)
            removeProfileAt(*position);
    } else {
        // The walk runs from the end, so a removal never shifts a position still to be visited;
        // copies at 2 and 5 go as 5 first, then 2.
        for (qsizetype i = m_profiles.size() - 1; i >= 0; --i)
            if (m_profiles.at(i).id == id)
                removeProfileAt(i);
    }
    if (m_selectedProfileID == id) {
        // The new selection is the first profile of the whole list, not of the filtered one, and
        // the inspector closes.
        setSelectedProfileID(m_profiles.isEmpty() ? std::nullopt
                                                  : std::optional<qint64>(m_profiles.constFirst().id));
        setShowsProfileInspector(false);
    }
}

QCoro::Task<> TradeloomAppState::setUserRole(TradeloomProfile profile, UserRole role)
{
    // Only an administrator's session may change roles, and nothing is sent for a profile that is
    // not in the list.
    if (!m_session || m_session->role != UserRole::Admin)
        co_return;
    const qint64 id = profile.id;
    if (indexOfProfile(id) < 0)
        co_return;
    const TradeloomSession session = *m_session;
    const RolePayload payload{id, role};
    const QString path = QStringLiteral("users/role");
    auto attempt =
        attemptAction(discardResult(m_apiClient->post<StatusResponse>(path, payload, session)), path, id);
    const auto outcome = co_await std::move(attempt);
    if (!outcome)
        co_return;
    // The profile is looked up again after the await, because the list may have changed while the
    // request ran.
    const qsizetype index = indexOfProfile(id);
    if (index < 0)
        co_return;
    TradeloomProfile changed = m_profiles.at(index);
    changed.role = role;
    replaceProfileAt(index, changed);
}
