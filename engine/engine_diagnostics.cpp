#include "engine_diagnostics.h"

#include "face_sdk_diagnostics.h"
#include "glowcam_build_names.h"
#include "shared_library.h"

std::atomic<int32_t> engine_faces_tracked{-1};

using face_count_fn = int32_t (*)(const st_mobile_human_action_t *);

// The face count is not one of the boundary calls: a face library without
// it leaves the count unknown.
static face_count_fn find_face_count(void)
{
    return reinterpret_cast<face_count_fn>(
        shared_library_loaded_symbol(GLOWCAM_BACKEND_FILE_NAME, "glowcam_face_count"));
}

void engine_note_detection(bool detected, const st_mobile_human_action_t *result)
{
    static const face_count_fn face_count = find_face_count();
    int32_t faces = -1;
    if (face_count)
        faces = detected ? face_count(result) : 0;
    engine_faces_tracked.store(faces, std::memory_order_relaxed);
}

void engine_forget_faces(void)
{
    engine_faces_tracked.store(-1, std::memory_order_relaxed);
}
