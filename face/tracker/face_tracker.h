// The tracker behind the human-action calls: whole-frame detection,
// landmark fitting and, in video mode, following faces from frame to frame.
#ifndef GLOWCAM_FACE_TRACKER_H
#define GLOWCAM_FACE_TRACKER_H

#include <stdint.h>

#include "blazeface.h"
#include "glowcam_face_record.h"
#include "gray_frame.h"
#include "landmark_model.h"

// Tracker configuration bit: follow faces across frames (video mode).
constexpr uint32_t gc_config_video = 0x00020000;
// Detection configuration bit: find faces and their landmarks.
constexpr uint64_t gc_detect_face = 0x1;

// Video mode: a whole-frame detection runs after this many tracked frames
// when faces are being followed, and after `..._idle` when none is.
constexpr int track_redetect_interval = 30;
constexpr int track_redetect_interval_idle = 10;
// Candidates below this score get a second look by the verifier.
constexpr float detect_threshold = 0.5f;
constexpr float detect_sure_score = 0.8f;
constexpr float verify_threshold = 0.6f;

// A face that held still is refitted every second frame only, while a grid
// of this many samples a side over its box changes by less than
// `still_look_change` grey levels on average (a camera's noise).
constexpr int still_look_side = 16;
constexpr float still_look_change = 4.0f;

struct face_track {
    int32_t id;
    float score;
    float shape[2 * landmark_points]; // smoothed, upright plane coordinates
    fit_box box;                      // the box of the last fit
    int misses;                       // whole-frame detections in a row that missed it
    landmark_memory *memory;          // this slot's own, moved with the track
    bool still;                       // the last fit moved the landmarks by no more than jitter
    bool rested;                      // this frame's fit was left out
    uint8_t look[still_look_side * still_look_side]; // the box's pixels at the last fit
};

struct face_tracker {
    uint32_t config;
    blazeface *detector;
    landmark_model *landmarks;
    gray_scratch scratch;
    face_track tracks[GC_FACE_MAX];
    int track_count;
    int32_t next_id;
    int frames_since_detection;
    bool detection_due;
    int32_t last_width, last_height, last_rotation; // tracks belong to this frame shape
};

// Null when a network cannot be loaded.
face_tracker *face_tracker_create(const char *detector_path, const char *verifier_path,
                                  const char *landmarks_path, uint32_t config);
void face_tracker_destroy(face_tracker *t);

// Updates the tracks for one upright grey plane of an image presented with
// rotation code `rotation`.
void face_tracker_update(face_tracker *t, const gray_view &image, int32_t rotation,
                         uint64_t detect_config);

#endif
