// Whole-frame detection and the second look take nothing from the heap once
// the detector is loaded: every block the process hands out is counted.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "blazeface.h"
#include "face_tracker.h" // detect_threshold, the tracker's own

#include "malloc_count.h"

namespace
{

constexpr int max_faces = 32;

TEST(DetectorMemory, DetectionAndVerificationAllocateNothing)
{
#ifdef GLOWCAM_NO_MALLOC_COUNT
    GTEST_SKIP() << "allocations are not counted under a sanitizer";
#else
    const long before_load = malloc_blocks_this_thread();
    blazeface *net = blazeface_load(GLOWCAM_PLUGIN_DATA "/blazeface_back_256.bin",
                                    GLOWCAM_PLUGIN_DATA "/blazeface_front_128.bin");
    ASSERT_NE(net, nullptr);
    EXPECT_GT(malloc_blocks_this_thread(), before_load) << "the counting works";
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
            const long before = malloc_blocks_this_thread();
            const int n = blazeface_detect(net, view, detect_threshold, found, max_faces);
            for (int i = 0; i < n; ++i)
                blazeface_verify(net, view, found[i]);
            EXPECT_EQ(malloc_blocks_this_thread() - before, 0) << photo << ", round " << round;
            if (std::string(photo).find("nofaces") != 0) {
                EXPECT_GE(n, 3) << photo;
            }
        }
    }
    blazeface_free(net);
#endif
}

} // namespace
