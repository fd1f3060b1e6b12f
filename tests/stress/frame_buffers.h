// Frames laid out the way libobs lays out its video frames, for every
// format value the engine knows, with line sizes of their own and guard
// bytes after the rows, and the result the engine's conversion pass
// through planar 4:2:0 gives for them (libyuv's own forward and back).
#ifndef GLOWCAM_STRESS_FRAME_BUFFERS_H
#define GLOWCAM_STRESS_FRAME_BUFFERS_H

#include <cstdint>
#include <random>
#include <vector>

struct test_frame {
    int32_t format;
    uint32_t width, height;
    uint32_t line_sizes[3];
    std::vector<uint8_t> planes_mem[3]; // planes 0..2; I420 and NV12: one block in [0]
    uint8_t *planes[3];

    // The bytes of every plane, one after the other.
    std::vector<uint8_t> bytes() const;
};

// True for the formats converted through a scratch block: YVYU, YUY2, UYVY,
// BGRX and I444.
bool format_converted(int32_t format);
// True for the formats the engine takes: libobs's 8-bit ones (I420 to AYUV).
bool format_known(int32_t format);

// A frame of `format` with random samples; `pad` extra bytes after each
// row; packed 4:2:2 rows hold whole pixel pairs.
void make_frame(test_frame &f, int32_t format, uint32_t w, uint32_t h, uint32_t pad,
                std::mt19937 &rng);

// What the engine's pass through planar 4:2:0 does to a converted frame
// of even width and height: libyuv forward into a 4:2:0 block and back.
std::vector<uint8_t> round_trip_bytes(const test_frame &f);

// True when every byte between the end of a row's pixels and the next
// row (and after the last row) is the same in `a` and `b`.
bool padding_equal(const test_frame &f, const std::vector<uint8_t> &a,
                   const std::vector<uint8_t> &b);

#endif
