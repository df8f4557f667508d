/*
 * Interns UTF-8 texts, text lists and skill lists in one open-addressing table. Each slot records
 * the hash, the kind and where its key sits in m_keys. A lookup hashes the key with qHashBits and
 * probes linearly; a miss converts the value once, stores it in the slot and doubles the table
 * once it is half full. At kMaximumEntries keys the table and key store are wiped: values handed
 * out earlier live on in their own QString copies but are no longer found.
 */
#include "model/TextPool.h"

#include <QHashFunctions>

#include "model/PackedText.h"

namespace {

// A power of two, as the masking in find and grow needs; grow keeps it one by doubling.
constexpr std::size_t kInitialSlots = 1024;

} // namespace

TextPool::TextPool() : m_slots(kInitialSlots) {}

TextPool::Slot &TextPool::find(std::string_view key, std::uint64_t hash, Kind kind)
{
    const std::size_t mask = m_slots.size() - 1;
    // Linear probing. It always reaches an empty slot because the table is doubled whenever more
    // than half its slots are used.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (!slot.used)
            return slot;
        // The kind is part of the match, so a text and a list with the same key bytes never find
        // each other.
        if (slot.hash == hash && slot.kind == kind && slot.length == key.size() &&
            std::string_view(m_keys).substr(slot.offset, slot.length) == key)
            return slot;
    }
}

TextPool::Slot &TextPool::emptySlot(std::string_view key, std::uint64_t hash, Kind kind)
{
    // Starts over once full: slots, key bytes and count are all reset.
    if (m_used >= kMaximumEntries) {
        m_slots.assign(kInitialSlots, Slot{});
        m_keys.clear();
        m_used = 0;
    }
    return find(key, hash, kind);
}

void TextPool::fill(Slot &slot, std::string_view key, std::uint64_t hash, Kind kind)
{
    slot.used = true;
    slot.kind = kind;
    slot.hash = hash;
    // Offsets and lengths fit in 32 bits: at most 65536 keys are kept, and no kept key is longer
    // than 640 bytes.
    slot.offset = std::uint32_t(m_keys.size());
    slot.length = std::uint32_t(key.size());
    m_keys.append(key);
}

void TextPool::grow()
{
    // Reinserts each used slot by its stored hash into a table twice the size. m_keys is
    // untouched, so the offsets still hold.
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (Slot &slot : old) {
        if (!slot.used)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].used)
            i = (i + 1) & mask;
        m_slots[i] = std::move(slot);
    }
}

QString TextPool::text(std::string_view utf8)
{
    // Texts longer than 160 bytes are converted each time and never stored.
    if (utf8.size() > kMaximumLength)
        return PackedText::fromUtf8(utf8);
    const std::uint64_t hash = qHashBits(utf8.data(), utf8.size());
    if (const Slot &found = find(utf8, hash, Kind::Text); found.used)
        return found.text;
    // Asks again through emptySlot because the pool may need a reset; without one, it returns the
    // same empty slot that find just reached.
    Slot &slot = emptySlot(utf8, hash, Kind::Text);
    fill(slot, utf8, hash, Kind::Text);
    slot.text = PackedText::fromUtf8(utf8);
    // The result is copied before grow(), which moves the slots and leaves the slot reference
    // dangling.
    QString result = slot.text;
    if (++m_used * 2 > m_slots.size())
        grow();
    return result;
}

QStringList TextPool::list(const std::vector<std::string_view> &utf8)
{
    if (utf8.empty())
        return {};
    m_listKey.clear();
    // Each text behind its length, so that no two different lists make the same key.
    for (const std::string_view item : utf8) {
        const auto length = std::uint32_t(item.size());
        // Lengths are written in host byte order, which is enough because the key is only compared
        // within this pool.
        m_listKey.append(reinterpret_cast<const char *>(&length), sizeof length);
        m_listKey.append(item);
    }
    // A list whose key passes 640 bytes gets pooled items, but the list itself is not kept.
    if (m_listKey.size() > kMaximumLength * 4) {
        QStringList texts;
        texts.reserve(qsizetype(utf8.size()));
        for (const std::string_view item : utf8)
            texts.append(text(item));
        return texts;
    }
    const std::uint64_t hash = qHashBits(m_listKey.data(), m_listKey.size());
    // A pointer, not a reference, because it is pointed at the slot emptySlot returns once the
    // items are pooled.
    Slot *slot = &find(m_listKey, hash, Kind::TextList);
    if (slot->used)
        return slot->list;
    QStringList texts;
    texts.reserve(qsizetype(utf8.size()));
    for (const std::string_view item : utf8)
        texts.append(text(item));
    // Adding the items may have grown or emptied the table.
    slot = &emptySlot(m_listKey, hash, Kind::TextList);
    fill(*slot, m_listKey, hash, Kind::TextList);
    slot->list = texts;
    if (++m_used * 2 > m_slots.size())
        grow();
    return texts;
}

QList<TradeloomSkill> TextPool::skills(const std::vector<Skill> &skills)
{
    if (skills.empty())
        return {};
    m_listKey.clear();
    for (const Skill &skill : skills) {
        const auto length = std::uint32_t(skill.name.size());
        // The key covers id, level and the length-prefixed name, so skills differing in any one of
        // them give different lists.
        m_listKey.append(reinterpret_cast<const char *>(&skill.id), sizeof skill.id);
        m_listKey.push_back(char(skill.level));
        m_listKey.append(reinterpret_cast<const char *>(&length), sizeof length);
        m_listKey.append(skill.name);
    }
    // Each name goes through text(), so names are shared even when the list itself is not kept.
    const auto make = [&] {
        QList<TradeloomSkill> list;
        list.reserve(qsizetype(skills.size()));
        for (const Skill &skill : skills)
            list.append(TradeloomSkill{skill.id, text(skill.name), skill.level});
        return list;
    };
    if (m_listKey.size() > kMaximumLength * 4)
        return make();
    const std::uint64_t hash = qHashBits(m_listKey.data(), m_listKey.size());
    Slot *slot = &find(m_listKey, hash, Kind::SkillList);
    if (slot->used)
        return slot->skills;
    QList<TradeloomSkill> list = make();
    // Adding the names may have grown or emptied the table.
    slot = &emptySlot(m_listKey, hash, Kind::SkillList);
    fill(*slot, m_listKey, hash, Kind::SkillList);
    slot->skills = list;
    if (++m_used * 2 > m_slots.size())
        grow();
    return list;
}
