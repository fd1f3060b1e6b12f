// After the first frame, processing allocates nothing on the heap.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "beautify_support.h"

// Counts heap allocations through replaced global operators new, and expects none from the
// beautifier once it has processed its first frame, in five pixel formats. The count moves only
// while the flag is set, so setup stays out of it. Both are atomic because allocations on other
// threads pass through the same operators.
static std::atomic<long> allocations{0};
static std::atomic<bool> counting{false};

// The sanitizers bring their own allocator; counting needs ours.
#ifndef GLOWCAM_NO_NEW_REPLACEMENT
void *operator new(std::size_t n)
{
    if (counting)
        ++allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    // Forwarding to the single-object form counts an array once.
    return operator new(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

#endif

using namespace beautify_test;

TEST(BeautifyMemory, SteadyStateFramesAllocateNothing)
{
#ifdef GLOWCAM_NO_NEW_REPLACEMENT
    GTEST_SKIP() << "allocations are not counted under a sanitizer";
#endif
    const photo &p = astronaut();
    ASSERT_GT(p.faces.face_count, 0);
    for (int code : {ST_PIXEL_FORMAT_GRAY, ST_PIXEL_FORMAT_I420, ST_PIXEL_FORMAT_NV12,
                     ST_PIXEL_FORMAT_BGRA, ST_PIXEL_FORMAT_RGBA}) {
        // A new beautifier for each format means that each one has to size its buffers afresh in
        // its own first run.
        beautifier b;
        ASSERT_NE(b.h, nullptr);
        // The low bit of the format code picks smoothing mode 0 or 1; the other parameters get
        // 0.6.
        for (const param_info &q : params)
            b.set(q.id, q.id == SMOOTH_MODE ? float(code & 1) : 0.6f);
        frame f = make_frame(p.bgr, code, 8);
        st_mobile_human_action_t rec;
        record_to_sdk(p.faces, &rec);
        auto run = [&] {
            return st_mobile_beautify_process_buffer(b.h, f.data(), code, f.width, f.height,
                                                     f.stride, ST_ROTATE_NONE, &rec, f.data(), code,
                                                     nullptr);
        };
        ASSERT_EQ(run(), 0); // sizes the working buffers
        allocations = 0;
        counting = true;
        for (int i = 0; i < 3; ++i)
            run();
        // Counting stops before the check, so what the test framework allocates is not charged to
        // the frames.
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << code;
    }
}
