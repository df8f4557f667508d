#pragma once

#include <QHash>
#include <QQueue>
#include <QSet>
#include <QString>

namespace knackmap::sample {

// Registration challenges: each is answered once, within its lifetime, at the difficulty it was issued with.
class ChallengeStore
{
public:
    enum class Outcome
    {
        Accepted,
        Unknown,
        Reused,
        Expired,
        BadNonce,
        TooWeak,
    };

    static constexpr double kLifetimeSeconds = 600;
    static constexpr int kMaxOpen = 10000;

    QString issue(int difficulty, double now);
    // Any answer uses the challenge up, whether it holds or not.
    Outcome redeem(const QString &challenge, const QString &nonce, double now);
    qsizetype openCount() const { return m_open.size(); }

private:
    struct Entry
    {
        int difficulty = 0;
        double issuedAt = 0;
    };
    QHash<QString, Entry> m_open;
    QQueue<QString> m_order;
    QSet<QString> m_used;
};

} // namespace knackmap::sample
