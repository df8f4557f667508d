#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

// Hands out one shared QString for each distinct UTF-8 text, so that the texts a long list repeats (cities,
// countries, skill names, languages, Mac models) are stored once and converted once. Short lists of such
// texts are shared the same way. Not thread-safe: one pool per decoding thread.
class TextPool
{
public:
    // Longer texts are rarely repeated; they are converted without being kept.
    static constexpr std::size_t kMaximumLength = 160;
    // Distinct texts and lists kept at most. A full pool starts afresh: the texts a list repeats come back
    // at once, while a list of texts that never repeat (unique names, or a reply made of nothing else)
    // costs the pool a few megabytes instead of a copy of each.
    static constexpr std::size_t kMaximumEntries = std::size_t(1) << 16;

    TextPool();

    QString text(std::string_view utf8);
    // The list of these texts, shared with every equal list handed out before.
    QStringList list(const std::vector<std::string_view> &utf8);

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0; // of the key in m_keys
        std::uint32_t length = 0;
        bool used = false;
        bool isList = false;
        QString text;
        QStringList list;
    };

    Slot &find(std::string_view key, std::uint64_t hash, bool isList);
    // Where a key that is not in the pool goes, making room first when the pool is full.
    Slot &emptySlot(std::string_view key, std::uint64_t hash, bool isList);
    void grow();

    std::vector<Slot> m_slots; // open addressing, a power of two in size
    std::size_t m_used = 0;
    std::string m_keys;
    std::string m_listKey; // scratch
};
