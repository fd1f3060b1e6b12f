// The format table, the checks of a host's frame description, and the
// scratch block's layout.
#include "frame_formats.h"

#include <climits>
#include <cstddef>

#include "sdk_image_layout.h"

bool format_table_lookup(int32_t format, format_row *row)
{
    using p = frame_path;
    // {Y, U, V}: where a pixel (pair)'s bytes lie in plane 0; luma_step.
    static const format_row table[] = {
        {-1, p::in_place, 0, {0, 0, 0}, 0},                 // NONE: refused
        {pixel_format_i420, p::in_place, 3, {0, 0, 0}, 0},  // I420
        {pixel_format_nv12, p::in_place, 2, {0, 0, 0}, 0},  // NV12
        {pixel_format_i420, p::converted, 1, {0, 3, 1}, 2}, // YVYU: Y V Y U
        {pixel_format_i420, p::converted, 1, {0, 1, 3}, 2}, // YUY2: Y U Y V
        {pixel_format_i420, p::converted, 1, {1, 0, 2}, 2}, // UYVY: U Y V Y
        {pixel_format_rgba, p::in_place, 1, {0, 0, 0}, 0},  // RGBA
        {pixel_format_bgra, p::in_place, 1, {0, 0, 0}, 0},  // BGRA
        {pixel_format_i420, p::converted, 1, {0, 0, 0}, 0}, // BGRX: luma computed
        {pixel_format_gray, p::in_place, 1, {0, 0, 0}, 0},  // Y800
        {pixel_format_i420, p::converted, 3, {0, 0, 0}, 1}, // I444
        {pixel_format_i420, p::converted, 1, {0, 0, 0}, 0}, // BGR3: luma computed
        {pixel_format_i420, p::converted, 3, {0, 0, 0}, 1}, // I422
        {pixel_format_i420, p::in_place, 3, {0, 0, 0}, 0},  // I40A: I420 and an alpha plane
        {pixel_format_i420, p::converted, 3, {0, 0, 0}, 1}, // I42A: I422 and an alpha plane
        {pixel_format_i420, p::converted, 3, {0, 0, 0}, 1}, // YUVA: I444 and an alpha plane
        {pixel_format_i420, p::converted, 1, {2, 1, 0}, 4}, // AYUV: V U Y A
    };
    static_assert(sizeof table / sizeof table[0] == VIDEO_FORMAT_AYUV + 1,
                  "a row for every 8-bit libobs format");
    // The 10- and 12-bit formats would lose their low bits in 8-bit 4:2:0.
    if (format <= VIDEO_FORMAT_NONE || format > VIDEO_FORMAT_AYUV)
        return false;
    *row = table[format];
    return true;
}

bool frame_description_usable(int32_t format, const format_row &row, const uint8_t *const *planes,
                              const uint32_t *line_sizes, uint32_t width, uint32_t height)
{
    const frame_format_layout *layout = frame_format_layout_of(format);
    if (!layout || !planes || !line_sizes || width > INT_MAX || height > INT_MAX)
        return false;
    for (int p = 0; p < row.used_planes; ++p) {
        const uint64_t row_bytes = frame_plane_row_bytes(layout->planes[p], width);
        // A plane without a sample (an empty frame) is never touched.
        const bool empty = row_bytes == 0 || height == 0;
        if ((!planes[p] && !empty) || line_sizes[p] > INT_MAX || line_sizes[p] < row_bytes)
            return false;
    }
    return true;
}

static bool at_offset(const uint8_t *base, uint64_t offset, const uint8_t *plane)
{
    return uintptr_t(plane) >= uintptr_t(base) && uintptr_t(plane) - uintptr_t(base) == offset;
}

bool frame_chroma_in_plane_zero(int32_t pixel_format, const uint8_t *const *planes,
                                const uint32_t *line_sizes)
{
    switch (pixel_format) {
    case pixel_format_i420:
        return (!planes[1] && !planes[2]) || (line_sizes[1] == 0 && line_sizes[2] == 0);
    case pixel_format_nv12:
        return !planes[1] || line_sizes[1] == 0;
    default:
        return false;
    }
}

bool frame_in_sdk_layout(int32_t pixel_format, const uint8_t *const *planes,
                         const uint32_t *line_sizes, uint32_t height)
{
    const uint64_t stride = line_sizes[0];
    switch (pixel_format) {
    case pixel_format_i420: {
        const uint64_t chroma_stride = sdk_i420_chroma_stride(stride);
        return line_sizes[1] == chroma_stride && line_sizes[2] == chroma_stride &&
               at_offset(planes[0], sdk_i420_u_offset(stride, height), planes[1]) &&
               at_offset(planes[0], sdk_i420_v_offset(stride, height), planes[2]);
    }
    case pixel_format_nv12:
        return line_sizes[1] == stride &&
               at_offset(planes[0], sdk_nv12_uv_offset(stride, height), planes[1]);
    default:
        return true; // one plane: always where the SDK looks
    }
}

bool scratch_layout_for(int32_t pixel_format, uint32_t width, uint32_t height,
                        scratch_layout *layout)
{
    const uint64_t chroma_rows = sdk_chroma_size(height);
    uint64_t stride, u_offset, v_offset, chroma_stride, size;
    if (pixel_format == pixel_format_nv12) {
        stride = 2 * sdk_chroma_size(width);
        chroma_stride = stride;
        u_offset = sdk_nv12_uv_offset(stride, height);
        v_offset = u_offset;
        size = u_offset + chroma_stride * chroma_rows;
    } else {
        stride = width;
        chroma_stride = sdk_i420_chroma_stride(stride);
        u_offset = sdk_i420_u_offset(stride, height);
        v_offset = sdk_i420_v_offset(stride, height);
        size = v_offset + chroma_stride * chroma_rows;
    }
    if (size > UINT32_MAX || stride > INT_MAX)
        return false;
    *layout = {uint32_t(size), uint32_t(stride), uint32_t(u_offset), uint32_t(v_offset),
               uint32_t(chroma_stride)};
    return true;
}
