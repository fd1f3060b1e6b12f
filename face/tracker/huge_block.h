// A large read-mostly block (the landmark leaves), placed where the system
// can back it with large pages: its fetches are spread over megabytes, and
// with 4 KiB pages nearly every one of them would also miss the TLB.
#ifndef GLOWCAM_HUGE_BLOCK_H
#define GLOWCAM_HUGE_BLOCK_H

#include <cstddef>

// Null when out of memory. The block is zero-filled.
void *huge_block_alloc(size_t bytes);
void huge_block_free(void *block);

#endif
