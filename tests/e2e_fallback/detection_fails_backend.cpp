// A face-SDK library whose detection fails when a test asks: every call
// goes to the open backend, and while failing is switched on, detection
// still runs there (the record holds the faces it found) but reports
// failure. A beautify that followed such a detection would change the
// frame; the engine must leave it alone.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "shared_library.h"

#include "face_sdk.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// What the open backend never answers for a frame it could read.
constexpr st_result_t detection_failure = -1;

std::atomic<bool> failing{false};

struct open_backend {
    decltype(&st_mobile_human_action_create) tracker_create;
    decltype(&st_mobile_human_action_detect) tracker_detect;
    decltype(&st_mobile_human_action_destroy) tracker_destroy;
    decltype(&st_mobile_beautify_create) beautify_create;
    decltype(&st_mobile_beautify_setparam) beautify_setparam;
    decltype(&st_mobile_beautify_process_buffer) beautify_process;
    decltype(&st_mobile_beautify_destroy) beautify_destroy;
};

template <typename F> void resolve(void *library, const char *name, F *entry)
{
    *entry = reinterpret_cast<F>(shared_library_symbol(library, name));
    if (!*entry) {
        std::fprintf(stderr, "detection_fails_backend: %s missing in %s\n", name,
                     OPEN_BACKEND_PATH);
        std::abort();
    }
}

// The open backend, opened by its full path on first use; its own calls
// stay inside it (its exports are never looked up through this library).
const open_backend &backend()
{
    static const open_backend b = [] {
        void *library = shared_library_open(OPEN_BACKEND_PATH);
        if (!library) {
            std::fprintf(stderr, "detection_fails_backend: %s\n", shared_library_error());
            std::abort();
        }
        open_backend r;
        resolve(library, "st_mobile_human_action_create", &r.tracker_create);
        resolve(library, "st_mobile_human_action_detect", &r.tracker_detect);
        resolve(library, "st_mobile_human_action_destroy", &r.tracker_destroy);
        resolve(library, "st_mobile_beautify_create", &r.beautify_create);
        resolve(library, "st_mobile_beautify_setparam", &r.beautify_setparam);
        resolve(library, "st_mobile_beautify_process_buffer", &r.beautify_process);
        resolve(library, "st_mobile_beautify_destroy", &r.beautify_destroy);
        return r;
    }();
    return b;
}

} // namespace

// The test's switch: detections from now on fail (true) or report what the
// open backend answered (false).
EXPORT void detection_fails_backend_set_failing(bool fail)
{
    failing.store(fail);
}

EXPORT st_result_t st_mobile_human_action_create(const char *model_path, uint32_t config,
                                                 st_handle_t *handle)
{
    return backend().tracker_create(model_path, config, handle);
}

EXPORT st_result_t st_mobile_human_action_detect(st_handle_t handle, const uint8_t *image,
                                                 int32_t pixel_format, int32_t width,
                                                 int32_t height, int32_t stride, int32_t rotate,
                                                 uint64_t detect_config,
                                                 st_mobile_human_action_t *result)
{
    const st_result_t found = backend().tracker_detect(handle, image, pixel_format, width, height,
                                                       stride, rotate, detect_config, result);
    return failing.load() ? detection_failure : found;
}

EXPORT void st_mobile_human_action_destroy(st_handle_t handle)
{
    backend().tracker_destroy(handle);
}

EXPORT st_result_t st_mobile_beautify_create(st_handle_t *handle)
{
    return backend().beautify_create(handle);
}

EXPORT st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t param, float value)
{
    return backend().beautify_setparam(handle, param, value);
}

EXPORT st_result_t st_mobile_beautify_process_buffer(st_handle_t handle, const uint8_t *image_in,
                                                     int32_t pixel_format_in, int32_t width,
                                                     int32_t height, int32_t stride, int32_t rotate,
                                                     const st_mobile_human_action_t *human_action,
                                                     uint8_t *image_out, int32_t pixel_format_out,
                                                     st_mobile_human_action_t *human_action_out)
{
    return backend().beautify_process(handle, image_in, pixel_format_in, width, height, stride,
                                      rotate, human_action, image_out, pixel_format_out,
                                      human_action_out);
}

EXPORT void st_mobile_beautify_destroy(st_handle_t handle)
{
    backend().beautify_destroy(handle);
}
