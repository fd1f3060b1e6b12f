/*
 * Builds video frames whose rows are surrounded by guard bytes, and computes with libyuv the
 * result of taking them through planar 4:2:0. The constructor takes its sizes from frame_shape and
 * presets everything to the guard value; fill_random then writes pixels alone, so guards_intact
 * can spot a write outside the rows. reference_forward fills an i420_block, which a test may alter
 * before reference_back writes it into a frame.
 */
#include "test_frame.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>

std::vector<plane_shape> frame_shape(int32_t format, uint32_t w, uint32_t h)
{
    // Odd sizes round up so the last column and row still have chroma: 5 x 3 gives 3 x 2 samples,
    // and a packed 4:2:2 row takes 4 * 3 = 12 bytes.
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (format) {
    case 1: // I420
        return {{w, h}, {cw, ch}, {cw, ch}};
    case 2: // NV12
        return {{w, h}, {2 * cw, ch}};
    case 3: // YVYU
    case 4: // YUY2
    case 5: // UYVY
        return {{4 * cw, h}};
    case 6: // RGBA
    case 7: // BGRA
    case 8: // BGRX
        return {{4 * w, h}};
    case 9: // Y800
        return {{w, h}};
    case 10: // I444
        return {{w, h}, {w, h}, {w, h}};
    default:
        return {};
    }
}

test_frame::test_frame(int32_t format_, uint32_t width_, uint32_t height_, uint32_t padding)
    : format(format_), width(width_), height(height_), shape(frame_shape(format_, width_, height_))
{
    bytes.resize(shape.size());
    for (size_t p = 0; p < shape.size(); ++p) {
        line[p] = shape[p].row_bytes + padding;
        bytes[p].assign(size_t(line[p]) * shape[p].rows + guard_tail, guard_byte);
        planes[p] = bytes[p].data();
    }
}

test_frame::test_frame(const test_frame &other)
    : format(other.format), width(other.width), height(other.height), shape(other.shape),
      bytes(other.bytes)
{
    // The pointers must aim at this object's own vectors; copied ones would still lead into
    // other's storage.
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
        // Goes over all eight slots, so pointers left from a former shape with more planes become
        // null.
        for (size_t p = 0; p < 8; ++p) {
            line[p] = copy.line[p];
            planes[p] = p < bytes.size() ? bytes[p].data() : nullptr;
        }
    }
    return *this;
}

void test_frame::fill_random(uint32_t seed)
{
    // The + 1 keeps seed 0 from giving state 0, which the xorshift steps below would never leave.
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
            // With a line of 12 and 8 pixel bytes, byte 20 is row 1, column 8, a guard. The tail
            // gives y >= rows, so it counts as guard too.
            const size_t y = i / line[p], x = i % line[p];
            const bool in_row = y < shape[p].rows && x < shape[p].row_bytes;
            if (!in_row && bytes[p][i] != guard_byte)
                return false;
        }
    return true;
}

// bytes is sized from chroma_width and chroma_height, so both must be declared before it; 5 x 3
// needs 15 + 2 * 3 * 2 = 27 bytes.
i420_block::i420_block(uint32_t w, uint32_t h)
    : width(w), height(h), chroma_width((w + 1) / 2), chroma_height((h + 1) / 2),
      bytes(size_t(w) * h + 2 * size_t(chroma_width) * chroma_height)
{
}

void reference_forward(const test_frame &f, i420_block &b)
{
    const int w = int(f.width), h = int(f.height), k = int(b.chroma_width);
    switch (f.format) {
    case 3:
        // YVYU holds V where YUY2 holds U, so the two chroma outputs are swapped to land each in
        // its own plane.
        libyuv::YUY2ToI420(f.planes[0], int(f.line[0]), b.y(), w, b.v(), k, b.u(), k, w, h);
        break;
    case 4:
        libyuv::YUY2ToI420(f.planes[0], int(f.line[0]), b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    case 5:
        libyuv::UYVYToI420(f.planes[0], int(f.line[0]), b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    case 8:
        libyuv::ARGBToI420(f.planes[0], int(f.line[0]), b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    case 10:
        libyuv::I444ToI420(f.planes[0], int(f.line[0]), f.planes[1], int(f.line[1]), f.planes[2],
                           int(f.line[2]), b.y(), w, b.u(), k, b.v(), k, w, h);
        break;
    }
}

void reference_back(i420_block &b, test_frame &f)
{
    const int w = int(f.width), h = int(f.height), k = int(b.chroma_width);
    switch (f.format) {
    case 3:
        libyuv::I420ToYUY2(b.y(), w, b.v(), k, b.u(), k, f.planes[0], int(f.line[0]), w, h);
        break;
    case 4:
        libyuv::I420ToYUY2(b.y(), w, b.u(), k, b.v(), k, f.planes[0], int(f.line[0]), w, h);
        break;
    case 5:
        libyuv::I420ToUYVY(b.y(), w, b.u(), k, b.v(), k, f.planes[0], int(f.line[0]), w, h);
        break;
    case 8:
        // libyuv writes 255 to the fourth byte of each pixel, whatever the frame held there
        // before.
        libyuv::I420ToARGB(b.y(), w, b.u(), k, b.v(), k, f.planes[0], int(f.line[0]), w, h);
        break;
    case 10:
        libyuv::I420ToI444(b.y(), w, b.u(), k, b.v(), k, f.planes[0], int(f.line[0]), f.planes[1],
                           int(f.line[1]), f.planes[2], int(f.line[2]), w, h);
        break;
    }
}
