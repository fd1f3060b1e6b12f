// The filter's mapping of full-range frames into partial range and back:
// every byte value of every role in every layout, the way back leaving
// untouched samples as they were, and the frames it leaves alone.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <media-io/video-io.h>

#include "frame_layout.h"
#include "frame_range.h"

namespace
{

// `keep` marks bytes that must not change, such as alpha. It is also the zero value, so pattern
// entries left out of the table below read as `keep`.
enum role { keep, luma, chroma };

// Rounds halves up through floor; a bare cast to int would cut 101.88 down to 101.
int nearest(double v)
{
    return int(std::floor(v + 0.5));
}

// The expected value, worked out apart from the code under test. Luma runs from 16 to 235: 0 gives
// 16, 100 gives 101.88 and so 102, 255 gives 235. Chroma scales about 128: 0 gives 16, 128 stays
// and 255 gives 240.
int partial_of(role r, int v)
{
    return r == luma ? nearest(16 + v * 219.0 / 255.0)
                     : (r == chroma ? nearest(128 + (v - 128) * 224.0 / 255.0) : v);
}

// A frame of a format, every plane's rows tight plus `pad` bytes, each
// byte counting up from `seed`.
struct test_frame {
    std::vector<std::vector<uint8_t>> planes;
    obs_source_frame f = {};
    // The format must have a layout, since the pointer is used unchecked.
    test_frame(int32_t format, uint32_t width, uint32_t height, uint32_t pad, int seed)
    {
        const frame_format_layout *layout = frame_format_layout_of(format);
        planes.resize(size_t(layout->plane_count));
        for (int p = 0; p < layout->plane_count; ++p) {
            const uint32_t bytes = uint32_t(frame_plane_row_bytes(layout->planes[p], width)) + pad;
            const uint64_t rows = frame_plane_rows(layout->planes[p], height);
            planes[size_t(p)].resize(size_t(bytes * rows));
            // The cast wraps at 256, and as 7 is odd, 256 bytes in a row take each value once. The
            // 13 shifts the planes against one another.
            for (size_t i = 0; i < planes[size_t(p)].size(); ++i)
                planes[size_t(p)][i] = uint8_t(seed + int(i) * 7 + p * 13);
            // The frame points into `planes`, so these vectors must not be resized while the frame
            // is in use.
            f.data[p] = planes[size_t(p)].data();
            f.linesize[p] = bytes;
        }
        f.width = width;
        f.height = height;
        f.format = video_format(format);
        f.full_range = true;
    }
};

struct layout_case {
    int32_t format;
    const char *name;
    // The role of byte i of plane p's rows: pattern[p][i % period[p]].
    int period[4];
    // For YUY2 the period is 2, so byte 5 of a row is entry 1, chroma. Periods of planes that a
    // format lacks stay 0 and must not be used as divisors.
    role pattern[4][4];
};

const layout_case layouts[] = {
    {VIDEO_FORMAT_I420, "I420", {1, 1, 1}, {{luma}, {chroma}, {chroma}}},
    {VIDEO_FORMAT_NV12, "NV12", {1, 1}, {{luma}, {chroma}}},
    {VIDEO_FORMAT_I422, "I422", {1, 1, 1}, {{luma}, {chroma}, {chroma}}},
    {VIDEO_FORMAT_I444, "I444", {1, 1, 1}, {{luma}, {chroma}, {chroma}}},
    {VIDEO_FORMAT_Y800, "Y800", {1}, {{luma}}},
    {VIDEO_FORMAT_YUY2, "YUY2", {2}, {{luma, chroma}}},
    {VIDEO_FORMAT_YVYU, "YVYU", {2}, {{luma, chroma}}},
    {VIDEO_FORMAT_UYVY, "UYVY", {2}, {{chroma, luma}}},
    {VIDEO_FORMAT_AYUV, "AYUV", {4}, {{chroma, chroma, luma, keep}}},
    {VIDEO_FORMAT_I40A, "I40A", {1, 1, 1, 1}, {{luma}, {chroma}, {chroma}, {keep}}},
    {VIDEO_FORMAT_YUVA, "YUVA", {1, 1, 1, 1}, {{luma}, {chroma}, {chroma}, {keep}}},
};

TEST(FrameRange, EveryByteOfEveryRoleMapsToItsNearestPartialValue)
{
    for (const layout_case &c : layouts) {
        SCOPED_TRACE(c.name);
        // Odd widths: packed rows end in a partial group.
        test_frame t(c.format, 67, 9, 5, 0);
        // The same arguments give the same bytes, so this is an untouched copy to compare with.
        const test_frame before(c.format, 67, 9, 5, 0);
        frame_range_keep keep;
        ASSERT_TRUE(frame_range_to_partial(&t.f, &keep));
        const frame_format_layout *layout = frame_format_layout_of(c.format);
        for (int p = 0; p < layout->plane_count; ++p) {
            const uint32_t bytes = uint32_t(frame_plane_row_bytes(layout->planes[p], t.f.width));
            const std::vector<uint8_t> &was = before.planes[size_t(p)];
            const std::vector<uint8_t> &now = t.planes[size_t(p)];
            for (size_t i = 0; i < now.size(); ++i) {
                // A row is its samples plus 5 padding bytes, so the place within the row tells the
                // two apart. Padding must come through unchanged.
                const size_t x = i % t.f.linesize[p];
                if (x >= bytes) {
                    ASSERT_EQ(now[i], was[i]) << "plane " << p << " padding byte " << i;
                    continue;
                }
                const role r = c.pattern[p][x % size_t(c.period[p])];
                ASSERT_EQ(int(now[i]), partial_of(r, was[i])) << "plane " << p << " byte " << i;
            }
        }
        // Back with nothing changed: every byte as it was.
        frame_range_to_full(&t.f, keep);
        // No formula could restore this: 256 luma values share the 220 from 16 to 235, so some of
        // them meet. The exact bytes have to come from what `keep` recorded.
        for (int p = 0; p < layout->plane_count; ++p)
            EXPECT_TRUE(t.planes[size_t(p)] == before.planes[size_t(p)]) << "plane " << p;
    }
}

TEST(FrameRange, ChangedSamplesComeBackInFullRangeAndTheRestAsTheyWere)
{
    for (const layout_case &c : layouts) {
        SCOPED_TRACE(c.name);
        test_frame t(c.format, 64, 8, 0, 3);
        const test_frame before(c.format, 64, 8, 0, 3);
        frame_range_keep keep;
        ASSERT_TRUE(frame_range_to_partial(&t.f, &keep));
        // What an engine does: plane 0's byte 10 of row 2 set to the
        // partial range's mid value, everything else left.
        const size_t at = 2 * t.f.linesize[0] + 10;
        // The seed put 201 or 73 here, depending on the row length, and neither maps to 126, so
        // this is a real change to the sample.
        t.planes[0][at] = 126;
        frame_range_to_full(&t.f, keep);
        const role r = c.pattern[0][10 % c.period[0]];
        // Luma gives 110 * 255 / 219 = 128.08, so 128; chroma gives 128 - 2.28 = 125.72, so 126.
        const int expected = r == luma
                                 ? nearest((126 - 16) * 255.0 / 219.0)
                                 : (r == chroma ? nearest(128 + (126 - 128) * 255.0 / 224.0) : 126);
        EXPECT_EQ(int(t.planes[0][at]), expected);
        // With the one changed byte put back, whole planes can be compared, which shows that no
        // neighbour was touched.
        t.planes[0][at] = before.planes[0][at];
        const frame_format_layout *layout = frame_format_layout_of(c.format);
        for (int p = 0; p < layout->plane_count; ++p)
            EXPECT_TRUE(t.planes[size_t(p)] == before.planes[size_t(p)]) << "plane " << p;
    }
}

TEST(FrameRange, PartialRangeColourAndDeepFramesAreLeftAlone)
{
    struct alone_case {
        int32_t format;
        bool full_range;
    };
    // NV12 is here for its partial range. The others are full range and must be refused for their
    // format: packed colour, or samples of more than 8 bits.
    const alone_case cases[] = {{VIDEO_FORMAT_NV12, false}, {VIDEO_FORMAT_BGRA, true},
                                {VIDEO_FORMAT_RGBA, true},  {VIDEO_FORMAT_BGRX, true},
                                {VIDEO_FORMAT_BGR3, true},  {VIDEO_FORMAT_I010, true},
                                {VIDEO_FORMAT_P010, true}};
    for (const alone_case &c : cases) {
        SCOPED_TRACE(c.format);
        test_frame t(c.format, 16, 4, 0, 1);
        const test_frame before(c.format, 16, 4, 0, 1);
        // The constructor sets full_range to true, so the case's own value has to go in
        // afterwards.
        t.f.full_range = c.full_range;
        frame_range_keep keep;
        EXPECT_FALSE(frame_range_to_partial(&t.f, &keep));
        for (size_t p = 0; p < t.planes.size(); ++p)
            EXPECT_TRUE(t.planes[p] == before.planes[p]) << "plane " << p;
    }
}

} // namespace
