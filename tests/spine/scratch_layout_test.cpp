// The 4:2:0 block's layout and the format table, as pure functions.
#include <climits>

#include <gtest/gtest.h>

#include "frame_formats.h"

namespace
{

// One frame size and the block expected for it, in bytes. When fits is false the other numbers are
// placeholders and are not compared.
struct layout_case {
    uint32_t width, height;
    bool fits;
    uint32_t size, u_offset, v_offset, chroma_stride;
};

TEST(ScratchLayout, SizesAndOffsets)
{
    const layout_case cases[] = {
        {4, 2, true, 12, 8, 10, 2},
        {1280, 720, true, 1280 * 720 * 3 / 2, 1280 * 720, 1280 * 720 * 5 / 4, 640},
        {1920, 1080, true, 3110400, 2073600, 2592000, 960},
        {5, 3, true, 15 + 2 * 6, 15, 21, 3},
        {1, 1, true, 3, 1, 2, 1},
        {7, 1, true, 7 + 2 * 4, 7, 11, 4},
        {0, 0, true, 0, 0, 0, 0},
        // The largest blocks that 32 bits hold, and the first ones they do not.
        {65536, 43690, true, 4294901760u, 2863267840u, 3579084800u, 32768},
        {65536, 43691, false, 0, 0, 0, 0},
        {65536, 65536, false, 0, 0, 0, 0},
        {0xffffffffu, 1, false, 0, 0, 0, 0},
        {1, 0xffffffffu, false, 0, 0, 0, 0},
    };
    const uint32_t line_sizes[3] = {64, 64, 64};
    for (const layout_case &c : cases) {
        scratch_layout l{};
        ASSERT_EQ(scratch_layout_for(video_format_i444, line_sizes, c.width, c.height, &l), c.fits)
            << c.width << "x" << c.height;
        if (!c.fits)
            continue;
        EXPECT_EQ(l.size, c.size) << c.width << "x" << c.height;
        EXPECT_EQ(l.u_offset, c.u_offset) << c.width << "x" << c.height;
        EXPECT_EQ(l.v_offset, c.v_offset) << c.width << "x" << c.height;
        EXPECT_EQ(l.chroma_stride, c.chroma_stride) << c.width << "x" << c.height;
    }
}

TEST(ScratchLayout, RowsBeyondIntAreRefused)
{
    scratch_layout l{};
    const uint32_t wide[3] = {0x80000000u, 0, 0};
    EXPECT_FALSE(scratch_layout_for(video_format_yuy2, wide, 16, 16, &l));
    const uint32_t wide_chroma[3] = {16, 16, 0x80000000u};
    EXPECT_FALSE(scratch_layout_for(video_format_i444, wide_chroma, 16, 16, &l));
    // Only plane 0 is read for packed formats.
    EXPECT_TRUE(scratch_layout_for(video_format_uyvy, wide_chroma, 16, 16, &l));
    const uint32_t lines[3] = {INT_MAX, 0, 0};
    EXPECT_FALSE(scratch_layout_for(video_format_bgrx, lines, 0x20000000u, 1, &l));
    EXPECT_TRUE(scratch_layout_for(video_format_bgrx, lines, 0x1fffffffu, 1, &l));
}

TEST(FormatTable, CodesAndConversions)
{
    struct row_case {
        int32_t format;
        bool known;
        int32_t code;
        bool converted;
    };
    const row_case cases[] = {
        {0, false, 0, false},  {1, true, 1, false},   {2, true, 2, false},
        {3, true, 1, true},    {4, true, 1, true},    {5, true, 1, true},
        {6, true, 6, false},   {7, true, 4, false},   {8, true, 1, true},
        {9, true, 0, false},   {10, true, 1, true},   {11, false, 0, false},
        {21, false, 0, false}, {-1, false, 0, false}, {INT32_MIN, false, 0, false},
    };
    for (const row_case &c : cases) {
        format_row row{};
        ASSERT_EQ(format_table_lookup(c.format, &row), c.known) << "format " << c.format;
        if (!c.known)
            continue;
        EXPECT_EQ(row.pixel_format, c.code) << "format " << c.format;
        EXPECT_EQ(row.converted, c.converted) << "format " << c.format;
    }
}

} // namespace
