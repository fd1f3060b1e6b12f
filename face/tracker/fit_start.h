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

// The box a fitted shape implies, in the predictor's layout (see
// fit_start.cpp), turned with the head.
fit_box box_from_shape(const float *xy);

float keypoint_eye_distance(const face_candidate &c);

// How far a fit's eyes, nose tip and mouth lie from the candidate's
// keypoints on average, in eye distances of the keypoints (at least a third
// of the candidate's width, for faces turned aside).
float keypoint_disagreement(const float *xy, const face_candidate &c);

#endif
