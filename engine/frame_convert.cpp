// Copies and conversions between a frame's own planes and the scratch
// block: libyuv calls, and our own row loop where libyuv has none.
#include "frame_formats.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <utility>

namespace
{

// A planar 4:2:0 (or NV12) image: plane pointers and strides.
template <typename T> struct block_view {
    T *y, *u, *v;
    int stride, chroma_stride;
};

// AYUV bytes are V, U, Y, A in memory (libyuv's AYUV): luma and the
// chroma of each pixel's 2 x 2 group go back, alpha stays as it is.
void i420_to_ayuv(const block_view<const uint8_t> &src, uint8_t *dst, int dst_stride, int width,
                  int height)
{
    for (int r = 0; r < height; ++r) {
        const uint8_t *y = src.y + ptrdiff_t(r) * src.stride;
        const uint8_t *u = src.u + ptrdiff_t(r / 2) * src.chroma_stride;
        const uint8_t *v = src.v + ptrdiff_t(r / 2) * src.chroma_stride;
        uint8_t *d = dst + ptrdiff_t(r) * dst_stride;
        for (int x = 0; x < width; ++x) {
            d[4 * x + 0] = v[x / 2];
            d[4 * x + 1] = u[x / 2];
            d[4 * x + 2] = y[x];
        }
    }
}

// libyuv's conversions come in two signatures each way: three planes to
// three planes, and one packed plane to or from three planes.
using planes_to_planes = int (*)(const uint8_t *, int, const uint8_t *, int, const uint8_t *, int,
                                 uint8_t *, int, uint8_t *, int, uint8_t *, int, int, int);
using packed_to_planes = int (*)(const uint8_t *, int, uint8_t *, int, uint8_t *, int, uint8_t *,
                                 int, int, int);
using planes_to_packed = int (*)(const uint8_t *, int, const uint8_t *, int, const uint8_t *, int,
                                 uint8_t *, int, int, int);

void to_block(int32_t format, uint8_t *const *p, const int *l, int w, int h,
              const block_view<uint8_t> &b, uint8_t *work)
{
    const int s = b.stride, k = b.chroma_stride;
    uint8_t *u = b.u, *v = b.v;
    planes_to_planes planar = nullptr;
    packed_to_planes packed = nullptr;
    switch (format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_I40A:
        planar = libyuv::I420Copy;
        break;
    case VIDEO_FORMAT_I444:
    case VIDEO_FORMAT_YUVA:
        planar = libyuv::I444ToI420;
        break;
    case VIDEO_FORMAT_I422:
    case VIDEO_FORMAT_I42A:
        planar = libyuv::I422ToI420;
        break;
    case VIDEO_FORMAT_YVYU: // Y V Y U: the chroma bytes of YUY2, swapped
        packed = libyuv::YUY2ToI420;
        std::swap(u, v);
        break;
    case VIDEO_FORMAT_YUY2:
        packed = libyuv::YUY2ToI420;
        break;
    case VIDEO_FORMAT_UYVY:
        packed = libyuv::UYVYToI420;
        break;
    case VIDEO_FORMAT_BGRX: // libyuv's ARGB is B, G, R, A in memory
        packed = libyuv::ARGBToI420;
        break;
    case VIDEO_FORMAT_BGR3: // libyuv's RGB24 is B, G, R in memory
        packed = libyuv::RGB24ToI420;
        break;
    case VIDEO_FORMAT_NV12:
        libyuv::CopyPlane(p[0], l[0], b.y, s, w, h);
        libyuv::CopyPlane(p[1], l[1], b.u, k, 2 * ((w + 1) / 2), (h + 1) / 2);
        return;
    case VIDEO_FORMAT_AYUV: {
        // To NV12 with the pairs in `work`, then the pairs into U and V.
        const int pairs = 2 * k;
        libyuv::AYUVToNV12(p[0], l[0], b.y, s, work, pairs, w, h);
        libyuv::SplitUVPlane(work, pairs, b.u, k, b.v, k, (w + 1) / 2, (h + 1) / 2);
        return;
    }
    default:
        return;
    }
    if (planar)
        planar(p[0], l[0], p[1], l[1], p[2], l[2], b.y, s, u, k, v, k, w, h);
    else
        packed(p[0], l[0], b.y, s, u, k, v, k, w, h);
}

void from_block(int32_t format, uint8_t *const *p, const int *l, int w, int h,
                const block_view<const uint8_t> &b)
{
    const int s = b.stride, k = b.chroma_stride;
    const uint8_t *u = b.u, *v = b.v;
    planes_to_planes planar = nullptr;
    planes_to_packed packed = nullptr;
    switch (format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_I40A:
        planar = libyuv::I420Copy;
        break;
    case VIDEO_FORMAT_I444:
    case VIDEO_FORMAT_YUVA:
        planar = libyuv::I420ToI444;
        break;
    case VIDEO_FORMAT_I422:
    case VIDEO_FORMAT_I42A:
        planar = libyuv::I420ToI422;
        break;
    case VIDEO_FORMAT_YVYU:
        packed = libyuv::I420ToYUY2;
        std::swap(u, v);
        break;
    case VIDEO_FORMAT_YUY2:
        packed = libyuv::I420ToYUY2;
        break;
    case VIDEO_FORMAT_UYVY:
        packed = libyuv::I420ToUYVY;
        break;
    case VIDEO_FORMAT_BGRX:
        packed = libyuv::I420ToARGB;
        break;
    case VIDEO_FORMAT_BGR3:
        packed = libyuv::I420ToRGB24;
        break;
    case VIDEO_FORMAT_NV12:
        libyuv::CopyPlane(b.y, s, p[0], l[0], w, h);
        libyuv::CopyPlane(b.u, k, p[1], l[1], 2 * ((w + 1) / 2), (h + 1) / 2);
        return;
    case VIDEO_FORMAT_AYUV:
        i420_to_ayuv(b, p[0], l[0], w, h);
        return;
    default:
        return;
    }
    if (planar)
        planar(b.y, s, u, k, v, k, p[0], l[0], p[1], l[1], p[2], l[2], w, h);
    else
        packed(b.y, s, u, k, v, k, p[0], l[0], w, h);
}

template <typename T>
block_view<T> block_at(T *scratch, const scratch_layout &l, uint32_t x, uint32_t y, bool pairs)
{
    const size_t chroma_x = pairs ? x : x / 2; // NV12: two bytes a chroma sample
    const size_t chroma_row = size_t(y / 2) * l.chroma_stride;
    return {scratch + size_t(y) * l.stride + x, scratch + l.u_offset + chroma_row + chroma_x,
            scratch + l.v_offset + chroma_row + chroma_x, int(l.stride), int(l.chroma_stride)};
}

} // namespace

void convert_to_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                        uint32_t width, uint32_t height, uint8_t *scratch,
                        const scratch_layout &layout, uint8_t *work)
{
    // libyuv would still run one vector's worth of a row of width 0.
    if (width == 0 || height == 0)
        return;
    const int lines[frame_max_planes] = {int(line_sizes[0]), int(line_sizes[1]), int(line_sizes[2]),
                                         0};
    to_block(format, planes, lines, int(width), int(height),
             block_at(scratch, layout, 0, 0, format == VIDEO_FORMAT_NV12), work);
}

void convert_rect_from_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                               const uint8_t *scratch, const scratch_layout &layout, uint32_t x,
                               uint32_t y, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return;
    format_row row{};
    const frame_format_layout *shape = frame_format_layout_of(format);
    if (!shape || !format_table_lookup(format, &row))
        return;
    uint8_t *at[frame_max_planes] = {};
    int lines[frame_max_planes] = {};
    for (int p = 0; p < row.used_planes; ++p) {
        const frame_plane_shape &s = shape->planes[p];
        at[p] = planes[p] + size_t(y >> s.y_shift) * line_sizes[p] +
                size_t(x >> s.x_shift) * s.unit_bytes;
        lines[p] = int(line_sizes[p]);
    }
    from_block(format, at, lines, int(width), int(height),
               block_at(scratch, layout, x, y, format == VIDEO_FORMAT_NV12));
}

void convert_from_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                          uint32_t width, uint32_t height, const uint8_t *scratch,
                          const scratch_layout &layout)
{
    convert_rect_from_scratch(format, planes, line_sizes, scratch, layout, 0, 0, width, height);
}
