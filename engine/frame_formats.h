// Frame formats as a host describes them, the pixel format codes a request
// carries, the scratch block that converted frames go through, and the
// conversions into and out of it.
#ifndef GLOWCAM_FRAME_FORMATS_H
#define GLOWCAM_FRAME_FORMATS_H

#include <cstdint>

#include "face_sdk.h"

// Video format values, numbered as libobs's enum video_format.
enum : int32_t {
    video_format_none = 0,
    video_format_i420 = 1,
    video_format_nv12 = 2,
    video_format_yvyu = 3,
    video_format_yuy2 = 4,
    video_format_uyvy = 5,
    video_format_rgba = 6,
    video_format_bgra = 7,
    video_format_bgrx = 8,
    video_format_y800 = 9,
    video_format_i444 = 10,
};

// Pixel format codes: how the bytes at a request's image are laid out.
enum : int32_t {
    pixel_format_gray = ST_PIXEL_FORMAT_GRAY,
    pixel_format_i420 = ST_PIXEL_FORMAT_I420,
    pixel_format_nv12 = ST_PIXEL_FORMAT_NV12,
    pixel_format_bgra = ST_PIXEL_FORMAT_BGRA,
    pixel_format_rgba = ST_PIXEL_FORMAT_RGBA,
};

struct format_row {
    int32_t pixel_format; // the code the request carries
    bool converted;       // true: through a scratch block; false: in place
};

// false for values without a row (0, negative, above 10).
bool format_table_lookup(int32_t format, format_row *row);

// Planar YUV 4:2:0 scratch block of a W x H frame: Y at 0 with stride W,
// U at W x H and V right after U, both (W + 1) / 2 by (H + 1) / 2 samples
// with stride (W + 1) / 2. For even sizes V starts at 5 x W x H / 4 and the
// block is 3 x W x H / 2 bytes.
struct scratch_layout {
    uint32_t size;
    uint32_t u_offset;
    uint32_t v_offset;
    uint32_t chroma_stride;
};

// false when the block's size, or a row of the frame or of its planes,
// cannot be represented for the conversions (32-bit block, int rows).
bool scratch_layout_for(int32_t format, const uint32_t *line_sizes, uint32_t width, uint32_t height,
                        scratch_layout *layout);

// Converts the frame into the scratch block, and the block back into the
// frame's own planes with the frame's own line sizes. An empty frame (width
// or height 0) has nothing to convert.
void convert_to_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                        uint32_t width, uint32_t height, uint8_t *scratch,
                        const scratch_layout &layout);
void convert_from_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                          uint32_t width, uint32_t height, const uint8_t *scratch,
                          const scratch_layout &layout);

#endif
