// Stop and start cycles of the engine in one loaded module, as a streamer
// who takes Face Beautify out and puts it back: each round the engine
// serves a photo with a face until the effect settles, stops, and the host
// starts a thread of its own while the engine is out (OBS does, for a
// source added meanwhile). That thread takes the allocator arena the ended
// worker left, so the next worker and its tracker's detection thread
// allocate in arenas of their own. Their large blocks must go back to the
// system when freed: the resident size, counted as the engine leaves it
// (the test trims nothing itself), and the arenas' free memory must stay
// where the first round left them.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <media-io/video-io.h>

#include "engine_host.h"
#include "image_io.h"
#include "obs_frame.h"
#include "test_platform.h"

namespace
{
int rounds = 6;

// Growth allowed after the first round, which fills libobs's and Mesa's
// caches: the next worker's detector tensors and frame buffers, were they
// kept in a fresh arena after their free, would show far above it.
constexpr size_t rss_growth_limit_kib = 16 * 1024;

// Host threads that allocate once and then wait until the test ends.
struct host_threads {
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
    std::vector<std::thread> threads;

    void add()
    {
        std::mutex started_lock;
        bool started = false;
        std::condition_variable started_cond;
        threads.emplace_back([&] {
            void *held = std::malloc(4096);
            {
                std::lock_guard<std::mutex> g(started_lock);
                started = true;
            }
            started_cond.notify_one();
            std::unique_lock<std::mutex> g(lock);
            cond.wait(g, [&] { return done; });
            std::free(held);
        });
        std::unique_lock<std::mutex> g(started_lock);
        started_cond.wait(g, [&] { return started; });
    }
    ~host_threads()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            done = true;
        }
        cond.notify_all();
        for (std::thread &t : threads)
            t.join();
    }
};

// Waits until the process has at most `threads` threads (the stopped
// worker and its detection thread gone); false after ten seconds.
bool threads_down_to(int threads)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (test_thread_count() > threads) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(RestartCycles, ResidentSizeLevelsOffOverStopsAndStarts)
{
    engine_host host;
    std::string error;
    ASSERT_TRUE(engine_host_open(&host, GLOWCAM_PLUGIN_DIR, false, &error)) << error;
    host.api->set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.6f);
    host.api->set_param("BEAUTIFY_WHITEN_STRENGTH", 0.3f);
    host.api->set_param("BEAUTIFY_ENLARGE_EYE_RATIO", 0.3f);
    rgb_picture photo;
    ASSERT_TRUE(image_read(GLOWCAM_TESTDATA "/astronaut.png", &photo, &error)) << error;

    host_threads hosts;
    std::vector<size_t> rss, arena_free;
    for (int r = 0; r < rounds; ++r) {
        const int threads_before = test_thread_count();
        // The webcam formats, each round another.
        obs_frame frame;
        obs_frame_from_rgb(photo, r % 2 ? VIDEO_FORMAT_YUY2 : VIDEO_FORMAT_I422, &frame);
        ASSERT_TRUE(engine_host_start(&host, &frame, false, 60, true))
            << "round " << r << ": the engine never became ready";
        host.api->stop();
        host.engine_started = false;
        ASSERT_TRUE(threads_down_to(threads_before)) << "round " << r << ": the worker stayed";
        hosts.add();
        // The resident size as the engine leaves it, nothing given back first.
        rss.push_back(test_resident_kib());
        const test_heap_figures heap = test_heap_now();
        arena_free.push_back(heap.free_held / 1024);
        std::printf("round %2d: RSS %zu KiB, heap in use %zu KiB, free in the arenas %zu KiB\n", r,
                    rss.back(), heap.in_use / 1024, heap.free_held / 1024);
        std::fflush(stdout);
    }
    ASSERT_GT(rounds, 1);
    const size_t most = *std::max_element(rss.begin() + 1, rss.end());
    EXPECT_LE(most, rss[0] + rss_growth_limit_kib)
        << "RSS grew by " << (most - rss[0]) / 1024 << " MiB after the first round";
    // The same for the free memory the arenas hold, resident or given back
    // by a trim: the large blocks must not be in the arenas at all.
    const size_t most_free = *std::max_element(arena_free.begin() + 1, arena_free.end());
    EXPECT_LE(most_free, arena_free[0] + rss_growth_limit_kib)
        << "the arenas' free memory grew by " << (most_free - arena_free[0]) / 1024
        << " MiB after the first round";
    engine_host_close(&host);
}

// restart_cycles_test [rounds]
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        rounds = std::atoi(argv[1]);
    return RUN_ALL_TESTS();
}
