// A large read-mostly block (such as the landmark leaves), taken from the system
// directly and placed where it can back it with large pages: its fetches
// are spread over megabytes, and with 4 KiB pages nearly every one of them
// would also miss the TLB. Freeing gives the whole block back to the
// system, so that a backend loaded and unloaded again and again does not
// leave it behind in the heap.
#ifndef GLOWCAM_HUGE_BLOCK_H
#define GLOWCAM_HUGE_BLOCK_H

#include <cstddef>

// Null when out of memory. The block is zero-filled.
void *huge_block_alloc(size_t bytes);
// `bytes` as given to huge_block_alloc; a null block is ignored.
void huge_block_free(void *block, size_t bytes);

#endif
