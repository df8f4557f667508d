// Proof-of-work throughput: the search against plain single-threaded OpenSSL loops over the same nonces, and
// how soon a search ends once it is told to stop.
#include <atomic>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

// The low-level interface copies a hashed prefix as a plain struct, as the search does.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include "api/ProofOfWork.h"

namespace {

const QString kChallenge = QStringLiteral("c2VhcmNoLWJlbmNobWFyay1jaGFsbGVuZ2U=");
constexpr int kDifficulty = 21;

// The answer fixes how many nonces every variant hashes.
quint64 answer()
{
    static const quint64 nonce =
        proofofwork::search(kChallenge, kDifficulty, proofofwork::defaultThreadCount());
    return nonce;
}

// One-shot digest of the whole text per nonce.
void plainEvpLoop(benchmark::State &state)
{
    const QByteArray prefix = kChallenge.toUtf8() + ':';
    const quint64 last = answer();
    for (auto _ : state) {
        quint64 found = 0;
        for (quint64 nonce = 0; nonce <= last; ++nonce) {
            char text[128];
            std::copy(prefix.cbegin(), prefix.cend(), text);
            const auto end = std::to_chars(text + prefix.size(), text + sizeof text, nonce).ptr;
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_Digest(text, size_t(end - text), digest, &length, EVP_sha256(), nullptr);
            if (proofofwork::leadingZeroBits(QByteArrayView(digest, length)) >= kDifficulty) {
                found = nonce;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(last + 1));
}

// The prefix hashed once and its state copied per nonce.
void prefixCopyLoop(benchmark::State &state)
{
    const QByteArray prefix = kChallenge.toUtf8() + ':';
    SHA256_CTX hashedPrefix;
    SHA256_Init(&hashedPrefix);
    SHA256_Update(&hashedPrefix, prefix.constData(), size_t(prefix.size()));
    const quint64 last = answer();
    for (auto _ : state) {
        quint64 found = 0;
        for (quint64 nonce = 0; nonce <= last; ++nonce) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, nonce).ptr;
            SHA256_CTX context = hashedPrefix;
            SHA256_Update(&context, digits, size_t(end - digits));
            unsigned char digest[SHA256_DIGEST_LENGTH];
            SHA256_Final(digest, &context);
            if (proofofwork::leadingZeroBits(QByteArrayView(digest, sizeof digest)) >= kDifficulty) {
                found = nonce;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(last + 1));
}

// Items are the nonces below the answer, so work a thread wastes past it does not count. The search looks at
// its stop token before every block of nonces; here no stop is asked for.
void search(benchmark::State &state)
{
    const int threads = int(state.range(0));
    const quint64 last = answer();
    const Concurrency::StopToken never;
    for (auto _ : state) {
        const std::optional<quint64> found = proofofwork::search(kChallenge, kDifficulty, threads, never);
        if (found != last)
            state.SkipWithError("wrong nonce");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(last + 1));
    state.SetLabel("answer at nonce " + std::to_string(last));
}

// From asking for the stop to the search's return, for a search that would otherwise run for ages.
void stopLatency(benchmark::State &state)
{
    const int threads = int(state.range(0));
    for (auto _ : state) {
        const Concurrency::StopSource stop;
        std::atomic<bool> started{false};
        std::thread searcher([&] {
            started = true;
            benchmark::DoNotOptimize(proofofwork::search(kChallenge, 64, threads, stop.token()));
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // every worker is hashing by now
        const auto asked = std::chrono::steady_clock::now();
        stop.requestStop();
        searcher.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    }
}

} // namespace

BENCHMARK(plainEvpLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(prefixCopyLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(search)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(proofofwork::defaultThreadCount())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(stopLatency)
    ->Arg(1)
    ->Arg(proofofwork::defaultThreadCount())
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(50);

BENCHMARK_MAIN();
