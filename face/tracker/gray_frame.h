// The tracker's view of an input image: one upright 8-bit grey plane at full
// resolution, taken from the luma plane where the format has one, converted
// otherwise, and turned the right way up for rotation code 2.
#ifndef GLOWCAM_GRAY_FRAME_H
#define GLOWCAM_GRAY_FRAME_H

#include <stdint.h>
#include <vector>

#include "system_block.h"

enum gc_pixel_format {
    GC_PIXEL_GRAY = 0,
    GC_PIXEL_I420 = 1,
    GC_PIXEL_NV12 = 2,
    GC_PIXEL_BGRA = 4,
    GC_PIXEL_RGBA = 6
};

enum gc_rotation { GC_ROTATE_0 = 0, GC_ROTATE_180 = 2 };

// Largest accepted side, so that every byte count fits comfortably.
constexpr int32_t gc_max_side = 16384;

struct gray_view {
    const uint8_t *data;
    int32_t width, height, stride;
};

// Buffers reused from frame to frame; they only grow.
// Frame-sized: from the system (system_block.h).
using gray_buffer = std::vector<uint8_t, system_allocator<uint8_t>>;
struct gray_scratch {
    gray_buffer converted;
    gray_buffer rotated;
};

// True when the image description can be read: a known format and rotation,
// a non-null image, sizes in 1..gc_max_side and a stride of at least a row.
bool gray_frame_valid(const uint8_t *image, int32_t format, int32_t width, int32_t height,
                      int32_t stride, int32_t rotation);

// The upright grey plane of a valid image; may point into the image itself
// or into `scratch`.
gray_view gray_frame_upright(const uint8_t *image, int32_t format, int32_t width, int32_t height,
                             int32_t stride, int32_t rotation, gray_scratch *scratch);

#endif
