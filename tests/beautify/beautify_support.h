// Helpers for the beautifier's tests: photographs with their landmarks, the
// five pixel layouts with guard bytes after each row, a GL context, and the
// measurements the effect tests compare.
#ifndef GLOWCAM_TESTS_BEAUTIFY_SUPPORT_H
#define GLOWCAM_TESTS_BEAUTIFY_SUPPORT_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "face_sdk.h"
#include "glowcam_face_record.h"

namespace beautify_test
{

// The beautifier's parameters, from the parameter table: name (without its
// "BEAUTIFY_" prefix), id, whether it goes both ways (-1..1), whether it
// acts only on faces.
struct param_info {
    const char *name;
    int id;
    bool two_way;
    bool local;
};
extern const std::array<param_info, 28> params;
enum {
    SMOOTH_MODE = 2,
    SMOOTH = 3,
    WHITEN = 4,
    REDDEN = 1,
    ENLARGE_EYE = 5,
    SHRINK_FACE = 6,
    CONTRAST = 8,
    DEHIGHLIGHT = 10,
    SATURATION = 9,
    CHIN_LENGTH = 22
};

std::string testdata(const std::string &name);

// A photograph (BGR) and the faces found on it by dlib's 68-point predictor;
// loaded once per process.
struct photo {
    cv::Mat bgr;
    gc_human_action faces;
};
const photo &load_photo(const std::string &name);
// astronaut.png with the landmarks the predictor found on it, written down
// (quick enough for the sanitizer builds).
const photo &astronaut();
// Landmarks for any BGR picture (re-detection on a beautified output), from
// dlib's predictor or from the backend's own tracker (full detection).
gc_human_action detect_faces(const cv::Mat &bgr);
gc_human_action tracker_faces(const cv::Mat &bgr);
void record_to_sdk(const gc_human_action &rec, st_mobile_human_action_t *out);

// An image in one of the five layouts, rows `stride` bytes apart with guard
// bytes after each row's pixels (and after the whole image).
struct frame {
    int code = 0;
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
    uint8_t *data() { return bytes.data(); }
};
constexpr uint8_t guard_byte = 0xA5;
frame make_frame(const cv::Mat &bgr, int code, int extra_stride);
cv::Mat frame_to_bgr(const frame &f);
// True when every byte outside the rows' pixels still holds guard_byte.
bool guards_intact(const frame &f);
// Rotates the picture and the record by 180 degrees.
cv::Mat rotate180(const cv::Mat &m);
gc_human_action rotate180(const gc_human_action &rec);

// A hidden GLFW window whose context is current on the calling thread.
bool make_gl_current();
void release_gl(); // no context current on the calling thread

struct beautifier {
    st_handle_t h = nullptr;
    beautifier();
    ~beautifier();
    void set(int id, float v);
    int run(frame &f, const gc_human_action &rec, int rotate = ST_ROTATE_NONE);
};

// Variance of the Laplacian of the luma inside a polygon.
double laplacian_variance(const cv::Mat &bgr, const std::vector<cv::Point> &poly);
double mean_luma(const cv::Mat &bgr, const std::vector<cv::Point> &poly);
std::vector<cv::Point> cheek_polygon(const gc_face &f, int side);
std::vector<cv::Point> skin_polygon(const gc_face &f);
std::vector<cv::Point> eye_polygon(const gc_face &f, int side, float grow);
std::vector<cv::Point> lip_polygon(const gc_face &f, float grow);
// Eye opening (mean lid distance) and jaw width from landmarks.
double eye_opening(const gc_face &f, int side);
double eye_area(const gc_face &f, int side);
double jaw_width(const gc_face &f);

// Where before/after pictures go.
std::string effects_dir();

} // namespace beautify_test

#endif
