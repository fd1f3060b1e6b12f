/*
 * Hands out zero-filled blocks, small ones from the heap and large ones normally straight from the
 * system. The size alone decides which, and nothing in the block records it, so a block must be
 * freed with the same byte count it was allocated with.
 */
#include "system_block.h"

#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
// Under AddressSanitizer every block comes from the heap, where its bounds
// are checked; a mapping of the system's would go unwatched.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool heap_only = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool heap_only = true;
#else
constexpr bool heap_only = false;
#endif
#else
constexpr bool heap_only = false;
#endif

bool from_heap(size_t bytes)
{
    return heap_only || bytes < system_block_threshold;
}
} // namespace

void *system_block_alloc(size_t bytes)
{
    // calloc may return null for 0 bytes, so 1 is requested and null still means failure.
    if (from_heap(bytes))
        return std::calloc(bytes == 0 ? 1 : bytes, 1);
#if defined(_WIN32)
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
#endif
}

void system_block_free(void *block, size_t bytes)
{
    if (!block)
        return;
    if (from_heap(bytes)) {
        std::free(block);
        return;
    }
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(block, 0, MEM_RELEASE);
#else
    munmap(block, bytes);
#endif
}

void system_heap_give_back(void)
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void system_block_out_of_memory()
{
    throw std::bad_alloc();
}
