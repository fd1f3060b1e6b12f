// Counts the heap blocks a thread is handed out: malloc and its kin are
// wrapped around the C library's own entry points. The sanitizers bring
// their own allocator, so programs built with one define
// GLOWCAM_NO_MALLOC_COUNT and the wrappers stay out.
#pragma once

// Blocks handed out to the calling thread so far. Per thread, so that
// OpenCV's or a worker's threads starting meanwhile don't count.
long malloc_blocks_this_thread();
