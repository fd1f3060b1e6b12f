// The largest frames the libyuv calls of each format's path take, read from
// libyuv's own source. A frame beyond them is refused before any lock, its
// memory untouched: libyuv does not check these sizes itself and would read
// or write far outside the frame.
#ifndef GLOWCAM_CONVERSION_LIMITS_H
#define GLOWCAM_CONVERSION_LIMITS_H

#include <climits>
#include <cstdint>

#include "frame_formats.h"

// The scaler behind I422ToI420 and I444ToI420 (ScalePlaneVertical,
// ScalePlaneBilinearDown) keeps the position of the source row as 16.16
// fixed point in an int, and its last row as (rows - 1) << 16: beyond this
// many rows the position wraps and the scaler reads before the plane. The
// way back (I420ToI422, I420ToI444) starts from half as many rows and takes
// twice as many.
constexpr uint32_t conversion_scaled_rows_max = 1u << 15;

// YUY2ToI420, UYVYToI420, ARGBToI420, RGB24ToI420, AYUVToNV12, I420ToYUY2,
// I420ToUYVY and the 2:1 scalers of I444ToI420 and I420ToI444 step two rows
// at a time by stride * 2, an int.
constexpr uint32_t conversion_paired_line_size_max = INT_MAX / 2;

// RGB24ToI420 converts through two rows of ARGB of (4 x width + 31) & ~31
// bytes each, and allocates both as one int.
constexpr uint32_t conversion_rgb24_width_max = (INT_MAX / 2 - 31) / 4;

// A plane whose rows follow each other without a gap is copied and
// converted as one row of all its bytes (CopyPlane, I420ToYUY2,
// I420ToARGB, SplitUVPlane and others), whose length is an int.
constexpr uint64_t conversion_plane_bytes_max = INT_MAX;

// What frames of one format and path may be: at most `rows` rows and
// `width` pixels a row, line sizes of at most `line_size` bytes, and at
// most `plane_bytes` bytes of samples (row bytes x rows) in every plane.
struct conversion_limits {
    uint32_t rows;
    uint32_t width;
    uint32_t line_size;
    uint64_t plane_bytes;
};

// The limits of the libyuv calls a frame of `format` goes through on
// `path`; in place there are none.
conversion_limits conversion_limits_of(int32_t format, frame_path path);

// true when the frame is within conversion_limits_of(format, path).
bool frame_within_conversion_limits(int32_t format, frame_path path, const uint32_t *line_sizes,
                                    int used_planes, uint32_t width, uint32_t height);

#endif
