// Which of libyuv's limits each format's conversions meet.
#include "conversion_limits.h"

conversion_limits conversion_limits_of(int32_t format, frame_path path)
{
    conversion_limits l{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT64_MAX};
    if (path == frame_path::in_place)
        return l; // no libyuv call
    l.plane_bytes = conversion_plane_bytes_max;
    if (path == frame_path::copied)
        return l; // CopyPlane and I420Copy step one row at a time
    switch (format) {
    case VIDEO_FORMAT_I422:
    case VIDEO_FORMAT_I42A:
        // Scaled vertically only, one row at a time.
        l.rows = conversion_scaled_rows_max;
        break;
    case VIDEO_FORMAT_I444:
    case VIDEO_FORMAT_YUVA:
        l.rows = conversion_scaled_rows_max;
        l.line_size = conversion_paired_line_size_max;
        break;
    case VIDEO_FORMAT_BGR3:
        l.width = conversion_rgb24_width_max;
        l.line_size = conversion_paired_line_size_max;
        break;
    default: // YVYU, YUY2, UYVY, BGRX, AYUV
        l.line_size = conversion_paired_line_size_max;
        break;
    }
    return l;
}

bool frame_within_conversion_limits(int32_t format, frame_path path, const uint32_t *line_sizes,
                                    int used_planes, uint32_t width, uint32_t height)
{
    const conversion_limits l = conversion_limits_of(format, path);
    const frame_format_layout *layout = frame_format_layout_of(format);
    if (!layout || height > l.rows || width > l.width)
        return false;
    for (int p = 0; p < used_planes; ++p) {
        const frame_plane_shape &shape = layout->planes[p];
        if (line_sizes[p] > l.line_size ||
            frame_plane_row_bytes(shape, width) * frame_plane_rows(shape, height) > l.plane_bytes)
            return false;
    }
    return true;
}
