// Whole-frame detection and the second look take nothing from the heap once
// the detector is loaded. Blocks are counted per thread: OpenCV's worker
// threads, which read and scale the photographs, may still be starting
// while detection runs.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "alloc_counter.h"
#include "blazeface.h"
#include "face_tracker.h" // detect_threshold, the tracker's own

namespace
{

constexpr int max_faces = 32;

TEST(DetectorMemory, DetectionAndVerificationAllocateNothing)
{
    if (!alloc_counter_enabled())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    const long before_load = long(alloc_count_this_thread());
    blazeface *net = blazeface_load(GLOWCAM_PLUGIN_DATA "/blazeface_back_256.bin",
                                    GLOWCAM_PLUGIN_DATA "/blazeface_front_128.bin");
    ASSERT_NE(net, nullptr);
    EXPECT_GT(long(alloc_count_this_thread()), before_load) << "the counting works";
    // A group photograph at 1080p, and a face-free one.
    for (const char *photo : {"face-api/sample6.jpg", "nofaces-coffee.png"}) {
        const cv::Mat bgr = cv::imread(std::string(GLOWCAM_SOURCE_DIR) + "/testdata/" + photo);
        ASSERT_FALSE(bgr.empty()) << photo;
        cv::Mat grey, frame;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, frame, cv::Size(1920, 1080));
        const gray_view view{frame.data, frame.cols, frame.rows, static_cast<int32_t>(frame.step)};
        face_candidate found[max_faces];
        for (int round = 0; round < 3; ++round) {
            const long before = long(alloc_count_this_thread());
            const int n = blazeface_detect(net, view, detect_threshold, found, max_faces, 1 << 20);
            for (int i = 0; i < n; ++i)
                blazeface_verify(net, view, found[i]);
            EXPECT_EQ(long(alloc_count_this_thread()) - before, 0) << photo << ", round " << round;
            if (std::string(photo).find("nofaces") != 0) {
                EXPECT_GE(n, 3) << photo;
            }
        }
    }
    blazeface_free(net);
}

} // namespace
