// The counting wrappers; free is glibc's own, a returned block is not counted.
#include "malloc_count.h"

#include <cerrno>
#include <cstddef>

// The malloc, calloc, realloc and aligned allocation wrappers add to this thread's total and pass
// the request on to glibc, so a caller reads malloc_blocks_this_thread before and after a stretch
// of code and takes the difference.
static thread_local long blocks = 0;

long malloc_blocks_this_thread()
{
    return blocks;
}

#ifndef GLOWCAM_NO_MALLOC_COUNT
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size)
{
    ++blocks;
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    ++blocks;
    return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size)
{
    // Resizing an existing block adds nothing; only a null block makes this a new allocation.
    if (!block)
        ++blocks;
    return __libc_realloc(block, size);
}
void *memalign(size_t alignment, size_t size)
{
    ++blocks;
    return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size)
{
    ++blocks;
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
    ++blocks;
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
}
#endif
