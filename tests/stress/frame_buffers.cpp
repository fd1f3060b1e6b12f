/*
 * Lays out random video frames in the format asked for and predicts or compares their bytes.
 * make_frame sets the line sizes, allocates the storage, fills pixels and padding alike with
 * random bytes and then aims the plane pointers; I420 and NV12 use one block whose sub-planes
 * layout_of locates. bytes() joins the storage into one snapshot, and padding_equal relies on the
 * same order to find the padding in two of them. round_trip_bytes converts a copy there and back.
 */
#include "frame_buffers.h"

#include <cstring>

#include <libyuv.h>
#include <media-io/video-io.h>

#include "host_frame.h"

namespace
{
// Bytes of one row's pixels in plane `p`; a plane the format does not
// have (formats the engine refuses) gets one byte a pixel.
uint32_t row_bytes(int32_t format, uint32_t w, int p)
{
    uint32_t row = 0, rows = 0;
    return host_frame_plane_shape(format, w, 1, p, &row, &rows) ? row : w;
}

int plane_count(int32_t format)
{
    return format == VIDEO_FORMAT_I444 ? 3 : 1;
}

// Rows of each sub-plane stored in planes_mem[0] for the 4:2:0 formats.
struct layout {
    size_t offset[3];
    uint32_t rows[3];
    uint32_t stride[3];
    int count;
};

layout layout_of(const test_frame &f)
{
    layout l{};
    const uint32_t ch = (f.height + 1) / 2;
    l.offset[0] = 0;
    l.rows[0] = f.height;
    l.stride[0] = f.line_sizes[0];
    // A count of 1 tells callers that each plane has its own vector and the offsets do not apply.
    l.count = 1;
    if (f.format == VIDEO_FORMAT_I420) {
        l.count = 3;
        l.rows[1] = l.rows[2] = ch;
        l.stride[1] = l.stride[2] = f.line_sizes[1];
        l.offset[1] = static_cast<size_t>(f.line_sizes[0]) * f.height;
        // For 6 x 4 with line sizes 8 and 4, U starts at 32 and V at 32 + 4 * 2 = 40, in a block
        // of 48 bytes.
        l.offset[2] = l.offset[1] + static_cast<size_t>(f.line_sizes[1]) * ch;
    } else if (f.format == VIDEO_FORMAT_NV12) {
        l.count = 2;
        l.rows[1] = ch;
        l.stride[1] = f.line_sizes[1];
        l.offset[1] = static_cast<size_t>(f.line_sizes[0]) * f.height;
    }
    return l;
}
} // namespace

bool format_converted(int32_t format)
{
    return format == VIDEO_FORMAT_YVYU || format == VIDEO_FORMAT_YUY2 ||
           format == VIDEO_FORMAT_UYVY || format == VIDEO_FORMAT_BGRX ||
           format == VIDEO_FORMAT_I444;
}

bool format_known(int32_t format)
{
    return format >= VIDEO_FORMAT_I420 && format <= VIDEO_FORMAT_AYUV; // libobs's 8-bit formats
}

std::vector<uint8_t> test_frame::bytes() const
{
    std::vector<uint8_t> all;
    for (const auto &m : planes_mem)
        all.insert(all.end(), m.begin(), m.end());
    return all;
}

void make_frame(test_frame &f, int32_t format, uint32_t w, uint32_t h, uint32_t pad,
                std::mt19937 &rng)
{
    f.format = format;
    f.width = w;
    f.height = h;
    // A frame object may be reused; planes of an earlier I444 frame must not linger in bytes().
    for (auto &m : f.planes_mem)
        m.clear();
    const uint32_t ch = (h + 1) / 2;
    if (format == VIDEO_FORMAT_I420) {
        f.line_sizes[0] = row_bytes(VIDEO_FORMAT_I420, w, 0) + pad;
        f.line_sizes[1] = f.line_sizes[2] = (f.line_sizes[0] + 1) / 2;
        f.planes_mem[0].resize(static_cast<size_t>(f.line_sizes[0]) * h +
                               2 * static_cast<size_t>(f.line_sizes[1]) * ch);
    } else if (format == VIDEO_FORMAT_NV12) {
        // Both planes share the line size of the chroma row, which for odd widths is the longer
        // one: 5 luma bytes against 6 for three U/V pairs.
        f.line_sizes[0] = f.line_sizes[1] = row_bytes(VIDEO_FORMAT_NV12, w, 1) + pad;
        f.line_sizes[2] = 0;
        f.planes_mem[0].resize(static_cast<size_t>(f.line_sizes[0]) * (h + ch));
    } else {
        const int n = format_known(format) ? plane_count(format) : 1;
        for (int p = 0; p < 3; ++p) {
            // Adding p gives the planes of an I444 frame different line sizes, so a mix-up of
            // strides can show in the bytes.
            f.line_sizes[p] = p < n ? row_bytes(format, w, p) + pad + p : 0;
            if (p < n)
                f.planes_mem[p].resize(static_cast<size_t>(f.line_sizes[p]) * h);
        }
    }
    for (auto &m : f.planes_mem)
        for (size_t i = 0; i < m.size(); i += 4) {
            // One draw fills four bytes, low byte first; the inner bound stops at the end, so 10
            // bytes take three draws and use two bytes of the last.
            const uint32_t r = static_cast<uint32_t>(rng());
            for (size_t j = i; j < i + 4 && j < m.size(); ++j)
                m[j] = static_cast<uint8_t>(r >> (8 * (j - i)));
        }
    // Comes after the resizes, which could move the storage under the pointers.
    const layout l = layout_of(f);
    for (int p = 0; p < 3; ++p)
        f.planes[p] = nullptr;
    if (l.count > 1) {
        for (int p = 0; p < l.count; ++p)
            f.planes[p] = f.planes_mem[0].data() + l.offset[p];
    } else {
        for (int p = 0; p < 3; ++p)
            f.planes[p] = f.planes_mem[p].empty() ? nullptr : f.planes_mem[p].data();
    }
}

std::vector<uint8_t> round_trip_bytes(const test_frame &src)
{
    // The copied pointers still lead into src; without aiming them anew the conversion would
    // overwrite the caller's frame.
    test_frame f = src;
    for (int p = 0; p < 3; ++p)
        f.planes[p] = f.planes_mem[p].empty() ? nullptr : f.planes_mem[p].data();
    const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
    if (w == 0 || h == 0)
        return f.bytes(); // no sample to convert
    // Width and height must be even here: 6 x 4 gives a 36-byte block with U at 24 and V at 30.
    const int k = w / 2;
    std::vector<uint8_t> block(static_cast<size_t>(w) * h * 3 / 2);
    uint8_t *y = block.data(), *u = y + static_cast<size_t>(w) * h,
            *v = u + static_cast<size_t>(k) * (h / 2);
    const int l0 = static_cast<int>(f.line_sizes[0]), l1 = static_cast<int>(f.line_sizes[1]),
              l2 = static_cast<int>(f.line_sizes[2]);
    switch (f.format) {
    // YVYU can share the YUY2 calls: U and V trade places on the way in and again on the way out,
    // and both get the same treatment between.
    case VIDEO_FORMAT_YVYU:
    case VIDEO_FORMAT_YUY2:
        libyuv::YUY2ToI420(f.planes[0], l0, y, w, u, k, v, k, w, h);
        libyuv::I420ToYUY2(y, w, u, k, v, k, f.planes[0], l0, w, h);
        break;
    case VIDEO_FORMAT_UYVY:
        libyuv::UYVYToI420(f.planes[0], l0, y, w, u, k, v, k, w, h);
        libyuv::I420ToUYVY(y, w, u, k, v, k, f.planes[0], l0, w, h);
        break;
    case VIDEO_FORMAT_BGRX:
        libyuv::ARGBToI420(f.planes[0], l0, y, w, u, k, v, k, w, h);
        libyuv::I420ToARGB(y, w, u, k, v, k, f.planes[0], l0, w, h);
        break;
    case VIDEO_FORMAT_I444:
        libyuv::I444ToI420(f.planes[0], l0, f.planes[1], l1, f.planes[2], l2, y, w, u, k, v, k, w,
                           h);
        libyuv::I420ToI444(y, w, u, k, v, k, f.planes[0], l0, f.planes[1], l1, f.planes[2], l2, w,
                           h);
        break;
    default:
        break;
    }
    return f.bytes();
}

bool padding_equal(const test_frame &f, const std::vector<uint8_t> &a,
                   const std::vector<uint8_t> &b)
{
    if (a.size() != b.size())
        return false;
    const layout l = layout_of(f);
    size_t base = 0;
    const int planes = l.count > 1 ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
        const size_t size = f.planes_mem[p].size();
        const int subs = l.count > 1 ? l.count : 1;
        for (int s = 0; s < subs; ++s) {
            const size_t off = l.count > 1 ? l.offset[s] : 0;
            const uint32_t rows = l.count > 1 ? l.rows[s] : f.height;
            // An absent plane has line size 0, so the loop over its padding does not run.
            const uint32_t stride = l.count > 1 ? l.stride[s] : f.line_sizes[p];
            const uint32_t used = row_bytes(f.format, f.width, l.count > 1 ? s : p);
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t x = used; x < stride; ++x) {
                    // Index into the joined snapshot: in a 6 x 4 I420 frame with line sizes 8 and
                    // 4, the padding of U row 1 is at 32 + 4 + 3 = 39.
                    const size_t at = base + off + static_cast<size_t>(r) * stride + x;
                    if (at < base + size && a[at] != b[at])
                        return false;
                }
        }
        base += size;
    }
    return true;
}
