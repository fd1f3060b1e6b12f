// Test frames for the tracker: real photographs laid out in each pixel
// format code the tracker takes, as one contiguous image with a chosen row
// stride, upright or upside down.
#ifndef GLOWCAM_TRACKER_FRAMES_H
#define GLOWCAM_TRACKER_FRAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "face_sdk.h"
#include "glowcam_face_config.h"
#include "glowcam_face_record.h"

enum : int32_t {
    code_gray = ST_PIXEL_FORMAT_GRAY,
    code_i420 = ST_PIXEL_FORMAT_I420,
    code_nv12 = ST_PIXEL_FORMAT_NV12,
    code_bgra = ST_PIXEL_FORMAT_BGRA,
    code_rgba = ST_PIXEL_FORMAT_RGBA
};
constexpr int32_t all_codes[] = {code_gray, code_i420, code_nv12, code_bgra, code_rgba};
constexpr uint32_t video_config = ST_TRACKER_CONFIG_VIDEO;
constexpr uint32_t image_config = GC_TRACKER_CONFIG_IMAGE;
// What the engine asks for; and the same with the whole-frame detection in
// flight merged on the next frame of its stream (glowcam_face_config.h), so
// that a test knows the frame where faces appear.
constexpr uint64_t live_detection = ST_DETECT_CONFIG_FACE;
constexpr uint64_t settled_detection = ST_DETECT_CONFIG_FACE | GC_DETECT_SETTLE;
// A detection configuration that asks for no faces.
constexpr uint64_t no_detection = 0;

struct test_frame {
    std::vector<uint8_t> bytes; // exactly the image, nothing more
    int32_t format = 0, width = 0, height = 0, stride = 0;
};

// testdata/<relative> of the source tree, read as BGR; empty when missing.
cv::Mat load_photo(const std::string &relative);

// The face-free coffee picture in grey, scaled to width x height: the
// background faces are pasted onto.
cv::Mat face_free_gray(int width, int height);

// `bgr` in pixel format code `format`, each row padded by `pad` bytes,
// turned by 180 degrees when `upside_down`.
test_frame make_frame(const cv::Mat &bgr, int32_t format, int32_t pad, bool upside_down);

// Runs detection and returns the record (static storage, reused).
const gc_human_action *detect(st_handle_t tracker, const test_frame &f, int32_t rotation,
                              st_result_t *rc = nullptr, uint64_t config = settled_detection);

// Tracker from the built model file; null on failure.
st_handle_t make_tracker(uint32_t config);

#endif
