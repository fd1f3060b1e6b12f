// dlib's face detector and 68-point predictor for the beautifier's tests,
// in a file of their own: dlib's templates are most of what the support
// library costs to compile, and under AddressSanitizer several times that,
// so that build compiles this file without instrumentation
// (tests/beautify/CMakeLists.txt). It holds dlib's code and the tests',
// none of the backend's.
#include "beautify_support.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#include <opencv2/imgproc.hpp>

namespace beautify_test
{

namespace
{
struct detector {
    dlib::frontal_face_detector find = dlib::get_frontal_face_detector();
    dlib::shape_predictor shape;
    detector() { dlib::deserialize(GLOWCAM_LANDMARK_FILE) >> shape; }
};
detector &the_detector()
{
    static detector d;
    return d;
}
} // namespace

gc_human_action detect_faces(const cv::Mat &bgr)
{
    gc_human_action rec;
    std::memset(&rec, 0, sizeof rec);
    rec.magic = GC_RECORD_MAGIC;
    rec.width = bgr.cols;
    rec.height = bgr.rows;
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const double scale = bgr.cols > 960 ? 960.0 / bgr.cols : 1.0;
    cv::Mat small;
    cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
    detector &d = the_detector();
    dlib::cv_image<unsigned char> small_img(small), full_img(gray);
    std::vector<dlib::rectangle> found = d.find(small_img);
    for (const dlib::rectangle &r : found) {
        if (rec.face_count >= GC_FACE_MAX)
            break;
        dlib::rectangle full(std::lround(static_cast<double>(r.left()) / scale),
                             std::lround(static_cast<double>(r.top()) / scale),
                             std::lround(static_cast<double>(r.right()) / scale),
                             std::lround(static_cast<double>(r.bottom()) / scale));
        dlib::full_object_detection s = d.shape(full_img, full);
        gc_face &f = rec.faces[rec.face_count++];
        f.id = rec.face_count;
        f.score = 1.0f;
        f.left = static_cast<float>(full.left());
        f.top = static_cast<float>(full.top());
        f.right = static_cast<float>(full.right());
        f.bottom = static_cast<float>(full.bottom());
        for (int i = 0; i < GC_LANDMARK_COUNT; ++i)
            f.landmarks[i] = {static_cast<float>(s.part(i).x()), static_cast<float>(s.part(i).y())};
        for (int e = 0; e < 2; ++e) {
            gc_point c{0, 0};
            for (int i = 0; i < 6; ++i) {
                c.x += f.landmarks[36 + 6 * e + i].x / 6;
                c.y += f.landmarks[36 + 6 * e + i].y / 6;
            }
            f.eye_centre[e] = c;
        }
    }
    return rec;
}

} // namespace beautify_test
