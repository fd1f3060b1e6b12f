// Buffers that end exactly where an inaccessible page begins, so that a
// read or write one byte past their end faults at once (and begin right
// after one, so that a step before their start faults too, when the size
// is a whole number of pages). One small layer per platform: mmap and
// mprotect on POSIX, VirtualAlloc and VirtualProtect on Windows.
#ifndef GLOWCAM_GUARD_PAGES_H
#define GLOWCAM_GUARD_PAGES_H

#include <cstddef>
#include <cstdint>

struct guarded_buffer {
    uint8_t *data; // `size` bytes; the next byte is inaccessible
    size_t size;
    void *mapping; // the whole mapping, guard pages included; null when none
    size_t mapping_size;
};

// false when the memory cannot be mapped. A buffer of size 0 is a valid
// address right before an inaccessible page.
bool guarded_buffer_alloc(size_t size, guarded_buffer *buffer);

// At least `size` bytes, whole pages, of which not one may be read or
// written: a stand-in for memory that must not be touched at all.
bool inaccessible_buffer_alloc(size_t size, guarded_buffer *buffer);

// Frees a buffer from either of the allocations above.
void guarded_buffer_free(guarded_buffer *buffer);

#endif
