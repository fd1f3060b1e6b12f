// st_mobile.dll for the Windows host test, where the open backend is not
// built: the seven boundary calls with their contracts (creation needs a
// readable model file, detection succeeds), and a beautify that proves the
// frame reached it with the worker's OpenGL context current: it inverts the
// centre of the image's first plane (the middle third each way: luma for
// NV12, the colour bytes for BGRA) and leaves every other byte alone. With
// no context current it changes nothing and fails.
#include <windows.h>

#include <cstdio>
#include <new>

#include "face_sdk.h"

#define BACKEND_EXPORT extern "C" __declspec(dllexport)

namespace
{

struct sdk_object {
    int kind;
};

void invert_centre(uint8_t *image, int32_t format, int32_t width, int32_t height, int32_t stride)
{
    const int32_t bytes_per_pixel = format == ST_PIXEL_FORMAT_BGRA ? 4 : 1;
    const int32_t colour_bytes = format == ST_PIXEL_FORMAT_BGRA ? 3 : 1;
    for (int32_t y = height / 3; y < 2 * height / 3; ++y) {
        uint8_t *row = image + static_cast<size_t>(y) * stride;
        for (int32_t x = width / 3; x < 2 * width / 3; ++x)
            for (int32_t c = 0; c < colour_bytes; ++c)
                row[x * bytes_per_pixel + c] =
                    static_cast<uint8_t>(255 - row[x * bytes_per_pixel + c]);
    }
}

} // namespace

BACKEND_EXPORT st_result_t st_mobile_human_action_create(const char *model_path, uint32_t,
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
    return *handle ? ST_OK : -1;
}

BACKEND_EXPORT st_result_t st_mobile_human_action_detect(st_handle_t handle, const uint8_t *image,
                                                         int32_t, int32_t, int32_t, int32_t,
                                                         int32_t, uint64_t,
                                                         st_mobile_human_action_t *result)
{
    return handle && image && result ? ST_OK : -1;
}

BACKEND_EXPORT void st_mobile_human_action_destroy(st_handle_t handle)
{
    delete static_cast<sdk_object *>(handle);
}

BACKEND_EXPORT st_result_t st_mobile_beautify_create(st_handle_t *handle)
{
    if (!handle)
        return -1;
    *handle = new (std::nothrow) sdk_object{2};
    return *handle ? ST_OK : -1;
}

BACKEND_EXPORT st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t, float)
{
    return handle ? ST_OK : -1;
}

BACKEND_EXPORT st_result_t st_mobile_beautify_process_buffer(
    st_handle_t handle, const uint8_t *, int32_t format, int32_t width, int32_t height,
    int32_t stride, int32_t, const st_mobile_human_action_t *, uint8_t *image_out, int32_t,
    st_mobile_human_action_t *)
{
    if (!handle || !image_out || !wglGetCurrentContext())
        return -1;
    if (format == ST_PIXEL_FORMAT_NV12 || format == ST_PIXEL_FORMAT_BGRA)
        invert_centre(image_out, format, width, height, stride);
    return ST_OK;
}

BACKEND_EXPORT void st_mobile_beautify_destroy(st_handle_t handle)
{
    delete static_cast<sdk_object *>(handle);
}
