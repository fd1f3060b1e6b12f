// Full-range frames for the engine. The engine's effects are defined on
// partial-range YUV, the range libobs's frames carry unless they say
// otherwise (an MJPEG webcam's I422 frames, for one, are full range). A
// full-range frame goes to the engine mapped into partial range and comes
// back mapped again; every sample the engine left as it was gets its own
// value back, so that nothing beyond the effect changes.
#ifndef GLOWCAM_FRAME_RANGE_H
#define GLOWCAM_FRAME_RANGE_H

#include <cstdint>
#include <vector>

#include <obs.h>

// The frame's mapped samples as they were and as they went to the engine,
// kept between the two steps.
struct frame_range_keep {
    std::vector<uint8_t> original;
    std::vector<uint8_t> mapped;
};

// Maps a full-range 8-bit YUV frame into partial range in place and keeps
// what it changed; false (the frame untouched) for frames of partial range,
// colour formats and formats of other depths.
bool frame_range_to_partial(struct obs_source_frame *frame, frame_range_keep *keep);

// After frame_range_to_partial: the samples back in full range.
void frame_range_to_full(struct obs_source_frame *frame, const frame_range_keep &keep);

#endif
