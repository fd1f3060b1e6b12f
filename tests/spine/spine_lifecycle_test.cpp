// Start, stop and the engine's states. Every test starts the engine at most
// once, so each runs in a process of its own (one ctest entry per test).
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <media-io/video-io.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "spine_steps.h"
#include "test_frame.h"

namespace
{

// Submits an 8 x 4 frame of every format value from -1 to the first 10-bit
// one and checks each result and that no frame was touched.
void expect_every_frame(int32_t result)
{
    for (int32_t format = -1; format <= VIDEO_FORMAT_I010; ++format) {
        const bool served = format >= VIDEO_FORMAT_I420 && format <= VIDEO_FORMAT_AYUV;
        const int32_t known = served ? format : VIDEO_FORMAT_Y800;
        test_frame frame(known, 8, 4, 4);
        frame.fill_random(uint32_t(format + 2));
        const test_frame original = frame;
        const int32_t expected = served ? result : -1;
        EXPECT_EQ(beautify_process_frame(format, frame.planes, frame.line, 8, 4, false), expected)
            << "format " << format;
        EXPECT_EQ(frame.bytes, original.bytes) << "format " << format;
    }
}

// A Y800 frame served by a worker that inverts it.
bool serve_one_frame(void)
{
    spine_steps::set_serve(invert_rows);
    test_frame frame(9, 4, 4, 0);
    frame.fill_random(9);
    const test_frame original = frame;
    const bool served = beautify_process_frame(9, frame.planes, frame.line, 4, 4, false) == 0 &&
                        frame.bytes != original.bytes;
    spine_steps::set_serve(nullptr);
    return served;
}

TEST(Lifecycle, StopBeforeStartThenStart)
{
    expect_every_frame(-1);
    beautify_stop();
    beautify_stop();
    expect_every_frame(-1);
    EXPECT_EQ(spine_steps::startups.load(), 0);

    // A start after the stop: one worker, which starts up, finds the stop
    // and leaves without serving.
    EXPECT_EQ(beautify_start(), 0);
    wait_for_worker_end();
    EXPECT_EQ(spine_steps::startups.load(), 1);
    EXPECT_EQ(spine_steps::releases.load(), 1);
    expect_every_frame(0);
    EXPECT_EQ(spine_steps::serves.load(), 0);
}

TEST(Lifecycle, SecondStartHasNoEffect)
{
    EXPECT_EQ(beautify_start(), 0);
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_EQ(beautify_start(), 0);
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(spine_steps::startups.load(), 1);

    beautify_stop();
    wait_for_worker_end();
    EXPECT_EQ(beautify_start(), 0);
    EXPECT_EQ(spine_steps::startups.load(), 1) << "no second worker after a stop";
    EXPECT_EQ(spine_steps::releases.load(), 1);
    const int served = spine_steps::serves.load();
    expect_every_frame(0);
    EXPECT_EQ(spine_steps::serves.load(), served);
}

TEST(Lifecycle, FramesAreRefusedWhileStarting)
{
    spine_steps::start_gate.close();
    EXPECT_EQ(beautify_start(), 0);
    spine_steps::startup_entered.wait();
    expect_every_frame(-1);
    EXPECT_EQ(spine_steps::serves.load(), 0);

    spine_steps::start_gate.open();
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    beautify_stop();
    wait_for_worker_end();
    expect_every_frame(0);
}

TEST(Lifecycle, StopWhileStartingThenStartUpSucceeds)
{
    spine_steps::start_gate.close();
    EXPECT_EQ(beautify_start(), 0);
    spine_steps::startup_entered.wait();
    beautify_stop(); // returns while the worker is still starting
    spine_steps::start_gate.open();
    wait_for_worker_end();
    EXPECT_EQ(spine_steps::serves.load(), 0);
    EXPECT_EQ(spine_steps::releases.load(), 1);
    expect_every_frame(0);
    beautify_stop();
    expect_every_frame(0);
}

TEST(Lifecycle, StopWhileStartingThenStartUpFails)
{
    spine_steps::start_gate.close();
    spine_steps::startup_result = false;
    EXPECT_EQ(beautify_start(), 0);
    spine_steps::startup_entered.wait();
    beautify_stop();
    spine_steps::start_gate.open();
    wait_for_worker_end();
    EXPECT_EQ(spine_steps::releases.load(), 1);
    expect_every_frame(-1);
    EXPECT_EQ(spine_steps::serves.load(), 0);
}

TEST(Lifecycle, FailedStartUpRefusesEveryFrame)
{
    spine_steps::startup_result = false;
    EXPECT_EQ(beautify_start(), 0);
    wait_for_worker_end();
    EXPECT_EQ(spine_steps::releases.load(), 1);
    expect_every_frame(-1);
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.25f);
    beautify_stop();
    beautify_stop();
    expect_every_frame(-1);
    EXPECT_EQ(spine_steps::serves.load(), 0);
}

// A stop that comes while a frame is served waits until that frame's call
// has returned; the frame is served completely.
TEST(Lifecycle, StopWhileServingWaitsForTheFrame)
{
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();

    gate serving, release_serving;
    std::atomic<bool> stop_returned{false};
    std::atomic<bool> stop_returned_while_serving{false};
    spine_steps::set_serve([&](const seen_request &r) {
        serving.open();
        release_serving.wait();
        if (stop_returned.load())
            stop_returned_while_serving = true;
        invert_rows(r);
    });

    test_frame frame(4, 8, 4, 4);
    frame.fill_random(4);
    const test_frame original = frame;
    test_frame served = original;
    i420_block block(8, 4);
    reference_forward(original, block);
    invert_rows(seen_request{block.y(), 8, 4, 8, 1, false});
    reference_back(block, served);
    std::vector<std::vector<uint8_t>> frame_when_stop_returned;
    int32_t result = -2;
    std::thread submitter(
        [&] { result = beautify_process_frame(4, frame.planes, frame.line, 8, 4, false); });
    serving.wait();
    std::thread stopper([&] {
        beautify_stop();
        stop_returned = true;
        frame_when_stop_returned = frame.bytes;
    });
    // Give a stop that does not wait every chance to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stop_returned.load());
    release_serving.open();
    submitter.join();
    stopper.join();
    spine_steps::set_serve(nullptr);

    EXPECT_FALSE(stop_returned_while_serving.load());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(frame.bytes, served.bytes) << "the frame was served to its end";
    EXPECT_EQ(frame_when_stop_returned, served.bytes)
        << "the stop returned only after the frame's call had converted it back";
    EXPECT_TRUE(frame.guards_intact());
    wait_for_worker_end();
    const int serves = spine_steps::serves.load();
    expect_every_frame(0);
    EXPECT_EQ(spine_steps::serves.load(), serves);
}

} // namespace
