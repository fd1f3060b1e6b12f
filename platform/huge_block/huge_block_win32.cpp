// Windows side: a plain reservation of whole large-page sizes.
#ifdef _WIN32

#include "huge_block.h"

#include <windows.h>

namespace
{

constexpr size_t large_page = size_t{2} << 20;

size_t whole_pages(size_t bytes)
{
    return (bytes + large_page - 1) / large_page * large_page;
}

} // namespace

// Large pages on Windows need a privilege that OBS does not hold.
void *huge_block_alloc(size_t bytes)
{
    return VirtualAlloc(nullptr, whole_pages(bytes == 0 ? 1 : bytes), MEM_RESERVE | MEM_COMMIT,
                        PAGE_READWRITE);
}

void huge_block_free(void *block, size_t)
{
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
}

#endif
