#pragma once

#include <exception>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The registration proof of work: the smallest nonce whose SHA-256 of "<challenge>:<nonce>" starts with at
// least `difficulty` zero bits.
namespace proofofwork {

inline constexpr int kMaximumDifficulty = 256;

// Thrown for a difficulty no digest can meet.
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

// Threads the search uses when the caller does not say.
int defaultThreadCount();

} // namespace proofofwork
