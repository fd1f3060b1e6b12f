// POSIX side: an anonymous mapping trimmed to a large-page boundary, with
// the kernel asked to back it with large pages.
#ifndef _WIN32

#include "huge_block.h"

#include <cstdint>

#include <sys/mman.h>

namespace
{

constexpr size_t large_page = size_t{2} << 20;

size_t whole_pages(size_t bytes)
{
    return (bytes + large_page - 1) / large_page * large_page;
}

} // namespace

void *huge_block_alloc(size_t bytes)
{
    const size_t size = whole_pages(bytes == 0 ? 1 : bytes);
    if (size < bytes)
        return nullptr;
    // Mapped with a large page's slack, then trimmed to a large-page boundary.
    void *raw = mmap(nullptr, size + large_page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + large_page - 1) / large_page * large_page;
    if (aligned > start)
        munmap(raw, aligned - start);
    if (aligned + size < start + size + large_page)
        munmap(reinterpret_cast<void *>(aligned + size), start + large_page - aligned);
    void *block = reinterpret_cast<void *>(aligned);
#if defined(MADV_HUGEPAGE)
    // Only a hint: without transparent huge pages the block is plain memory.
    madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

void huge_block_free(void *block, size_t bytes)
{
    if (block)
        munmap(block, whole_pages(bytes == 0 ? 1 : bytes));
}

#endif
