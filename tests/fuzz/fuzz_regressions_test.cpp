// Inputs the fuzzers once found faults with, replayed in every build
// (under ASan and UBSan they fail on the fault itself).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beautify_interface.h"
#include "host_frame.h"

namespace
{
struct Engine : testing::Test {
    static void SetUpTestSuite()
    {
        ASSERT_EQ(beautify_start(), 0);
        std::string message;
        ASSERT_TRUE(host_wait_until_ready(beautify_process_frame, 60, &message)) << message;
    }
};

// A converted frame of width 0 (or height 0): libyuv's wide row routines
// take width 0 as a whole block: YUY2ToI420 and UYVYToI420 read 64 bytes
// of the frame and wrote 64 into the one-byte scratch buffer.
TEST_F(Engine, EmptyConvertedFramesTouchNothing)
{
    struct {
        int32_t format;
        uint32_t width, height, line;
    } cases[] = {
        {3, 0, 258, 3}, {4, 0, 258, 0},  {5, 0, 2, 0},   {8, 0, 64, 1},
        {10, 0, 33, 0}, {4, 64, 0, 128}, {8, 16, 0, 64}, {10, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // The rows hold no pixel, so no byte of the planes may change;
        // each plane has room behind it for what a stray block would write.
        const size_t bytes = static_cast<size_t>(c.line) * c.height + 4096;
        std::vector<uint8_t> p0(bytes, 0x5a), p1(p0), p2(p0);
        uint8_t *planes[3] = {p0.data(), p1.data(), p2.data()};
        const uint32_t lines[3] = {c.line, c.line, c.line};
        EXPECT_EQ(beautify_process_frame(c.format, planes, lines, c.width, c.height, false), 0)
            << "format " << c.format << " " << c.width << "x" << c.height;
        // Nor may an empty frame's planes be read at all: a host may well
        // hand in no memory for a frame that has none.
        uint8_t *none[3] = {nullptr, nullptr, nullptr};
        EXPECT_EQ(beautify_process_frame(c.format, none, lines, c.width, c.height, true), 0);
        for (const auto *p : {&p0, &p1, &p2})
            EXPECT_EQ(*p, std::vector<uint8_t>(bytes, 0x5a))
                << "format " << c.format << " " << c.width << "x" << c.height;
    }
}
// A UYVY frame 128 pixels wide in a buffer that ends with its last row:
// the write-back's comparison of its luma read 64 bytes from each row's
// first luma byte, one past the last row's end.
TEST_F(Engine, PackedLumaComparisonStaysInsideTheLastRow)
{
    for (int32_t format : {VIDEO_FORMAT_UYVY, VIDEO_FORMAT_YUY2, VIDEO_FORMAT_YVYU})
        for (uint32_t width : {32u, 64u, 128u, 33u}) {
            host_frame frame;
            uint32_t row = 0, rows = 0;
            ASSERT_TRUE(host_frame_plane_shape(format, width, 12, 0, &row, &rows));
            const uint32_t lines[host_frame_max_planes] = {row};
            ASSERT_TRUE(host_frame_guarded(&frame, format, width, 12, lines));
            host_frame_fill(&frame, width);
            const std::vector<uint8_t> before = host_frame_bytes(frame);
            EXPECT_EQ(
                beautify_process_frame(format, frame.planes, frame.line_sizes, width, 12, false),
                0);
            EXPECT_EQ(host_frame_bytes(frame), before) << "format " << format << " " << width;
        }
}
// Frames whose chroma libyuv's scaler positions in 16.16 fixed point: an
// I422 frame 640 x 65536 or 16 x 40000 and an I444 frame 3 x 65536, every
// plane in a buffer of exactly its size at a guard page, crashed in
// InterpolateRow (ScalePlaneVertical, from I422ToI420) once the position
// of a source row passed 2^31. Now refused untouched.
TEST_F(Engine, FramesTooTallForLibyuvsScalerAreRefusedUntouched)
{
    struct {
        int32_t format;
        uint32_t width, height;
    } cases[] = {{VIDEO_FORMAT_I422, 640, 65536},
                 {VIDEO_FORMAT_I422, 16, 40000},
                 {VIDEO_FORMAT_I444, 3, 65536}};
    for (const auto &c : cases) {
        host_frame frame;
        uint32_t lines[host_frame_max_planes] = {};
        for (int p = 0; p < 3; ++p) {
            uint32_t rows = 0;
            ASSERT_TRUE(host_frame_plane_shape(c.format, c.width, c.height, p, &lines[p], &rows));
        }
        ASSERT_TRUE(host_frame_guarded(&frame, c.format, c.width, c.height, lines));
        host_frame_fill(&frame, c.width);
        const std::vector<uint8_t> before = host_frame_bytes(frame);
        EXPECT_EQ(beautify_process_frame(c.format, frame.planes, frame.line_sizes, c.width,
                                         c.height, false),
                  0);
        EXPECT_EQ(host_frame_bytes(frame), before)
            << "format " << c.format << " " << c.width << "x" << c.height;
    }
}
} // namespace
