// Resident memory of the benchmark process.
#ifndef GLOWCAM_BENCH_MEM_USAGE_H
#define GLOWCAM_BENCH_MEM_USAGE_H

#include <cstdint>

// Resets the process's peak resident size to its current resident size.
// false when the kernel refuses; the peak then counts from process start.
bool peak_rss_reset(void);

// Peak resident size since start or the last reset, in KiB; 0 if unknown.
uint64_t peak_rss_kib(void);

// Current resident size in KiB; 0 if unknown.
uint64_t current_rss_kib(void);

#endif
