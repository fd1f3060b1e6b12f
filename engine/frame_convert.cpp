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

// libyuv's conversions come in two signatures each way: three planes to
// three planes, and one packed plane to or from three planes.
using planes_to_planes = int (*)(const uint8_t *src_y, int src_stride_y, const uint8_t *src_u,
                                 int src_stride_u, const uint8_t *src_v, int src_stride_v,
                                 uint8_t *dst_y, int dst_stride_y, uint8_t *dst_u, int dst_stride_u,
                                 uint8_t *dst_v, int dst_stride_v, int width, int height);
using packed_to_planes = int (*)(const uint8_t *src_packed, int src_stride_packed, uint8_t *dst_y,
                                 int dst_stride_y, uint8_t *dst_u, int dst_stride_u, uint8_t *dst_v,
                                 int dst_stride_v, int width, int height);
using planes_to_packed = int (*)(const uint8_t *src_y, int src_stride_y, const uint8_t *src_u,
                                 int src_stride_u, const uint8_t *src_v, int src_stride_v,
                                 uint8_t *dst_packed, int dst_stride_packed, int width, int height);

// A frame's planes into the I420 block, and back. The frame's planes come
// as libobs gives them (up to three, each with its stride); `work` holds a
// row of chroma pairs for the formats that need one on the way.
using frame_to_i420 = void (*)(uint8_t *const *src_planes, const int *src_strides, uint8_t *dst_y,
                               int dst_stride_y, uint8_t *dst_u, int dst_stride_u, uint8_t *dst_v,
                               int dst_stride_v, int width, int height, uint8_t *work);
using i420_to_frame = void (*)(const uint8_t *src_y, int src_stride_y, const uint8_t *src_u,
                               int src_stride_u, const uint8_t *src_v, int src_stride_v,
                               uint8_t *const *dst_planes, const int *dst_strides, int width,
                               int height);

template <planes_to_planes convert>
void planar_to_i420(uint8_t *const *src_planes, const int *src_strides, uint8_t *dst_y,
                    int dst_stride_y, uint8_t *dst_u, int dst_stride_u, uint8_t *dst_v,
                    int dst_stride_v, int width, int height, uint8_t *)
{
    convert(src_planes[0], src_strides[0], src_planes[1], src_strides[1], src_planes[2],
            src_strides[2], dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width,
            height);
}

template <planes_to_planes convert>
void i420_to_planar(const uint8_t *src_y, int src_stride_y, const uint8_t *src_u, int src_stride_u,
                    const uint8_t *src_v, int src_stride_v, uint8_t *const *dst_planes,
                    const int *dst_strides, int width, int height)
{
    convert(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_planes[0],
            dst_strides[0], dst_planes[1], dst_strides[1], dst_planes[2], dst_strides[2], width,
            height);
}

// swap_uv: a packed format whose chroma bytes are libyuv's, swapped (YVYU
// is YUY2 with V before U).
template <packed_to_planes convert, bool swap_uv = false>
void packed_to_i420(uint8_t *const *src_planes, const int *src_strides, uint8_t *dst_y,
                    int dst_stride_y, uint8_t *dst_u, int dst_stride_u, uint8_t *dst_v,
                    int dst_stride_v, int width, int height, uint8_t *)
{
    if (swap_uv)
        std::swap(dst_u, dst_v);
    convert(src_planes[0], src_strides[0], dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,
            dst_stride_v, width, height);
}

template <planes_to_packed convert, bool swap_uv = false>
void i420_to_packed(const uint8_t *src_y, int src_stride_y, const uint8_t *src_u, int src_stride_u,
                    const uint8_t *src_v, int src_stride_v, uint8_t *const *dst_planes,
                    const int *dst_strides, int width, int height)
{
    if (swap_uv)
        std::swap(src_u, src_v);
    convert(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_planes[0],
            dst_strides[0], width, height);
}

// NV12 keeps its interleaved chroma in the block (block_at's pairs): both
// ways are plane copies, and the block's U plane is the UV plane.
void nv12_to_block(uint8_t *const *src_planes, const int *src_strides, uint8_t *dst_y,
                   int dst_stride_y, uint8_t *dst_uv, int dst_stride_uv, uint8_t *, int, int width,
                   int height, uint8_t *)
{
    libyuv::CopyPlane(src_planes[0], src_strides[0], dst_y, dst_stride_y, width, height);
    libyuv::CopyPlane(src_planes[1], src_strides[1], dst_uv, dst_stride_uv, 2 * ((width + 1) / 2),
                      (height + 1) / 2);
}

void block_to_nv12(const uint8_t *src_y, int src_stride_y, const uint8_t *src_uv, int src_stride_uv,
                   const uint8_t *, int, uint8_t *const *dst_planes, const int *dst_strides,
                   int width, int height)
{
    libyuv::CopyPlane(src_y, src_stride_y, dst_planes[0], dst_strides[0], width, height);
    libyuv::CopyPlane(src_uv, src_stride_uv, dst_planes[1], dst_strides[1], 2 * ((width + 1) / 2),
                      (height + 1) / 2);
}

// To NV12 with the pairs in `work`, then the pairs into U and V.
void ayuv_to_i420(uint8_t *const *src_planes, const int *src_strides, uint8_t *dst_y,
                  int dst_stride_y, uint8_t *dst_u, int dst_stride_u, uint8_t *dst_v,
                  int dst_stride_v, int width, int height, uint8_t *work)
{
    const int stride_pairs = 2 * dst_stride_u;
    libyuv::AYUVToNV12(src_planes[0], src_strides[0], dst_y, dst_stride_y, work, stride_pairs,
                       width, height);
    libyuv::SplitUVPlane(work, stride_pairs, dst_u, dst_stride_u, dst_v, dst_stride_v,
                         (width + 1) / 2, (height + 1) / 2);
}

// AYUV bytes are V, U, Y, A in memory (libyuv's AYUV): luma and the
// chroma of each pixel's 2 x 2 group go back, alpha stays as it is.
// libyuv has no I420ToAYUV.
void i420_to_ayuv(const uint8_t *src_y, int src_stride_y, const uint8_t *src_u, int src_stride_u,
                  const uint8_t *src_v, int src_stride_v, uint8_t *const *dst_planes,
                  const int *dst_strides, int width, int height)
{
    for (int r = 0; r < height; ++r) {
        const uint8_t *y = src_y + ptrdiff_t(r) * src_stride_y;
        const uint8_t *u = src_u + ptrdiff_t(r / 2) * src_stride_u;
        const uint8_t *v = src_v + ptrdiff_t(r / 2) * src_stride_v;
        uint8_t *dst_ayuv = dst_planes[0] + ptrdiff_t(r) * dst_strides[0];
        for (int x = 0; x < width; ++x) {
            dst_ayuv[4 * x + 0] = v[x / 2];
            dst_ayuv[4 * x + 1] = u[x / 2];
            dst_ayuv[4 * x + 2] = y[x];
        }
    }
}

struct format_conversion {
    int32_t format;
    frame_to_i420 to_i420;
    i420_to_frame from_i420;
};

// One row per format the engine converts, forward and back. libyuv's ARGB
// is B, G, R, A in memory and its RGB24 B, G, R: libobs's BGRX and BGR3.
// The alpha plane of I40A, I42A and YUVA stays as it is.
constexpr format_conversion conversions[] = {
    {VIDEO_FORMAT_I420, planar_to_i420<libyuv::I420Copy>, i420_to_planar<libyuv::I420Copy>},
    {VIDEO_FORMAT_I40A, planar_to_i420<libyuv::I420Copy>, i420_to_planar<libyuv::I420Copy>},
    {VIDEO_FORMAT_I444, planar_to_i420<libyuv::I444ToI420>, i420_to_planar<libyuv::I420ToI444>},
    {VIDEO_FORMAT_YUVA, planar_to_i420<libyuv::I444ToI420>, i420_to_planar<libyuv::I420ToI444>},
    {VIDEO_FORMAT_I422, planar_to_i420<libyuv::I422ToI420>, i420_to_planar<libyuv::I420ToI422>},
    {VIDEO_FORMAT_I42A, planar_to_i420<libyuv::I422ToI420>, i420_to_planar<libyuv::I420ToI422>},
    {VIDEO_FORMAT_YUY2, packed_to_i420<libyuv::YUY2ToI420>, i420_to_packed<libyuv::I420ToYUY2>},
    {VIDEO_FORMAT_YVYU, packed_to_i420<libyuv::YUY2ToI420, true>,
     i420_to_packed<libyuv::I420ToYUY2, true>},
    {VIDEO_FORMAT_UYVY, packed_to_i420<libyuv::UYVYToI420>, i420_to_packed<libyuv::I420ToUYVY>},
    {VIDEO_FORMAT_BGRX, packed_to_i420<libyuv::ARGBToI420>, i420_to_packed<libyuv::I420ToARGB>},
    {VIDEO_FORMAT_BGR3, packed_to_i420<libyuv::RGB24ToI420>, i420_to_packed<libyuv::I420ToRGB24>},
    {VIDEO_FORMAT_NV12, nv12_to_block, block_to_nv12},
    {VIDEO_FORMAT_AYUV, ayuv_to_i420, i420_to_ayuv},
};

const format_conversion *conversion_of(int32_t format)
{
    for (const format_conversion &c : conversions)
        if (c.format == format)
            return &c;
    return nullptr;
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
    const format_conversion *c = conversion_of(format);
    if (!c)
        return;
    const int src_strides[frame_max_planes] = {int(line_sizes[0]), int(line_sizes[1]),
                                               int(line_sizes[2]), 0};
    const block_view<uint8_t> b = block_at(scratch, layout, 0, 0, format == VIDEO_FORMAT_NV12);
    c->to_i420(planes, src_strides, b.y, b.stride, b.u, b.chroma_stride, b.v, b.chroma_stride,
               int(width), int(height), work);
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
    const format_conversion *c = conversion_of(format);
    if (!c)
        return;
    const block_view<const uint8_t> b =
        block_at(scratch, layout, x, y, format == VIDEO_FORMAT_NV12);
    c->from_i420(b.y, b.stride, b.u, b.chroma_stride, b.v, b.chroma_stride, at, lines, int(width),
                 int(height));
}

void convert_from_scratch(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                          uint32_t width, uint32_t height, const uint8_t *scratch,
                          const scratch_layout &layout)
{
    convert_rect_from_scratch(format, planes, line_sizes, scratch, layout, 0, 0, width, height);
}
