// The landmark fit with a memory of the previous fit (only the trees whose
// leaf changed are fetched again) gives exactly the points of a fresh fit,
// on noisy frames, in moving and turning boxes, and across a new face.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "landmark_model.h"
#include "test_photo.h"

namespace
{

std::string landmark_file()
{
    const std::string model = GLOWCAM_MODEL_PATH;
    return model.substr(0, model.rfind('/') + 1) + "landmarks_68.bin";
}

gray_view view_of(const cv::Mat &grey)
{
    return gray_view{grey.ptr<uint8_t>(), grey.cols, grey.rows, static_cast<int32_t>(grey.step)};
}

class LandmarkMemory : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        model_ = landmark_model_load(landmark_file());
        ASSERT_NE(model_, nullptr);
        memory_ = landmark_memory_create(model_);
        ASSERT_NE(memory_, nullptr);
        photo_ = cv::imread(
            test_photo_path(std::string(GLOWCAM_SOURCE_DIR) + "/testdata", "astronaut.png"),
            cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(photo_.empty());
    }
    void TearDown() override
    {
        landmark_memory_free(memory_);
        landmark_model_free(model_);
    }

    // Fits with and without the memory must agree to the last bit.
    void expect_same(const cv::Mat &grey, const fit_box &box, const char *what, int step)
    {
        float fresh[2 * landmark_points], remembered[2 * landmark_points];
        landmark_model_fit(model_, view_of(grey), box, fresh);
        landmark_model_fit(model_, view_of(grey), box, remembered, memory_);
        EXPECT_EQ(std::memcmp(fresh, remembered, sizeof fresh), 0) << what << ", step " << step;
    }

    landmark_model *model_ = nullptr;
    landmark_memory *memory_ = nullptr;
    cv::Mat photo_;
};

TEST_F(LandmarkMemory, RememberedFitsEqualFreshFits)
{
    const fit_box face{165, 75, 330, 240, 0};
    cv::RNG rng(7);
    cv::Mat noisy(photo_.size(), CV_8UC1);
    // A still face under sensor noise: most trees keep their leaf.
    for (int step = 0; step < 6; ++step) {
        cv::Mat noise(photo_.size(), CV_16SC1);
        rng.fill(noise, cv::RNG::NORMAL, 0, 3);
        cv::Mat sum;
        photo_.convertTo(sum, CV_16SC1);
        sum += noise;
        sum.convertTo(noisy, CV_8UC1);
        expect_same(noisy, face, "noise", step);
    }
    // The box moving, growing and turning: many trees change.
    for (int step = 0; step < 6; ++step) {
        const float d = 4.0f * static_cast<float>(step), g = 2.0f * static_cast<float>(step);
        const fit_box box{face.left + d - g, face.top + d / 2 - g, face.right + d + g,
                          face.bottom + d / 2 + g, 0.08f * static_cast<float>(step)};
        expect_same(photo_, box, "moving box", step);
    }
    // Another face entirely (here: a box at the image's edge, partly
    // outside), then back: almost every tree changes, twice.
    expect_same(photo_, fit_box{-40, 300, 120, 460, -0.3f}, "elsewhere", 0);
    expect_same(photo_, face, "back", 0);
    // A forgotten memory starts afresh.
    landmark_memory_forget(memory_);
    expect_same(noisy, face, "forgotten", 0);
}

} // namespace
