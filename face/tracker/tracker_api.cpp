// The tracker's boundary calls. Creation reads and checks the model file;
// detection does not find faces yet.
#include <cstring>
#include <new>

#include "face_sdk.h"
#include "glowcam_face_record.h"
#include "model_file.h"

static_assert(sizeof(gc_human_action) <= sizeof(st_mobile_human_action_t),
              "the record must fit the boundary's block");

namespace
{
struct tracker {
    int unused;
};
} // namespace

extern "C" __attribute__((visibility("default"))) st_result_t
st_mobile_human_action_create(const char *model_path, uint32_t, st_handle_t *handle)
{
    if (!handle)
        return -1;
    *handle = nullptr;
    model_files files;
    if (!model_file_read(model_path, &files))
        return -1;
    *handle = new (std::nothrow) tracker{};
    return *handle ? 0 : -1;
}

extern "C" __attribute__((visibility("default"))) st_result_t
st_mobile_human_action_detect(st_handle_t handle, const uint8_t *image, int32_t, int32_t width,
                              int32_t height, int32_t, int32_t rotate, uint64_t,
                              st_mobile_human_action_t *result)
{
    if (!handle || !image || !result)
        return -1;
    auto *rec = reinterpret_cast<gc_human_action *>(result->opaque);
    std::memset(rec, 0, sizeof *rec);
    rec->magic = GC_RECORD_MAGIC;
    rec->width = width;
    rec->height = height;
    rec->rotation = rotate;
    return 0;
}

extern "C" __attribute__((visibility("default"))) void
st_mobile_human_action_destroy(st_handle_t handle)
{
    delete static_cast<tracker *>(handle);
}
