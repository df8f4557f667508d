#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>
#include <utility>

// Bytes that never change, shared between copies behind one pointer. A value that a long list holds in
// every profile (a link, a member's links) then costs 8 bytes in the profile where a QByteArray costs 24.
// Copies may be made and dropped on any thread.
class SharedBytes
{
public:
    SharedBytes() = default;
    explicit SharedBytes(std::string_view bytes);
    SharedBytes(const SharedBytes &other) noexcept : m_block(other.m_block) { retain(); }
    SharedBytes(SharedBytes &&other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    SharedBytes &operator=(SharedBytes other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~SharedBytes() { release(); }

    bool isEmpty() const { return m_block == nullptr; }
    std::string_view view() const
    {
        return m_block ? std::string_view(reinterpret_cast<const char *>(m_block + 1), m_block->size)
                       : std::string_view();
    }
    // The block from malloc, for memory counts; null when empty.
    const void *storage() const { return m_block; }

    bool operator==(const SharedBytes &other) const { return view() == other.view(); }

private:
    struct Block
    {
        std::atomic<int> references;
        std::size_t size;
    };

    void retain() const
    {
        if (m_block)
            m_block->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release();

    Block *m_block = nullptr;
};
