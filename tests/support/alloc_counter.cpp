// The counting allocator wrappers. They forward to glibc's __libc_*
// entry points, so every block still comes from, and goes back to, the
// C library's own heap; free needs no wrapper of its own beyond forwarding.
#include "alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "test_platform.h"

#ifndef GLOWCAM_COUNT_ALLOCS
// A build can set this to 0 beforehand: the wrappers then drop out, while the query functions
// still link and report zero blocks.
#define GLOWCAM_COUNT_ALLOCS 1
#endif

namespace
{
std::atomic<uint64_t> all_threads_count{0};
// Initial-exec TLS in the executable: reading it never allocates.
__thread uint64_t this_thread_count;

// One slot per thread that has allocated, taken on its first block.
struct thread_slot {
    // Zero means a slot is claimed but its thread id is not stored yet; static storage starts
    // every slot that way.
    std::atomic<int> tid;
    std::atomic<uint64_t> blocks;
};
// A fixed array, since growing a container here would call back into malloc. Slots are never given
// back, so a finished thread still uses up one of them.
thread_slot slots[alloc_threads::capacity];
// Keeps rising past the capacity as further threads ask for a slot, so readers must clamp it.
std::atomic<int> slots_used{0};
__thread thread_slot *this_thread_slot;
__thread bool this_thread_unslotted;

// Runs inside malloc itself, so nothing in here may allocate, or it would recurse.
inline void count_one(void)
{
    ++this_thread_count;
    all_threads_count.fetch_add(1, std::memory_order_relaxed);
    if (!this_thread_slot) {
        if (this_thread_unslotted)
            return;
        // The atomic increment gives each thread its own index, so a slot has a single writer and
        // plain stores suffice.
        int i = slots_used.fetch_add(1, std::memory_order_relaxed);
        if (i >= alloc_threads::capacity) {
            this_thread_unslotted = true; // still counted process-wide
            return;
        }
        slots[i].tid.store(test_thread_id(), std::memory_order_relaxed);
        this_thread_slot = &slots[i];
    }
    // Stores the thread's running total instead of adding one, so the slot also holds any blocks
    // counted before it was claimed.
    this_thread_slot->blocks.store(this_thread_count, std::memory_order_relaxed);
}
} // namespace

#if GLOWCAM_COUNT_ALLOCS
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);

void *malloc(size_t size)
{
    // Counted before the call, so a request that fails is counted as well.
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
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, but 24 & 23 is 16, so 24 is
    // refused, uncounted.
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
    return GLOWCAM_COUNT_ALLOCS != 0;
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

// The mark must have been taken on the calling thread, as its this_thread field is that thread's
// own total.
uint64_t alloc_since_this_thread(const alloc_mark &mark)
{
    return alloc_count_this_thread() - mark.this_thread;
}

uint64_t alloc_since_other_threads(const alloc_mark &mark)
{
    uint64_t all = alloc_count_all_threads() - mark.all_threads;
    uint64_t mine = alloc_since_this_thread(mark);
    // The totals are unsigned, so a plain subtraction would wrap if mine were larger. With 10
    // blocks overall and 4 here, the others made 6.
    return all > mine ? all - mine : 0;
}

void alloc_threads_now(alloc_threads &out)
{
    int n = slots_used.load(std::memory_order_relaxed);
    if (n > alloc_threads::capacity)
        n = alloc_threads::capacity;
    out.count = 0;
    for (int i = 0; i < n; ++i) {
        int tid = slots[i].tid.load(std::memory_order_relaxed);
        if (tid == 0)
            continue; // taken, not yet filled
        out.tid[out.count] = tid;
        out.blocks[out.count] = slots[i].blocks.load(std::memory_order_relaxed);
        ++out.count;
    }
}

alloc_split alloc_threads_since(const alloc_threads &before, const alloc_threads &after,
                                const char *const *prefixes, int prefix_count)
{
    alloc_split split{0, 0};
    const int self = test_thread_id();
    for (int i = 0; i < after.count; ++i) {
        if (after.tid[i] == self)
            continue;
        // A thread missing from the first snapshot starts from zero, so all its blocks count; one
        // going from 5 to 12 adds 7.
        uint64_t was = 0;
        for (int j = 0; j < before.count; ++j)
            if (before.tid[j] == after.tid[i])
                was = before.blocks[j];
        uint64_t delta = after.blocks[i] - was;
        if (delta == 0)
            continue;
        char name[32];
        test_thread_name(after.tid[i], name, sizeof name);
        // A flag, so a name matching several prefixes is added only once; with no prefixes
        // everything goes to rest.
        bool named = false;
        for (int p = 0; p < prefix_count; ++p)
            if (std::strncmp(name, prefixes[p], std::strlen(prefixes[p])) == 0)
                named = true;
        (named ? split.named : split.rest) += delta;
    }
    return split;
}
