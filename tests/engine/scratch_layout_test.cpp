// The scratch block's layout, the checks of a frame description and the
// format table, as pure functions.
#include <climits>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>

#include "frame_formats.h"

namespace
{

// One expected layout, shared by the I420 and NV12 tests. In rows where fits is false the zeros
// are fillers: both tests go on to the next row before comparing them.
struct layout_case {
    uint32_t width, height;
    bool fits;
    uint32_t size, u_offset, v_offset, chroma_stride;
};

TEST(ScratchLayout, SizesAndOffsets)
{
    // Odd sizes round the chroma up: 5 x 3 has chroma planes of 3 x 2, so U starts at 15, V at 15
    // + 6 = 21, and the block ends at 27. At the 32-bit limit, 65536 x 43690 needs 4294901760
    // bytes, 65536 below 2^32; one more row adds 65536 bytes of luma and another row to each
    // chroma plane, which takes the sum past it.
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
    for (const layout_case &c : cases) {
        scratch_layout l{};
        // A wrong answer ends the whole test, since the offsets of a layout that was refused, or
        // wrongly accepted, mean nothing.
        ASSERT_EQ(scratch_layout_for(ST_PIXEL_FORMAT_I420, c.width, c.height, &l), c.fits)
            << c.width << "x" << c.height;
        if (!c.fits)
            continue;
        EXPECT_EQ(l.size, c.size) << c.width << "x" << c.height;
        // The table has no column for the luma stride because an I420 block's rows are packed: the
        // stride is the width itself, odd or not.
        EXPECT_EQ(l.stride, c.width) << c.width << "x" << c.height;
        EXPECT_EQ(l.u_offset, c.u_offset) << c.width << "x" << c.height;
        EXPECT_EQ(l.v_offset, c.v_offset) << c.width << "x" << c.height;
        EXPECT_EQ(l.chroma_stride, c.chroma_stride) << c.width << "x" << c.height;
    }
}

// NV12 blocks: luma and pair rows of an even stride, so that an odd
// width's last pair has its place.
TEST(ScratchLayout, Nv12Blocks)
{
    // For 5 x 3 the stride is rounded up to 6: three luma rows take 18 bytes, two rows of pairs
    // take 12, and the size is 30. The v_offset column only repeats u_offset here and is not
    // compared, as V lies inside the pairs.
    const layout_case cases[] = {
        {4, 2, true, 12, 8, 8, 4},
        {5, 3, true, 6 * 3 + 6 * 2, 18, 18, 6},
        {1, 1, true, 4, 2, 2, 2},
        {65536, 65536, false, 0, 0, 0, 0},
    };
    for (const layout_case &c : cases) {
        scratch_layout l{};
        ASSERT_EQ(scratch_layout_for(ST_PIXEL_FORMAT_NV12, c.width, c.height, &l), c.fits);
        if (!c.fits)
            continue;
        EXPECT_EQ(l.size, c.size) << c.width << "x" << c.height;
        // The chroma_stride column serves for both strides, because luma rows and pair rows of an
        // NV12 block are equally long.
        EXPECT_EQ(l.stride, c.chroma_stride) << c.width << "x" << c.height;
        EXPECT_EQ(l.u_offset, c.u_offset) << c.width << "x" << c.height;
        EXPECT_EQ(l.chroma_stride, c.chroma_stride) << c.width << "x" << c.height;
    }
}

// Descriptions the engine can serve without touching memory they do not
// describe.
TEST(Descriptions, LineSizesPlanesAndLimits)
{
    // Far smaller than most of the frames described below, which reach 0x1fffffff pixels a row:
    // the check has to decide from the numbers and the pointers alone, and a read through the
    // planes would soon leave this array.
    static uint8_t memory[16];
    uint8_t *const all[4] = {memory, memory, memory, memory};
    // Only plane 1 is missing. I420 must be refused for it, while Y800, which has no chroma, must
    // be accepted with the same pointers.
    uint8_t *const no_chroma[4] = {memory, nullptr, memory, memory};
    uint8_t *const no_luma[4] = {nullptr, memory, memory, memory};
    // One description and the verdict expected for it. The accepted rows often stand beside a
    // refused one that differs in a single number, so that a failure points at one limit.
    struct description_case {
        int32_t format;
        uint8_t *const *planes;
        uint32_t line0, line1, line2;
        uint32_t width, height;
        bool usable;
    };
    // The row limits are counted in whole units: a BGRX row of 0x20000000 pixels takes 2^31 bytes,
    // one more than an int holds, while 0x1fffffff pixels take 0x7ffffffc and fit. A YVYU row of
    // one pixel still needs a full group of 4 bytes, so a line size of 2 is too short, and 16
    // pixels of BGR3 need 48 bytes, so 47 is too.
    const description_case cases[] = {
        {VIDEO_FORMAT_YUY2, all, 0x80000000u, 0, 0, 16, 16, false}, // line size beyond int
        {VIDEO_FORMAT_I444, all, 16, 16, 0x80000000u, 16, 16, false},
        {VIDEO_FORMAT_UYVY, all, 32, 0, 0x80000000u, 16, 16, true},     // only plane 0 is read
        {VIDEO_FORMAT_BGRX, all, INT_MAX, 0, 0, 0x20000000u, 1, false}, // row beyond int
        {VIDEO_FORMAT_BGRX, all, INT_MAX, 0, 0, 0x1fffffffu, 1, true},
        {VIDEO_FORMAT_YUY2, all, 66, 0, 0, 33, 4, false}, // 33 pixels: 68 bytes a row
        {VIDEO_FORMAT_YUY2, all, 68, 0, 0, 33, 4, true},
        {VIDEO_FORMAT_YVYU, all, 2, 0, 0, 1, 1, false},
        {VIDEO_FORMAT_BGRX, all, 60, 0, 0, 16, 4, false},
        {VIDEO_FORMAT_YUY2, all, 30, 0, 0, 16, 4, false},
        {VIDEO_FORMAT_I444, all, 15, 16, 16, 16, 4, false},
        {VIDEO_FORMAT_I444, all, 16, 16, 15, 16, 4, false},
        {VIDEO_FORMAT_I420, all, 16, 7, 8, 16, 4, false},
        {VIDEO_FORMAT_I420, all, 16, 8, 8, 16, 4, true},
        {VIDEO_FORMAT_NV12, all, 5, 5, 0, 5, 4, false}, // three pairs: 6 bytes
        {VIDEO_FORMAT_BGR3, all, 47, 0, 0, 16, 4, false},
        {VIDEO_FORMAT_AYUV, all, 64, 0, 0, 16, 4, true},
        {VIDEO_FORMAT_I422, all, 16, 8, 7, 16, 4, false},
        {VIDEO_FORMAT_I40A, all, 16, 8, 8, 16, 4, true}, // alpha is not read
        {VIDEO_FORMAT_I420, no_chroma, 16, 8, 8, 16, 4, false},
        {VIDEO_FORMAT_Y800, no_chroma, 16, 0, 0, 16, 4, true},
        {VIDEO_FORMAT_RGBA, no_luma, 64, 0, 0, 16, 4, false},
        {VIDEO_FORMAT_RGBA, no_luma, 0, 0, 0, 0, 480, true}, // no sample: the plane is not read
        {VIDEO_FORMAT_Y800, all, 16, 0, 0, 16, 0x80000000u, false}, // rows beyond int
        {VIDEO_FORMAT_Y800, all, 0, 0, 0, 0, 0, true},              // empty
    };
    for (const description_case &c : cases) {
        format_row row{};
        // The looked-up row is an argument of the check below, so a format missing from the table
        // ends the test here instead of checking an empty row.
        ASSERT_TRUE(format_table_lookup(c.format, &row));
        // No case describes a fourth plane's line size; it is 0 even for I40A, which is accepted
        // because its alpha plane is not used.
        const uint32_t lines[4] = {c.line0, c.line1, c.line2, 0};
        EXPECT_EQ(frame_description_usable(c.format, row, c.planes, lines, c.width, c.height),
                  c.usable)
            << "format " << c.format << " " << c.width << "x" << c.height << " lines " << c.line0
            << "/" << c.line1 << "/" << c.line2;
    }
    format_row row{};
    ASSERT_TRUE(format_table_lookup(VIDEO_FORMAT_Y800, &row));
    // Large enough for a gray row of 16 pixels, so that the null array is the only reason left for
    // the two refusals below. These pass null for the array itself, not for an entry in it.
    const uint32_t lines[4] = {16, 16, 16, 16};
    EXPECT_FALSE(frame_description_usable(VIDEO_FORMAT_Y800, row, nullptr, lines, 16, 4));
    EXPECT_FALSE(frame_description_usable(VIDEO_FORMAT_Y800, row, all, nullptr, 16, 4));
}

// In place only when the chroma lies where the SDK looks for it from
// plane 0: U at stride x height, V after (stride + 1) / 2 x (height + 1) / 2
// bytes of U; NV12 pairs at stride x height with the luma's stride.
TEST(Descriptions, SdkLayoutOfTheFourTwoZeroCodes)
{
    // The pointers are only compared, but they are formed by arithmetic and so have to stay inside
    // one array; the furthest offset below is 64 * 5 + 32 * 3 = 416.
    static uint8_t memory[4096];
    uint8_t *const m = memory;
    // There is no width here: where the SDK looks for the chroma follows from the strides and the
    // height alone.
    struct layout_check {
        int32_t code;
        uint8_t *planes[3];
        uint32_t lines[3];
        uint32_t height;
        bool in_layout;
    };
    // In the first case the stride is 33 and the height 5, so U belongs at 165 and, after three
    // chroma rows of 17 bytes, V at 216. With a stride of 64 U belongs at 320, so the U at 192 is
    // refused. The other refusals each break one more rule: a chroma stride of 33 where 32 is due,
    // V before U, a gap before the NV12 pairs, and pair rows with another stride than the luma.
    // RGBA has no chroma to misplace.
    const layout_check cases[] = {
        {ST_PIXEL_FORMAT_I420, {m, m + 33 * 5, m + 33 * 5 + 17 * 3}, {33, 17, 17}, 5, true},
        // libobs aligns its planes: a 33 x 5 I420 frame has U at byte 192.
        {ST_PIXEL_FORMAT_I420, {m, m + 192, m + 192 + 32 * 3}, {64, 32, 32}, 5, false},
        {ST_PIXEL_FORMAT_I420, {m, m + 64 * 5, m + 64 * 5 + 32 * 3}, {64, 32, 32}, 5, true},
        {ST_PIXEL_FORMAT_I420, {m, m + 64 * 5, m + 64 * 5 + 32 * 3}, {64, 33, 32}, 5, false},
        {ST_PIXEL_FORMAT_I420, {m, m + 64 * 5 + 32 * 3, m + 64 * 5}, {64, 32, 32}, 5, false},
        {ST_PIXEL_FORMAT_I420, {m + 100, m, m + 64}, {8, 4, 4}, 2, false}, // chroma before luma
        {ST_PIXEL_FORMAT_NV12, {m, m + 16 * 4, nullptr}, {16, 16, 0}, 4, true},
        {ST_PIXEL_FORMAT_NV12, {m, m + 16 * 4 + 16, nullptr}, {16, 16, 0}, 4, false},
        {ST_PIXEL_FORMAT_NV12, {m, m + 16 * 4, nullptr}, {16, 32, 0}, 4, false},
        {ST_PIXEL_FORMAT_RGBA, {m, nullptr, nullptr}, {64, 0, 0}, 4, true},
    };
    for (const layout_check &c : cases)
        EXPECT_EQ(frame_in_sdk_layout(c.code, c.planes, c.lines, c.height), c.in_layout)
            << "code " << c.code << " lines " << c.lines[0] << "/" << c.lines[1];
}

TEST(FormatTable, CodesAndPaths)
{
    using p = frame_path;
    // What the table must say of one format value. Where known is false, the code, path and plane
    // count are fillers and are not compared.
    struct row_case {
        int32_t format;
        bool known;
        int32_t code;
        p path;
        // Planes the engine uses, not planes the format has: I40A, I42A and YUVA count 3, without
        // their alpha plane.
        int used_planes;
    };
    // The last rows are values that are no format at all, below the table and above it up to both
    // ends of int32_t, so that a lookup that indexes without checking its range on either side
    // shows up.
    const row_case cases[] = {
        {VIDEO_FORMAT_NONE, false, 0, p::in_place, 0},
        {VIDEO_FORMAT_I420, true, ST_PIXEL_FORMAT_I420, p::in_place, 3},
        {VIDEO_FORMAT_NV12, true, ST_PIXEL_FORMAT_NV12, p::in_place, 2},
        {VIDEO_FORMAT_YVYU, true, ST_PIXEL_FORMAT_I420, p::converted, 1},
        {VIDEO_FORMAT_YUY2, true, ST_PIXEL_FORMAT_I420, p::converted, 1},
        {VIDEO_FORMAT_UYVY, true, ST_PIXEL_FORMAT_I420, p::converted, 1},
        {VIDEO_FORMAT_RGBA, true, ST_PIXEL_FORMAT_RGBA, p::in_place, 1},
        {VIDEO_FORMAT_BGRA, true, ST_PIXEL_FORMAT_BGRA, p::in_place, 1},
        {VIDEO_FORMAT_BGRX, true, ST_PIXEL_FORMAT_I420, p::converted, 1},
        {VIDEO_FORMAT_Y800, true, ST_PIXEL_FORMAT_GRAY, p::in_place, 1},
        {VIDEO_FORMAT_I444, true, ST_PIXEL_FORMAT_I420, p::converted, 3},
        {VIDEO_FORMAT_BGR3, true, ST_PIXEL_FORMAT_I420, p::converted, 1},
        {VIDEO_FORMAT_I422, true, ST_PIXEL_FORMAT_I420, p::converted, 3},
        {VIDEO_FORMAT_I40A, true, ST_PIXEL_FORMAT_I420, p::in_place, 3},
        {VIDEO_FORMAT_I42A, true, ST_PIXEL_FORMAT_I420, p::converted, 3},
        {VIDEO_FORMAT_YUVA, true, ST_PIXEL_FORMAT_I420, p::converted, 3},
        {VIDEO_FORMAT_AYUV, true, ST_PIXEL_FORMAT_I420, p::converted, 1},
        // 10- and 12-bit formats are refused rather than cut to 8 bits.
        {VIDEO_FORMAT_I010, false, 0, p::in_place, 0},
        {VIDEO_FORMAT_P010, false, 0, p::in_place, 0},
        {VIDEO_FORMAT_I210, false, 0, p::in_place, 0},
        {VIDEO_FORMAT_I412, false, 0, p::in_place, 0},
        {VIDEO_FORMAT_YA2L, false, 0, p::in_place, 0},
        {VIDEO_FORMAT_YA2L + 1, false, 0, p::in_place, 0},
        {-1, false, 0, p::in_place, 0},
        {INT32_MIN, false, 0, p::in_place, 0},
        {INT32_MAX, false, 0, p::in_place, 0},
    };
    for (const row_case &c : cases) {
        format_row row{};
        ASSERT_EQ(format_table_lookup(c.format, &row), c.known) << "format " << c.format;
        if (!c.known)
            continue;
        EXPECT_EQ(row.pixel_format, c.code) << "format " << c.format;
        EXPECT_EQ(row.path, c.path) << "format " << c.format;
        EXPECT_EQ(row.used_planes, c.used_planes) << "format " << c.format;
    }
}

// The packed-pair comparison against libyuv's own conversion of the pair:
// equal for what libyuv makes of the rows, unequal once any luma, U or V
// sample of the block differs, at every width (vector steps and tails).
TEST(PackedPairs, EqualExactlyToLibyuvsConversion)
{
    // The order gives the byte offsets of the first luma sample, U and V within a group of four
    // bytes. YUY2 is laid out Y U Y V, hence 0, 1, 3; YVYU exchanges the last two, and UYVY begins
    // with U, hence 1, 0, 2.
    struct packed_case {
        int32_t format;
        packed_order order;
    };
    const packed_case formats[] = {{VIDEO_FORMAT_YUY2, {0, 1, 3}},
                                   {VIDEO_FORMAT_YVYU, {0, 3, 1}},
                                   {VIDEO_FORMAT_UYVY, {1, 0, 2}}};
    // Fixed and carried on through all cases: each case gets different bytes, yet every run gets
    // the same ones, so a failure can be repeated.
    uint32_t seed = 1;
    for (const packed_case &f : formats)
        for (uint32_t w : {1u, 2u, 31u, 32u, 33u, 64u, 65u, 200u, 1280u})
            for (uint32_t rows : {1u, 2u}) {
                // An odd width still fills its last group: 33 pixels make 17 groups, so 68 bytes a
                // row and 17 samples in each chroma row.
                const uint32_t row_bytes = 4 * ((w + 1) / 2), cw = (w + 1) / 2;
                std::vector<uint8_t> packed(size_t(row_bytes) * rows);
                for (uint8_t &b : packed) {
                    seed = seed * 1103515245u + 12345u;
                    // The low bits of this kind of generator repeat after short periods, so the
                    // byte is taken from higher up.
                    b = uint8_t(seed >> 16);
                }
                // Room for two luma rows even when one is converted; one chroma row is enough,
                // since 4:2:0 shares it between the two rows.
                std::vector<uint8_t> y(size_t(w) * 2), u(cw), v(cw);
                const int iw = int(w), ih = int(rows), k = int(cw);
                // YVYU is YUY2 with its chroma bytes swapped.
                uint8_t *first = f.format == VIDEO_FORMAT_YVYU ? v.data() : u.data();
                uint8_t *second = f.format == VIDEO_FORMAT_YVYU ? u.data() : v.data();
                if (f.format == VIDEO_FORMAT_UYVY)
                    libyuv::UYVYToI420(packed.data(), int(row_bytes), y.data(), iw, u.data(), k,
                                       v.data(), k, iw, ih);
                else
                    libyuv::YUY2ToI420(packed.data(), int(row_bytes), y.data(), iw, first, k,
                                       second, k, iw, ih);
                const uint8_t *r0 = packed.data();
                // A single row stands for both rows of the pair, here and in the block's luma
                // pointers. The average of its chroma with itself is the chroma unchanged, which
                // is what the conversion of a one-row image gives.
                const uint8_t *r1 = rows == 2 ? r0 + row_bytes : r0;
                block_pair b{y.data(), rows == 2 ? y.data() + w : y.data(), u.data(), v.data()};
                SCOPED_TRACE("format " + std::to_string(f.format) + " width " + std::to_string(w) +
                             " rows " + std::to_string(rows));
                // The equal case has to hold first: without it, the unequal results below would
                // prove nothing.
                EXPECT_TRUE(packed_pair_equal(b, r0, r1, w, f.order));
                // The first, a middle and the last pixel: for a width of 33 these are 0, 16 and
                // 32, with chroma samples 0, 8 and 16, the last of which belongs to the unpaired
                // pixel at the end.
                for (uint32_t at : {0u, w / 2, w - 1}) {
                    for (uint8_t *sample :
                         {&y[at], &y[(rows == 2 ? w : 0) + at], &u[at / 2], &v[at / 2]}) {
                        *sample ^= 1;
                        // Flipping the lowest bit is the smallest change a sample can have, so a
                        // comparison with a tolerance would fail here. The second flip restores
                        // the sample, which keeps each check to one difference.
                        EXPECT_FALSE(packed_pair_equal(b, r0, r1, w, f.order)) << "at " << at;
                        *sample ^= 1;
                    }
                }
            }
}

} // namespace
