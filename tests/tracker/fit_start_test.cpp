// Where a new face's fit starts, and the check of a finished fit against
// the detector's keypoints, on the faces of the photographs: the box laid
// over the keypoints lies where the fit settles, with no lean to any side;
// a settled fit agrees with the keypoints, and a fit started a part of a
// face width off, where it settles on cheek, hair or background, does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "blazeface.h"
#include "face_tracker.h"
#include "fit_start.h"
#include "landmark_model.h"
#include "photo_faces.h"
#include "test_photo.h"

namespace
{

std::string data_file(const char *name)
{
    const std::string model = GLOWCAM_MODEL_PATH;
    return model.substr(0, model.rfind('/') + 1) + name;
}

struct face_case {
    std::string where;
    cv::Mat gray;
    face_candidate candidate;
};

// Every listed face the detector finds, facing the camera enough for its
// keypoints to frame it.
const std::vector<face_case> &faces()
{
    static std::vector<face_case> all;
    if (!all.empty())
        return all;
    blazeface *net =
        blazeface_load(data_file("blazeface_back_256.bin"), data_file("blazeface_front_128.bin"));
    if (!net)
        return all;
    for (const photo_faces &p : all_photo_faces()) {
        const cv::Mat gray =
            cv::imread(test_photo_path(std::string(GLOWCAM_SOURCE_DIR) + "/testdata", p.file),
                       cv::IMREAD_GRAYSCALE);
        const gray_view view{gray.ptr<uint8_t>(), gray.cols, gray.rows,
                             static_cast<int32_t>(gray.step)};
        face_candidate found[16];
        const int n = blazeface_detect(net, view, detect_threshold, found, 16, 1 << 20);
        for (size_t k = 0; k < p.faces.size(); ++k) {
            const photo_face_box &b = p.faces[k];
            for (int i = 0; i < n; ++i) {
                const face_candidate &c = found[i];
                const float cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
                if (cx > b.left && cx < b.right && cy > b.top && cy < b.bottom &&
                    keypoint_eye_distance(c) >= turned_aside_eyes * (c.right - c.left)) {
                    all.push_back({std::string(p.file) + " face " + std::to_string(k), gray, c});
                    break;
                }
            }
        }
    }
    blazeface_free(net);
    return all;
}

class FitStart : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        model_ = landmark_model_load(data_file("landmarks_68.bin"));
        ASSERT_NE(model_, nullptr);
        start_anchors_from(landmark_model_mean_shape(model_), &anchors_);
        ASSERT_GE(faces().size(), 20u);
    }
    void TearDown() override { landmark_model_free(model_); }

    // A fit from `start`, then again in the box it implies, as a new face is fitted.
    std::vector<float> settle(const face_case &f, const fit_box &start)
    {
        const gray_view view{f.gray.ptr<uint8_t>(), f.gray.cols, f.gray.rows,
                             static_cast<int32_t>(f.gray.step)};
        std::vector<float> xy(2 * landmark_points);
        landmark_model_fit(model_, view, start, xy.data());
        landmark_model_fit(model_, view, box_from_shape(xy.data()), xy.data());
        return xy;
    }

    landmark_model *model_ = nullptr;
    start_anchors anchors_;
};

TEST_F(FitStart, TheKeypointBoxIsWhereTheFitSettles)
{
    float sum_x = 0, sum_y = 0, sum_off = 0;
    std::vector<float> sizes;
    for (const face_case &f : faces()) {
        const fit_box start = box_from_keypoints(f.candidate, anchors_);
        const fit_box end = box_from_shape(settle(f, start).data());
        const float w = end.right - end.left;
        // The offset along the settled box's own axes, in its widths.
        const float dx = ((start.left + start.right) - (end.left + end.right)) / 2;
        const float dy = ((start.top + start.bottom) - (end.top + end.bottom)) / 2;
        const float ca = std::cos(end.angle), sa = std::sin(end.angle);
        const float ox = (ca * dx + sa * dy) / w, oy = (-sa * dx + ca * dy) / w;
        sum_x += ox;
        sum_y += oy;
        sum_off += std::hypot(ox, oy);
        sizes.push_back((start.right - start.left) / w);
        // Faces turned aside move their keypoints along the eye line.
        EXPECT_LT(std::hypot(ox, oy), 0.35f) << f.where;
    }
    const float n = static_cast<float>(faces().size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_LT(std::fabs(sum_x / n), 0.03f) << "leans to the side";
    EXPECT_LT(std::fabs(sum_y / n), 0.03f) << "leans up or down";
    EXPECT_LT(sum_off / n, 0.15f);
    EXPECT_GT(sizes[sizes.size() / 2], 0.88f);
    EXPECT_LT(sizes[sizes.size() / 2], 1.12f);
}

TEST_F(FitStart, FitsOffTheFaceDisagreeWithTheKeypoints)
{
    struct shift {
        float x, y; // of the start, in its widths
        bool on_face;
    };
    const shift table[] = {
        {0, 0, true}, {0.7f, 0, false}, {-0.7f, 0, false}, {0, 0.8f, false}, {0, -0.8f, false}};
    for (const shift &s : table) {
        int agree = 0;
        for (const face_case &f : faces()) {
            fit_box start = box_from_keypoints(f.candidate, anchors_);
            const float w = start.right - start.left;
            start.left += s.x * w;
            start.right += s.x * w;
            start.top += s.y * w;
            start.bottom += s.y * w;
            const float doubt = keypoint_disagreement(settle(f, start).data(), f.candidate);
            if (s.on_face) {
                agree += doubt <= fit_doubtful;
            } else {
                EXPECT_GT(doubt, fit_not_a_face) << f.where << " started " << s.x << ", " << s.y;
            }
        }
        if (s.on_face) {
            EXPECT_GE(agree, 0.85 * static_cast<double>(faces().size()));
        }
    }
}

// The box a fit implies is the box dlib's own pipeline fits the face in: the
// predictor started in each box dlib's frontal detector (19.24, no
// upsampling) finds on the photographs, and box_from_shape of its fit,
// against that box. The detector's boxes come in steps of a sixth of their
// size, so single faces are off by up to about that; on the whole there is
// no lean to any side and the size is the detector's.
TEST_F(FitStart, TheShapesBoxIsTheDetectorsBox)
{
    struct detector_box {
        const char *photo;
        float left, top, side;
    };
    const detector_box table[] = {
        {"astronaut.png", 179, 83, 88},           {"face-api/sample1.jpg", 376, 376, 216},
        {"face-api/sample1.jpg", 1451, 233, 216}, {"face-api/sample1.jpg", 830, 472, 216},
        {"face-api/sample2.jpg", 1448, 214, 180}, {"face-api/sample3.jpg", 567, 376, 216},
        {"face-api/sample3.jpg", 1499, 352, 216}, {"face-api/sample3.jpg", 1025, 251, 259},
        {"face-api/sample4.jpg", 1229, 194, 180}, {"face-api/sample4.jpg", 615, 113, 216},
        {"face-api/sample4.jpg", 950, 209, 216},  {"face-api/sample5.jpg", 791, 134, 180},
        {"face-api/sample5.jpg", 615, 448, 216},  {"face-api/sample5.jpg", 376, 926, 216},
        {"face-api/sample5.jpg", 1090, 234, 180}, {"face-api/sample5.jpg", 1380, 448, 216},
        {"face-api/sample6.jpg", 1165, 376, 216}, {"face-api/sample6.jpg", 639, 376, 216},
        {"face-api/sample6.jpg", 251, 509, 259},  {"face-api/sample6.jpg", 1451, 328, 216},
    };
    float across = 0, down = 0, centre = 0, worst = 0;
    std::vector<float> sizes;
    for (const detector_box &d : table) {
        const cv::Mat gray =
            cv::imread(test_photo_path(std::string(GLOWCAM_SOURCE_DIR) + "/testdata", d.photo),
                       cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(gray.empty()) << d.photo;
        const gray_view view{gray.ptr<uint8_t>(), gray.cols, gray.rows,
                             static_cast<int32_t>(gray.step)};
        // dlib's rectangles end on their last pixel.
        const float right = d.left + d.side - 1, bottom = d.top + d.side - 1;
        std::vector<float> xy(2 * landmark_points);
        landmark_model_fit(model_, view, fit_box{d.left, d.top, right, bottom, 0}, xy.data());
        const fit_box b = box_from_shape(xy.data());
        const float w = right - d.left;
        const float dx = ((b.left + b.right) - (d.left + right)) / 2 / w;
        const float dy = ((b.top + b.bottom) - (d.top + bottom)) / 2 / w;
        across += dx;
        down += dy;
        centre += std::hypot(dx, dy);
        worst = std::max(worst, std::hypot(dx, dy));
        sizes.push_back((b.right - b.left) / w);
        EXPECT_NEAR((b.bottom - b.top) / w, sizes.back(), 0.01f) << d.photo << ": not square";
    }
    const float n = sizeof table / sizeof table[0];
    std::sort(sizes.begin(), sizes.end());
    std::printf("centre off by %.4f on average (across %+.4f, down %+.4f), at worst %.4f; median "
                "size %.4f\n",
                centre / n, across / n, down / n, worst, sizes[sizes.size() / 2]);
    EXPECT_LT(std::fabs(across / n), 0.02f) << "leans to the side";
    EXPECT_LT(std::fabs(down / n), 0.04f) << "leans up or down";
    EXPECT_LT(centre / n, 0.08f);
    EXPECT_LT(worst, 0.18f);
    EXPECT_GT(sizes[sizes.size() / 2], 0.95f);
    EXPECT_LT(sizes[sizes.size() / 2], 1.12f);
}

} // namespace
