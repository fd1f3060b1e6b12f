// Scaling a grey region into a network's canvas without touching the heap:
// area averaging where the region shrinks, bilinear sampling where it grows.
#ifndef GLOWCAM_CANVAS_SCALE_H
#define GLOWCAM_CANVAS_SCALE_H

#include <cstdint>

// `src` (src_width x src_height, `src_stride` bytes a row) scaled to
// dst_width x dst_height at `dst` (`dst_stride` bytes a row). `row` holds at
// least src_width floats of scratch.
void canvas_scale(const uint8_t *src, int src_stride, int src_width, int src_height, uint8_t *dst,
                  int dst_stride, int dst_width, int dst_height, float *row);

#endif
