// Test worker steps behind the seam of engine/worker.h.
#include "test_steps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "host_frame.h"
#include "sdk_image_layout.h"
#include "worker.h"

namespace test_steps
{
gate start_gate(true);
gate later_start_gate(true);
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
} // namespace test_steps

bool worker_startup(void)
{
    // False for the first start-up only, as the increment gives the new count.
    const bool later = ++test_steps::startups > 1;
    const int now_alive = ++test_steps::alive;
    int most = test_steps::most_alive.load();
    // Raises the maximum without a lock: a failed exchange loads the current maximum into most, so
    // the loop ends once this count is stored or another worker has stored one at least as high.
    while (now_alive > most && !test_steps::most_alive.compare_exchange_weak(most, now_alive)) {
    }
    // Opened before the waits, so that a test that closed a gate can tell that the worker has
    // reached its start-up and is held there.
    test_steps::startup_entered.open();
    test_steps::start_gate.wait();
    if (later)
        test_steps::later_start_gate.wait();
    // Read after the gates, so a test may still choose the result while the start-up is held.
    return test_steps::startup_result.load();
}

void worker_serve_request(uint8_t *image, uint32_t width, uint32_t height, uint32_t stride,
                          int32_t pixel_format, bool flip)
{
    ++test_steps::serves;
    if (test_steps::current_hook)
        test_steps::current_hook(seen_request{image, width, height, stride, pixel_format, flip});
}

void worker_release(void)
{
    ++test_steps::releases;
    // Both counts are changed before the gate opens, so a test that returns from
    // wait_for_worker_end sees them up to date.
    --test_steps::alive;
    test_steps::released.open();
}

uint32_t request_row_bytes(const seen_request &r)
{
    const bool four_bytes =
        r.pixel_format == ST_PIXEL_FORMAT_BGRA || r.pixel_format == ST_PIXEL_FORMAT_RGBA;
    return four_bytes ? 4 * r.width : r.width;
}

void invert_rows(const seen_request &r)
{
    const uint32_t n = request_row_bytes(r);
    // Inverting twice restores the rows, and the padding up to the stride is never touched.
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < n; ++x)
            r.image[size_t(y) * r.stride + x] ^= 0xff;
}

// Inverts every sample of the request's image, chroma included, and
// nothing between its rows.
void invert_image(const seen_request &r)
{
    const uint32_t luma = request_row_bytes(r);
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < luma; ++x)
            r.image[size_t(y) * r.stride + x] ^= 0xff;
    // Counts of chroma samples come from the image's size and not from its stride, which keeps the
    // loops below off the padding.
    const uint64_t chroma_rows = sdk_chroma_size(r.height), cw = sdk_chroma_size(r.width);
    if (r.pixel_format == ST_PIXEL_FORMAT_I420) {
        const uint64_t k = sdk_i420_chroma_stride(r.stride);
        for (uint64_t y = 0; y < chroma_rows; ++y)
            for (uint64_t x = 0; x < cw; ++x) {
                r.image[sdk_i420_u_offset(r.stride, r.height) + y * k + x] ^= 0xff;
                r.image[sdk_i420_v_offset(r.stride, r.height) + y * k + x] ^= 0xff;
            }
    } else if (r.pixel_format == ST_PIXEL_FORMAT_NV12) {
        // U and V alternate in one row, hence twice the samples, and pair rows are as far apart as
        // luma rows.
        for (uint64_t y = 0; y < chroma_rows; ++y)
            for (uint64_t x = 0; x < 2 * cw; ++x)
                r.image[sdk_nv12_uv_offset(r.stride, r.height) + y * r.stride + x] ^= 0xff;
    }
}

void wait_until_ready(void)
{
    std::string message;
    // Gives up after 60 seconds and ends the program, because no test can go on without a ready
    // engine.
    if (!host_wait_until_ready(beautify_process_frame, 60, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::abort();
    }
}

void wait_for_worker_end(void)
{
    // The gate stays open after a release, so a test that waits for a later worker has to close it
    // beforehand.
    test_steps::released.wait();
}
