// The host-frame helper: its plane layouts against frames that libobs
// allocates itself (video_frame_init), guard pages that fault one byte
// past a buffer, and the bounded wait for an engine that never becomes
// ready.
#include <string>

#include <gtest/gtest.h>

#include "host_frame.h"

namespace
{

// libobs's planes in allocation order, each holding at least the rows of
// samples the helper describes, and no plane beyond the helper's count.
TEST(HostFrame, LayoutsMatchWhatLibobsAllocates)
{
    const std::pair<uint32_t, uint32_t> sizes[] = {{33, 5}, {1, 1}, {64, 48}, {7, 3}};
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_YA2L; ++format)
        for (auto size : sizes) {
            SCOPED_TRACE(std::string(get_video_format_name(video_format(format))) + " " +
                         std::to_string(size.first) + "x" + std::to_string(size.second));
            host_frame libobs;
            ASSERT_TRUE(host_frame_libobs(&libobs, format, size.first, size.second));
            ASSERT_GT(libobs.plane_count, 0);
            for (int p = 0; p < libobs.plane_count; ++p) {
                ASSERT_NE(libobs.libobs_frame.data[p], nullptr) << "plane " << p;
                EXPECT_GE(libobs.libobs_frame.linesize[p], libobs.row_bytes[p]) << "plane " << p;
                if (p > 0) {
                    const uint8_t *end_of_previous =
                        libobs.libobs_frame.data[p - 1] +
                        size_t(libobs.libobs_frame.linesize[p - 1]) * libobs.rows[p - 1];
                    EXPECT_GE(libobs.libobs_frame.data[p], end_of_previous) << "plane " << p;
                }
            }
            if (libobs.plane_count < MAX_AV_PLANES) {
                EXPECT_EQ(libobs.libobs_frame.data[libobs.plane_count], nullptr);
            }
            // The one-block layouts: rows without padding, planes in a row.
            host_frame packed;
            ASSERT_TRUE(host_frame_packed(&packed, format, size.first, size.second));
            for (int p = 0; p < packed.plane_count; ++p)
                EXPECT_EQ(packed.line_sizes[p], libobs.row_bytes[p]);
        }
}

// libobs's own 33 x 5 I420 frame: U at byte 192, not at 33 x 5.
TEST(HostFrame, LibobsAlignsItsPlanes)
{
    host_frame frame;
    ASSERT_TRUE(host_frame_libobs(&frame, VIDEO_FORMAT_I420, 33, 5));
    EXPECT_EQ(frame.planes[1] - frame.planes[0], 192);
}

TEST(HostFrame, UnknownFormatsHaveNoLayout)
{
    host_frame frame;
    for (int32_t format :
         std::initializer_list<int32_t>{VIDEO_FORMAT_NONE, -1, VIDEO_FORMAT_YA2L + 1, 30})
        EXPECT_FALSE(host_frame_packed(&frame, format, 4, 4)) << "format " << format;
}

using HostFrameDeathTest = ::testing::Test;

TEST_F(HostFrameDeathTest, GuardedBuffersFaultOneBytePastTheirEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    host_frame frame;
    const uint32_t lines[host_frame_max_planes] = {40, 20, 20};
    ASSERT_TRUE(host_frame_guarded(&frame, VIDEO_FORMAT_I420, 33, 5, lines));
    for (int p = 0; p < 3; ++p) {
        volatile uint8_t *last = frame.planes[p] + size_t(lines[p]) * frame.rows[p] - 1;
        *last = 1; // the last byte of the plane is there
        EXPECT_DEATH({ last[1] = 1; }, "") << "plane " << p;
    }
}

int32_t never_ready(int32_t, uint8_t *const *, const uint32_t *, uint32_t, uint32_t, bool)
{
    return -1;
}

int32_t ready(int32_t, uint8_t *const *, const uint32_t *, uint32_t, uint32_t, bool)
{
    return 0;
}

TEST(HostFrame, WaitUntilReadyIsBounded)
{
    std::string message;
    EXPECT_FALSE(host_wait_until_ready(never_ready, 0.05, &message));
    EXPECT_NE(message.find("did not become ready"), std::string::npos) << message;
    EXPECT_TRUE(host_wait_until_ready(ready, 0.05, &message));
}

} // namespace
