#pragma once

#include <string_view>

#include <QString>

#include "model/SharedBytes.h"

// A long text that a list holds for nearly every member (a bio), kept packed (see PackedText) behind one
// pointer: 8 bytes in the profile and about one byte a character, where a QString costs 24 and two. The
// QString is made when one is asked for: views show one member at a time.
class CompactText
{
public:
    CompactText() = default;
    CompactText(const QString &text); // NOLINT(google-explicit-constructor): stands where a QString stood
    // Text the decoder read as UTF-8, kept as it is.
    static CompactText fromUtf8(std::string_view utf8);

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT(google-explicit-constructor)
    bool isEmpty() const { return m_bytes.isEmpty(); }
    // The block from malloc, for memory counts; null when empty.
    const void *storage() const { return m_bytes.storage(); }

    // Equal texts pack to equal bytes.
    bool operator==(const CompactText &other) const { return m_bytes == other.m_bytes; }

private:
    explicit CompactText(SharedBytes bytes) : m_bytes(std::move(bytes)) {}

    SharedBytes m_bytes;
};
