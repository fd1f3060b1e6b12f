// The counting allocator wrappers. They forward to glibc's __libc_*
// entry points, so every block still comes from, and goes back to, the
// C library's own heap; free needs no wrapper of its own beyond forwarding.
#include "alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#ifndef GLOWCAM_BENCH_COUNT_ALLOCS
#define GLOWCAM_BENCH_COUNT_ALLOCS 1
#endif

namespace
{
std::atomic<uint64_t> all_threads_count{0};
// Initial-exec TLS in the executable: reading it never allocates.
__thread uint64_t this_thread_count;

inline void count_one(void)
{
    ++this_thread_count;
    all_threads_count.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#if GLOWCAM_BENCH_COUNT_ALLOCS
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);

void *malloc(size_t size)
{
    count_one();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    count_one();
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    // Growing or shrinking an existing block is not a new block; realloc
    // of null is a malloc.
    if (!block)
        count_one();
    return __libc_realloc(block, size);
}

void free(void *block)
{
    __libc_free(block);
}

void *memalign(size_t alignment, size_t size)
{
    count_one();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    count_one();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    count_one();
    void *block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}
}
#endif

bool alloc_counter_enabled(void)
{
    return GLOWCAM_BENCH_COUNT_ALLOCS != 0;
}

uint64_t alloc_count_this_thread(void)
{
    return this_thread_count;
}

uint64_t alloc_count_all_threads(void)
{
    return all_threads_count.load(std::memory_order_relaxed);
}

alloc_mark alloc_mark_now(void)
{
    return alloc_mark{alloc_count_this_thread(), alloc_count_all_threads()};
}

uint64_t alloc_since_this_thread(const alloc_mark &mark)
{
    return alloc_count_this_thread() - mark.this_thread;
}

uint64_t alloc_since_other_threads(const alloc_mark &mark)
{
    uint64_t all = alloc_count_all_threads() - mark.all_threads;
    uint64_t mine = alloc_since_this_thread(mark);
    return all > mine ? all - mine : 0;
}
