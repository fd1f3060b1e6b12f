// Placeholder beautifier: exists, accepts parameters, leaves images as they are.
#include <new>

#include "face_sdk.h"

namespace {
// Holds no state the calls use; a handle is just the address of one of these, tested for null.
struct beautifier {
    int unused;
};
} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT st_result_t st_mobile_beautify_create(st_handle_t *handle)
{
    if (!handle)
        return -1;
    *handle = new (std::nothrow) beautifier{};
    // The non-throwing new gives null when memory runs out, so failure reaches the C caller as -1
    // with a null handle.
    return *handle ? 0 : -1;
}

EXPORT st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t, float)
{
    return handle ? 0 : -1;
}

// Touches none of the buffers passed in, so output memory keeps its earlier contents even when 0
// is returned.
EXPORT st_result_t st_mobile_beautify_process_buffer(st_handle_t handle, const uint8_t *, int32_t,
                                                     int32_t, int32_t, int32_t, int32_t,
                                                     const st_mobile_human_action_t *, uint8_t *,
                                                     int32_t, st_mobile_human_action_t *)
{
    return handle ? 0 : -1;
}

EXPORT void st_mobile_beautify_destroy(st_handle_t handle)
{
    // Delete needs the type that create allocated; a null handle does nothing.
    delete static_cast<beautifier *>(handle);
}
