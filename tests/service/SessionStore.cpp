/*
 * Keeps sign-in sessions as a hash from the SHA-256 digest of each token to its member and expiry
 * time. Lookups hash the presented token the same way, so the raw token exists only in the
 * returned `Issued` value. Expiry is enforced lazily: `memberFor` drops a dead session when it
 * meets one.
 */
#include "SessionStore.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace knackmap::sample {

SessionStore::Issued SessionStore::issue(qint64 memberId, double now, int days)
{
    // 32 random bytes give a token of 43 URL-safe Base64 characters, with the padding left off.
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    Issued issued;
    issued.token =
        QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    issued.issuedAt = now;
    issued.expiresInDays = days;
    // The lifetime is in seconds: 30 days gives an expiry of now + 2,592,000.
    m_sessions.insert(key(issued.token), Record{memberId, now + days * 86400.0});
    return issued;
}

std::optional<qint64> SessionStore::memberFor(const QString &token, double now)
{
    const auto it = m_sessions.find(key(token));
    if (it == m_sessions.end())
        return std::nullopt;
    // The end time is exclusive: at now == `expiresAt` the session is already dead and is removed.
    if (it->expiresAt <= now) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    return it->memberId;
}

void SessionStore::revoke(const QString &token)
{
    m_sessions.remove(key(token));
}

void SessionStore::revokeAll(qint64 memberId, const QString &except)
{
    // With no exception, `kept` stays an empty array, which no 32-byte digest equals, so every
    // session of the member goes.
    const QByteArray kept = except.isEmpty() ? QByteArray() : key(except);
    m_sessions.removeIf(
        [&](const auto &entry) { return entry.value().memberId == memberId && entry.key() != kept; });
}

QByteArray SessionStore::key(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace knackmap::sample
