#pragma once

#include <exception>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "platform/Concurrency.h"

// The registration proof of work: the smallest nonce whose SHA-256 of "<challenge>:<nonce>" starts with at
// least `difficulty` zero bits.
namespace proofofwork {

inline constexpr int kMaximumDifficulty = 256;
// The largest difficulty worth starting: its expected work, 2^32 hashes, takes about 45 s on 8 cores at the
// measured 94 million hashes a second (twice that on 4 cores); 33 bits would take a minute and a half.
inline constexpr int kPracticalDifficulty = 32;

// Thrown for a difficulty no digest can meet, or none in reasonable time.
class ProofOfWorkError : public std::exception
{
public:
    explicit ProofOfWorkError(int difficulty);
    int difficulty() const { return m_difficulty; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_difficulty;
    QByteArray m_what;
};

// Zero bits before the first set bit, first byte first and, within a byte, most significant bit first.
int leadingZeroBits(QByteArrayView digest);

// Blocking search over `threadCount` threads (at least one). The answer does not depend on the thread count.
// Throws ProofOfWorkError for a difficulty above 256; a difficulty of 0 or less gives 0 at once.
quint64 search(const QString &challenge, int difficulty, int threadCount);
// The same, giving nothing once `stop` is set: every thread looks at it before each block of nonces, so
// the search ends within a block's time (well under a millisecond) of the stop being asked for.
std::optional<quint64> search(const QString &challenge, int difficulty, int threadCount,
                              const Concurrency::StopToken &stop);

// Threads the search uses when the caller does not say.
int defaultThreadCount();

} // namespace proofofwork
