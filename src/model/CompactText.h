#pragma once

#include <string_view>

#include <QString>

#include "model/SharedBytes.h"

// A text that a long list holds for nearly every member (a bio, a link), kept packed (see PackedText) behind
// one pointer: 8 bytes in the profile and about one byte a character, where a QString costs 24 and two. The
// QString is made when one is asked for: views show one member at a time.
class CompactText
{
public:
    CompactText() = default;
    CompactText(const QString &text); // NOLINT(google-explicit-constructor): stands where a QString stood
    // Text already packed, such as valid UTF-8 as the decoder reads it (UTF-8 never holds the 0xFF byte that
    // marks the other packed form), kept as it is.
    static CompactText fromPacked(std::string_view packed) { return CompactText(SharedBytes(packed)); }

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT(google-explicit-constructor)
    bool isEmpty() const { return m_bytes.isEmpty(); }
    std::string_view packed() const { return m_bytes.view(); }
    // The block from malloc, for memory counts; null when empty.
    const void *storage() const { return m_bytes.storage(); }

    // Equal texts pack to equal bytes.
    bool operator==(const CompactText &other) const { return m_bytes == other.m_bytes; }

private:
    explicit CompactText(SharedBytes bytes) : m_bytes(std::move(bytes)) {}

    SharedBytes m_bytes;
};
