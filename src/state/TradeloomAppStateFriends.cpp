// Friend actions and the announcement of new friend requests.
#include <algorithm>

#include <QLocale>
#include <QPointer>

#include "api/TradeloomAPIClient.h"
#include "platform/LocalNotifier.h"
#include "platform/TextTools.h"
#include "platform/UserDefaults.h"
#include "state/ProfileListIndex.h"
#include "state/TradeloomAppState.h"

namespace {

// Sorts ascending and drops repeats, so the stored record of announced ids stays ordered with each
// id once; for example {5, 2, 5} becomes {2, 5}.
QList<qint64> sortedUnique(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    // std::unique only moves the repeats of a sorted range to its end, and erase then cuts them
    // off.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

QList<TradeloomProfile> TradeloomAppState::pendingFriendRequests() const
{
    // The index knows where the requests stand, so a long list is not walked on every look; the own
    // profile's copy in the list may differ from the latest one.
    const qsizetype own = m_myProfile ? indexOfProfile(m_myProfile->id) : -1;
    QList<TradeloomProfile> pending;
    // The own id is skipped here because the list's copy may be stale; it is added back below from
    // m_myProfile, and only when that copy says PendingReceived.
    for (const qsizetype position : m_index->pendingRequestPositions(m_profiles)) {
        if (!m_myProfile || m_profiles.at(position).id != m_myProfile->id)
            pending.append(m_profiles.at(position));
    }
    // own is -1 when there is no own profile, so m_myProfile is only dereferenced once it is known
    // to exist.
    if (own >= 0 && m_myProfile->friendshipStatus == FriendshipStatus::PendingReceived) {
        // In list order, as a walk over the list would have found it.
        qsizetype before = 0;
        // Counts the pending entries that stand before the own profile in the list; with pending
        // entries at positions 3 and 9 and own at 5, before ends at 1 and the own profile goes
        // between them.
        for (const TradeloomProfile &profile : std::as_const(pending)) {
            if (indexOfProfile(profile.id) > own)
                break;
            ++before;
        }
        pending.insert(before, *m_myProfile);
    }
    // stable_sort keeps list order among names that compare equal, so the placement chosen above
    // still decides ties.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const TradeloomProfile &a, const TradeloomProfile &b) {
                         return TextTools::localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
                     });
    return pending;
}

// Each friend action only names the server path and the status the profile takes once the server
// accepts.
QCoro::Task<> TradeloomAppState::sendFriendRequest(TradeloomProfile profile)
{
    auto pending =
        runFriendAction(std::move(profile), QStringLiteral("friends/request"), FriendshipStatus::PendingSent);
    co_await std::move(pending);
}

QCoro::Task<> TradeloomAppState::acceptFriendRequest(TradeloomProfile profile)
{
    auto pending =
        runFriendAction(std::move(profile), QStringLiteral("friends/accept"), FriendshipStatus::Friends);
    co_await std::move(pending);
}

QCoro::Task<> TradeloomAppState::removeFriend(TradeloomProfile profile)
{
    auto pending =
        runFriendAction(std::move(profile), QStringLiteral("friends/remove"), FriendshipStatus::None);
    co_await std::move(pending);
}

QCoro::Task<> TradeloomAppState::runFriendAction(TradeloomProfile profile, QString path,
                                                 FriendshipStatus newStatus)
{
    if (!requireSession())
        co_return;
    // A second click while the first request runs would send it twice (or undo it).
    if (m_friendActionsInFlight.contains(profile.id))
        co_return;
    // The id stays in the set until the request ends, and listeners are told so they can show the
    // action as running.
    m_friendActionsInFlight.insert(profile.id);
    Q_EMIT friendActionsInFlightChanged();
    // The state may be destroyed while the request is awaited, and the guarded pointer turns null
    // when that happens.
    QPointer<TradeloomAppState> self(this);
    // The session is copied before the await, so the request goes out with the session as it was
    // when the action started.
    const TradeloomSession session = *m_session;
    auto attempt = attemptAction(m_apiClient->postUserAction(path, profile.id, session), path, profile.id);
    const auto outcome = co_await std::move(attempt);
    if (!self || !self->alive())
        co_return;
    // The id leaves the in-flight set whether the request succeeded or failed, so a failed action
    // can be tried again.
    m_friendActionsInFlight.remove(profile.id);
    Q_EMIT friendActionsInFlightChanged();
    // On failure the friendship status is left as it was.
    if (!outcome)
        co_return;
    applyFriendshipStatus(newStatus, profile.id);
}

void TradeloomAppState::applyFriendshipStatus(FriendshipStatus status, qint64 profileID)
{
    const qsizetype index = indexOfProfile(profileID);
    // An id that is not in the list is ignored.
    if (index < 0)
        return;
    TradeloomProfile changed = m_profiles.at(index);
    changed.friendshipStatus = status;
    replaceProfileAt(index, changed);

    // Once a request is no longer pending from the other side, its id leaves the announced record,
    // so a later request from the same member is announced again.
    if (status != FriendshipStatus::PendingReceived)
        forgetNotifiedFriendRequestID(profileID);

    // When the selected member no longer shows in the list, selection moves to the first listed
    // profile, or to none if the list is empty.
    if (m_selectedProfileID && !listsProfile(*m_selectedProfileID))
        setSelectedProfileID(firstListedID());
}

QList<qint64> TradeloomAppState::notifiedFriendRequestIDs() const
{
    // A missing stored value reads as an empty list.
    return m_defaults->integerList(kNotifiedFriendRequestIDsKey).value_or(QList<qint64>{});
}

void TradeloomAppState::notifyNewFriendRequests(bool listIsComplete)
{
    // Without a session nothing is announced and nothing is forgotten.
    if (!m_session)
        return;
    const QList<TradeloomProfile> pending = pendingFriendRequests();
    if (pending.isEmpty()) {
        // Only a list that holds everything the member may see shows that no request is left; a filtered
        // list may just leave the requesters out, and forgetting them would announce them again.
        if (listIsComplete)
            m_defaults->setIntegerList(kNotifiedFriendRequestIDsKey, {});
        return;
    }
    const QList<qint64> announced = notifiedFriendRequestIDs();
    QList<TradeloomProfile> fresh;
    // Pending ids {3, 7} with announced {3} give fresh {7}.
    for (const TradeloomProfile &profile : pending)
        if (!announced.contains(profile.id))
            fresh.append(profile);
    if (fresh.isEmpty())
        return;

    QList<qint64> updated = announced;
    // Every pending id is added, not only the fresh ones; sortedUnique drops the repeats, so
    // announced {3} plus pending {3, 7} is stored as {3, 7}.
    for (const TradeloomProfile &profile : pending)
        updated.append(profile.id);
    m_defaults->setIntegerList(kNotifiedFriendRequestIDsKey, sortedUnique(updated));
    // The notification counts only the fresh requests.
    postFriendRequestNotification(fresh);
}

void TradeloomAppState::postFriendRequestNotification(const QList<TradeloomProfile> &requests)
{
    if (requests.isEmpty())
        return;
    LocalNotification notification;
    // Seconds since 1970 in the shortest text that reads back as the same number.
    const double seconds = double(now().toMSecsSinceEpoch()) / 1000.0;
    notification.identifier = QStringLiteral("knackmap.friendRequests.") +
                              QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    // A single request names its sender; for several, %n puts the count into the translated text
    // and lets the translation choose the plural form.
    if (requests.size() == 1) {
        notification.title = tr("New friend request");
        notification.body =
            tr("%1 sent you a friend request.").arg(TextTools::shownText(requests.first().displayName));
    } else {
        notification.title = tr("New friend requests");
        notification.body = tr("You have %n new friend request(s).", nullptr, int(requests.size()));
    }
    notification.playsDefaultSound = true;
    m_notifier->post(notification);
}

void TradeloomAppState::forgetNotifiedFriendRequestID(qint64 profileID)
{
    QList<qint64> ids = notifiedFriendRequestIDs();
    ids.removeAll(profileID);
    // Storing through sortedUnique keeps the record in the same form that notifyNewFriendRequests
    // writes.
    m_defaults->setIntegerList(kNotifiedFriendRequestIDsKey, sortedUnique(ids));
}
