// Several host threads submitting at once, and wake-ups that announce
// nothing. Runs in the process whose engine engine_formats_test starts.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <media-io/video-io.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "face_sdk.h"
#include "test_steps.h"
#include "test_frame.h"

namespace
{

constexpr int frames_per_submitter = 25;

// What a frame looks like after one pass through a worker that inverts
// the rows it is handed.
test_frame served_once(const test_frame &before)
{
    test_frame after = before;
    if (before.format == VIDEO_FORMAT_YUY2) {
        i420_block block(before.width, before.height);
        reference_forward(before, block);
        invert_rows(seen_request{block.y(), before.width, before.height, before.width,
                                 ST_PIXEL_FORMAT_I420, false});
        reference_back(block, after);
    } else {
        invert_rows(seen_request{after.planes[0], after.width, after.height, after.line[0],
                                 before.format == VIDEO_FORMAT_BGRA ? ST_PIXEL_FORMAT_BGRA
                                                                    : ST_PIXEL_FORMAT_I420,
                                 false});
    }
    return after;
}

// Submitter t hands in frames of its own size and format and checks each
// one comes back served exactly once. Returns the number of bad frames.
int submit_frames(int t)
{
    static const int32_t formats[] = {VIDEO_FORMAT_I420, VIDEO_FORMAT_YUY2, VIDEO_FORMAT_BGRA};
    test_frame frame(formats[t % 3], 6 + 2 * uint32_t(t), 4 + 2 * uint32_t(t), uint32_t(t));
    frame.fill_random(uint32_t(t) + 1);
    int bad = 0;
    for (int i = 0; i < frames_per_submitter; ++i) {
        const test_frame expected = served_once(frame);
        if (beautify_process_frame(frame.format, frame.planes, frame.line, frame.width,
                                   frame.height, t % 2 == 1) != 0)
            ++bad;
        else if (frame.bytes != expected.bytes || !frame.guards_intact())
            ++bad;
    }
    return bad;
}

// Inverts the rows and checks that no second request reaches the worker
// while one is being served.
struct exclusive_inverter {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    void operator()(const seen_request &r)
    {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        invert_rows(r);
        inside.fetch_sub(1);
    }
};

TEST(Concurrency, SubmittersEachGetTheirOwnFrameOneAfterTheOther)
{
    exclusive_inverter inverter;
    test_steps::set_serve([&inverter](const seen_request &r) { inverter(r); });
    const int served_before = test_steps::serves.load();
    constexpr int submitters = 4;
    std::vector<int> bad(submitters, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t)
        threads.emplace_back([t, &bad] { bad[t] = submit_frames(t); });
    for (auto &thread : threads)
        thread.join();
    test_steps::set_serve(nullptr);
    for (int t = 0; t < submitters; ++t)
        EXPECT_EQ(bad[t], 0) << "submitter " << t;
    EXPECT_EQ(inverter.overlaps.load(), 0);
    EXPECT_EQ(test_steps::serves.load() - served_before, submitters * frames_per_submitter);
}

// Wakes every waiter on request_cond, over and over, the way a spurious
// wake-up would.
class spurious_waker
{
  public:
    spurious_waker()
        : thread([this] {
              while (!done.load()) {
                  pthread_mutex_lock(&beautify_state.request_lock);
                  pthread_cond_broadcast(&beautify_state.request_cond);
                  pthread_mutex_unlock(&beautify_state.request_lock);
                  ++wakes;
                  std::this_thread::yield();
              }
          })
    {
    }
    ~spurious_waker()
    {
        done = true;
        thread.join();
    }
    void wait_for_wakes(int n)
    {
        const int target = wakes.load() + n;
        while (wakes.load() < target)
            std::this_thread::yield();
    }

  private:
    std::atomic<bool> done{false};
    std::atomic<int> wakes{0};
    std::thread thread;
};

TEST(Concurrency, SpuriousWakeUpsChangeNothing)
{
    exclusive_inverter inverter;
    // Serving takes a while, so that wake-ups reach submitters that wait.
    test_steps::set_serve([&inverter](const seen_request &r) {
        for (int i = 0; i < 100; ++i)
            std::this_thread::yield();
        inverter(r);
    });
    const int served_before = test_steps::serves.load();
    {
        spurious_waker waker;
        // An idle worker woken for nothing serves nothing.
        waker.wait_for_wakes(200);
        EXPECT_EQ(test_steps::serves.load(), served_before);
        // Submitters woken for nothing do not return before being served.
        int bad[2] = {0, 0};
        std::thread a([&bad] { bad[0] = submit_frames(1); });
        std::thread b([&bad] { bad[1] = submit_frames(2); });
        a.join();
        b.join();
        EXPECT_EQ(bad[0], 0);
        EXPECT_EQ(bad[1], 0);
        waker.wait_for_wakes(200);
    }
    test_steps::set_serve(nullptr);
    EXPECT_EQ(inverter.overlaps.load(), 0);
    EXPECT_EQ(test_steps::serves.load() - served_before, 2 * frames_per_submitter);
}

} // namespace
