#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>

namespace knackmap::sample {

// The registration puzzle: SHA-256 of challenge + ":" + nonce must start with `difficulty` zero bits.
namespace ProofOfWork {

int leadingZeroBits(QByteArrayView digest);
// A nonce is decimal digits without sign or leading zeros that fits in 64 bits.
std::optional<quint64> parseNonce(const QString &text);
bool meets(const QString &challenge, quint64 nonce, int difficulty);
// The smallest qualifying nonce; for tests and demos.
quint64 solve(const QString &challenge, int difficulty);

} // namespace ProofOfWork

} // namespace knackmap::sample
