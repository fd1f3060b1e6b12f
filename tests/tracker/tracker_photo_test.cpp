// Faces found on real photographs in every pixel format code, upright and
// upside down, against boxes checked by eye; no face on face-free frames;
// landmarks where a face has them.
//
//   tracker_photo_test [--light] [gtest flags]
//
// --light uses two photographs instead of all seven (for sanitizer builds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include <opencv2/imgproc.hpp>

#include "photo_faces.h"
#include "tracker_frames.h"

namespace
{

// Runs one tracker made with image_config over photographs and synthetic frames, and compares the
// faces it reports with listed boxes by overlap. make_frame brings a picture into the format and
// orientation under test, detect returns the record, and the listed boxes are turned the same way
// before comparison. Each suite creates the shared tracker before its first test and destroys it
// after its last. main sets this flag before the tests run, because photos() reads it to choose
// its list.
bool light = false;

using box = photo_face_box;

const std::vector<photo_faces> &photos()
{
    const std::vector<photo_faces> &all = all_photo_faces();
    // Static, so the returned reference outlives the call. It is built on the first call even
    // without --light, so the full list needs at least two entries.
    static const std::vector<photo_faces> two(all.begin(), all.begin() + 2);
    return light ? two : all;
}

float overlap(const box &a, const box &b)
{
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both sides are tested before multiplying, since two negative ones, from boxes apart in both
    // directions, would give a positive area.
    if (w <= 0 || h <= 0)
        return 0;
    const float inter = w * h;
    // Intersection over union. Two 10 by 10 boxes shifted by 5 along one side share 50 of 150, a
    // third, which misses the 0.5 the tests ask for.
    return inter / ((a.right - a.left) * (a.bottom - a.top) +
                    (b.right - b.left) * (b.bottom - b.top) - inter);
}

box turned(const box &b, int w, int h)
{
    // A half turn sends x to w - 1 - x, so the old right edge becomes the left one: at width 640,
    // a box from 100 to 200 becomes 439 to 539.
    const float right = static_cast<float>(w - 1), bottom = static_cast<float>(h - 1);
    return box{right - b.right, bottom - b.bottom, right - b.left, bottom - b.top};
}

box face_box(const gc_face &f)
{
    return box{f.left, f.top, f.right, f.bottom};
}

// Landmarks in a sensible arrangement: eye centres inside the box, their
// midpoint above the nose tip, the mouth below it, the person's right eye on the
// image's left. `upside_down`: the picture is turned, so all of it reverses.
void expect_sane_landmarks(const gc_face &f, bool upside_down, const std::string &where)
{
    // Multiplying both sides by -1 reverses a comparison, so one set of checks serves both
    // orientations.
    const float s = upside_down ? -1.0f : 1.0f;
    const gc_point nose = f.landmarks[GC_NOSE_BRIDGE_LAST];
    gc_point mouth{0, 0};
    for (int i = GC_MOUTH_OUTER_FIRST; i <= GC_MOUTH_OUTER_LAST; ++i) {
        // The sum of twelfths is the mean only while the outer mouth range holds twelve points.
        mouth.x += f.landmarks[i].x / 12;
        mouth.y += f.landmarks[i].y / 12;
    }
    // The box edges stay in image order when the picture is turned, so these checks need no sign.
    for (const gc_point &eye : f.eye_centre) {
        EXPECT_GT(eye.x, f.left) << where;
        EXPECT_LT(eye.x, f.right) << where;
        EXPECT_GT(eye.y, f.top) << where;
        EXPECT_LT(eye.y, f.bottom) << where;
    }
    // Between the eyes is above the nose tip also for a tilted head.
    EXPECT_LT(s * (f.eye_centre[0].y + f.eye_centre[1].y) / 2, s * nose.y) << where;
    EXPECT_LT(s * nose.y, s * mouth.y) << where;
    EXPECT_LT(s * f.eye_centre[0].x, s * f.eye_centre[1].x) << where;
    EXPECT_LT(s * f.landmarks[GC_JAW_FIRST].x, s * f.landmarks[GC_JAW_LAST].x) << where;
    EXPECT_LT(s * f.landmarks[GC_RIGHT_BROW_FIRST].y, s * f.landmarks[GC_JAW_FIRST + 8].y) << where;
    const float eye_gap =
        std::hypot(f.eye_centre[1].x - f.eye_centre[0].x, f.eye_centre[1].y - f.eye_centre[0].y);
    // Bounds the eye distance by the box width, 25 to 75 pixels for a box of 100, which catches a
    // shape that has collapsed or spread too far.
    EXPECT_GT(eye_gap, 0.25f * (f.right - f.left)) << where;
    EXPECT_LT(eye_gap, 0.75f * (f.right - f.left)) << where;
    EXPECT_GT(f.score, 0.0f) << where;
    EXPECT_LE(f.score, 1.0f) << where;
}

class Photos : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { tracker_ = make_tracker(image_config); }
    static void TearDownTestSuite()
    {
        st_mobile_human_action_destroy(tracker_);
        tracker_ = nullptr;
    }
    // Checked before each test, so a failed creation is reported as a failure instead of passing
    // null to detect.
    void SetUp() override { ASSERT_NE(tracker_, nullptr); }
    static st_handle_t tracker_;
};
st_handle_t Photos::tracker_ = nullptr;

class PhotosByFormat : public Photos,
                       public ::testing::WithParamInterface<std::tuple<int32_t, bool>>
{
};

// Row padding per format, so that every stride case is met: none, odd, even.
int32_t pad_for(int32_t code)
{
    // Going by the order in case_name, the codes are 2 for nv12, 4 for bgra and 6 for rgba, which
    // gives even paddings of 6, 12 and 18 bytes.
    return code == code_gray ? 0 : code == code_i420 ? 13 : code * 3;
}

TEST_P(PhotosByFormat, FindsTheFrontalFaces)
{
    const int32_t code = std::get<0>(GetParam());
    const bool upside_down = std::get<1>(GetParam());
    int listed = 0, found = 0;
    for (const photo_faces &p : photos()) {
        const cv::Mat bgr = load_photo(p.file);
        ASSERT_FALSE(bgr.empty()) << p.file << " (run scripts/fetch-test-data.sh)";
        const test_frame f = make_frame(bgr, code, pad_for(code), upside_down);
        // Starts at a failing value, so a call that never sets rc does not pass as a success.
        st_result_t rc = -1;
        const gc_human_action *rec =
            detect(tracker_, f, upside_down ? ST_ROTATE_180 : ST_ROTATE_NONE, &rc);
        ASSERT_EQ(rc, 0) << p.file;
        EXPECT_EQ(rec->magic, GC_RECORD_MAGIC);
        EXPECT_EQ(rec->width, f.width);
        EXPECT_EQ(rec->height, f.height);
        // These two end the test on failure, since the loops below index rec->faces up to this
        // count.
        ASSERT_GE(rec->face_count, 0);
        ASSERT_LE(rec->face_count, GC_FACE_MAX);
        std::vector<box> expected;
        for (const box &b : p.faces)
            expected.push_back(upside_down ? turned(b, f.width, f.height) : b);
        listed += static_cast<int>(expected.size());
        // Counts a listed face once however many results overlap it. The loop after this one
        // checks the other direction, that each result matches a listed face.
        for (const box &b : expected) {
            for (int i = 0; i < rec->face_count; ++i)
                if (overlap(b, face_box(rec->faces[i])) > 0.5f) {
                    ++found;
                    break;
                }
        }
        for (int i = 0; i < rec->face_count; ++i) {
            const gc_face &face = rec->faces[i];
            const std::string where = std::string(p.file) + " face " + std::to_string(i);
            float best = 0;
            for (const box &b : expected)
                best = std::max(best, overlap(b, face_box(face)));
            EXPECT_GT(best, 0.5f) << where << ": not one of the listed faces";
            expect_sane_landmarks(face, upside_down, where);
            // Comparing with the earlier faces alone still covers each pair once.
            for (int j = 0; j < i; ++j)
                EXPECT_NE(face.id, rec->faces[j].id) << where;
        }
    }
    // Judged over all photographs together, so a single missed face is tolerated: of 20 listed, 18
    // must be found. A false face is not, as each one fails its own check above.
    EXPECT_GE(found, 0.9 * listed) << found << " of " << listed << " faces";
}

TEST_P(PhotosByFormat, NoFaceOnFaceFreeFrames)
{
    const int32_t code = std::get<0>(GetParam());
    const bool upside_down = std::get<1>(GetParam());
    std::vector<std::pair<std::string, cv::Mat>> frames;
    cv::Mat noise(480, 640, CV_8UC3);
    // The upper bound is exclusive, so the values run from 0 to 255.
    cv::randu(noise, 0, 256);
    frames.emplace_back("noise", noise);
    cv::Mat gradient(360, 640, CV_8UC3);
    // Dividing by 639 and 359, the last column and row, makes both ramps end exactly at 255.
    for (int y = 0; y < gradient.rows; ++y)
        for (int x = 0; x < gradient.cols; ++x)
            gradient.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x * 255 / 639),
                                                     static_cast<uint8_t>(y * 255 / 359), 128);
    frames.emplace_back("gradient", gradient);
    frames.emplace_back("flat", cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 90, 90)));
    for (const char *name : {"nofaces-chelsea.png", "nofaces-coffee.png", "nofaces-rocket.jpg"}) {
        const cv::Mat photo = load_photo(name);
        ASSERT_FALSE(photo.empty()) << name;
        frames.emplace_back(name, photo);
    }
    for (const auto &[name, bgr] : frames) {
        const test_frame f = make_frame(bgr, code, pad_for(code), upside_down);
        st_result_t rc = -1;
        const gc_human_action *rec =
            detect(tracker_, f, upside_down ? ST_ROTATE_180 : ST_ROTATE_NONE, &rc);
        EXPECT_EQ(rc, 0) << name;
        EXPECT_EQ(rec->face_count, 0) << name;
    }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int32_t, bool>> &info)
{
    // Indexed by format code; the empty entries fill places 3 and 5. Test names may hold only
    // letters, digits and underscores.
    static const char *names[] = {"gray", "i420", "nv12", "", "bgra", "", "rgba"};
    return std::string(names[std::get<0>(info.param)]) +
           (std::get<1>(info.param) ? "_upside_down" : "_upright");
}

INSTANTIATE_TEST_SUITE_P(AllCodes, PhotosByFormat,
                         ::testing::Combine(::testing::ValuesIn(all_codes), ::testing::Bool()),
                         case_name);

// Odd sizes: chroma planes of (w + 1) / 2 by (h + 1) / 2, nothing read past
// the contiguous image (the frame's vector holds exactly the image).
TEST_F(Photos, OddSizesInEveryCode)
{
    const cv::Mat bgr = load_photo("astronaut.png");
    ASSERT_FALSE(bgr.empty());
    // Cropping from the corner keeps the listed face coordinates valid. The clone is contiguous,
    // and its chroma planes are 256 by 255.
    const cv::Mat odd = bgr(cv::Rect(0, 0, 511, 509)).clone();
    for (int32_t code : all_codes) {
        const test_frame f = make_frame(odd, code, 0, false);
        st_result_t rc = -1;
        const gc_human_action *rec = detect(tracker_, f, ST_ROTATE_NONE, &rc);
        ASSERT_EQ(rc, 0) << code;
        ASSERT_EQ(rec->face_count, 1) << code;
        EXPECT_GT(overlap(face_box(rec->faces[0]), box{180, 69, 272, 178}), 0.5f) << code;
    }
}

// A tilted head: the eye centres land where the tilted picture has them.
TEST_F(Photos, TiltedHeadsAreFittedAlongTheirTilt)
{
    const cv::Mat bgr = load_photo("astronaut.png");
    ASSERT_FALSE(bgr.empty());
    const gc_human_action *rec =
        detect(tracker_, make_frame(bgr, code_gray, 0, false), ST_ROTATE_NONE);
    ASSERT_EQ(rec->face_count, 1);
    // Copied out because rec is pointed at the result for each tilted picture in the loop.
    const gc_point eyes[2] = {rec->faces[0].eye_centre[0], rec->faces[0].eye_centre[1]};
    const float gap = std::hypot(eyes[1].x - eyes[0].x, eyes[1].y - eyes[0].y);
    for (double degrees : {-40.0, -25.0, 25.0, 40.0}) {
        // cv::getRotationMatrix2D turns counter-clockwise on screen for
        // positive angles, about the face.
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(226, 123), degrees, 1.0);
        cv::Mat turned;
        cv::warpAffine(bgr, turned, m, bgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        rec = detect(tracker_, make_frame(turned, code_nv12, 0, false), ST_ROTATE_NONE);
        ASSERT_EQ(rec->face_count, 1) << degrees;
        for (int e = 0; e < 2; ++e) {
            // warpAffine takes m as the map from source to result, so the same matrix carries the
            // upright eye centres to where they should be found.
            const double x = m.at<double>(0, 0) * eyes[e].x + m.at<double>(0, 1) * eyes[e].y +
                             m.at<double>(0, 2);
            const double y = m.at<double>(1, 0) * eyes[e].x + m.at<double>(1, 1) * eyes[e].y +
                             m.at<double>(1, 2);
            const gc_point got = rec->faces[0].eye_centre[e];
            // The tolerance follows the face size: with eyes 40 pixels apart, a centre may be off
            // by 6.
            EXPECT_LT(std::hypot(got.x - x, got.y - y), 0.15 * gap)
                << degrees << " degrees, eye " << e;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv and lowered argc, so only the
    // remaining arguments are looked at.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--light") == 0)
            light = true;
    return RUN_ALL_TESTS();
}
