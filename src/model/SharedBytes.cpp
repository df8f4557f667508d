/*
 * Allocates one malloc block that holds a reference count and a size, with the bytes placed right
 * after them. The last copy to let go destroys and frees the block.
 */
#include "model/SharedBytes.h"

#include <cstdlib>
#include <cstring>
#include <new>

SharedBytes::SharedBytes(std::string_view bytes)
{
    // Empty input allocates nothing; the value stays null and reads as an empty view.
    if (bytes.empty())
        return;
    void *memory = std::malloc(sizeof(Block) + bytes.size());
    if (!memory)
        throw std::bad_alloc();
    m_block = new (memory) Block{{1}, bytes.size()};
    std::memcpy(static_cast<char *>(memory) + sizeof(Block), bytes.data(), bytes.size());
}

void SharedBytes::release()
{
    // Only the holder that drops the count from 1 to 0 destroys and frees the block.
    // Acquire-release ordering makes the other holders' reads visible before the free.
    if (m_block && m_block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        std::free(m_block);
    }
    m_block = nullptr;
}
