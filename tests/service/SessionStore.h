#pragma once

#include <optional>

#include <QHash>
#include <QString>

namespace knackmap::sample {

// Sign-in sessions. Tokens are random and only their SHA-256 digests are kept.
class SessionStore
{
public:
    struct Issued
    {
        QString token;
        double issuedAt = 0; // seconds since 2001-01-01 UTC
        int expiresInDays = 0;
    };

    Issued issue(qint64 memberId, double now, int days);
    // The member of a live session; an expired one is dropped.
    std::optional<qint64> memberFor(const QString &token, double now);
    void revoke(const QString &token);
    // Ends every session of the member except the one given.
    void revokeAll(qint64 memberId, const QString &except = {});
    qsizetype size() const { return m_sessions.size(); }

private:
    struct Record
    {
        qint64 memberId = 0;
        double expiresAt = 0;
    };
    static QByteArray key(const QString &token);

    QHash<QByteArray, Record> m_sessions;
};

} // namespace knackmap::sample
