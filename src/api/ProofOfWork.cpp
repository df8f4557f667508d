#include "api/ProofOfWork.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <limits>

#include <QCoreApplication>

// The low-level interface lets the hashed prefix be copied as a plain struct for every nonce.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "platform/Concurrency.h"

namespace proofofwork {

namespace {

// Nonces one worker takes at a time; small enough that easy challenges waste little work.
constexpr quint64 kBlockSize = 4096;
constexpr quint64 kBestCheckInterval = 256;
// Below this difficulty the expected work is shorter than handing it to helpers.
constexpr int kParallelDifficulty = 14;

// The decimal text of a nonce, kept right-aligned and counted up in place.
class DecimalCounter
{
public:
    explicit DecimalCounter(quint64 value)
    {
        char text[24];
        const auto result = std::to_chars(text, text + sizeof text, value);
        const auto length = result.ptr - text;
        m_begin = int(sizeof m_digits) - int(length);
        std::copy(text, result.ptr, m_digits + m_begin);
    }

    const char *data() const { return m_digits + m_begin; }
    size_t size() const { return sizeof m_digits - size_t(m_begin); }

    void increment()
    {
        int i = int(sizeof m_digits) - 1;
        while (i >= m_begin && m_digits[i] == '9')
            m_digits[i--] = '0';
        if (i < m_begin)
            m_digits[--m_begin] = '1';
        else
            ++m_digits[i];
    }

private:
    char m_digits[24];
    int m_begin = 0;
};

struct SharedSearch
{
    explicit SharedSearch(const Concurrency::StopToken &stopToken) : stop(stopToken) {}

    SHA256_CTX prefix;
    int difficulty = 0;
    const Concurrency::StopToken &stop;
    std::atomic<quint64> nextBlock{0};
    std::atomic<quint64> best{std::numeric_limits<quint64>::max()};
};

void lowerBest(std::atomic<quint64> &best, quint64 nonce)
{
    quint64 current = best.load(std::memory_order_relaxed);
    while (nonce < current && !best.compare_exchange_weak(current, nonce, std::memory_order_relaxed)) {
    }
}

// Blocks are handed out in increasing order and each is scanned in order, so every nonce below the best one
// found is either scanned or in a block no worker took because it starts above the best.
void work(SharedSearch &shared)
{
    const SHA256_CTX prefix = shared.prefix;
    const int difficulty = shared.difficulty;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (;;) {
        if (shared.stop.stopRequested())
            return;
        const quint64 block = shared.nextBlock.fetch_add(1, std::memory_order_relaxed);
        const quint64 start = block * kBlockSize;
        if (start >= shared.best.load(std::memory_order_relaxed))
            return;
        DecimalCounter text(start);
        for (quint64 nonce = start; nonce < start + kBlockSize; ++nonce, text.increment()) {
            // Another worker's smaller answer makes the rest of this block pointless; looked at now and then.
            if (nonce % kBestCheckInterval == 0 && nonce >= shared.best.load(std::memory_order_relaxed))
                return;
            SHA256_CTX context = prefix;
            SHA256_Update(&context, text.data(), text.size());
            SHA256_Final(digest, &context);
            if (leadingZeroBits(QByteArrayView(digest, sizeof digest)) >= difficulty) {
                lowerBest(shared.best, nonce);
                return;
            }
        }
    }
}

} // namespace

ProofOfWorkError::ProofOfWorkError(int difficulty) : m_difficulty(difficulty), m_what(description().toUtf8())
{}

QString ProofOfWorkError::description() const
{
    return QCoreApplication::translate("ProofOfWork",
                                       "The server asked for a registration check that cannot be solved. "
                                       "Please try again later.");
}

int leadingZeroBits(QByteArrayView digest)
{
    int count = 0;
    for (const char byte : digest) {
        const auto value = static_cast<unsigned char>(byte);
        if (value != 0)
            return count + std::countl_zero(value);
        count += 8;
    }
    return count;
}

int defaultThreadCount()
{
    return int(Concurrency::maximumChunks());
}

quint64 search(const QString &challenge, int difficulty, int threadCount)
{
    return *search(challenge, difficulty, threadCount, Concurrency::StopToken());
}

std::optional<quint64> search(const QString &challenge, int difficulty, int threadCount,
                              const Concurrency::StopToken &stop)
{
    if (difficulty > kMaximumDifficulty)
        throw ProofOfWorkError(difficulty);
    if (difficulty <= 0)
        return 0;

    SharedSearch shared(stop);
    shared.difficulty = difficulty;
    const QByteArray prefix = challenge.toUtf8() + ':';
    SHA256_Init(&shared.prefix);
    SHA256_Update(&shared.prefix, prefix.constData(), size_t(prefix.size()));

    // Each chunk is one worker taking blocks until the answer is known. A worker that starts late, or on the
    // calling thread after another, finds the blocks below the best taken and ends at once.
    const int workers = difficulty < kParallelDifficulty ? 1 : std::max(1, threadCount);
    Concurrency::parallelChunks(workers, workers,
                                [&shared](qsizetype, qsizetype, qsizetype) { work(shared); });
    // A stopped search may have skipped smaller nonces than the one it found; it has no answer.
    if (stop.stopRequested())
        return std::nullopt;
    return shared.best.load();
}

} // namespace proofofwork
