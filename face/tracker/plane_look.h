// Small summaries of a grey plane that the tracker compares from frame to
// frame: a thumbnail of the whole plane (which picture stream a frame
// belongs to, and whether part of it changed) and a grid of samples over a
// face box (does the box still show what was followed).
#ifndef GLOWCAM_PLANE_LOOK_H
#define GLOWCAM_PLANE_LOOK_H

#include <stdint.h>

#include "gray_frame.h"
#include "landmark_model.h"

// The thumbnail: thumb_side x thumb_side cells, each the mean of a
// thumb_taps x thumb_taps grid of samples (a few hundred reads a frame,
// steady under a camera's noise).
constexpr int thumb_side = 8;
constexpr int thumb_taps = 4;
constexpr int thumb_cells = thumb_side * thumb_side;
void plane_thumbnail(const gray_view &image, uint8_t *thumb);
// Mean absolute difference of two thumbnails, in grey levels.
float thumbnail_difference(const uint8_t *a, const uint8_t *b);
// The largest difference of one cell of two thumbnails, in grey levels,
// over the cells whose `skip` entry is false.
int thumbnail_largest_difference(const uint8_t *a, const uint8_t *b, const bool *skip);
// Marks in `cells` (thumb_cells entries) those that `box`, grown by half
// its size each way, covers on a plane of width x height.
void thumbnail_cover(const fit_box &box, int32_t width, int32_t height, bool *cells);

// The face box's look: look_side x look_side samples on a grid over the
// box, turned with it (0 outside the image).
constexpr int look_side = 16;
constexpr int look_samples = look_side * look_side;
void box_look(const gray_view &image, const fit_box &box, uint8_t *look);
// Mean absolute difference of two looks, in grey levels.
float look_change(const uint8_t *a, const uint8_t *b);
// How much two looks show the same picture, -1..1: their correlation about
// their own means (so a change of light does not count); 1 for two looks
// that are both nearly flat and alike.
float look_likeness(const uint8_t *a, const uint8_t *b);
// The look holds some picture: its samples are not nearly flat.
bool look_textured(const uint8_t *look);

#endif
