// The tracker's boundary calls: creation from the model file, detection
// into the human-action record, destruction.
#include <cstring>

#include "face_sdk.h"
#include "face_sdk_diagnostics.h"
#include "face_tracker.h"
#include "glowcam_face_record.h"
#include "model_file.h"

// Detection writes a gc_human_action straight into the caller's opaque block, so a record that
// outgrew it would overwrite whatever follows.
static_assert(sizeof(gc_human_action) <= sizeof(st_mobile_human_action_t),
              "the record must fit the boundary's block");
static_assert(GC_LANDMARK_COUNT == landmark_points, "68 iBUG points");
static_assert(GC_DETECT_FACE == ST_DETECT_CONFIG_FACE, "the boundary's detection asks for faces");
static_assert((ST_TRACKER_CONFIG_VIDEO & GC_TRACKER_VIDEO) != 0, "the boundary's tracker follows");

namespace
{

// Writes the stream's tracks into the record, in the image's own
// coordinates: for rotation code 2 the upright plane is the image turned by
// 180 degrees.
void fill_record(const face_stream &t, int32_t width, int32_t height, int32_t rotation,
                 gc_human_action *rec)
{
    std::memset(rec, 0, sizeof *rec);
    rec->magic = GC_RECORD_MAGIC;
    rec->width = width;
    rec->height = height;
    rec->rotation = rotation;
    rec->face_count = t.track_count;
    const bool turned = rotation == GC_ROTATE_180;
    auto px = [&](float x) { return turned ? static_cast<float>(width - 1) - x : x; };
    auto py = [&](float y) { return turned ? static_cast<float>(height - 1) - y : y; };
    for (int f = 0; f < t.track_count; ++f) {
        const face_track &track = t.tracks[f];
        gc_face &face = rec->faces[f];
        face.id = track.id;
        face.score = track.score;
        float x0 = track.shape[0], x1 = x0, y0 = track.shape[1], y1 = y0;
        for (int i = 0; i < GC_LANDMARK_COUNT; ++i) {
            const float x = track.shape[2 * i], y = track.shape[2 * i + 1];
            face.landmarks[i] = gc_point{px(x), py(y)};
            x0 = x < x0 ? x : x0;
            x1 = x > x1 ? x : x1;
            y0 = y < y0 ? y : y0;
            y1 = y > y1 ? y : y1;
        }
        // The box spans the landmarks, raised by a fifth of the face
        // height to take in the forehead.
        y0 -= 0.2f * (y1 - y0);
        face.left = turned ? px(x1) : x0;
        face.right = turned ? px(x0) : x1;
        face.top = turned ? py(y1) : y0;
        face.bottom = turned ? py(y0) : y1;
        for (int e = 0; e < 2; ++e) {
            const int first = e == 0 ? GC_RIGHT_EYE_FIRST : GC_LEFT_EYE_FIRST;
            gc_point c{0, 0};
            for (int i = first; i < first + 6; ++i) {
                c.x += face.landmarks[i].x / 6;
                c.y += face.landmarks[i].y / 6;
            }
            face.eye_centre[e] = c;
        }
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) st_result_t
st_mobile_human_action_create(const char *model_path, uint32_t config, st_handle_t *handle)
{
    // The handle is nulled before anything can fail, so on every later error the caller holds null
    // and not a stale value.
    if (!handle)
        return -1;
    *handle = nullptr;
    // This is a C boundary, so exceptions such as a failed allocation are turned into the same -1
    // as an unreadable model file.
    try {
        model_files files;
        if (!model_file_read(model_path, &files))
            return -1;
        face_tracker *t =
            face_tracker_create(files.detector_path.c_str(), files.verifier_path.c_str(),
                                files.landmarks_path.c_str(), config);
        if (!t)
            return -1;
        *handle = t;
        return 0;
    } catch (...) { // out of memory: no tracker, and nothing leaves the library
        return -1;
    }
}

extern "C" __attribute__((visibility("default"))) st_result_t
st_mobile_human_action_detect(st_handle_t handle, const uint8_t *image, int32_t pixel_format,
                              int32_t width, int32_t height, int32_t stride, int32_t rotate,
                              uint64_t detect_config, st_mobile_human_action_t *result)
{
    // The checks come before the tracker is touched: a refused frame changes neither its state nor
    // the result block.
    if (!handle || !result || !gray_frame_valid(image, pixel_format, width, height, stride, rotate))
        return -1;
    auto *t = static_cast<face_tracker *>(handle);
    gray_view gray;
    try {
        // The grey view is upright, while the width and height passed on to fill_record remain
        // those of the caller's image. The scratch belongs to the tracker, so calls on one handle
        // share it.
        gray = gray_frame_upright(image, pixel_format, width, height, stride, rotate, &t->scratch);
    } catch (...) { // out of memory for the frame's scratch planes
        return -1;
    }
    const face_stream &stream = face_tracker_update(t, gray, rotate, detect_config);
    // The record is built in place in the caller's block. On success it is completely rewritten,
    // even when no face is tracked, in which case face_count is 0.
    fill_record(stream, width, height, rotate, reinterpret_cast<gc_human_action *>(result->opaque));
    return 0;
}

// Not one of the boundary calls: how many faces a detection result holds,
// for hosts that show it; -1 for a record detection has not filled.
extern "C" __attribute__((visibility("default"))) int32_t
glowcam_face_count(const st_mobile_human_action_t *result)
{
    if (!result)
        return -1;
    const auto *record = reinterpret_cast<const gc_human_action *>(result->opaque);
    return record->magic == GC_RECORD_MAGIC ? record->face_count : -1;
}

extern "C" __attribute__((visibility("default"))) void
st_mobile_human_action_destroy(st_handle_t handle)
{
    face_tracker_destroy(static_cast<face_tracker *>(handle));
}
