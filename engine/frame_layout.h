// The planes of every libobs video format as libobs lays a frame out: for
// each plane, the bytes of one row and the number of rows, as functions of
// the frame's width and height. The engine checks host descriptions
// against it; the host-frame helper of the tools and tests allocates
// frames by it.
#ifndef GLOWCAM_FRAME_LAYOUT_H
#define GLOWCAM_FRAME_LAYOUT_H

#include <cstdint>

#include <media-io/video-io.h>

// The format values are libobs's own; the last one this table knows.
constexpr int32_t frame_format_last = VIDEO_FORMAT_YA2L;
constexpr int frame_max_planes = 4;

// One plane: `unit_bytes` bytes for each group of 2^x_shift pixels of a
// row, one row for each 2^y_shift frame rows; partial groups round up.
struct frame_plane_shape {
    uint8_t unit_bytes;
    uint8_t x_shift;
    uint8_t y_shift;
};

struct frame_format_layout {
    const char *name;  // libobs's get_video_format_name()
    int plane_count;   // every plane libobs allocates
    int alpha_plane;   // the plane that holds alpha only, or -1
    uint8_t bit_depth; // bits of one sample: 8, or 10 / 12 in 16-bit units
    frame_plane_shape planes[frame_max_planes];
};

// The layout of `format`; null for VIDEO_FORMAT_NONE and values outside
// libobs's enum.
const frame_format_layout *frame_format_layout_of(int32_t format);

inline uint64_t frame_plane_row_bytes(const frame_plane_shape &plane, uint32_t width)
{
    const uint64_t groups = (uint64_t(width) + (1u << plane.x_shift) - 1) >> plane.x_shift;
    return groups * plane.unit_bytes;
}

inline uint64_t frame_plane_rows(const frame_plane_shape &plane, uint32_t height)
{
    return (uint64_t(height) + (1u << plane.y_shift) - 1) >> plane.y_shift;
}

#endif
