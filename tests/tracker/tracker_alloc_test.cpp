// Video tracking allocates nothing on the heap in frames without a
// whole-frame detection: every block the process hands out is counted.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tracker_frames.h"

// The sanitizers bring their own allocator; counting needs the C library's.
#ifndef GLOWCAM_NO_MALLOC_COUNT
static long blocks = 0;
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size)
{
    ++blocks;
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    ++blocks;
    return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size)
{
    if (!block)
        ++blocks;
    return __libc_realloc(block, size);
}
void *memalign(size_t alignment, size_t size)
{
    ++blocks;
    return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size)
{
    ++blocks;
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
    ++blocks;
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : 12; // ENOMEM
}
}
#endif

namespace
{

TEST(TrackerMemory, TrackingFramesAllocateNothing)
{
#ifdef GLOWCAM_NO_MALLOC_COUNT
    GTEST_SKIP() << "allocations are not counted under a sanitizer";
#else
    const cv::Mat photo = load_photo("face-api/sample6.jpg");
    ASSERT_FALSE(photo.empty());
    // The group moving a few pixels a frame, then standing still, in NV12
    // (the luma plane read in place) and BGRA (converted into scratch).
    for (int32_t code : {code_nv12, code_bgra}) {
        std::vector<test_frame> frames;
        for (int i = 0; i < 29; ++i) {
            const int d = std::min(i, 12);
            const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 2 * d, 0, 1, d);
            cv::Mat moved;
            cv::warpAffine(photo, moved, m, photo.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            frames.push_back(make_frame(moved, code, 16, false));
        }
        // The tracker's creation takes blocks: the counting works.
        const long first = blocks;
        st_handle_t tracker = make_tracker(video_config);
        ASSERT_NE(tracker, nullptr);
        EXPECT_GT(blocks - first, 0);
        static st_mobile_human_action_t record;
        const test_frame &f0 = frames[0];
        // The first frame detects the faces and sizes the scratch planes.
        ASSERT_EQ(st_mobile_human_action_detect(tracker, f0.bytes.data(), f0.format, f0.width,
                                                f0.height, f0.stride, 0, 1, &record),
                  0);
        const auto *rec = reinterpret_cast<const gc_human_action *>(record.opaque);
        ASSERT_GE(rec->face_count, 3);
        const int faces = rec->face_count;
        for (size_t i = 1; i < frames.size(); ++i) {
            const test_frame &f = frames[i];
            const long before = blocks;
            const st_result_t rc = st_mobile_human_action_detect(
                tracker, f.bytes.data(), f.format, f.width, f.height, f.stride, 0, 1, &record);
            const long during = blocks - before;
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(during, 0) << "code " << code << ", frame " << i;
            EXPECT_EQ(rec->face_count, faces) << "code " << code << ", frame " << i;
        }
        st_mobile_human_action_destroy(tracker);
    }
#endif
}

} // namespace
