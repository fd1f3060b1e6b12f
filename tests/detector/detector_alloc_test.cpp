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

// The sanitizers bring their own allocator; counting needs the C library's.
// Blocks are counted per thread: OpenCV's worker threads, which read and
// scale the photographs, may still be starting while detection runs.
#ifndef GLOWCAM_NO_MALLOC_COUNT
static thread_local long blocks = 0;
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

constexpr int max_faces = 32;

TEST(DetectorMemory, DetectionAndVerificationAllocateNothing)
{
#ifdef GLOWCAM_NO_MALLOC_COUNT
    GTEST_SKIP() << "allocations are not counted under a sanitizer";
#else
    const long before_load = blocks;
    blazeface *net = blazeface_load(GLOWCAM_PLUGIN_DATA "/blazeface_back_256.bin",
                                    GLOWCAM_PLUGIN_DATA "/blazeface_front_128.bin");
    ASSERT_NE(net, nullptr);
    EXPECT_GT(blocks, before_load) << "the counting works";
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
            const long before = blocks;
            const int n = blazeface_detect(net, view, detect_threshold, found, max_faces);
            for (int i = 0; i < n; ++i)
                blazeface_verify(net, view, found[i]);
            EXPECT_EQ(blocks - before, 0) << photo << ", round " << round;
            if (std::string(photo).find("nofaces") != 0) {
                EXPECT_GE(n, 3) << photo;
            }
        }
    }
    blazeface_free(net);
#endif
}

} // namespace
