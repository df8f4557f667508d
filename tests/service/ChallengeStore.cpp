/*
 * Keeps issued challenges that are still open, with their difficulty and time of issue, and the
 * set of challenges already answered. issue() evicts the oldest open ones at kMaxOpen; redeem()
 * moves a known challenge from open to used before it judges age and nonce, so each challenge is
 * judged only once.
 */
#include "ChallengeStore.h"

#include <QRandomGenerator>

#include "ProofOfWork.h"

namespace knackmap::sample {

QString ChallengeStore::issue(int difficulty, double now)
{
    // 18 random bytes give a 24-character URL-safe Base64 text without padding.
    QByteArray raw(18, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    const QString challenge = QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding));
    // An evicted challenge is never put in m_used, so answering it later yields Unknown.
    while (m_open.size() >= kMaxOpen && !m_order.isEmpty())
        m_open.remove(m_order.dequeue());
    m_open.insert(challenge, Entry{difficulty, now});
    m_order.enqueue(challenge);
    return challenge;
}

ChallengeStore::Outcome ChallengeStore::redeem(const QString &challenge, const QString &nonce, double now)
{
    if (m_used.contains(challenge))
        return Outcome::Reused;
    const auto it = m_open.constFind(challenge);
    if (it == m_open.constEnd())
        return Outcome::Unknown;
    const Entry entry = *it;
    m_open.erase(it);
    m_order.removeOne(challenge);
    m_used.insert(challenge);
    // Age is compared only after the challenge is spent; exactly 600 seconds still counts as
    // fresh.
    if (now - entry.issuedAt > kLifetimeSeconds)
        return Outcome::Expired;
    const auto value = ProofOfWork::parseNonce(nonce);
    if (!value)
        return Outcome::BadNonce;
    return ProofOfWork::meets(challenge, *value, entry.difficulty) ? Outcome::Accepted : Outcome::TooWeak;
}

} // namespace knackmap::sample
