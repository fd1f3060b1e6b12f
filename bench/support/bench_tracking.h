// The face tracker as the benchmarks drive it through the face SDK calls:
// NV12 frames, faces and their landmarks, a video-mode tracker (follows
// faces from frame to frame) paired with an image-mode one (full detection
// on every frame) as its baseline.
#ifndef GLOWCAM_BENCH_TRACKING_H
#define GLOWCAM_BENCH_TRACKING_H

#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench_frames.h"
#include "face_sdk.h"
#include "glowcam_face_config.h"

constexpr uint32_t bench_video_config = ST_TRACKER_CONFIG_VIDEO;
constexpr uint32_t bench_image_config = GC_TRACKER_CONFIG_IMAGE;
constexpr uint64_t bench_detect_faces = ST_DETECT_CONFIG_FACE;
// For the warm-up before a measurement: the whole-frame detection in flight
// is merged on the next frame, so that the faces are there when it starts.
constexpr uint64_t bench_detect_settled = ST_DETECT_CONFIG_FACE | GC_DETECT_SETTLE;
constexpr int32_t bench_code_nv12 = ST_PIXEL_FORMAT_NV12;

// Detects on an NV12 frame; `storage`, when given, is a copy of the
// frame's storage whose luma is read instead of the frame's own.
inline st_result_t bench_detect(st_handle_t tracker, const bench_frame &frame,
                                st_mobile_human_action_t *result, const uint8_t *storage = nullptr,
                                uint64_t config = bench_detect_faces)
{
    const uint8_t *luma =
        storage ? storage + (frame.planes[0] - frame.storage.data()) : frame.planes[0];
    return st_mobile_human_action_detect(tracker, luma, bench_code_nv12, int32_t(frame.width),
                                         int32_t(frame.height), int32_t(frame.line_sizes[0]),
                                         ST_ROTATE_NONE, config, result);
}

// Creates the video and the image tracker for `frame`; false, with the
// benchmark skipped and nothing left open, when the photograph was not
// read or a tracker could not be created.
inline bool bench_open_trackers(benchmark::State &state, const bench_frame &frame,
                                const char *model_path, st_handle_t *video, st_handle_t *image)
{
    *video = nullptr;
    *image = nullptr;
    if (!frame.width) {
        state.SkipWithError("the photograph could not be read (run scripts/fetch-test-data.sh)");
        return false;
    }
    st_mobile_human_action_create(model_path, bench_video_config, video);
    st_mobile_human_action_create(model_path, bench_image_config, image);
    if (!*video || !*image) {
        state.SkipWithError("the tracker could not be created");
        st_mobile_human_action_destroy(*video);
        st_mobile_human_action_destroy(*image);
        return false;
    }
    return true;
}

#endif
