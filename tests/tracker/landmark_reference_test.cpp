// The landmark fit against a plain evaluation of the landmark file as the
// file describes it (floating-point pixels, thresholds and leaves, straight
// from the file): the predictor keeps its leaves in a compact form and walks
// its trees in integers, and its points must stay as near the plain
// evaluation's as the cascade's own resolution allows, on still, noisy,
// moving, turned and cut-off faces, at two face sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "landmark_model.h"
#include "test_photo.h"

namespace
{

constexpr int points = 68;
constexpr int values = 2 * points;

std::string landmark_file()
{
    const std::string model = GLOWCAM_MODEL_PATH;
    return model.substr(0, model.rfind('/') + 1) + "landmarks_68.bin";
}

// The file, read as it is laid out.
struct plain_level {
    std::vector<uint16_t> anchor;
    std::vector<float> dx, dy;
    uint32_t trees = 0, splits = 0;
    float leaf_scale = 0;
    std::vector<uint16_t> a, b;
    std::vector<float> threshold;
    std::vector<int16_t> leaves;
};

struct plain_model {
    float mean[values];
    std::vector<plain_level> levels;
};

template <typename T> bool get(FILE *f, T *v, size_t n = 1)
{
    return std::fread(v, sizeof(T), n, f) == n;
}

bool read_plain(const std::string &path, plain_model *m)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char magic[8];
    uint32_t version = 0, count = 0, levels = 0;
    bool ok = get(f, magic, 8) && get(f, &version) && get(f, &count) && get(f, &levels) &&
              get(f, m->mean, values) && count == points;
    for (uint32_t l = 0; ok && l < levels; ++l) {
        plain_level level;
        uint32_t features = 0;
        ok = get(f, &features) && get(f, &level.trees) && get(f, &level.splits) &&
             get(f, &level.leaf_scale);
        for (uint32_t i = 0; ok && i < features; ++i) {
            uint16_t anchor = 0;
            float dx = 0, dy = 0;
            ok = get(f, &anchor) && get(f, &dx) && get(f, &dy);
            level.anchor.push_back(anchor);
            level.dx.push_back(dx);
            level.dy.push_back(dy);
        }
        for (uint32_t i = 0; ok && i < level.trees * level.splits; ++i) {
            uint16_t a = 0, b = 0;
            float t = 0;
            ok = get(f, &a) && get(f, &b) && get(f, &t);
            level.a.push_back(a);
            level.b.push_back(b);
            level.threshold.push_back(t);
        }
        level.leaves.resize(static_cast<size_t>(level.trees) * (level.splits + 1) * values);
        ok = ok && get(f, level.leaves.data(), level.leaves.size());
        m->levels.push_back(std::move(level));
    }
    std::fclose(f);
    return ok;
}

// One fit, following the file's description step by step.
void plain_fit(const plain_model &m, const cv::Mat &grey, const fit_box &box, float *xy)
{
    float shape[values];
    std::memcpy(shape, m.mean, sizeof shape);
    const float bw = box.right - box.left, bh = box.bottom - box.top;
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const float ca = std::cos(box.angle), sa = std::sin(box.angle);
    for (const plain_level &level : m.levels) {
        // Similarity from the mean shape to the current one.
        float mx = 0, my = 0, sx = 0, sy = 0;
        for (int i = 0; i < points; ++i) {
            mx += m.mean[2 * i] / points;
            my += m.mean[2 * i + 1] / points;
            sx += shape[2 * i] / points;
            sy += shape[2 * i + 1] / points;
        }
        float dot = 0, cross = 0, norm = 0;
        for (int i = 0; i < points; ++i) {
            const float ux = m.mean[2 * i] - mx, uy = m.mean[2 * i + 1] - my;
            const float vx = shape[2 * i] - sx, vy = shape[2 * i + 1] - sy;
            dot += ux * vx + uy * vy;
            cross += ux * vy - uy * vx;
            norm += ux * ux + uy * uy;
        }
        const float a = dot / norm, b = cross / norm;
        std::vector<float> pixel(level.anchor.size());
        for (size_t i = 0; i < pixel.size(); ++i) {
            const float u = a * level.dx[i] - b * level.dy[i] + shape[2 * level.anchor[i]];
            const float v = b * level.dx[i] + a * level.dy[i] + shape[2 * level.anchor[i] + 1];
            const float bu = u - 0.5f, bv = v - 0.5f;
            const long px = std::lround(cx + bu * ca * bw - bv * sa * bh);
            const long py = std::lround(cy + bu * sa * bw + bv * ca * bh);
            pixel[i] = px >= 0 && py >= 0 && px < grey.cols && py < grey.rows
                           ? grey.at<uint8_t>(static_cast<int>(py), static_cast<int>(px))
                           : 0.0f;
        }
        double step[values] = {};
        for (uint32_t t = 0; t < level.trees; ++t) {
            uint32_t k = 0;
            while (k < level.splits) {
                const size_t n = t * level.splits + k;
                k = pixel[level.a[n]] - pixel[level.b[n]] > level.threshold[n] ? 2 * k + 1
                                                                               : 2 * k + 2;
            }
            const int16_t *leaf =
                &level.leaves[(t * (level.splits + 1) + (k - level.splits)) * values];
            for (int i = 0; i < values; ++i)
                step[i] += leaf[i];
        }
        for (int i = 0; i < values; ++i)
            shape[i] += level.leaf_scale * static_cast<float>(step[i]);
    }
    for (int i = 0; i < points; ++i) {
        const float u = shape[2 * i] - 0.5f, v = shape[2 * i + 1] - 0.5f;
        xy[2 * i] = cx + u * ca * bw - v * sa * bh;
        xy[2 * i + 1] = cy + u * sa * bw + v * ca * bh;
    }
}

struct fit_case {
    const char *what;
    fit_box box;
    double noise; // standard deviation of added sensor noise, grey levels
};

fit_box moved_by(const fit_box &b, float d)
{
    return fit_box{b.left + d, b.top + d, b.right + d, b.bottom + d, b.angle};
}

// Mean distance between two fits' points, after taking `shift` off the
// second's.
double mean_distance(const float *p, const float *q, float shift)
{
    double sum = 0;
    for (int i = 0; i < points; ++i)
        sum += std::hypot(p[2 * i] - (q[2 * i] - shift), p[2 * i + 1] - (q[2 * i + 1] - shift));
    return sum / points;
}

// The cascade is sensitive to where its feature pixels fall: moving the box
// by a quarter of a pixel moves the plain evaluation's points by a few
// percent of the face's width. The predictor's own rounding must stay
// within that resolution, over the whole set of cases.
TEST(LandmarkReference, FitsStayWithinThePlainEvaluationsOwnResolution)
{
    plain_model plain;
    ASSERT_TRUE(read_plain(landmark_file(), &plain));
    landmark_model *model = landmark_model_load(landmark_file());
    ASSERT_NE(model, nullptr);
    const cv::Mat photo =
        cv::imread(test_photo_path(std::string(GLOWCAM_SOURCE_DIR) + "/testdata", "astronaut.png"),
                   cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(photo.empty());
    // The face is about 165 pixels wide; the photo scaled by 4 gives a
    // close-up of about 660.
    cv::Mat close_up;
    cv::resize(photo, close_up, cv::Size(), 4, 4, cv::INTER_LINEAR);
    const fit_case cases[] = {
        {"upright", {165, 75, 330, 240, 0}, 0},
        {"noisy", {165, 75, 330, 240, 0}, 6},
        {"moved and grown", {155, 70, 345, 260, 0}, 0},
        {"turned", {165, 75, 330, 240, 0.35f}, 3},
        {"cut off at the edge", {-40, 300, 120, 460, -0.3f}, 0},
    };
    cv::RNG rng(11);
    double ours_off = 0, moved_off = 0; // in face widths, summed over the cases
    for (int scale : {1, 4}) {
        const cv::Mat &base = scale == 1 ? photo : close_up;
        for (const fit_case &c : cases) {
            cv::Mat grey = base.clone();
            if (c.noise > 0) {
                cv::Mat noise(grey.size(), CV_16SC1), sum;
                rng.fill(noise, cv::RNG::NORMAL, 0, c.noise);
                grey.convertTo(sum, CV_16SC1);
                sum += noise;
                sum.convertTo(grey, CV_8UC1);
            }
            const float k = static_cast<float>(scale);
            const fit_box box{c.box.left * k, c.box.top * k, c.box.right * k, c.box.bottom * k,
                              c.box.angle};
            float ours[values], want[values], moved[values];
            landmark_model_fit(model,
                               gray_view{grey.ptr<uint8_t>(), grey.cols, grey.rows,
                                         static_cast<int32_t>(grey.step)},
                               box, ours);
            plain_fit(plain, grey, box, want);
            plain_fit(plain, grey, moved_by(box, 0.25f), moved);
            const double width = box.right - box.left;
            const double off = mean_distance(ours, want, 0) / width;
            const double own = mean_distance(moved, want, 0.25f) / width;
            // No single case far beyond the cascade's own resolution.
            EXPECT_LT(off, 0.05) << c.what << ", scale " << scale;
            ours_off += off;
            moved_off += own;
        }
    }
    std::printf("mean distance from the plain evaluation, summed over the cases: %.3f face "
                "widths; a quarter-pixel move of the box: %.3f\n",
                ours_off, moved_off);
    EXPECT_LT(ours_off, moved_off) << "the predictor's fits are further from the plain "
                                      "evaluation than a quarter-pixel move of the box";
    landmark_model_free(model);
}

} // namespace
