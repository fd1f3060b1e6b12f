// Scaling a grey region into a network's canvas without touching the heap:
// area averaging where the region shrinks, bilinear sampling where it grows.
#ifndef GLOWCAM_CANVAS_SCALE_H
#define GLOWCAM_CANVAS_SCALE_H

#include <cstdint>
#include <vector>

#include "canvas_rows.h"

// Buffers made once for the largest source row and canvas side.
struct canvas_scratch {
    std::vector<float> row;     // one output row's source columns, weighted
    std::vector<uint16_t> sums; // whole source rows added up
    std::vector<int> first_col; // per output column: its first source column
    std::vector<int> last_col;  // and its last
    std::vector<float> first_w; // the part of each it covers
    std::vector<float> last_w;
    const canvas_row_passes *passes = nullptr; // set by canvas_scratch_make
};

// Sizes the buffers and picks the row passes for this processor; false
// when out of memory.
bool canvas_scratch_make(canvas_scratch *s, int max_source_width, int max_canvas_side);

// `src` (src_width x src_height, `src_stride` bytes a row) scaled to
// dst_width x dst_height at `dst` (`dst_stride` bytes a row); src_width is
// at most the scratch's source width, dst_width its canvas side.
void canvas_scale(const uint8_t *src, int src_stride, int src_width, int src_height, uint8_t *dst,
                  int dst_stride, int dst_width, int dst_height, canvas_scratch *scratch);

#endif
