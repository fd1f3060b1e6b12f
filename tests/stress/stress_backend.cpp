// A face-effects backend for the stress test, in place of libst_mobile.so:
// it finds no faces and changes no pixel, but it reads and writes back
// every byte of every image it is given, from the worker thread, so that
// the sanitizers see each access, and it checks that every request
// describes a well-formed image. It counts what it served.
#include "stress_backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "face_sdk.h"

// The detect, setparam and process calls check the handle's kind and their arguments, and end the
// process through bad_request on misuse. Trackers come from st_mobile_human_action_create and
// beautifiers from st_mobile_beautify_create. For a frame, detection runs first and its result is
// handed to st_mobile_beautify_process_buffer, which works in place; both pass the pixels to
// touch_image before adding to their counter. The counters cover the whole process, not one
// handle, and stress_backend_read_counts returns them.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// Atomic because the calls that add to them and the reader may run on different threads. They only
// grow, so a test can compare two readings.
std::atomic<long> detections{0}, beautified{0}, params_set{0};
std::atomic<long> beautifiers_destroyed{0}, trackers_destroyed{0};
// kind is 1 for a tracker and 2 for a beautifier, so that a handle given to the wrong group of
// calls is caught before use.
struct handle_t {
    int kind;
};
handle_t *const no_handle = nullptr;

void bad_request(const char *what)
{
    // Does not return, so the code after a check can rely on the condition it tested.
    std::fprintf(stderr, "stress backend: bad request: %s\n", what);
    std::abort();
}

// Reads and writes back every pixel byte the description covers, in the
// layouts of the five codes (the 4:2:0 codes contiguous, chroma after the
// luma plane).
void touch_image(uint8_t *image, int32_t code, int32_t w, int32_t h, int32_t stride)
{
    int32_t bpp = code == 4 || code == 6 ? 4 : 1;
    if (code != 0 && code != 1 && code != 2 && code != 4 && code != 6)
        bad_request("pixel format code");
    // Both callers pass a positive w, so this also turns away a zero or negative stride. Ten
    // pixels of code 4 need 40 bytes.
    if (stride < w * bpp)
        bad_request("stride shorter than a row");
    // volatile keeps the compiler from dropping stores that only put back the value just read.
    volatile uint8_t *p = image;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w * bpp; ++x)
            p[static_cast<size_t>(y) * stride + x] = p[static_cast<size_t>(y) * stride + x];
    const size_t luma = static_cast<size_t>(stride) * h;
    // Rounded up so that an odd last column or row still has its chroma: 5x3 gives 3x2.
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (code == 1) {
        const int32_t cs = (stride + 1) / 2;
        for (int plane = 0; plane < 2; ++plane)
            for (int32_t y = 0; y < ch; ++y)
                for (int32_t x = 0; x < cw; ++x) {
                    // For 5x3 with stride 8, luma is 24, cs is 4 and ch is 2: the first chroma
                    // plane starts at 24, the second at 24 + 4 * 2 = 32.
                    size_t at = luma + static_cast<size_t>(plane) * cs * ch +
                                static_cast<size_t>(y) * cs + x;
                    p[at] = p[at];
                }
    } else if (code == 2) {
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < 2 * cw; ++x) {
                // Both chroma samples share a row here, which keeps the luma stride: for 5x3 with
                // stride 8 the rows start at 24 and 32 and hold 6 bytes.
                size_t at = luma + static_cast<size_t>(y) * stride + x;
                p[at] = p[at];
            }
    }
}
} // namespace

EXPORT st_result_t st_mobile_human_action_create(const char *model_path, uint32_t,
                                                 st_handle_t *handle)
{
    if (!handle)
        return -1;
    *handle = model_path ? new (std::nothrow) handle_t{1} : no_handle;
    return *handle ? 0 : -1;
}

EXPORT st_result_t st_mobile_human_action_detect(st_handle_t handle, const uint8_t *image,
                                                 int32_t pixel_format, int32_t width,
                                                 int32_t height, int32_t stride, int32_t rotate,
                                                 uint64_t, st_mobile_human_action_t *result)
{
    if (!handle || static_cast<handle_t *>(handle)->kind != 1 || !result)
        bad_request("detect handle");
    if (rotate != 0 && rotate != 2)
        bad_request("rotation");
    if (!image || width <= 0 || height <= 0)
        return -1; // nothing to look at; the engine goes on without a beautify call
    // The const is cast away and the bytes are written, so the caller's image must lie in writable
    // memory.
    touch_image(const_cast<uint8_t *>(image), pixel_format, width, height, stride);
    result->opaque[0] = 0;
    detections.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

EXPORT void st_mobile_human_action_destroy(st_handle_t handle)
{
    // A null handle is not counted, and deleting it does nothing.
    if (handle)
        trackers_destroyed.fetch_add(1, std::memory_order_relaxed);
    delete static_cast<handle_t *>(handle);
}

EXPORT st_result_t st_mobile_beautify_create(st_handle_t *handle)
{
    if (!handle)
        return -1;
    *handle = new (std::nothrow) handle_t{2};
    return *handle ? 0 : -1;
}

EXPORT st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t, float)
{
    if (!handle || static_cast<handle_t *>(handle)->kind != 2)
        bad_request("setparam handle");
    params_set.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

EXPORT st_result_t st_mobile_beautify_process_buffer(st_handle_t handle, const uint8_t *image_in,
                                                     int32_t pixel_format_in, int32_t width,
                                                     int32_t height, int32_t stride, int32_t rotate,
                                                     const st_mobile_human_action_t *human_action,
                                                     uint8_t *image_out, int32_t pixel_format_out,
                                                     st_mobile_human_action_t *)
{
    if (!handle || static_cast<handle_t *>(handle)->kind != 2 || !human_action)
        bad_request("beautify handle");
    // Input and output must be the same bytes, so the single pass over image_out below covers
    // both.
    if (image_in != image_out || pixel_format_in != pixel_format_out)
        bad_request("not in place");
    if (rotate != 0 && rotate != 2)
        bad_request("rotation");
    // Detection returns -1 for such an image, so a caller that gets here with one has ignored that
    // result.
    if (!image_out || width <= 0 || height <= 0)
        bad_request("beautify after a failed detection");
    touch_image(image_out, pixel_format_in, width, height, stride);
    beautified.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

EXPORT void st_mobile_beautify_destroy(st_handle_t handle)
{
    if (handle)
        beautifiers_destroyed.fetch_add(1, std::memory_order_relaxed);
    delete static_cast<handle_t *>(handle);
}

EXPORT stress_backend_counts stress_backend_read_counts(void)
{
    // Five separate loads, not one snapshot: a frame served between the first two can put
    // beautified ahead of detections.
    return {detections.load(), beautified.load(), params_set.load(), beautifiers_destroyed.load(),
            trackers_destroyed.load()};
}
