/*
 * Builds test frames in separately allocated, guarded planes and converts them to and from planar
 * 4:2:0 with libyuv as the reference for the engine's conversions. frame_shape takes each plane's
 * size from the format's layout; the constructor adds padding and guard bytes, fill_random writes
 * only the samples, and guards_intact later looks for changes everywhere else. reference_forward
 * turns a frame into an i420_block and reference_back writes such a block into a frame of the same
 * format and size. Both switch on the frame's format and do nothing for a format without a case.
 */
#include "test_frame.h"

#include "frame_layout.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

std::vector<plane_shape> frame_shape(int32_t format, uint32_t w, uint32_t h)
{
    std::vector<plane_shape> shape;
    const frame_format_layout *layout = frame_format_layout_of(format);
    // Without a layout for the format the shape stays empty, and the frame then has no planes.
    for (int p = 0; layout && p < layout->plane_count; ++p)
        shape.push_back({uint32_t(frame_plane_row_bytes(layout->planes[p], w)),
                         uint32_t(frame_plane_rows(layout->planes[p], h))});
    return shape;
}

test_frame::test_frame(int32_t format_, uint32_t width_, uint32_t height_, uint32_t padding)
    : format(format_), width(width_), height(height_), shape(frame_shape(format_, width_, height_))
{
    bytes.resize(shape.size());
    for (size_t p = 0; p < shape.size(); ++p) {
        line[p] = shape[p].row_bytes + padding;
        // A plane of 4 rows with 16 bytes of samples and 8 of padding gets 4 * 24 + 64 = 160
        // bytes, all guards at first. The plane pointer is taken only afterwards, since assign
        // allocates the buffer.
        bytes[p].assign(size_t(line[p]) * shape[p].rows + guard_tail, guard_byte);
        planes[p] = bytes[p].data();
    }
}

// The pointers must be taken from this frame's own buffers: copied as they are, they would lead
// into the other frame, and writes through planes would change that one.
test_frame::test_frame(const test_frame &other)
    : format(other.format), width(other.width), height(other.height), shape(other.shape),
      bytes(other.bytes)
{
    for (size_t p = 0; p < shape.size(); ++p) {
        line[p] = other.line[p];
        planes[p] = bytes[p].data();
    }
}

test_frame &test_frame::operator=(const test_frame &other)
{
    if (this != &other) {
        test_frame copy(other);
        format = copy.format;
        width = copy.width;
        height = copy.height;
        shape = copy.shape;
        bytes = std::move(copy.bytes);
        // Goes over all eight entries, not just the planes in use, so that a frame that had more
        // planes before keeps no pointer into a buffer that is gone.
        for (size_t p = 0; p < 8; ++p) {
            line[p] = copy.line[p];
            planes[p] = p < bytes.size() ? bytes[p].data() : nullptr;
        }
    }
    return *this;
}

void test_frame::fill_random(uint32_t seed)
{
    // The + 1 gives seed 0 a state of 1; from a state of 0 the shifts below would produce nothing
    // but zeros.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t p = 0; p < shape.size(); ++p)
        for (uint32_t y = 0; y < shape[p].rows; ++y)
            for (uint32_t i = 0; i < shape[p].row_bytes; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                row(int(p), y)[i] = uint8_t(x >> 7);
            }
}

bool test_frame::guards_intact() const
{
    for (size_t p = 0; p < shape.size(); ++p)
        for (size_t i = 0; i < bytes[p].size(); ++i) {
            // Turns the offset back into a row and a column. With 16 sample bytes in a line of 24
            // and 4 rows, offset 40 is row 1, column 16, which is padding, and offset 96 is row 4,
            // which is already the tail.
            const size_t y = i / line[p], x = i % line[p];
            const bool in_row = y < shape[p].rows && x < shape[p].row_bytes;
            if (!in_row && bytes[p][i] != guard_byte)
                return false;
        }
    return true;
}

// The members are initialised in the order they are declared, so the chroma sizes are ready when
// the buffer is sized: 5 x 3 gives 15 + 2 * 3 * 2 = 27 bytes.
i420_block::i420_block(uint32_t w, uint32_t h)
    : width(w), height(h), chroma_width((w + 1) / 2), chroma_height((h + 1) / 2),
      bytes(size_t(w) * h + 2 * size_t(chroma_width) * chroma_height)
{
}

void reference_forward(const test_frame &f, i420_block &b)
{
    const int w = int(f.width), h = int(f.height), k = int(b.chroma_width);
    const int l0 = int(f.line[0]), l1 = int(f.line[1]), l2 = int(f.line[2]);
    uint8_t *const *p = f.planes;
    switch (f.format) {
    // libyuv has no call of its own for YVYU here: the YUY2 one is used with the U and V targets
    // exchanged.
    case VIDEO_FORMAT_YVYU:
        libyuv::YUY2ToI420(p[0], l0, b.y(), w, b.v(), k, b.u(), k, w, h);
        break;
    case VIDEO_FORMAT_YUY2:
        libyuv::YUY2ToI420(p[0], l0, b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    case VIDEO_FORMAT_UYVY:
        libyuv::UYVYToI420(p[0], l0, b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    // libyuv names its formats by the little-endian word, so its ARGB is B, G, R, A in memory,
    // which is BGRX's byte order.
    case VIDEO_FORMAT_BGRX:
        libyuv::ARGBToI420(p[0], l0, b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    case VIDEO_FORMAT_I444:
    case VIDEO_FORMAT_YUVA:
        libyuv::I444ToI420(p[0], l0, p[1], l1, p[2], l2, b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    case VIDEO_FORMAT_BGR3:
        libyuv::RGB24ToI420(p[0], l0, b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    case VIDEO_FORMAT_I422:
    case VIDEO_FORMAT_I42A:
        libyuv::I422ToI420(p[0], l0, p[1], l1, p[2], l2, b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    case VIDEO_FORMAT_AYUV: {
        // AYUV goes through interleaved chroma first: each pair row takes 2 * k bytes, 6 for a
        // width of 5, and is then split into the block's U and V planes.
        std::vector<uint8_t> pairs(size_t(2 * k) * b.chroma_height);
        libyuv::AYUVToNV12(p[0], l0, b.y(), w, pairs.data(), 2 * k, w, h);
        libyuv::SplitUVPlane(pairs.data(), 2 * k, b.u(), k, b.v(), k, k, int(b.chroma_height));
        break;
    }
    }
}

// AYUV has no libyuv call from 4:2:0: each pixel takes the luma of its own
// and the chroma of its 2 x 2 group; the alpha byte stays.
static void reference_ayuv_back(i420_block &b, test_frame &f)
{
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            uint8_t *px = f.row(0, y) + 4 * x;
            // Pixel (3, 2) of a frame 5 wide, with 3 chroma samples a row, takes sample 1 * 3 + 1
            // = 4.
            const size_t c = size_t(y / 2) * b.chroma_width + x / 2;
            px[0] = b.v()[c];
            px[1] = b.u()[c];
            px[2] = b.y()[size_t(y) * b.width + x];
        }
}

void reference_back(i420_block &b, test_frame &f)
{
    const int w = int(f.width), h = int(f.height), k = int(b.chroma_width);
    const int l0 = int(f.line[0]), l1 = int(f.line[1]), l2 = int(f.line[2]);
    uint8_t *const *p = f.planes;
    switch (f.format) {
    case VIDEO_FORMAT_YVYU:
        libyuv::I420ToYUY2(b.y(), w, b.v(), k, b.u(), k, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_YUY2:
        libyuv::I420ToYUY2(b.y(), w, b.u(), k, b.v(), k, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_UYVY:
        libyuv::I420ToUYVY(b.y(), w, b.u(), k, b.v(), k, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_BGRX:
        libyuv::I420ToARGB(b.y(), w, b.u(), k, b.v(), k, p[0], l0, w, h);
        break;
    // Only the first three planes are written, so YUVA's alpha plane keeps its contents, as I42A's
    // does below.
    case VIDEO_FORMAT_I444:
    case VIDEO_FORMAT_YUVA:
        libyuv::I420ToI444(b.y(), w, b.u(), k, b.v(), k, p[0], l0, p[1], l1, p[2], l2, w, h);
        break;
    case VIDEO_FORMAT_BGR3:
        libyuv::I420ToRGB24(b.y(), w, b.u(), k, b.v(), k, p[0], l0, w, h);
        break;
    case VIDEO_FORMAT_I422:
    case VIDEO_FORMAT_I42A:
        libyuv::I420ToI422(b.y(), w, b.u(), k, b.v(), k, p[0], l0, p[1], l1, p[2], l2, w, h);
        break;
    case VIDEO_FORMAT_AYUV:
        reference_ayuv_back(b, f);
        break;
    }
}
