// Frames in OBS's frame description (video format value, plane pointers,
// line sizes), made from the command's pictures and turned back into them
// with libyuv. Planes lie one after the other in one block, rows packed
// (I420 and NV12 luma rows padded to an even length).
#ifndef GLOWCAM_TOOL_OBS_FRAME_H
#define GLOWCAM_TOOL_OBS_FRAME_H

#include <cstdint>
#include <vector>

#include "image_io.h"
#include "y4m.h"

struct obs_format_row {
    const char *name; // as given to --format
    int32_t value;    // libobs enum video_format
    const char *what;
};

constexpr int obs_format_count = 10;
extern const obs_format_row obs_format_table[obs_format_count];

// Case-insensitive lookup by name; null when unknown.
const obs_format_row *obs_format_find(const char *name);
const obs_format_row *obs_format_of_value(int32_t value);

struct obs_frame {
    int32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t *planes[8] = {};
    uint32_t line_sizes[8] = {};
    std::vector<uint8_t> memory;
};

// Allocates the planes of a frame of this format and size.
void obs_frame_init(obs_frame *frame, int32_t format, uint32_t width, uint32_t height);

// An RGB picture into a frame of the given format, and back. The way back
// takes the picture as it was before, for what the format does not carry:
// alpha, and the colour of a Y800 frame.
void obs_frame_from_rgb(const rgb_picture &picture, int32_t format, obs_frame *frame);
void obs_frame_to_rgb(const obs_frame &frame, const rgb_picture &before, rgb_picture *after);

// The same for a planar YUV picture: a Y800 frame carries only luma, and
// the colour comes back from the picture as it was before.
void obs_frame_from_yuv(const yuv_picture &picture, int32_t format, obs_frame *frame);
void obs_frame_to_yuv(const obs_frame &frame, const yuv_picture &before, yuv_picture *after);

// A YUV picture as RGB, for side-by-side pictures of a video.
void yuv_to_rgb(const yuv_picture &picture, rgb_picture *rgb);

#endif
