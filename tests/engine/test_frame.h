// Frames as a host hands them over: every plane in a buffer of its own,
// rows padded beyond their pixels, and guard bytes in the padding and after
// the last row, so that a test sees every byte written outside the rows.
#ifndef GLOWCAM_TEST_FRAME_H
#define GLOWCAM_TEST_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t guard_byte = 0xa5;
constexpr uint32_t guard_tail = 64;

struct plane_shape {
    uint32_t row_bytes;
    uint32_t rows;
};

// The planes of a frame of one libobs video format value, alpha included.
std::vector<plane_shape> frame_shape(int32_t format, uint32_t width, uint32_t height);

struct test_frame {
    test_frame(int32_t format, uint32_t width, uint32_t height, uint32_t padding);
    test_frame(const test_frame &other);
    test_frame &operator=(const test_frame &other);

    // Pseudo-random samples in every row; guard bytes everywhere else.
    void fill_random(uint32_t seed);
    // true when no byte outside the rows has changed.
    bool guards_intact() const;

    uint8_t *row(int plane, uint32_t y) { return bytes[plane].data() + size_t(y) * line[plane]; }

    int32_t format;
    uint32_t width;
    uint32_t height;
    std::vector<plane_shape> shape;
    std::vector<std::vector<uint8_t>> bytes;
    uint8_t *planes[8] = {};
    uint32_t line[8] = {};
};

// The planar 4:2:0 block a converted frame goes through: chroma planes of
// (W + 1) / 2 by (H + 1) / 2 samples, U right after Y, V right after U.
struct i420_block {
    i420_block(uint32_t width, uint32_t height);
    uint32_t width, height, chroma_width, chroma_height;
    std::vector<uint8_t> bytes;
    uint8_t *y() { return bytes.data(); }
    uint8_t *u() { return bytes.data() + size_t(width) * height; }
    uint8_t *v() { return u() + size_t(chroma_width) * chroma_height; }
};

// libyuv's own forward and back conversions of a converted format.
void reference_forward(const test_frame &frame, i420_block &block);
void reference_back(i420_block &block, test_frame &frame);

#endif
