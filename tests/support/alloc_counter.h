// Heap allocation counting for the benchmarks and the heap tests. The
// program replaces malloc and its siblings with thin wrappers around the C
// library's own allocator that count every block handed out, per thread
// and process-wide. operator new reaches malloc, so it is counted too.
// Sanitizer builds bring their own allocator; there the counter is off
// (GLOWCAM_COUNT_ALLOCS=0).
#ifndef GLOWCAM_ALLOC_COUNTER_H
#define GLOWCAM_ALLOC_COUNTER_H

#include <cstdint>

// True when the wrappers are built in and counting.
bool alloc_counter_enabled(void);

// Blocks (malloc, calloc, realloc of a new block, aligned allocations)
// handed out so far to the calling thread.
uint64_t alloc_count_this_thread(void);

// Blocks handed out so far to every thread of the process.
uint64_t alloc_count_all_threads(void);

// A span of counting: take a mark, run, read the difference.
struct alloc_mark {
    uint64_t this_thread;
    uint64_t all_threads;
};

alloc_mark alloc_mark_now(void);

// Blocks since the mark: on the calling thread, and on every other thread.
uint64_t alloc_since_this_thread(const alloc_mark &mark);
uint64_t alloc_since_other_threads(const alloc_mark &mark);

// Blocks per thread: every thread that has allocated, by kernel thread id.
// Filled without allocating.
struct alloc_threads {
    static constexpr int capacity = 256;
    int count = 0;
    int tid[capacity];
    uint64_t blocks[capacity];
};

void alloc_threads_now(alloc_threads &out);

// Blocks each thread other than the calling one allocated between two
// snapshots, split by the kernel's thread name: those whose name begins
// with one of `prefixes`, and the rest.
struct alloc_split {
    uint64_t named;
    uint64_t rest;
};
alloc_split alloc_threads_since(const alloc_threads &before, const alloc_threads &after,
                                const char *const *prefixes, int prefix_count);

#endif
