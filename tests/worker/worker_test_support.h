// The real engine and worker steps over the recording doubles: helpers to
// start the engine, wait for it and hand it frames.
#ifndef GLOWCAM_WORKER_TEST_SUPPORT_H
#define GLOWCAM_WORKER_TEST_SUPPORT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <media-io/video-io.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "engine_test_seam.h"
#include "recording_double.h"
#include "worker_life.h"

// One-shot signal between a test and a thread held inside a double. It
// orders the two threads, as the real host's own synchronisation would.
class latch
{
  public:
    void open()
    {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [this] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

inline void wait_until_ready()
{
    while (!beautify_state.ready.load(std::memory_order_acquire))
        std::this_thread::yield();
}

// An RGBA frame, served in place: the request's image is the frame itself.
struct rgba_frame {
    rgba_frame(uint32_t w, uint32_t h, uint32_t padding = 0)
        : width(w), height(h), line_size(w * 4 + padding),
          bytes(static_cast<size_t>(line_size) * (h ? h : 1), 0x40)
    {
    }
    int32_t submit(bool flip = false)
    {
        uint8_t *planes[8] = {bytes.data()};
        uint32_t line_sizes[8] = {line_size};
        return beautify_process_frame(VIDEO_FORMAT_RGBA, planes, line_sizes, width, height, flip);
    }
    uint32_t width, height, line_size;
    std::vector<uint8_t> bytes;
};

inline int32_t submit_rgba(uint32_t w, uint32_t h, bool flip = false)
{
    rgba_frame f(w, h);
    return f.submit(flip);
}

inline std::vector<std::string> names_of(const std::vector<recording_double::op> &ops)
{
    std::vector<std::string> out;
    for (recording_double::op o : ops)
        out.push_back(recording_double::op_name(o));
    return out;
}

// Each test starts with a freshly loaded engine and ends by unloading it,
// which stops and joins the worker: the log is then complete and ordered.
class Worker : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        engine_load();
        // The store lives from the library's load to its unload; each test
        // begins with it empty, as in a freshly loaded library.
        engine_test_clear_params();
        recording_double::reset();
    }
    void TearDown() override
    {
        engine_unload();
        EXPECT_EQ(recording_double::beautifier_misuses(), 0u);
        EXPECT_EQ(recording_double::beautifier_overlaps(), 0u);
        EXPECT_EQ(recording_double::beautifiers_alive(), 0u);
        EXPECT_EQ(recording_double::dropped(), 0u);
    }
};

#endif
