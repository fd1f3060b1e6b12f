#include "system_block.h"

#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

void *system_block_alloc(size_t bytes)
{
    if (bytes < system_block_threshold)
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
    if (bytes < system_block_threshold) {
        std::free(block);
        return;
    }
#if defined(_WIN32)
    VirtualFree(block, 0, MEM_RELEASE);
#else
    munmap(block, bytes);
#endif
}

void system_block_out_of_memory()
{
    throw std::bad_alloc();
}
