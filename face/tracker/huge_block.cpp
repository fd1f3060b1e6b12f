#include "huge_block.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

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
    void *p = nullptr;
#if defined(_WIN32)
    // Large pages on Windows need a privilege that OBS does not hold.
    p = _aligned_malloc(size, large_page);
#else
    if (posix_memalign(&p, large_page, size) != 0)
        p = nullptr;
#endif
    if (!p)
        return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: without transparent huge pages the block is plain memory.
    madvise(p, size, MADV_HUGEPAGE);
#endif
    std::memset(p, 0, size);
    return p;
}

void huge_block_free(void *block)
{
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}
