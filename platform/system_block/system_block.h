// Large, long-lived working blocks taken from the system rather than the
// heap. Freed, such a block goes back to the system whole. From the heap it
// would stay with the allocator: a thread's blocks land in that thread's
// arena, and glibc keeps freed memory of an arena mapped once its
// threshold for direct mappings has risen; an engine whose threads are
// started again and again would then hold one arena's worth per start.
// Small blocks come from the heap as usual, so callers need not tell.
#ifndef GLOWCAM_SYSTEM_BLOCK_H
#define GLOWCAM_SYSTEM_BLOCK_H

#include <cstddef>

// Blocks of at least this many bytes come from the system (from the heap
// under AddressSanitizer, which watches only the heap).
constexpr size_t system_block_threshold = size_t{64} << 10;

// Zero-filled; null when out of memory. Aligned to at least 16 bytes, to a
// page when it comes from the system.
void *system_block_alloc(size_t bytes);
// `bytes` as given to system_block_alloc; a null block is ignored.
void system_block_free(void *block, size_t bytes);

// Gives the heap's free memory back to the system, in every arena: for the
// end of a thread's work, after which its arena may only be reused by
// threads that allocate little (glibc's malloc_trim; nothing elsewhere,
// where the heap has no arenas per thread).
void system_heap_give_back(void);

// For std::vector and its kin.
template <class T> struct system_allocator {
    using value_type = T;
    system_allocator() = default;
    template <class U> system_allocator(const system_allocator<U> &) {}
    T *allocate(size_t n)
    {
        void *p = system_block_alloc(n * sizeof(T));
        if (!p)
            throw_bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n) { system_block_free(p, n * sizeof(T)); }
    template <class U> bool operator==(const system_allocator<U> &) const { return true; }
    template <class U> bool operator!=(const system_allocator<U> &) const { return false; }

  private:
    [[noreturn]] static void throw_bad_alloc();
};

[[noreturn]] void system_block_out_of_memory();
template <class T> void system_allocator<T>::throw_bad_alloc()
{
    system_block_out_of_memory();
}

#endif
