// Worker steps for the engine's own tests: they record what the worker
// was asked to do and let a test decide how start-up and serving behave.
#ifndef GLOWCAM_TEST_STEPS_H
#define GLOWCAM_TEST_STEPS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// A one-way door: closed until opened, and wait() returns once it is open.
class gate
{
  public:
    explicit gate(bool open = false) : opened(open) {}
    void open()
    {
        std::lock_guard<std::mutex> hold(lock);
        opened = true;
        cond.notify_all();
    }
    void close()
    {
        std::lock_guard<std::mutex> hold(lock);
        opened = false;
    }
    void wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        cond.wait(hold, [this] { return opened; });
    }

  private:
    std::mutex lock;
    std::condition_variable cond;
    bool opened;
};

// The request slot's fields as the worker was handed them.
struct seen_request {
    uint8_t *image;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    int32_t pixel_format;
    bool flip;
};

using serve_hook = std::function<void(const seen_request &)>;

namespace test_steps
{
// Start-up waits for start_gate (open unless a test closes it before the
// start), then reports startup_result.
extern gate start_gate;
// Every start-up after the first waits for this one too (open unless a
// test closes it).
extern gate later_start_gate;
extern std::atomic<bool> startup_result;
// Opened when the start-up has begun, and when the release has run.
extern gate startup_entered;
extern gate released;
extern std::atomic<int> startups;
extern std::atomic<int> serves;
extern std::atomic<int> releases;
// Workers between the start of their start-up and their release, and the
// most there ever were at once.
extern std::atomic<int> alive;
extern std::atomic<int> most_alive;
// Called for every served request with request_lock held; set it only
// while no request is pending.
void set_serve(serve_hook hook);
} // namespace test_steps

// Bytes of one image row the request describes: W for gray and the luma
// plane of 4:2:0 images, 4 x W for BGRA and RGBA.
uint32_t request_row_bytes(const seen_request &r);
// Inverts every byte of the request's rows (luma only for 4:2:0 images).
void invert_rows(const seen_request &r);
// Inverts every sample of the request's image, the chroma of 4:2:0 and
// NV12 images included where the SDK finds it, and nothing between rows.
void invert_image(const seen_request &r);
// Returns once the engine accepts frames, handing it 1 x 1 gray frames
// until it does.
void wait_until_ready(void);
// Returns once the worker has run its release and is about to end; the
// engine joins it at the next start or unload.
void wait_for_worker_end(void);

#endif
