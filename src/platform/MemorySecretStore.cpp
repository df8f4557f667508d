/*
 * Keeps secrets in a hash and answers every call one event-loop turn later. While a call waits,
 * m_underWay counts it. The availability flag and the entries are read only after the wait, so a
 * change made in the meantime decides the answer.
 */
#include "platform/MemorySecretStore.h"

#include <QCoroTimer>
#include <QTimer>

namespace {

// Answer on a later turn of the event loop, as a real store does.
QCoro::Task<void> nextTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace

QCoro::Task<SecretReadResult> MemorySecretStore::readSecret(QString key)
{
    ++m_underWay;
    co_await nextTurn();
    --m_underWay;
    ++m_reads;
    if (!m_available)
        co_return SecretReadResult{SecretReadResult::Status::Unavailable, {}};
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        co_return SecretReadResult{SecretReadResult::Status::NotFound, {}};
    co_return SecretReadResult{SecretReadResult::Status::Found, *it};
}

QCoro::Task<bool> MemorySecretStore::writeSecret(QString key, QString value)
{
    ++m_underWay;
    co_await nextTurn();
    --m_underWay;
    // Counted even while unavailable, so tests also see attempts that failed.
    ++m_changes;
    if (!m_available)
        co_return false;
    m_entries.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemorySecretStore::deleteSecret(QString key)
{
    ++m_underWay;
    co_await nextTurn();
    --m_underWay;
    ++m_changes;
    if (!m_available)
        co_return false;
    // Removing a key that is absent still succeeds.
    m_entries.remove(key);
    co_return true;
}
