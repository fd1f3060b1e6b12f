// Video tracking allocates nothing on the heap on the caller's thread, in
// any frame: whole-frame detections run on the tracker's own thread (whose
// blocks belong to the detector) and are handed a copy in a buffer made at
// creation. Every block the calling thread is handed out is counted.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "alloc_counter.h"
#include "tracker_frames.h"

namespace
{

TEST(TrackerMemory, TrackingFramesAllocateNothing)
{
    if (!alloc_counter_enabled())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    const cv::Mat photo = load_photo("face-api/sample6.jpg");
    ASSERT_FALSE(photo.empty());
    // The group moving a few pixels a frame, then standing still, in NV12
    // (the luma plane read in place) and BGRA (converted into scratch).
    for (int32_t code : {code_nv12, code_bgra}) {
        std::vector<test_frame> frames;
        for (int i = 0; i < 34; ++i) {
            const int d = std::min(i, 12);
            const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 2 * d, 0, 1, d);
            cv::Mat moved;
            cv::warpAffine(photo, moved, m, photo.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            frames.push_back(make_frame(moved, code, 16, false));
        }
        // The tracker's creation takes blocks: the counting works.
        const long first = long(alloc_count_this_thread());
        st_handle_t tracker = make_tracker(video_config);
        ASSERT_NE(tracker, nullptr);
        EXPECT_GT(long(alloc_count_this_thread()) - first, 0);
        static st_mobile_human_action_t record;
        const auto *rec = reinterpret_cast<const gc_human_action *>(record.opaque);
        int faces = 0;
        // The first frame hands the first detection over; the second merges
        // its faces; the 31st hands over the periodic detection and the
        // 32nd merges it.
        for (size_t i = 0; i < frames.size(); ++i) {
            const test_frame &f = frames[i];
            const long before = long(alloc_count_this_thread());
            const st_result_t rc =
                st_mobile_human_action_detect(tracker, f.bytes.data(), f.format, f.width, f.height,
                                              f.stride, ST_ROTATE_NONE, settled_detection, &record);
            const long during = long(alloc_count_this_thread()) - before;
            ASSERT_EQ(rc, ST_OK);
            // The first frame sizes the detection's copy (the photo is taller
            // than the 1080p made room for at creation) and the BGRA scratch
            // plane; no later frame allocates.
            if (i > 0) {
                EXPECT_EQ(during, 0) << "code " << code << ", frame " << i;
            }
            if (i == 1) {
                ASSERT_GE(rec->face_count, 3);
                faces = rec->face_count;
            }
            if (i >= 1) {
                EXPECT_EQ(rec->face_count, faces) << "code " << code << ", frame " << i;
            }
        }
        st_mobile_human_action_destroy(tracker);
    }
}

} // namespace
