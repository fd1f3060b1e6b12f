// How strongly each effect acts: the neutral value changes nothing, a larger
// setting changes measurably more, and full strength changes at least what a
// working effect does on this face. And the skin mask's feathered edge: the
// edit has no step where the mask ends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "beautify_support.h"

using namespace beautify_test;

namespace
{

// The astronaut photograph with its written-down landmarks, three times its
// size, so that the face is about 270 pixels wide.
constexpr int zoom = 3;

const photo &big_astronaut()
{
    static photo p = [] {
        photo z;
        const photo &a = astronaut();
        if (a.bgr.empty())
            return z;
        cv::resize(a.bgr, z.bgr, cv::Size(), zoom, zoom, cv::INTER_CUBIC);
        z.faces = a.faces;
        z.faces.width = z.bgr.cols;
        z.faces.height = z.bgr.rows;
        gc_face &f = z.faces.faces[0];
        auto grow = [](float &v) { v = v * zoom + 0.5f * (zoom - 1); };
        grow(f.left), grow(f.top), grow(f.right), grow(f.bottom);
        for (gc_point &q : f.landmarks)
            grow(q.x), grow(q.y);
        for (gc_point &q : f.eye_centre)
            grow(q.x), grow(q.y);
        return z;
    }();
    return p;
}

// Mean absolute change of the bytes of the picture inside `box` (BGR).
double mean_change(const cv::Mat &before, const cv::Mat &after, cv::Rect box)
{
    return cv::norm(before(box), after(box), cv::NORM_L1) / (3.0 * box.area());
}

// The face box grown by half its size each way: the reach of every local
// edit (the hairline and chin moves go furthest).
cv::Rect reach(const gc_face &f, cv::Size size)
{
    const float w = f.right - f.left, h = f.bottom - f.top;
    cv::Rect r(int(f.left - 0.5f * w), int(f.top - 0.5f * h), int(2 * w), int(2 * h));
    return r & cv::Rect(cv::Point(0, 0), size);
}

// Smallest mean change over the reach at full strength (at -1 too for the
// two-way ratios) in NV12, per id: 85 % of what the effects give today, so
// that an effect at half its strength falls below (the warps' change grows
// less than in proportion). The dark circles fill acts only where the skin
// under the eyes is darker than the face, little on this face. The smoothing mode
// alone changes nothing: it picks the method of the smoothing strength.
struct strength_case {
    int id;
    double least_change;
};
const strength_case cases[] = {
    {1, 2.18},  {2, 0.0},    {3, 1.04},   {4, 7.54},    {5, 1.45},   {6, 3.3},    {7, 2.63},
    {8, 24.0},  {9, 7.71},   {10, 1.47},  {11, 4.3},    {12, 0.742}, {20, 0.132}, {21, 0.445},
    {22, 1.54}, {23, 2.36},  {24, 1.13},  {25, 1.1},    {26, 2.77},  {27, 0.676}, {28, 0.387},
    {29, 0.12}, {30, 0.255}, {31, 0.181}, {32, 0.0019}, {33, 0.025}, {34, 0.263}, {35, 0.241},
};

const param_info *info_of(int id)
{
    for (const param_info &q : params)
        if (q.id == id)
            return &q;
    return nullptr;
}

class BeautifyStrength : public ::testing::TestWithParam<strength_case>
{
  protected:
    void SetUp() override
    {
        if (big_astronaut().bgr.empty())
            GTEST_SKIP() << "astronaut.png is missing (run scripts/fetch-test-data.sh)";
    }
    // The picture after the effect at `value`, every other parameter neutral;
    // the parameter was at full strength before, so a value that does not
    // reset shows.
    cv::Mat after(int id, float value, int code)
    {
        const photo &p = big_astronaut();
        beautifier b;
        b.set(id, 1.0f);
        b.set(id, value);
        frame f = make_frame(p.bgr, code, 0);
        EXPECT_EQ(b.run(f, p.faces), 0);
        return frame_to_bgr(f);
    }
};

TEST_P(BeautifyStrength, NeutralChangesNothingAndMoreChangesMore)
{
    const strength_case c = GetParam();
    const param_info *q = info_of(c.id);
    ASSERT_NE(q, nullptr) << c.id;
    const photo &p = big_astronaut();
    const cv::Rect box = reach(p.faces.faces[0], p.bgr.size());
    for (int code : {ST_PIXEL_FORMAT_NV12, ST_PIXEL_FORMAT_RGBA}) {
        const cv::Mat before = frame_to_bgr(make_frame(p.bgr, code, 0));
        EXPECT_EQ(cv::norm(before, after(c.id, 0.0f, code), cv::NORM_INF), 0.0)
            << q->name << " at its neutral value, code " << code;
        if (c.id == SMOOTH_MODE)
            continue;
        for (float sign : {1.0f, -1.0f}) {
            if (sign < 0 && !q->two_way)
                break;
            double last = 0.0;
            for (float v : {0.25f, 0.5f, 1.0f}) {
                const double d = mean_change(before, after(c.id, sign * v, code), box);
                EXPECT_GT(d, 1.15 * last + 1e-4)
                    << q->name << " at " << sign * v << " against the step before, code " << code;
                if (std::getenv("GLOWCAM_PRINT_STRENGTH"))
                    std::printf("%s %g code %d: %.4f\n", q->name, sign * v, code, d);
                last = d;
            }
            if (code == ST_PIXEL_FORMAT_NV12) {
                EXPECT_GE(last, c.least_change) << q->name << " at " << sign;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryParameter, BeautifyStrength, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<strength_case> &i) {
                             return "id_" + std::to_string(i.param.id);
                         });

TEST(BeautifyStrengthTable, CoversEveryParameterOnce)
{
    ASSERT_EQ(std::size(cases), std::size(params));
    for (const param_info &q : params)
        EXPECT_EQ(std::count_if(std::begin(cases), std::end(cases),
                                [&](const strength_case &c) { return c.id == q.id; }),
                  1)
            << q.name;
}

// On a flat gray picture the whitening edit is the skin mask times one lift,
// so the edit shows the mask itself: large inside the face, and from one
// pixel to its neighbour never more than a small part of that.
TEST(BeautifyMaskEdge, TheEditHasNoStepAcrossTheMaskEdge)
{
    const photo &p = big_astronaut();
    if (p.bgr.empty())
        GTEST_SKIP() << "astronaut.png is missing (run scripts/fetch-test-data.sh)";
    const cv::Mat gray(p.bgr.size(), CV_8UC3, cv::Scalar(110, 110, 110));
    for (int code : {ST_PIXEL_FORMAT_NV12, ST_PIXEL_FORMAT_RGBA}) {
        beautifier b;
        b.set(WHITEN, 1.0f);
        frame f = make_frame(gray, code, 0);
        const cv::Mat before = frame_to_bgr(f);
        ASSERT_EQ(b.run(f, p.faces), 0);
        cv::Mat edit;
        cv::absdiff(frame_to_bgr(f), before, edit);
        cv::cvtColor(edit, edit, cv::COLOR_BGR2GRAY);
        edit.convertTo(edit, CV_32F);
        double peak = 0.0;
        cv::minMaxLoc(edit, nullptr, &peak);
        ASSERT_GT(peak, 10.0) << "code " << code;
        cv::Mat dx, dy;
        cv::absdiff(edit.colRange(1, edit.cols), edit.colRange(0, edit.cols - 1), dx);
        cv::absdiff(edit.rowRange(1, edit.rows), edit.rowRange(0, edit.rows - 1), dy);
        double step_x = 0.0, step_y = 0.0;
        cv::minMaxLoc(dx, nullptr, &step_x);
        cv::minMaxLoc(dy, nullptr, &step_y);
        if (std::getenv("GLOWCAM_PRINT_STRENGTH"))
            std::printf("code %d peak %.1f steps %.1f %.1f\n", code, peak, step_x, step_y);
        EXPECT_LE(std::max(step_x, step_y), 0.1 * peak) << "code " << code;
    }
}

} // namespace
