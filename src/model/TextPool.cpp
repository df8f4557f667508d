#include "model/TextPool.h"

#include <QHashFunctions>

#include "model/PackedText.h"

namespace {

constexpr std::size_t kInitialSlots = 1024;

} // namespace

TextPool::TextPool() : m_slots(kInitialSlots) {}

TextPool::Slot &TextPool::find(std::string_view key, std::uint64_t hash, bool isList)
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (!slot.used)
            return slot;
        if (slot.hash == hash && slot.isList == isList && slot.length == key.size() &&
            std::string_view(m_keys).substr(slot.offset, slot.length) == key)
            return slot;
    }
}

TextPool::Slot &TextPool::emptySlot(std::string_view key, std::uint64_t hash, bool isList)
{
    if (m_used >= kMaximumEntries) {
        m_slots.assign(kInitialSlots, Slot{});
        m_keys.clear();
        m_used = 0;
    }
    return find(key, hash, isList);
}

void TextPool::grow()
{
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
    if (utf8.size() > kMaximumLength)
        return PackedText::fromUtf8(utf8);
    const std::uint64_t hash = qHashBits(utf8.data(), utf8.size());
    if (const Slot &found = find(utf8, hash, false); found.used)
        return found.text;
    Slot &slot = emptySlot(utf8, hash, false);
    slot.used = true;
    slot.hash = hash;
    slot.offset = std::uint32_t(m_keys.size());
    slot.length = std::uint32_t(utf8.size());
    m_keys.append(utf8);
    slot.text = PackedText::fromUtf8(utf8);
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
        m_listKey.append(reinterpret_cast<const char *>(&length), sizeof length);
        m_listKey.append(item);
    }
    if (m_listKey.size() > kMaximumLength * 4) {
        QStringList texts;
        texts.reserve(qsizetype(utf8.size()));
        for (const std::string_view item : utf8)
            texts.append(text(item));
        return texts;
    }
    const std::uint64_t hash = qHashBits(m_listKey.data(), m_listKey.size());
    Slot *slot = &find(m_listKey, hash, true);
    if (slot->used)
        return slot->list;
    QStringList texts;
    texts.reserve(qsizetype(utf8.size()));
    for (const std::string_view item : utf8)
        texts.append(text(item));
    // Adding the items may have grown or emptied the table.
    slot = &emptySlot(m_listKey, hash, true);
    slot->used = true;
    slot->isList = true;
    slot->hash = hash;
    slot->offset = std::uint32_t(m_keys.size());
    slot->length = std::uint32_t(m_listKey.size());
    m_keys.append(m_listKey);
    slot->list = texts;
    if (++m_used * 2 > m_slots.size())
        grow();
    return texts;
}
