// The 68-point landmark predictor: a cascade of regression-tree ensembles
// (trained by dlib; repacked at build time into our landmark file, see
// face/model/landmark_file.md), evaluated on a grey plane: the trees are
// walked in whole grey levels, exactly as the file's floating-point
// thresholds would, and the leaves are kept as bytes with a power-of-two
// scale each, three cache lines a leaf instead of five.
#ifndef GLOWCAM_LANDMARK_MODEL_H
#define GLOWCAM_LANDMARK_MODEL_H

#include <string>

#include "gray_frame.h"

constexpr int landmark_points = 68;

struct landmark_model;

// Fitting box, in the layout the predictor was trained with (dlib's frontal
// face detector boxes): left, top, right, bottom in pixels, turned by
// `angle` (radians, clockwise on screen) about its centre, so that a tilted
// head is fitted upright.
struct fit_box {
    float left, top, right, bottom;
    float angle;
};

// Null when the file cannot be read or is not a 68-point landmark file.
landmark_model *landmark_model_load(const std::string &path);
void landmark_model_free(landmark_model *model);

// The shape every fit starts from, x0 y0 x1 y1 ... in units of the fitting
// box ((0, 0) its top-left corner, (1, 1) its bottom-right).
const float *landmark_model_mean_shape(const landmark_model *model);

// What one face's last fit reached in every tree, kept so that the next fit
// of the same face fetches only the leaves that changed. Sized once for a
// model; null when out of memory.
struct landmark_memory;
landmark_memory *landmark_memory_create(const landmark_model *model);
void landmark_memory_free(landmark_memory *memory);
// The next fit with this memory starts from nothing (a new face).
void landmark_memory_forget(landmark_memory *memory);

// Fits the 68 points in `box`; `xy` receives x0, y0, x1, y1, ... With a
// memory, the fit gives exactly the same points and leaves the memory
// describing it; it costs less the fewer trees reach another leaf than in
// the memory's previous fit.
void landmark_model_fit(landmark_model *model, const gray_view &image, const fit_box &box,
                        float *xy, landmark_memory *memory = nullptr);

#endif
