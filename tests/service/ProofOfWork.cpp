/*
 * Implements the registration puzzle. meets() hashes the UTF-8 challenge, a colon and the nonce's
 * decimal digits with SHA-256 and counts the leading zero bits; parseNonce() turns client text
 * into a nonce; solve() searches for one.
 */
#include "ProofOfWork.h"

#include <QCryptographicHash>

namespace knackmap::sample::ProofOfWork {

// Counts whole zero bytes, then the zero bits before the first set bit of the first non-zero byte.
// Example: a digest starting 00 00 1F gives 8 + 8 + 3 = 19.
int leadingZeroBits(QByteArrayView digest)
{
    int bits = 0;
    for (char c : digest) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            bits += 8;
            continue;
        }
        for (unsigned char mask = 0x80; (byte & mask) == 0; mask >>= 1)
            ++bits;
        break;
    }
    return bits;
}

std::optional<quint64> parseNonce(const QString &text)
{
    // Twenty digits is the most a 64-bit value can have; "0" passes but "007" does not, and
    // toULongLong refuses digit strings above the 64-bit maximum.
    if (text.isEmpty() || text.size() > 20 || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

bool meets(const QString &challenge, quint64 nonce, int difficulty)
{
    const QByteArray text = challenge.toUtf8() + ':' + QByteArray::number(nonce);
    return leadingZeroBits(QCryptographicHash::hash(text, QCryptographicHash::Sha256)) >= difficulty;
}

quint64 solve(const QString &challenge, int difficulty)
{
    const QByteArray prefix = challenge.toUtf8() + ':';
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Nonces are tried in increasing order, so the first hit is the smallest.
    for (quint64 nonce = 0;; ++nonce) {
        hash.reset();
        hash.addData(prefix);
        hash.addData(QByteArray::number(nonce));
        if (leadingZeroBits(hash.resultView()) >= difficulty)
            return nonce;
    }
}

} // namespace knackmap::sample::ProofOfWork
