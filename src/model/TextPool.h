#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "model/TradeloomSkill.h"

// Hands out one shared QString for each distinct UTF-8 text, so that the texts a long list repeats (cities,
// countries, skill names, languages, Mac models) are stored once and converted once. Short lists of such
// texts are shared the same way, and so are lists of skills (members who list the same skills, often a single
// one, share one list). Not thread-safe: one pool per decoding thread.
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

    // A skill as read, before its name becomes a QString.
    struct Skill
    {
        qint64 id = 0;
        std::string_view name;
        SkillLevel level = SkillLevel::Working;
    };
    // The list of these skills, shared with every equal list handed out before.
    QList<TradeloomSkill> skills(const std::vector<Skill> &skills);

private:
    enum class Kind : std::uint8_t
    {
        Text,
        TextList,
        SkillList
    };

    struct Slot
    {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0; // of the key in m_keys
        std::uint32_t length = 0;
        bool used = false;
        Kind kind = Kind::Text;
        QString text;
        QStringList list;
        QList<TradeloomSkill> skills;
    };

    Slot &find(std::string_view key, std::uint64_t hash, Kind kind);
    // Where a key that is not in the pool goes, making room first when the pool is full.
    Slot &emptySlot(std::string_view key, std::uint64_t hash, Kind kind);
    // Marks a slot from emptySlot as holding the key.
    void fill(Slot &slot, std::string_view key, std::uint64_t hash, Kind kind);
    void grow();

    std::vector<Slot> m_slots; // open addressing, a power of two in size
    std::size_t m_used = 0;
    std::string m_keys;
    std::string m_listKey; // scratch
};
