// Where a new face's landmark fit starts, and whether a finished fit agrees
// with what the detector saw. BlazeFace gives each candidate six keypoints;
// four of them (the eyes, the nose tip and the mouth) have counterparts in
// the predictor's mean shape, so the mean shape can be laid over them and
// the fitting box read off, instead of guessing the box from BlazeFace's
// own box, which frames the face differently from face to face.
#ifndef GLOWCAM_FIT_START_H
#define GLOWCAM_FIT_START_H

#include "blazeface.h"
#include "landmark_model.h"

// The keypoints used: image-left eye, image-right eye, nose tip, mouth.
constexpr int start_keypoints = 4;

// The mean shape's counterparts of the keypoints, in fitting-box units.
struct start_anchors {
    float point[start_keypoints][2];
};

void start_anchors_from(const float *mean_shape, start_anchors *out);

// How far to turn a fitting box for the line from the image-left eye to the
// image-right eye: only the tilt beyond what the predictor copes with itself.
float head_tilt(float lx, float ly, float rx, float ry);

// The square fitting box, `scale` times the best size, that lays the mean
// shape's anchors over the candidate's keypoints (least squares, the box
// turned by the eyes' head_tilt).
fit_box box_from_keypoints(const face_candidate &c, const start_anchors &anchors,
                           float scale = 1.0f);

// The measures of a fitted shape that its fitting box is read from, all
// along the axes of a box turned by `angle`, about the points' mean: first
// the `shape_measures_across` that a mirror image turns round (the middle
// of the points' extent across, the centres of the eyes, of the nose tip
// and of the mouth across), then those it keeps (the extent's width, its
// top and bottom, the eyes', nose tip's and mouth's heights, the eyes'
// distance across). Each scales with the shape and none moves with it.
constexpr int shape_measure_count = 11;
constexpr int shape_measures_across = 4;
void shape_measures(const float *xy, float angle, float *measures);

// The box a fitted shape implies, in the predictor's layout, turned with
// the head: its centre (across, down the head) and its side, each a sum of
// the shape's measures weighted by the table in fit_start.cpp (fitted so
// that the shape the predictor gives in one of dlib's frontal detector
// boxes gives back that box).
fit_box box_from_shape(const float *xy);

// The part of the picture a fitted shape covers, turned with the head: the
// points' extent along the head's axes, raised to take in the forehead. It
// follows the points alone, so a fit that hardly moves keeps it in place
// (the tracker compares what it shows from fit to fit).
fit_box box_around_shape(const float *xy);

float keypoint_eye_distance(const face_candidate &c);

// How far a fit's eyes, nose tip and mouth lie from the candidate's
// keypoints on average, in eye distances of the keypoints (at least a third
// of the candidate's width, for faces turned aside).
float keypoint_disagreement(const float *xy, const face_candidate &c);

#endif
