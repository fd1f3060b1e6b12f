// The format table, the scratch layout and the libyuv conversions.
#include "frame_formats.h"

#include <climits>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>

bool format_table_lookup(int32_t format, format_row *row)
{
    static const format_row table[] = {
        {-1, false},                // none: refused
        {pixel_format_i420, false}, // I420
        {pixel_format_nv12, false}, // NV12
        {pixel_format_i420, true},  // YVYU
        {pixel_format_i420, true},  // YUY2
        {pixel_format_i420, true},  // UYVY
        {pixel_format_rgba, false}, // RGBA
        {pixel_format_bgra, false}, // BGRA
        {pixel_format_i420, true},  // BGRX
        {pixel_format_gray, false}, // Y800
        {pixel_format_i420, true},  // I444
    };
    if (format <= video_format_none || format > video_format_i444)
        return false;
    *row = table[format];
    return true;
}

// Bytes of one frame row in plane 0: packed 4:2:2 rows hold whole pixel
// pairs, BGRX four bytes a pixel, I444 one byte a sample.
static uint64_t frame_row_bytes(int32_t format, uint32_t width)
{
    switch (format) {
    case video_format_yvyu:
    case video_format_yuy2:
    case video_format_uyvy:
        return 4 * ((uint64_t(width) + 1) / 2);
    case video_format_bgrx:
        return 4 * uint64_t(width);
    default:
        return width;
    }
}

bool scratch_layout_for(int32_t format, const uint32_t *line_sizes, uint32_t width, uint32_t height,
                        scratch_layout *layout)
{
    const uint64_t luma = uint64_t(width) * height;
    const uint64_t chroma_width = (uint64_t(width) + 1) / 2;
    const uint64_t chroma_plane = chroma_width * ((uint64_t(height) + 1) / 2);
    const uint64_t size = luma + 2 * chroma_plane;
    if (size > UINT32_MAX || frame_row_bytes(format, width) > INT_MAX || height > INT_MAX)
        return false;
    const int planes = format == video_format_i444 ? 3 : 1;
    for (int i = 0; i < planes; ++i)
        if (line_sizes[i] > INT_MAX)
            return false;
    layout->size = uint32_t(size);
    layout->u_offset = uint32_t(luma);
    layout->v_offset = uint32_t(luma + chroma_plane);
    layout->chroma_stride = uint32_t(chroma_width);
    return true;
}

void convert_to_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                        uint32_t width, uint32_t height, uint8_t *scratch,
                        const scratch_layout &layout)
{
    // libyuv would still run one vector's worth of a row of width 0.
    if (width == 0 || height == 0)
        return;
    const int w = int(width), h = int(height), k = int(layout.chroma_stride);
    uint8_t *y = scratch, *u = scratch + layout.u_offset, *v = scratch + layout.v_offset;
    switch (format) {
    case video_format_yvyu: // Y V Y U: the chroma bytes of YUY2, swapped
        libyuv::YUY2ToI420(planes[0], int(line_sizes[0]), y, w, v, k, u, k, w, h);
        break;
    case video_format_yuy2:
        libyuv::YUY2ToI420(planes[0], int(line_sizes[0]), y, w, u, k, v, k, w, h);
        break;
    case video_format_uyvy:
        libyuv::UYVYToI420(planes[0], int(line_sizes[0]), y, w, u, k, v, k, w, h);
        break;
    case video_format_bgrx:
        libyuv::ARGBToI420(planes[0], int(line_sizes[0]), y, w, u, k, v, k, w, h);
        break;
    case video_format_i444:
        libyuv::I444ToI420(planes[0], int(line_sizes[0]), planes[1], int(line_sizes[1]), planes[2],
                           int(line_sizes[2]), y, w, u, k, v, k, w, h);
        break;
    default:
        break;
    }
}

void convert_from_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                          uint32_t width, uint32_t height, const uint8_t *scratch,
                          const scratch_layout &layout)
{
    if (width == 0 || height == 0)
        return;
    const int w = int(width), h = int(height), k = int(layout.chroma_stride);
    const uint8_t *y = scratch, *u = scratch + layout.u_offset, *v = scratch + layout.v_offset;
    switch (format) {
    case video_format_yvyu:
        libyuv::I420ToYUY2(y, w, v, k, u, k, planes[0], int(line_sizes[0]), w, h);
        break;
    case video_format_yuy2:
        libyuv::I420ToYUY2(y, w, u, k, v, k, planes[0], int(line_sizes[0]), w, h);
        break;
    case video_format_uyvy:
        libyuv::I420ToUYVY(y, w, u, k, v, k, planes[0], int(line_sizes[0]), w, h);
        break;
    case video_format_bgrx:
        libyuv::I420ToARGB(y, w, u, k, v, k, planes[0], int(line_sizes[0]), w, h);
        break;
    case video_format_i444:
        libyuv::I420ToI444(y, w, u, k, v, k, planes[0], int(line_sizes[0]), planes[1],
                           int(line_sizes[1]), planes[2], int(line_sizes[2]), w, h);
        break;
    default:
        break;
    }
}
