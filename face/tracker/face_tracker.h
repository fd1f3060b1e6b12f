// The tracker behind the human-action calls: whole-frame detection,
// landmark fitting and, in video mode, following faces from frame to frame,
// with the whole-frame detections on a thread of their own and the tracks
// kept apart for each picture stream.
#ifndef GLOWCAM_FACE_TRACKER_H
#define GLOWCAM_FACE_TRACKER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "blazeface.h"
#include "detect_thread.h"
#include "fit_start.h"
#include "face_sdk.h"
#include "glowcam_face_config.h"
#include "glowcam_face_record.h"
#include "gray_frame.h"
#include "landmark_model.h"
#include "plane_look.h"

constexpr uint32_t gc_config_video = GC_TRACKER_VIDEO;
constexpr uint64_t gc_detect_face = GC_DETECT_FACE;
constexpr uint64_t gc_detect_settle = GC_DETECT_SETTLE;

// Video mode: a whole-frame detection starts after this many tracked
// frames of a stream when faces are being followed, and after `..._idle`
// when none is; at once when a face was lost.
constexpr int track_redetect_interval = 30;
constexpr int track_redetect_interval_idle = 10;
// Candidates below this score get a second look by the verifier.
constexpr float detect_threshold = 0.5f;
constexpr float detect_sure_score = 0.8f;
constexpr float verify_threshold = 0.6f;
// A new face's fit starts in the box its keypoints imply; one whose eyes,
// nose and mouth lie further than `fit_doubtful` eye distances from the
// keypoints on average is tried again from that box scaled by the next
// factors, then from the candidate's own box, and the best fit kept. When
// even that one lies further than `fit_not_a_face`, the fit is not of the
// face the detector saw and no track is started.
constexpr float fit_start_scales[] = {1.0f, 0.85f, 1.2f};
// The scaled boxes, then the candidate's box.
constexpr int fit_start_count = sizeof fit_start_scales / sizeof fit_start_scales[0] + 1;
// A face whose keypoint eyes lie closer than `turned_aside_eyes` of its
// candidate's width is turned aside: its fit starts in the candidate's box
// and is kept as it comes.
constexpr float fit_doubtful = 0.25f;
constexpr float fit_not_a_face = 0.5f;
constexpr float turned_aside_eyes = 0.25f;
constexpr int detect_found_max = GC_FACE_MAX * 2;
// The finer tiles a whole-frame detection looks at for small faces, besides
// those around the small faces it follows: in video mode one per
// detection, round the frame, and while faces are followed only every
// `detect_fine_every_tracking`-th detection, so that the detection thread
// takes little more from a core the frames may share; a still image all.
constexpr int detect_fine_tiles_video = 1;
constexpr int detect_fine_every_tracking = 3;
constexpr int detect_fine_tiles_still = 1 << 20;
// Video mode hands the detection thread a copy of the whole grey plane:
// the verifier's second look needs a face's own detail (at the detector's
// 256 pixels a side the faces of a group photo are too small for it), and
// copying rows costs less than scaling them. Room for 1080p is made at
// creation; a larger frame grows it once.
constexpr size_t detect_copy_reserve = size_t(1920) * 1080;

// A face that held still is refitted every second frame only, while its
// look changes by less than this many grey levels on average (a camera's
// noise).
constexpr float still_look_change = 4.0f;
// A fit whose box looks less like the box of the fit before than this
// (look_likeness) no longer holds: the picture was cut, or the face left.
constexpr float lost_look_likeness = 0.5f;

// Picture streams: frames of one size and rotation whose thumbnails differ
// by less than `same_stream_difference` grey levels belong to one stream.
constexpr int stream_max = 4;
constexpr float same_stream_difference = 16.0f;
// A thumbnail cell away from the followed faces that changed by more than
// this many grey levels since the stream's last detection (something came
// in or went) starts one early, at least `picture_change_gap` frames after
// the last, `..._tracking` while faces are followed: a moving camera, or
// the body of a person who is followed, changes cells all the time, and
// each detection costs the detection thread tens of milliseconds.
constexpr int picture_change_levels = 20;
constexpr int picture_change_gap = 5;
constexpr int picture_change_gap_tracking = 15;
// A detection outcome kept for a stream that has not shown a frame for
// this many frames is given up, so that the thread serves the others.
constexpr int stale_outcome_frames = 2 * stream_max;

struct face_track {
    int32_t id;
    float score;
    float shape[2 * landmark_points]; // smoothed, upright plane coordinates
    fit_box box;                      // the box of the last fit
    fit_box seen;                     // where the last fit put the face
    int misses;                       // whole-frame detections in a row that missed it
    landmark_memory *memory;          // this slot's own, moved with the track
    bool still;                       // the last fit moved the landmarks by no more than jitter
    bool rested;                      // this frame's fit was left out
    uint8_t look[look_samples];       // `seen` at the last fit
};

struct face_stream {
    bool in_use;
    uint32_t generation; // changes whenever the stream's picture is no longer what a
                         // detection in flight was handed
    int32_t width, height, rotation;
    uint8_t thumb[thumb_cells];          // of the stream's last frame
    uint8_t detected_thumb[thumb_cells]; // of the frame last handed to a detection
    uint64_t last_frame;                 // the tracker's frame count when it last showed a frame
    face_track tracks[GC_FACE_MAX];
    int track_count;
    int frames_since_detection; // since a detection was last handed over for it
    int detections;             // handed over for it
    bool detection_due;
};

// A known track as the detection was handed it.
struct track_snapshot {
    int32_t id;
    fit_box box;
};

// One whole-frame detection: what the thread is handed, what it gives back.
struct detect_job {
    blazeface *detector;
    start_anchors anchors;
    int stream;
    uint32_t generation;
    gray_view view; // the copy in `pixels`, or in image mode the plane itself
    int fine_tiles; // of the finer look, see blazeface_detect
    track_snapshot known[GC_FACE_MAX];
    int known_count;
    std::vector<uint8_t, system_allocator<uint8_t>> pixels;
    // The outcome.
    face_candidate found[detect_found_max];
    int found_count;
    bool fresh[detect_found_max];  // no known track's, and believable as a face
    int matched[GC_FACE_MAX];      // per known track: its candidate, -1 for none
    bool still_there[GC_FACE_MAX]; // per unmatched known track: a second look found a face
};

struct face_tracker {
    uint32_t config;
    blazeface *detector;
    landmark_model *landmarks;
    start_anchors anchors; // the mean shape's counterparts of the detector's keypoints
    gray_scratch scratch;
    face_stream streams[stream_max];
    int current; // the stream of the last frame
    int32_t next_id;
    uint64_t frame_count;
    detect_job *job;
    detect_thread *thread; // video mode only
};

// Null when a network cannot be loaded or, in video mode, the detection
// thread cannot be made.
face_tracker *face_tracker_create(const char *detector_path, const char *verifier_path,
                                  const char *landmarks_path, uint32_t config);
// Ends the detection thread too.
void face_tracker_destroy(face_tracker *t);

// Updates the tracks for one upright grey plane of an image presented with
// rotation code `rotation`; returns the stream whose tracks describe it.
const face_stream &face_tracker_update(face_tracker *t, const gray_view &image, int32_t rotation,
                                       uint64_t detect_config);

#endif
