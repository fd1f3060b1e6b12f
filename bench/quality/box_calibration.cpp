// Fits the table of box_from_shape (face/tracker/fit_start.cpp): on the
// photographs given, dlib's frontal detector finds the faces (each
// photograph also mirrored, and also at twice its size for the smaller
// faces), its 68-point predictor fits them in the boxes found, and a least
// squares fit maps the measures of those shapes (shape_measures) to the
// boxes' centres and sides. So a fit settled in box_from_shape's box is in
// the box dlib's own pipeline would have fitted it in.
//
//   glowcam_box_calibration [--check PHOTO...] PHOTO...
//
// Prints the table, each photograph's faces' errors left out of the fit
// (the fit on the other photographs), and the same errors of the compiled
// box_from_shape. The photographs after --check (up to the first that
// follows a second --check, or the end) are only measured, never fitted:
// with the test photographs there, the benchmark's faces stay out of the
// calibration.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fit_start.h"

namespace
{

constexpr int points = landmark_points;
constexpr int outputs = 3; // centre across, centre down, side

struct face_sample {
    int photo;
    float xy[2 * points];
    float box[4]; // dlib's: left, top, right, bottom
    float measures[shape_measure_count];
    float target[outputs];
};

// The box along the head's axes about the points' mean, as box_from_shape reads it.
void targets_of(face_sample &s)
{
    float mx = 0, my = 0;
    for (int i = 0; i < points; ++i) {
        mx += s.xy[2 * i] / points;
        my += s.xy[2 * i + 1] / points;
    }
    float ex[2] = {0, 0}, ey[2] = {0, 0};
    for (int e = 0; e < 2; ++e)
        for (int i = 36 + 6 * e; i < 42 + 6 * e; ++i) {
            ex[e] += s.xy[2 * i] / 6;
            ey[e] += s.xy[2 * i + 1] / 6;
        }
    const float angle = head_tilt(ex[0], ey[0], ex[1], ey[1]);
    shape_measures(s.xy, angle, s.measures);
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float dx = (s.box[0] + s.box[2]) / 2 - mx, dy = (s.box[1] + s.box[3]) / 2 - my;
    s.target[0] = ca * dx + sa * dy;
    s.target[1] = -sa * dx + ca * dy;
    s.target[2] = 0.5f * ((s.box[2] - s.box[0]) + (s.box[3] - s.box[1]));
}

void faces_of(const std::string &file, int photo, const dlib::frontal_face_detector &hog_in,
              dlib::shape_predictor &predictor, std::vector<face_sample> *out)
{
    dlib::frontal_face_detector hog = hog_in;
    const cv::Mat gray = cv::imread(file, cv::IMREAD_GRAYSCALE);
    if (gray.empty()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return;
    }
    for (int mirror = 0; mirror < 2; ++mirror)
        for (double scale : {1.0, 2.0}) {
            cv::Mat g;
            if (mirror)
                cv::flip(gray, g, 1);
            else
                g = gray;
            if (scale != 1.0)
                cv::resize(g, g, cv::Size(), scale, scale, cv::INTER_LINEAR);
            const dlib::cv_image<uint8_t> img(g);
            for (const dlib::rectangle &r : hog(img)) {
                // Faces found at their own size already are not taken twice.
                if (scale != 1.0 && r.width() >= 2 * 80)
                    continue;
                const dlib::full_object_detection d = predictor(img, r);
                face_sample s;
                s.photo = photo;
                for (int i = 0; i < points; ++i) {
                    s.xy[2 * i] = static_cast<float>(d.part(i).x());
                    s.xy[2 * i + 1] = static_cast<float>(d.part(i).y());
                }
                s.box[0] = static_cast<float>(r.left());
                s.box[1] = static_cast<float>(r.top());
                s.box[2] = static_cast<float>(r.right());
                s.box[3] = static_cast<float>(r.bottom());
                targets_of(s);
                out->push_back(s);
            }
        }
}

// Least squares of output `output` on measures `first` to `end`, over the
// samples whose photograph is not `left_out`.
cv::Mat fit_output(const std::vector<face_sample> &samples, int left_out, int output, int first,
                   int end)
{
    int n = 0;
    for (const face_sample &s : samples)
        n += s.photo != left_out;
    cv::Mat a(n, end - first, CV_64F), b(n, 1, CV_64F);
    int row = 0;
    for (const face_sample &s : samples) {
        if (s.photo == left_out)
            continue;
        // Each face weighs the same whatever its size.
        const double unit = 1.0 / s.target[2];
        for (int m = first; m < end; ++m)
            a.at<double>(row, m - first) = s.measures[m] * unit;
        b.at<double>(row, 0) = s.target[output] * unit;
        ++row;
    }
    cv::Mat x;
    cv::solve(a, b, x, cv::DECOMP_SVD);
    return x;
}

// Each output's least squares: the centre across on the measures across
// only, the others on the rest, so that a mirrored shape gives the
// mirrored box.
cv::Mat fit_table(const std::vector<face_sample> &samples, int left_out)
{
    cv::Mat table = cv::Mat::zeros(shape_measure_count, outputs, CV_64F);
    for (int o = 0; o < outputs; ++o) {
        const int first = o == 0 ? 0 : shape_measures_across;
        const int end = o == 0 ? shape_measures_across : shape_measure_count;
        const cv::Mat x = fit_output(samples, left_out, o, first, end);
        for (int m = first; m < end; ++m)
            table.at<double>(m, o) = x.at<double>(m - first);
    }
    return table;
}

// A box's centre error over its side, and its side's ratio less one.
struct box_error {
    float centre, side;
    float across, down; // the centre's error along the head's axes
};

box_error error_of(const face_sample &s, float cx, float cy, float side, float angle)
{
    const float tx = (s.box[0] + s.box[2]) / 2, ty = (s.box[1] + s.box[3]) / 2;
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float dx = (cx - tx) / s.target[2], dy = (cy - ty) / s.target[2];
    return box_error{std::hypot(dx, dy), side / s.target[2] - 1, ca * dx + sa * dy,
                     -sa * dx + ca * dy};
}

box_error table_error(const face_sample &s, const cv::Mat &table)
{
    float out[outputs];
    for (int o = 0; o < outputs; ++o) {
        double v = 0;
        for (int m = 0; m < shape_measure_count; ++m)
            v += table.at<double>(m, o) * s.measures[m];
        out[o] = static_cast<float>(v);
    }
    // Centre as targets_of measured it: along the head's axes about the mean.
    const float t[outputs] = {s.target[0], s.target[1], s.target[2]};
    const float dx = (out[0] - t[0]) / s.target[2], dy = (out[1] - t[1]) / s.target[2];
    return box_error{std::hypot(dx, dy), out[2] / s.target[2] - 1, dx, dy};
}

box_error compiled_error(const face_sample &s)
{
    const fit_box b = box_from_shape(s.xy);
    return error_of(s, (b.left + b.right) / 2, (b.top + b.bottom) / 2,
                    0.5f * ((b.right - b.left) + (b.bottom - b.top)), b.angle);
}

struct summary {
    double centre = 0, side = 0, worst = 0, across = 0, down = 0, signed_side = 0;
    double across_size = 0, down_size = 0;
    int n = 0;
    void add(box_error e)
    {
        across += e.across;
        down += e.down;
        across_size += std::fabs(e.across);
        down_size += std::fabs(e.down);
        signed_side += e.side;
        centre += e.centre;
        side += std::fabs(e.side);
        worst = std::max(worst, static_cast<double>(e.centre));
        ++n;
    }
    void print(const char *what) const
    {
        if (n)
            std::printf("  %-34s centre error mean %.4f worst %.4f (across %+.4f, mean size "
                        "%.4f; down %+.4f, mean size %.4f), |side - 1| mean %.4f (mean side - 1 "
                        "%+.4f) (%d)\n",
                        what, centre / n, worst, across / n, across_size / n, down / n,
                        down_size / n, side / n, signed_side / n, n);
    }
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> fitted, checked;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = !check;
        else
            (check ? checked : fitted).push_back(argv[i]);
    }
    if (fitted.empty()) {
        std::fprintf(stderr, "usage: %s [--check PHOTO... --check] PHOTO...\n", argv[0]);
        return 2;
    }
    dlib::frontal_face_detector hog = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
    dlib::deserialize(GLOWCAM_LANDMARK_FILE) >> predictor;
    std::vector<face_sample> samples, held;
    for (size_t i = 0; i < fitted.size(); ++i)
        faces_of(fitted[i], static_cast<int>(i), hog, predictor, &samples);
    for (size_t i = 0; i < checked.size(); ++i)
        faces_of(checked[i], static_cast<int>(i), hog, predictor, &held);
    std::printf("%zu faces of %zu photographs fitted, %zu faces of %zu checked\n\n", samples.size(),
                fitted.size(), held.size(), checked.size());

    const cv::Mat table = fit_table(samples, -1);
    std::printf("constexpr float box_table[3][shape_measure_count] = {\n");
    for (int o = 0; o < outputs; ++o) {
        std::printf("    {");
        for (int m = 0; m < shape_measure_count; ++m)
            std::printf("%s%.4ff", m ? ", " : "", table.at<double>(m, o));
        std::printf("},\n");
    }
    std::printf("};\n\n");

    summary loo, fit_all, compiled;
    for (const face_sample &s : samples) {
        fit_all.add(table_error(s, table));
        compiled.add(compiled_error(s));
    }
    for (size_t p = 0; p < fitted.size(); ++p) {
        const cv::Mat without = fit_table(samples, static_cast<int>(p));
        for (const face_sample &s : samples)
            if (s.photo == static_cast<int>(p))
                loo.add(table_error(s, without));
    }
    std::printf("fitted photographs:\n");
    compiled.print("compiled box_from_shape");
    fit_all.print("table, all fitted");
    loo.print("table, each photograph left out");
    summary held_table, held_compiled;
    for (const face_sample &s : held) {
        held_table.add(table_error(s, table));
        held_compiled.add(compiled_error(s));
    }
    std::printf("checked photographs:\n");
    held_compiled.print("compiled box_from_shape");
    held_table.print("table");
    return 0;
}
