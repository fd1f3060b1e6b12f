// A face-SDK library for the unload tests: it keeps the boundary's
// contracts (creation needs a readable model file, detection and beautify
// succeed) and changes no pixel. It stands in for the open backend where
// the tests are about the engine around it, and keeps them quick.
#include <cstdio>
#include <new>

#include "face_sdk.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
struct sdk_object {
    int kind;
};
} // namespace

EXPORT st_result_t st_mobile_human_action_create(const char *model_path, uint32_t,
                                                 st_handle_t *handle)
{
    if (!handle)
        return -1;
    *handle = nullptr;
    FILE *f = model_path ? std::fopen(model_path, "rb") : nullptr;
    if (!f)
        return -1;
    std::fclose(f);
    *handle = new (std::nothrow) sdk_object{1};
    return *handle ? 0 : -1;
}

EXPORT st_result_t st_mobile_human_action_detect(st_handle_t handle, const uint8_t *image, int32_t,
                                                 int32_t, int32_t, int32_t, int32_t, uint64_t,
                                                 st_mobile_human_action_t *result)
{
    return handle && image && result ? 0 : -1;
}

EXPORT void st_mobile_human_action_destroy(st_handle_t handle)
{
    delete static_cast<sdk_object *>(handle);
}

EXPORT st_result_t st_mobile_beautify_create(st_handle_t *handle)
{
    if (!handle)
        return -1;
    *handle = new (std::nothrow) sdk_object{2};
    return *handle ? 0 : -1;
}

EXPORT st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t, float)
{
    return handle ? 0 : -1;
}

EXPORT st_result_t st_mobile_beautify_process_buffer(st_handle_t handle, const uint8_t *, int32_t,
                                                     int32_t, int32_t, int32_t, int32_t,
                                                     const st_mobile_human_action_t *, uint8_t *,
                                                     int32_t, st_mobile_human_action_t *)
{
    return handle ? 0 : -1;
}

EXPORT void st_mobile_beautify_destroy(st_handle_t handle)
{
    delete static_cast<sdk_object *>(handle);
}
