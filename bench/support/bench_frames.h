// Video frames for the benchmarks, in OBS's frame description: a format
// value of libobs's enum video_format, plane pointers and line sizes.
#ifndef GLOWCAM_BENCH_FRAMES_H
#define GLOWCAM_BENCH_FRAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include <media-io/video-io.h>

// The libobs format values the engine handles, by libobs's own names.
enum bench_format : int32_t {
    BENCH_I420 = VIDEO_FORMAT_I420,
    BENCH_NV12 = VIDEO_FORMAT_NV12,
    BENCH_YVYU = VIDEO_FORMAT_YVYU,
    BENCH_YUY2 = VIDEO_FORMAT_YUY2,
    BENCH_UYVY = VIDEO_FORMAT_UYVY,
    BENCH_RGBA = VIDEO_FORMAT_RGBA,
    BENCH_BGRA = VIDEO_FORMAT_BGRA,
    BENCH_BGRX = VIDEO_FORMAT_BGRX,
    BENCH_Y800 = VIDEO_FORMAT_Y800,
    BENCH_I444 = VIDEO_FORMAT_I444,
};

const char *bench_format_name(int32_t format);
// True for the formats the engine converts through a scratch buffer.
bool bench_format_converted(int32_t format);

struct bench_frame {
    int32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t *planes[8] = {};
    uint32_t line_sizes[8] = {};
    int plane_count = 0;
    std::vector<uint8_t> storage;  // all planes, one after the other
    std::vector<uint8_t> pristine; // the pixels as made, for restore()

    // Puts the pixels back as they were made.
    void restore();
};

// A BGRA picture (libyuv "ARGB" byte order), tightly packed rows.
struct bench_picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;
};

// The photograph at `path`, scaled to cover width x height, times `zoom`,
// and cropped about its centre. Empty (width 0) when it cannot be read.
bench_picture bench_load_photo(const std::string &path, uint32_t width, uint32_t height,
                               double zoom = 1.0);

// A smooth synthetic picture, for when no photograph is needed.
bench_picture bench_gradient(uint32_t width, uint32_t height);

// The picture converted to `format` with tightly packed rows.
void bench_make_frame(bench_frame &frame, int32_t format, const bench_picture &picture);

// A BGRA picture (rows `stride` bytes apart, the frame's size) converted
// into the frame's own planes, which bench_make_frame laid out; allocates
// nothing. The pristine copy stays as it was.
void bench_fill_frame(bench_frame &frame, const uint8_t *bgra, int stride);

// testdata/ of the source tree.
std::string bench_testdata(const std::string &relative);

#endif
