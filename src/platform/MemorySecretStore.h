#pragma once

#include <QHash>

#include "platform/SecretStore.h"

// A secret store that keeps its entries in memory; for tests, and able to play an unavailable store.
class MemorySecretStore final : public SecretStore
{
public:
    QCoro::Task<SecretReadResult> readSecret(QString key) override;
    QCoro::Task<bool> writeSecret(QString key, QString value) override;
    QCoro::Task<bool> deleteSecret(QString key) override;

    // While unavailable, reads report Unavailable and writes and deletions fail without effect.
    void setAvailable(bool available) { m_available = available; }
    bool isAvailable() const { return m_available; }

    const QHash<QString, QString> &entries() const { return m_entries; }
    void setEntry(const QString &key, const QString &value) { m_entries.insert(key, value); }
    int readCount() const { return m_reads; }
    // Writes and deletions answered so far, and calls not yet answered.
    int changeCount() const { return m_changes; }
    int callsUnderWay() const { return m_underWay; }

private:
    QHash<QString, QString> m_entries;
    bool m_available = true;
    int m_reads = 0;
    int m_changes = 0;
    int m_underWay = 0;
};
