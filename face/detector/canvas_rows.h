// The canvas scaling's passes over whole source rows (canvas_scale.cpp),
// compiled once for the build's own target and, on x86, once for AVX2
// (canvas_rows.inc): the same sums in the same order either way, so the
// canvas does not depend on the processor.
#ifndef GLOWCAM_CANVAS_ROWS_H
#define GLOWCAM_CANVAS_ROWS_H

#include <cstdint>

struct canvas_row_passes {
    // Source rows [y, end) added up into `sums` (`sw` columns).
    void (*add_rows)(const uint8_t *src, int src_stride, int sw, int y, int end, uint16_t *sums);
    // row[x] = wt * top[x], plus wb * bottom[x] when `bottom` is not null,
    // plus sums[x] when `sums` is not null.
    void (*weigh_rows)(const uint8_t *top, float wt, const uint8_t *bottom, float wb,
                       const uint16_t *sums, int sw, float *row);
    // row[x] += sums[x].
    void (*add_sums)(const uint16_t *sums, int sw, float *row);
};

const canvas_row_passes *canvas_row_passes_baseline();
#if defined(__x86_64__) || defined(__i386__)
#define CANVAS_ROWS_X86 1
const canvas_row_passes *canvas_row_passes_avx2();
#endif

// AVX2 where the processor has it, else the baseline.
const canvas_row_passes *canvas_row_passes_best();

#endif
