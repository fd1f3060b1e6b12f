// Test worker steps behind the seam of engine/worker.h.
#include "spine_steps.h"

#include <chrono>
#include <thread>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "worker.h"

namespace spine_steps
{
gate start_gate(true);
std::atomic<bool> startup_result{true};
gate startup_entered;
gate released;
std::atomic<int> startups{0};
std::atomic<int> serves{0};
std::atomic<int> releases{0};
std::atomic<int> alive{0};
std::atomic<int> most_alive{0};
static serve_hook current_hook;

void set_serve(serve_hook hook)
{
    current_hook = std::move(hook);
}
} // namespace spine_steps

bool worker_startup(void)
{
    ++spine_steps::startups;
    const int now_alive = ++spine_steps::alive;
    int most = spine_steps::most_alive.load();
    // A failed exchange reloads `most` with the value now stored, so the loop ends once this
    // thread has raised the peak or another has stored one at least as high. With 2 alive and a
    // peak of 1 it stores 2.
    while (now_alive > most && !spine_steps::most_alive.compare_exchange_weak(most, now_alive)) {
    }
    // Opened before the wait, so a test that keeps start_gate closed can still learn that start-up
    // is under way.
    spine_steps::startup_entered.open();
    spine_steps::start_gate.wait();
    return spine_steps::startup_result.load();
}

void worker_serve_request(uint8_t *image, uint32_t width, uint32_t height, uint32_t stride,
                          int32_t pixel_format, bool flip)
{
    ++spine_steps::serves;
    if (spine_steps::current_hook)
        spine_steps::current_hook(seen_request{image, width, height, stride, pixel_format, flip});
}

void worker_release(void)
{
    ++spine_steps::releases;
    --spine_steps::alive;
    // Opened after both counters have changed, so a test that waited here reads their new values.
    spine_steps::released.open();
}

uint32_t request_row_bytes(const seen_request &r)
{
    return r.pixel_format == 4 || r.pixel_format == 6 ? 4 * r.width : r.width;
}

void invert_rows(const seen_request &r)
{
    // Steps by stride but touches only the row's own bytes, so padding stays as it was and a
    // second call restores the image.
    const uint32_t n = request_row_bytes(r);
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < n; ++x)
            r.image[size_t(y) * r.stride + x] ^= 0xff;
}

void wait_until_ready(void)
{
    uint8_t pixel = 0;
    uint8_t *planes[8] = {&pixel};
    uint32_t line_sizes[8] = {1};
    while (beautify_process_frame(9, planes, line_sizes, 1, 1, false) == -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void wait_for_worker_end(void)
{
    spine_steps::released.wait();
}
