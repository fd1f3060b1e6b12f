// Start, stop, restart, load and unload, and the engine's states, with
// the interleavings of host threads fixed through the worker steps and the
// lock probe. Each test runs in a process of its own (one ctest entry per
// test), so that each begins with a freshly loaded engine.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <media-io/video-io.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "engine_test_seam.h"
#include "worker_life.h"
#include "face_sdk.h"
#include "lock_probe.h"
#include "test_steps.h"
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
    test_steps::set_serve(invert_rows);
    test_frame frame(VIDEO_FORMAT_Y800, 4, 4, 0);
    frame.fill_random(9);
    const test_frame original = frame;
    const bool served =
        beautify_process_frame(VIDEO_FORMAT_Y800, frame.planes, frame.line, 4, 4, false) == 0 &&
        frame.bytes != original.bytes;
    test_steps::set_serve(nullptr);
    return served;
}

// Opens the worker steps' one-way doors again for the next worker.
void expect_next_worker(void)
{
    test_steps::startup_entered.close();
    test_steps::released.close();
}

// A host thread's call of process_frame on a Y800 frame of its own, run
// on a thread of its own; done() once it has returned.
class submission
{
  public:
    explicit submission(bool hold_before_first_lock)
        : frame(VIDEO_FORMAT_Y800, 4, 4, 0), original((frame.fill_random(21), frame)),
          thread([this, hold_before_first_lock] {
              lock_probe::watch_next_lock(hold_before_first_lock);
              const int32_t rc =
                  beautify_process_frame(VIDEO_FORMAT_Y800, frame.planes, frame.line, 4, 4, false);
              result = rc;
              returned = true;
              lock_probe::notify();
          })
    {
    }
    ~submission()
    {
        if (thread.joinable())
            thread.join();
    }
    bool done() const { return returned.load(); }
    int32_t join()
    {
        thread.join();
        return result.load();
    }
    bool untouched() const { return frame.bytes == original.bytes; }

    test_frame frame;
    const test_frame original;

  private:
    std::atomic<int32_t> result{-2};
    std::atomic<bool> returned{false};
    std::thread thread;
};

// Waits until the submission has returned, or has left a request pending
// that no worker serves (which is then taken back, so that it returns).
// false in the second case.
bool returns_without_stranding(submission &late)
{
    for (;;) {
        if (late.done())
            return true;
        if (engine_test_request_pending()) {
            engine_test_take_back_request();
            late.join();
            return false;
        }
        std::this_thread::yield();
    }
}

TEST(Lifecycle, StopBeforeStartThenStart)
{
    expect_every_frame(-1);
    beautify_stop();
    beautify_stop();
    expect_every_frame(-1);
    EXPECT_EQ(test_steps::startups.load(), 0);

    // A start after the stop starts a fresh engine, which serves.
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    beautify_stop();
    wait_for_worker_end();
    EXPECT_EQ(test_steps::startups.load(), 1);
    EXPECT_EQ(test_steps::releases.load(), 1);
    const int served = test_steps::serves.load();
    expect_every_frame(0);
    EXPECT_EQ(test_steps::serves.load(), served);
}

TEST(Lifecycle, SecondStartHasNoEffect)
{
    test_steps::start_gate.close();
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();
    EXPECT_EQ(beautify_start(), 0); // while starting up
    test_steps::start_gate.open();
    wait_until_ready();
    EXPECT_EQ(beautify_start(), 0); // while ready
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::startups.load(), 1);
    EXPECT_EQ(test_steps::releases.load(), 0);
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
    EXPECT_EQ(test_steps::most_alive.load(), 1);
}

TEST(Lifecycle, FramesAreRefusedWhileStarting)
{
    test_steps::start_gate.close();
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();
    expect_every_frame(-1);
    EXPECT_EQ(test_steps::serves.load(), 0);

    test_steps::start_gate.open();
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    beautify_stop();
    wait_for_worker_end();
    expect_every_frame(0);
}

TEST(Lifecycle, StopWhileStartingThenStartUpSucceeds)
{
    test_steps::start_gate.close();
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();
    beautify_stop(); // returns while the worker is still starting
    test_steps::start_gate.open();
    wait_for_worker_end();
    EXPECT_EQ(test_steps::serves.load(), 0);
    EXPECT_EQ(test_steps::releases.load(), 1);
    expect_every_frame(0);
    beautify_stop();
    expect_every_frame(0);
}

TEST(Lifecycle, StopWhileStartingThenStartUpFails)
{
    test_steps::start_gate.close();
    test_steps::startup_result = false;
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();
    beautify_stop();
    test_steps::start_gate.open();
    wait_for_worker_end();
    EXPECT_EQ(test_steps::releases.load(), 1);
    expect_every_frame(-1);
    EXPECT_EQ(test_steps::serves.load(), 0);
}

TEST(Lifecycle, FailedStartUpRefusesEveryFrame)
{
    test_steps::startup_result = false;
    EXPECT_EQ(beautify_start(), 0);
    wait_for_worker_end();
    EXPECT_EQ(test_steps::releases.load(), 1);
    expect_every_frame(-1);
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.25f);
    beautify_stop();
    beautify_stop();
    expect_every_frame(-1);
    EXPECT_EQ(test_steps::serves.load(), 0);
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
    test_steps::set_serve([&](const seen_request &r) {
        serving.open();
        release_serving.wait();
        if (stop_returned.load())
            stop_returned_while_serving = true;
        invert_rows(r);
    });

    test_frame frame(VIDEO_FORMAT_YUY2, 8, 4, 4);
    frame.fill_random(4);
    const test_frame original = frame;
    test_frame served = original;
    i420_block block(8, 4);
    reference_forward(original, block);
    invert_rows(seen_request{block.y(), 8, 4, 8, ST_PIXEL_FORMAT_I420, false});
    reference_back(block, served);
    std::vector<std::vector<uint8_t>> frame_when_stop_returned;
    int32_t result = -2;
    std::thread submitter([&] {
        result = beautify_process_frame(VIDEO_FORMAT_YUY2, frame.planes, frame.line, 8, 4, false);
    });
    serving.wait();
    std::thread stopper([&] {
        lock_probe::watch_next_lock(false);
        beautify_stop();
        frame_when_stop_returned = frame.bytes;
        stop_returned = true;
        lock_probe::notify();
    });
    // The stop has reached its first lock while the frame is being served.
    EXPECT_NE(lock_probe::wait_for_arrival(), nullptr);
    EXPECT_FALSE(stop_returned.load());
    release_serving.open();
    submitter.join();
    stopper.join();
    test_steps::set_serve(nullptr);

    EXPECT_FALSE(stop_returned_while_serving.load());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(frame.bytes, served.bytes) << "the frame was served to its end";
    EXPECT_EQ(frame_when_stop_returned, served.bytes)
        << "the stop returned only after the frame's call had converted it back";
    EXPECT_TRUE(frame.guards_intact());
    wait_for_worker_end();
    const int serves = test_steps::serves.load();
    expect_every_frame(0);
    EXPECT_EQ(test_steps::serves.load(), serves);
}

// frame_lock alone keeps a stop out of a frame in progress: here the
// worker lets go of request_lock in the middle of serving, and the stop
// must still wait until the submitting call has returned.
TEST(Lifecycle, StopCannotPassAFrameBeingSubmitted)
{
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();

    gate serving;
    pthread_cond_t resume_cond = PTHREAD_COND_INITIALIZER;
    bool resume = false; // request_lock
    test_steps::set_serve([&](const seen_request &r) {
        serving.open();
        while (!resume)
            pthread_cond_wait(&resume_cond, &beautify_state.request_lock);
        invert_rows(r);
    });
    submission frame_in_progress(false);
    serving.wait();
    EXPECT_NE(lock_probe::wait_for_arrival(), nullptr); // the submitter's frame_lock

    std::atomic<bool> stop_returned{false};
    std::vector<std::vector<uint8_t>> frame_when_stop_returned;
    std::thread stopper([&] {
        lock_probe::watch_next_lock(false);
        beautify_stop();
        frame_when_stop_returned = frame_in_progress.frame.bytes;
        stop_returned = true;
        lock_probe::notify();
    });
    // Either the stop waits at frame_lock, which the submitter holds, or it
    // got through and returned.
    for (;;) {
        pthread_mutex_t *at = lock_probe::wait_for_arrival([&] { return stop_returned.load(); });
        if (!at || at == &beautify_state.frame_lock)
            break;
    }
    EXPECT_FALSE(stop_returned.load()) << "the stop passed a frame being submitted";

    pthread_mutex_lock(&beautify_state.request_lock);
    resume = true;
    pthread_cond_signal(&resume_cond);
    pthread_mutex_unlock(&beautify_state.request_lock);
    EXPECT_EQ(frame_in_progress.join(), 0);
    stopper.join();
    test_steps::set_serve(nullptr);
    EXPECT_FALSE(frame_in_progress.untouched()) << "served";
    EXPECT_EQ(frame_when_stop_returned, frame_in_progress.frame.bytes)
        << "the stop returned before the frame was served";
    wait_for_worker_end();
    pthread_cond_destroy(&resume_cond);
}

// A start after a stop joins the stopped worker and starts a fresh one,
// which serves with every stored parameter value.
TEST(Lifecycle, StartAfterStopServesAgainWithTheParametersKept)
{
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.25f);
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    beautify_stop();
    wait_for_worker_end();
    expect_every_frame(0);

    expect_next_worker();
    beautify_set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.5f);
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::startups.load(), 2);
    EXPECT_EQ(test_steps::releases.load(), 1);
    EXPECT_EQ(test_steps::most_alive.load(), 1);
    pthread_mutex_lock(&beautify_state.param_lock);
    EXPECT_EQ(beautify_state.param_store.size(), 2u);
    EXPECT_EQ(beautify_state.param_store["BEAUTIFY_WHITEN_STRENGTH"], 0.25f);
    pthread_mutex_unlock(&beautify_state.param_lock);

    // And again, this time stopped while serving nothing.
    beautify_stop();
    wait_for_worker_end();
    expect_next_worker();
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::startups.load(), 3);
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
    EXPECT_EQ(test_steps::releases.load(), 3);
    EXPECT_EQ(test_steps::most_alive.load(), 1);
}

// While the fresh worker starts up, and after its start-up failed, frames
// are refused (-1), not taken for a stopped engine's (0).
TEST(Lifecycle, StartAfterStopRefusesFramesUntilTheFreshWorkerIsReady)
{
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    beautify_stop();
    wait_for_worker_end();
    expect_every_frame(0);
    const int served = test_steps::serves.load();

    expect_next_worker();
    test_steps::start_gate.close();
    test_steps::startup_result = false;
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();
    expect_every_frame(-1);
    test_steps::start_gate.open();
    wait_for_worker_end();
    expect_every_frame(-1);
    EXPECT_EQ(test_steps::serves.load(), served);

    // Without a stop, a start after the failed start-up changes nothing;
    // after a stop it tries again.
    EXPECT_EQ(beautify_start(), 0);
    EXPECT_EQ(test_steps::startups.load(), 2);
    expect_every_frame(-1);
    beautify_stop();
    expect_next_worker();
    test_steps::startup_result = true;
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::startups.load(), 3);
    EXPECT_EQ(test_steps::most_alive.load(), 1);
}

// A start that comes while the stopped worker still starts up returns at
// once; frames are refused until the fresh worker, which begins only once
// the stopped one has ended, is ready. Never two workers at once.
TEST(Lifecycle, StartWhileTheStoppedWorkerStillStartsUpReturnsAtOnce)
{
    test_steps::start_gate.close();
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();
    beautify_stop();
    EXPECT_EQ(beautify_start(), 0); // with the stopped worker held in its start-up
    EXPECT_EQ(beautify_start(), 0);
    std::thread from_another_thread([] { EXPECT_EQ(beautify_start(), 0); });
    from_another_thread.join();
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.25f);
    EXPECT_EQ(test_steps::startups.load(), 1);
    expect_every_frame(-1);

    expect_next_worker();
    test_steps::start_gate.open();
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::startups.load(), 2);
    EXPECT_EQ(test_steps::releases.load(), 1);
    EXPECT_EQ(test_steps::most_alive.load(), 1);
    pthread_mutex_lock(&beautify_state.param_lock);
    EXPECT_EQ(beautify_state.param_store["BEAUTIFY_WHITEN_STRENGTH"], 0.25f);
    pthread_mutex_unlock(&beautify_state.param_lock);
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
}

// A start right after a stop, the stopped worker releasing or already
// ended: frames are refused, not taken for a stopped engine's, until the
// fresh worker serves.
TEST(Lifecycle, StartRightAfterAStopRefusesFramesUntilTheFreshWorkerServes)
{
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    beautify_stop();
    expect_next_worker();
    test_steps::later_start_gate.close();
    EXPECT_EQ(beautify_start(), 0);
    expect_every_frame(-1);
    test_steps::startup_entered.wait(); // the fresh one is in its start-up
    EXPECT_EQ(test_steps::releases.load(), 1);
    expect_every_frame(-1);
    test_steps::later_start_gate.open();
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::most_alive.load(), 1);
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
}

// An unload that comes while a start after a stop waits for the stopped
// worker to end: the unload wins. No fresh worker is made, and the unload
// does not give up on one.
TEST(Lifecycle, UnloadWhileAFreshWorkerIsWantedMakesNone)
{
    test_steps::start_gate.close();
    test_steps::later_start_gate.close(); // a fresh worker would stay in its start-up
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();
    beautify_stop();
    EXPECT_EQ(beautify_start(), 0);
    std::atomic<bool> unloaded{false};
    std::thread unload([&] {
        // Announced at the stop's request_lock: the unload holds life_lock
        // then, so the worker's end comes only once the unload waits.
        lock_probe::watch_next_lock(false, 2);
        unloaded = engine_unload_within(engine_unload_join_limit_ms);
    });
    ASSERT_EQ(lock_probe::wait_for_arrival(), &beautify_state.request_lock);
    std::thread late_start([] { EXPECT_EQ(beautify_start(), 0); }); // dropped: the module goes
    late_start.join();
    test_steps::start_gate.open();
    unload.join();
    EXPECT_TRUE(unloaded.load()) << "the unload gave up on a worker a start made";
    EXPECT_EQ(test_steps::startups.load(), 1);
    EXPECT_EQ(test_steps::alive.load(), 0);
    test_steps::later_start_gate.open();
    engine_load();
    expect_every_frame(-1);
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::most_alive.load(), 1);
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
}

// Starts, stops, loads and unloads, each from a thread of its own, issued
// while the first worker is held in its start-up; then the start-up goes
// on. Whatever the order, one worker or none is left, never two at once,
// and the library is pinned only when an unload gave up.
enum class op { start, stop, load, unload_gives_up };

struct interleaving {
    const char *name;
    std::vector<op> ops;
    bool serves;  // a worker is left and serves
    int startups; // start-ups there were in all
};

const interleaving interleavings[] = {
    {"stop_start", {op::stop, op::start}, true, 2},
    {"stop_start_stop", {op::stop, op::start, op::stop}, false, 1},
    {"stop_start_start", {op::stop, op::start, op::start}, true, 2},
    {"stop_start_stop_start", {op::stop, op::start, op::stop, op::start}, true, 2},
    {"stop_load_start", {op::stop, op::load, op::start}, true, 2},
    {"stop_start_load", {op::stop, op::start, op::load}, true, 2},
    {"start_without_stop", {op::start, op::load, op::start}, true, 1},
    {"stop_start_unload", {op::stop, op::start, op::unload_gives_up}, false, 1},
    {"unload_start", {op::unload_gives_up, op::start}, false, 1},
    {"unload_start_load", {op::unload_gives_up, op::start, op::load}, true, 2},
    {"unload_load_start", {op::unload_gives_up, op::load, op::start}, true, 2},
    {"unload_load_stop_start", {op::unload_gives_up, op::load, op::stop, op::start}, true, 2},
};

void run_op(op o)
{
    std::thread caller([o] {
        switch (o) {
        case op::start:
            EXPECT_EQ(beautify_start(), 0);
            break;
        case op::stop:
            beautify_stop();
            break;
        case op::load:
            engine_load();
            break;
        case op::unload_gives_up:
            EXPECT_FALSE(engine_unload_within(0));
            break;
        }
    });
    caller.join();
}

TEST(Lifecycle, InterleavingsLeaveOneWorkerOrNone)
{
    for (const interleaving &row : interleavings) {
        SCOPED_TRACE(row.name);
        const int startups_before = test_steps::startups.load();
        expect_next_worker();
        test_steps::start_gate.close();
        EXPECT_EQ(beautify_start(), 0);
        test_steps::startup_entered.wait();
        for (op o : row.ops)
            run_op(o);
        expect_every_frame(-1);

        expect_next_worker();
        test_steps::start_gate.open();
        if (row.serves) {
            wait_until_ready();
            EXPECT_TRUE(serve_one_frame());
        }
        EXPECT_EQ(test_steps::startups.load() - startups_before, row.startups);
        EXPECT_EQ(test_steps::most_alive.load(), 1);
        // The next unload joins whatever is left, without giving up.
        EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
        EXPECT_EQ(test_steps::alive.load(), 0);
        engine_load();
        expect_every_frame(-1);
    }
}

// A submitter that found the engine ready, then came to frame_lock only
// after a stop and a start had replaced the worker, is refused; it does
// not leave a request that the new worker, whose start-up fails, never
// serves (with frame_lock held, which would block every later stop).
TEST(Lifecycle, SubmitterThatPassedTheCheckBeforeARestartIsRefused)
{
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    submission late(true);
    EXPECT_EQ(lock_probe::wait_for_arrival(), &beautify_state.frame_lock);

    beautify_stop();
    wait_for_worker_end();
    expect_next_worker();
    test_steps::start_gate.close();
    test_steps::startup_result = false;
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();

    lock_probe::release();
    EXPECT_TRUE(returns_without_stranding(late)) << "a request was left for no worker";
    EXPECT_EQ(late.join(), -1);
    EXPECT_TRUE(late.untouched());
    test_steps::start_gate.open();
    wait_for_worker_end();
    beautify_stop();
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
}

// The module loaded again after an unload that joined the worker: frames
// are refused until the next start, and the parameters are kept.
TEST(Lifecycle, LoadAfterUnloadRefusesFramesAndKeepsParameters)
{
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.25f);
    engine_load(); // the first load keeps what was set before it
    pthread_mutex_lock(&beautify_state.param_lock);
    EXPECT_EQ(beautify_state.param_store.size(), 1u);
    pthread_mutex_unlock(&beautify_state.param_lock);
    expect_every_frame(-1);
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
    EXPECT_EQ(test_steps::releases.load(), 1);
    expect_every_frame(0);
    engine_load();
    expect_every_frame(-1);
    pthread_mutex_lock(&beautify_state.param_lock);
    EXPECT_EQ(beautify_state.param_store.size(), 1u);
    pthread_mutex_unlock(&beautify_state.param_lock);

    expect_next_worker();
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    engine_load(); // while a worker runs: nothing changes
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::most_alive.load(), 1);
}

// A submitter that found the engine ready before an unload and a load
// comes to frame_lock after them: it is refused, and a later stop returns.
TEST(Lifecycle, LoadNeverStrandsASubmitterThatPassedTheCheck)
{
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    submission late(true);
    EXPECT_EQ(lock_probe::wait_for_arrival(), &beautify_state.frame_lock);
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
    engine_load();
    lock_probe::release();
    EXPECT_TRUE(returns_without_stranding(late)) << "a request was left for no worker";
    EXPECT_EQ(late.join(), -1);
    EXPECT_TRUE(late.untouched());
    beautify_stop();
}

// A load and a second start while a start is making its worker: one
// worker, which serves.
TEST(Lifecycle, LoadAndStartDuringAStartMakeNoSecondWorker)
{
    std::thread first([] {
        // Its first lock is the start's own; the second comes while it
        // holds that one, with the worker not yet made.
        lock_probe::watch_next_lock(true, 1);
        beautify_start();
    });
    ASSERT_NE(lock_probe::wait_for_arrival(), nullptr);
    std::thread load([] {
        lock_probe::watch_next_lock(false);
        engine_load();
    });
    std::thread second([] {
        lock_probe::watch_next_lock(false);
        beautify_start();
    });
    ASSERT_NE(lock_probe::wait_for_arrival(), nullptr);
    ASSERT_NE(lock_probe::wait_for_arrival(), nullptr);
    lock_probe::release();
    first.join();
    load.join();
    second.join();
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::startups.load(), 1);
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
    EXPECT_EQ(test_steps::releases.load(), 1);
}

// An unload while the worker is stuck in its start-up returns within its
// limit, and leaves the worker running; once it ends, a load joins it and
// a start works again.
TEST(Lifecycle, UnloadGivesUpOnAWorkerStuckInStartUp)
{
    test_steps::start_gate.close();
    EXPECT_EQ(beautify_start(), 0);
    test_steps::startup_entered.wait();
    EXPECT_FALSE(engine_unload_within(10));
    EXPECT_FALSE(engine_unload_within(0));
    EXPECT_EQ(test_steps::releases.load(), 0);
    expect_every_frame(-1);

    // Once it ends, the next unload joins it, and the module loads again.
    test_steps::start_gate.open();
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
    EXPECT_EQ(test_steps::releases.load(), 1);
    engine_load();
    expect_every_frame(-1);
    expect_next_worker();
    EXPECT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_TRUE(serve_one_frame());
    EXPECT_EQ(test_steps::most_alive.load(), 1);
    EXPECT_TRUE(engine_unload_within(engine_unload_join_limit_ms));
}

} // namespace
