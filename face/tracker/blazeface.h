// MediaPipe BlazeFace, run by our own network code: the whole-frame detector
// (back-256) and the second look at a doubtful candidate (front-128).
#ifndef GLOWCAM_BLAZEFACE_H
#define GLOWCAM_BLAZEFACE_H

#include <string>

#include "gray_frame.h"

struct blazeface;

// A face candidate in pixels of the grey plane it was found in.
struct face_candidate {
    float left, top, right, bottom;
    float score;          // 0..1
    float keypoint[6][2]; // eyes (image left, image right), nose, mouth, ears
};

// Null when either network cannot be read.
blazeface *blazeface_load(const std::string &detector_path, const std::string &verifier_path);
void blazeface_free(blazeface *net);

// Candidates of the whole plane with a score of at least `threshold`, best
// first, overlaps removed; returns how many were written (at most `max`).
// A large plane is also looked at in finer tiles for small faces: the
// tiles around the `focus` points (where small faces are known), and
// `fine_tiles` others, each call going on round the plane where the last
// ended.
int blazeface_detect(blazeface *net, const gray_view &image, float threshold, face_candidate *out,
                     int max, int fine_tiles, const float (*focus)[2] = nullptr,
                     int focus_count = 0);

// Faces narrower than this are found in the finer tiles only (0: the plane
// is not tiled).
float blazeface_small_face(const gray_view &image);

// The verifier's score (0..1) for a face centred in `box`, looked at in a
// square crop a little over twice the box's size.
float blazeface_verify(blazeface *net, const gray_view &image, const face_candidate &box);

#endif
