// What each effect does to a real photograph, measured on the output: fine
// detail on the cheeks, skin luma and colour, and the eye opening and jaw
// width that the backend's own tracker finds on the beautified picture. Also
// writes a before/after picture of every parameter into the build folder.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "beautify_support.h"

using namespace beautify_test;

namespace
{

// A frontal face with open eyes, about 250 pixels wide, alone in the record.
const char *const photo_name = "face-api/sample3.jpg";

const photo &portrait()
{
    static photo one = [] {
        photo p;
        p.bgr = load_photo(photo_name).bgr;
        p.faces = tracker_faces(p.bgr);
        int best = -1;
        for (int i = 0; i < p.faces.face_count; ++i)
            if (best < 0 || p.faces.faces[i].left < p.faces.faces[best].left)
                best = i;
        if (best >= 0)
            p.faces.faces[0] = p.faces.faces[best];
        p.faces.face_count = best >= 0 ? 1 : 0;
        return p;
    }();
    return one;
}

// The face of `rec` nearest to the portrait's face.
const gc_face *same_face(const gc_human_action &rec)
{
    const gc_face &f0 = portrait().faces.faces[0];
    const gc_face *best = nullptr;
    double best_d = 1e18;
    for (int i = 0; i < rec.face_count; ++i) {
        const gc_face &f = rec.faces[i];
        const double d = std::hypot(f.left + f.right - f0.left - f0.right,
                                    f.top + f.bottom - f0.top - f0.bottom);
        if (d < best_d)
            best_d = d, best = &f;
    }
    return best_d < 0.5 * (f0.right - f0.left) ? best : nullptr;
}

cv::Mat beautified(const photo &p, std::initializer_list<std::pair<int, float>> values,
                   int code = 2)
{
    beautifier b;
    for (const auto &v : values)
        b.set(v.first, v.second);
    frame f = make_frame(p.bgr, code, 0);
    EXPECT_EQ(b.run(f, p.faces), 0);
    return frame_to_bgr(f);
}

// The picture as the beautifier's input layout gives it back (NV12 loses
// some colour detail), so that before and after differ only by the effect.
cv::Mat baseline(const photo &p, int code = 2)
{
    return frame_to_bgr(make_frame(p.bgr, code, 0));
}

class BeautifyEffects : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(portrait().bgr.empty()) << photo_name << " cannot be read";
        ASSERT_GE(portrait().faces.face_count, 1);
    }
    const gc_face &face() const { return portrait().faces.faces[0]; }
};

TEST_F(BeautifyEffects, SmoothingRemovesSkinTextureAndKeepsEyeAndLipEdges)
{
    // Measured on luma-exact layouts: NV12's chroma upsampling would add
    // colour edges to the measure that luma smoothing does not touch.
    const photo &p = portrait();
    for (int code : {ST_PIXEL_FORMAT_GRAY, ST_PIXEL_FORMAT_BGRA})
        for (float mode : {0.0f, 1.0f}) {
            const cv::Mat before = baseline(p, code);
            const cv::Mat after = beautified(p, {{SMOOTH_MODE, mode}, {SMOOTH, 1.0f}}, code);
            for (int side = 0; side < 2; ++side) {
                const auto cheek = cheek_polygon(face(), side);
                EXPECT_LT(laplacian_variance(after, cheek), 0.5 * laplacian_variance(before, cheek))
                    << "code " << code << " mode " << mode << " cheek " << side;
                const auto eye = eye_polygon(face(), side, 1.0f);
                EXPECT_GT(laplacian_variance(after, eye), 0.8 * laplacian_variance(before, eye))
                    << "code " << code << " mode " << mode << " eye " << side;
            }
            const auto lips = lip_polygon(face(), 1.0f);
            EXPECT_GT(laplacian_variance(after, lips), 0.8 * laplacian_variance(before, lips))
                << "code " << code << " mode " << mode;
        }
}

TEST_F(BeautifyEffects, WhiteningRaisesSkinLumaAndReddeningRaisesRed)
{
    const photo &p = portrait();
    const cv::Mat before = baseline(p);
    const auto skin = skin_polygon(face());
    const cv::Mat white = beautified(p, {{WHITEN, 1.0f}});
    EXPECT_GT(mean_luma(white, skin), mean_luma(before, skin) + 5.0);

    cv::Mat red = beautified(p, {{REDDEN, 1.0f}});
    cv::Mat mask = cv::Mat::zeros(before.size(), CV_8UC1);
    std::vector<std::vector<cv::Point>> polys{skin};
    cv::fillPoly(mask, polys, cv::Scalar(255));
    const cv::Scalar m0 = cv::mean(before, mask), m1 = cv::mean(red, mask);
    // BGR: red up against green.
    EXPECT_GT(m1[2] - m1[1], m0[2] - m0[1] + 3.0);
}

TEST_F(BeautifyEffects, EnlargeEyeOpensTheEyesAsTheLandmarksSeeThem)
{
    const photo &p = portrait();
    const gc_human_action again = tracker_faces(beautified(p, {{ENLARGE_EYE, 1.0f}}));
    const gc_face *found = same_face(again);
    ASSERT_NE(found, nullptr);
    const gc_face &f0 = face(), &f1 = *found;
    const double area0 = eye_area(f0, 0) + eye_area(f0, 1);
    const double area1 = eye_area(f1, 0) + eye_area(f1, 1);
    EXPECT_GT(area1, 1.1 * area0);
    EXPECT_GT(eye_opening(f1, 0) + eye_opening(f1, 1), eye_opening(f0, 0) + eye_opening(f0, 1));
}

TEST_F(BeautifyEffects, ShrinkFaceNarrowsTheJawAsTheLandmarksSeeIt)
{
    const photo &p = portrait();
    const gc_human_action again = tracker_faces(beautified(p, {{SHRINK_FACE, 1.0f}}));
    const gc_face *found = same_face(again);
    ASSERT_NE(found, nullptr);
    EXPECT_LT(jaw_width(*found), 0.98 * jaw_width(face()));
}

TEST_F(BeautifyEffects, FacesOnlyEffectsLeaveFarPixelsAlone)
{
    const photo &p = portrait();
    beautifier b;
    for (const param_info &q : params)
        if (q.local)
            b.set(q.id, 1.0f);
    for (int code : {ST_PIXEL_FORMAT_I420, ST_PIXEL_FORMAT_NV12, ST_PIXEL_FORMAT_BGRA}) {
        frame f = make_frame(p.bgr, code, 0);
        const frame original = f;
        b.run(f, p.faces);
        EXPECT_NE(f.bytes, original.bytes);
        // Luma (or pixel) rows above and below the face, by a face width.
        const gc_face &g = face();
        const float fw = g.right - g.left;
        const int top = std::max(0, int(g.top - 1.2f * fw)), bottom = int(g.bottom + 1.2f * fw);
        const int bpp = code == ST_PIXEL_FORMAT_BGRA ? 4 : 1;
        for (int y = 0; y < f.height; ++y) {
            if (y >= top && y < bottom)
                continue;
            const size_t at = size_t(y) * f.stride;
            ASSERT_TRUE(std::equal(f.bytes.begin() + at, f.bytes.begin() + at + bpp * f.width,
                                   original.bytes.begin() + at))
                << "row " << y << " code " << code;
        }
    }
}

// The skin masks follow the face: at full strength, every pixel that
// lighter, rosy or smoothed skin or less shine changes lies inside the hull
// of the face's outline (the landmarks, with the forehead up to the hairline
// the face's thirds give) grown by a margin, none on the hair above the
// hairline, next to none in the eyes, on the brows and on the lips. Each picture of the
// changed pixels (red) and the hull (green) goes into the build folder.
TEST_F(BeautifyEffects, SkinMasksStayOnTheFace)
{
    const photo &p = portrait();
    const gc_face &g = face();
    auto at = [&](int i) { return cv::Point2f(g.landmarks[i].x, g.landmarks[i].y); };
    const cv::Point2f eyes = 0.5f * (at(39) + at(42));
    cv::Point2f up = eyes - at(8);
    up *= 1.0f / std::hypot(up.x, up.y);
    const cv::Point2f brows = 0.5f * (at(21) + at(22));
    const float third = (brows - at(33)).dot(up);
    const float width = std::hypot(at(16).x - at(0).x, at(16).y - at(0).y);
    std::vector<cv::Point2f> outline;
    for (int i = 0; i < GC_LANDMARK_COUNT; ++i)
        outline.push_back(at(i));
    for (int i = 17; i <= 26; ++i)
        outline.push_back(at(i) + third * up);
    std::vector<cv::Point2f> hull;
    cv::convexHull(outline, hull);
    cv::Mat inside = cv::Mat::zeros(p.bgr.size(), CV_8UC1);
    std::vector<cv::Point> hull_px;
    for (const cv::Point2f &q : hull)
        hull_px.push_back(cv::Point(cvRound(q.x), cvRound(q.y)));
    cv::fillConvexPoly(inside, hull_px, 255);
    const int margin = cvRound(0.06f * width);
    cv::dilate(inside, inside,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * margin + 1, 2 * margin + 1}));
    // The hair: above the hairline by a tenth of the face, over the face's width.
    cv::Mat hair = cv::Mat::zeros(p.bgr.size(), CV_8UC1);
    const cv::Point2f side = cv::Point2f(up.y, -up.x) * (0.5f * width);
    const cv::Point2f line = brows + (1.0f + 0.1f * width / third) * third * up;
    std::vector<cv::Point> band = {line - side, line + side, line + side + 0.6f * width * up,
                                   line - side + 0.6f * width * up};
    cv::fillConvexPoly(hair, band, 255);
    cv::Mat features = cv::Mat::zeros(p.bgr.size(), CV_8UC1);
    std::vector<std::vector<cv::Point>> holes{eye_polygon(g, 0, 0.8f), eye_polygon(g, 1, 0.8f),
                                              lip_polygon(g, 0.8f)};
    for (int first : {17, 22}) {
        std::vector<cv::Point2f> brow;
        for (int i = first; i < first + 5; ++i)
            for (float across : {-0.02f, 0.02f})
                brow.push_back(at(i) + across * width * up);
        std::vector<cv::Point2f> brow_hull;
        cv::convexHull(brow, brow_hull);
        std::vector<cv::Point> brow_px;
        for (const cv::Point2f &q : brow_hull)
            brow_px.push_back(cv::Point(cvRound(q.x), cvRound(q.y)));
        holes.push_back(brow_px);
    }
    cv::fillPoly(features, holes, 255);
    const cv::Mat before = baseline(p, ST_PIXEL_FORMAT_BGRA);
    for (int id : {WHITEN, REDDEN, SMOOTH, DEHIGHLIGHT}) {
        const cv::Mat after = beautified(p, {{id, 1.0f}}, ST_PIXEL_FORMAT_BGRA);
        cv::Mat diff, changed;
        cv::absdiff(before, after, diff);
        cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
        changed = diff > 2;
        const int all = cv::countNonZero(changed);
        const int outside = cv::countNonZero(changed & ~inside);
        const int on_hair = cv::countNonZero(changed & hair);
        const int on_features = cv::countNonZero(changed & features);
        const std::string name = std::to_string(id);
        EXPECT_GT(all, 200) << name << ": next to nothing changed";
        EXPECT_EQ(outside, 0) << name << " of " << all;
        EXPECT_EQ(on_hair, 0) << name << " of " << all;
        EXPECT_LT(on_features, 0.05 * cv::countNonZero(features)) << name;
        std::printf("%s: %d changed, %d outside, %d on hair, %d on features of %d\n", name.c_str(),
                    all, outside, on_hair, on_features, cv::countNonZero(features));
        ::mkdir(effects_dir().c_str(), 0755);
        cv::Mat shown = after.clone();
        shown.setTo(cv::Scalar(0, 0, 255), changed);
        cv::polylines(shown, hull_px, true, cv::Scalar(0, 255, 0), 1);
        cv::polylines(shown, band, true, cv::Scalar(255, 0, 0), 1);
        const cv::Rect crop = cv::boundingRect(hull_px) + cv::Size(4 * margin, 4 * margin) -
                              cv::Point(2 * margin, 2 * margin);
        cv::imwrite(effects_dir() + "/skin_mask_" + name + ".png",
                    shown(crop & cv::Rect(0, 0, shown.cols, shown.rows)));
    }
}

// Each reshape moves the picture near its own feature only: at full
// strength (both ends of the two-way ones) every changed pixel lies within
// a reach of the feature's points, in units of the feature's own size (a
// little past the warp's designed reach: a reach grown by half shows).
TEST_F(BeautifyEffects, ReshapesChangeOnlyAroundTheirFeature)
{
    const photo &p = portrait();
    const gc_face &g = face();
    auto at = [&](int i) { return cv::Point2f(g.landmarks[i].x, g.landmarks[i].y); };
    auto mean = [&](int first, int last) {
        cv::Point2f c(0, 0);
        for (int i = first; i <= last; ++i)
            c += at(i) * (1.0f / static_cast<float>(last - first + 1));
        return c;
    };
    auto dist = [](cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y); };
    const float eye_w = 0.5f * (dist(at(39), at(36)) + dist(at(45), at(42)));
    const float face_w = dist(at(16), at(0));
    const float nose_w = dist(at(35), at(31));
    const float mouth_w = dist(at(54), at(48));
    const cv::Point2f eyes[2] = {mean(36, 41), mean(42, 47)};
    cv::Point2f up = 0.5f * (eyes[0] + eyes[1]) - at(8);
    const float eyes_to_chin = std::hypot(up.x, up.y);
    up *= 1.0f / eyes_to_chin;
    const cv::Point2f mouth = mean(48, 59);
    const cv::Point2f hairline = 0.5f * (at(21) + at(22)) + 0.6f * eyes_to_chin * up;
    struct reshape {
        int id;
        std::vector<cv::Point2f> around;
        float reach; // pixels
    };
    auto points = [&](std::initializer_list<int> ids) {
        std::vector<cv::Point2f> v;
        for (int i : ids)
            v.push_back(at(i));
        return v;
    };
    const std::vector<cv::Point2f> both_eyes{eyes[0], eyes[1]};
    const reshape table[] = {
        {ENLARGE_EYE, both_eyes, 1.5f * eye_w},
        {12 /* round eyes */, both_eyes, 1.25f * eye_w},
        {27 /* eye distance */, both_eyes, 1.75f * eye_w},
        {28 /* eye angle */, both_eyes, 1.6f * eye_w},
        {29 /* open canthus */, points({39, 42}), 0.65f * eye_w},
        {SHRINK_FACE, points({3, 4, 5, 6, 10, 11, 12, 13}), 0.32f * face_w},
        {11 /* narrow face */, points({2, 4, 6, 10, 12, 14}), 0.4f * face_w},
        {26 /* thin face */, points({0, 1, 2, 14, 15, 16}), 0.3f * face_w},
        {7 /* shrink jaw */, points({5, 6, 7, 8, 9, 10, 11}), 0.27f * face_w},
        {CHIN_LENGTH, points({8}), 0.45f * face_w},
        {20 /* narrow nose */, points({31, 35}), 0.85f * nose_w},
        {21 /* nose length */, points({33}), 1.2f * nose_w},
        {30 /* rhinoplasty */, points({28, 30}), 1.1f * nose_w},
        {23 /* mouth size */, {mouth}, 1.15f * mouth_w},
        {24 /* philtrum */, {mouth}, 1.2f * mouth_w},
        {25 /* hairline */, {hairline}, 0.45f * face_w},
    };
    const cv::Mat before = baseline(p, ST_PIXEL_FORMAT_BGRA);
    for (const reshape &r : table) {
        cv::Mat near = cv::Mat::zeros(p.bgr.size(), CV_8UC1);
        for (const cv::Point2f &c : r.around)
            cv::circle(near, cv::Point(cvRound(c.x), cvRound(c.y)), cvRound(r.reach), 255,
                       cv::FILLED);
        bool two_way = false;
        for (const param_info &q : params)
            two_way |= q.id == r.id && q.two_way;
        for (float v : {1.0f, -1.0f}) {
            if (v < 0 && !two_way)
                break;
            const cv::Mat after = beautified(p, {{r.id, v}}, ST_PIXEL_FORMAT_BGRA);
            cv::Mat diff;
            cv::absdiff(before, after, diff);
            cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
            const cv::Mat changed = diff > 2;
            const std::string where = "id " + std::to_string(r.id) + " at " + std::to_string(v);
            EXPECT_GT(cv::countNonZero(changed), 50) << where;
            EXPECT_EQ(cv::countNonZero(changed & ~near), 0) << where;
        }
    }
}

// Before | after, around the face, for every parameter (both ends of the
// two-way ones), into <build>/tests/beautify/effects/.
TEST_F(BeautifyEffects, WritesBeforeAfterPictures)
{
    const photo &p = portrait();
    ::mkdir(effects_dir().c_str(), 0755);
    const gc_face &g = face();
    const float fw = g.right - g.left;
    cv::Rect crop(int(g.left - 0.6f * fw), int(g.top - 0.9f * fw), int(2.2f * fw), int(2.6f * fw));
    crop &= cv::Rect(0, 0, p.bgr.cols, p.bgr.rows);
    const cv::Mat before = baseline(p, 4);
    auto write = [&](const std::string &name, const cv::Mat &after) {
        cv::Mat pair;
        cv::hconcat(before(crop), after(crop), pair);
        const std::string path = effects_dir() + "/" + name + ".png";
        EXPECT_TRUE(cv::imwrite(path, pair)) << path;
    };
    for (const param_info &q : params) {
        if (q.id == SMOOTH_MODE) {
            write(std::string("BEAUTIFY_") + q.name + "_1_with_smoothing_1",
                  beautified(p, {{SMOOTH_MODE, 1.0f}, {SMOOTH, 1.0f}}, 4));
            continue;
        }
        write(std::string("BEAUTIFY_") + q.name + "_1", beautified(p, {{q.id, 1.0f}}, 4));
        if (q.two_way)
            write(std::string("BEAUTIFY_") + q.name + "_-1", beautified(p, {{q.id, -1.0f}}, 4));
    }
    write("five_effects_at_0.5", beautified(p,
                                            {{SMOOTH, 0.5f},
                                             {WHITEN, 0.5f},
                                             {REDDEN, 0.5f},
                                             {ENLARGE_EYE, 0.5f},
                                             {SHRINK_FACE, 0.5f}},
                                            4));
}

} // namespace

namespace
{

// A group photograph: every face the tracker finds gets the effect, in every
// layout, and nothing is written outside the rows.
TEST(BeautifyGroup, EveryFaceChangesInEveryLayout)
{
    const photo &p = load_photo("face-api/sample5.jpg");
    ASSERT_FALSE(p.bgr.empty()) << "sample5.jpg cannot be read";
    const gc_human_action faces = tracker_faces(p.bgr);
    ASSERT_GE(faces.face_count, 3);
    for (int code : {ST_PIXEL_FORMAT_GRAY, ST_PIXEL_FORMAT_I420, ST_PIXEL_FORMAT_NV12,
                     ST_PIXEL_FORMAT_BGRA, ST_PIXEL_FORMAT_RGBA}) {
        beautifier b;
        for (const param_info &q : params)
            if (q.local && q.id != SMOOTH_MODE)
                b.set(q.id, 0.8f);
        frame f = make_frame(p.bgr, code, 6);
        const cv::Mat before = frame_to_bgr(f);
        ASSERT_EQ(b.run(f, faces), 0);
        EXPECT_TRUE(guards_intact(f)) << code;
        const cv::Mat after = frame_to_bgr(f);
        for (int i = 0; i < faces.face_count; ++i) {
            const gc_face &g = faces.faces[i];
            cv::Rect box(int(g.left), int(g.top), int(g.right - g.left), int(g.bottom - g.top));
            box &= cv::Rect(0, 0, p.bgr.cols, p.bgr.rows);
            EXPECT_GT(cv::norm(before(box), after(box), cv::NORM_L1), 2.0 * box.area())
                << "face " << i << " code " << code;
        }
    }
}

} // namespace
