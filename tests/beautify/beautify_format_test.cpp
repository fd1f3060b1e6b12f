// Every pixel layout, strides with guard bytes, neutrality, locality,
// upside-down frames and the whole-image adjustments.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "beautify_support.h"

using namespace beautify_test;

namespace
{

// The two 4:2:0 layouts, gray, and the two four-byte colour orders. Tests that loop over this list
// must allow for gray having no chroma bytes at all.
const int codes[] = {ST_PIXEL_FORMAT_GRAY, ST_PIXEL_FORMAT_I420, ST_PIXEL_FORMAT_NV12,
                     ST_PIXEL_FORMAT_BGRA, ST_PIXEL_FORMAT_RGBA};

// The astronaut photograph inside a larger textured canvas, so that much of
// the picture lies far from the face.
struct scene {
    cv::Mat bgr;
    gc_human_action rec;
    cv::Rect keep_out; // everything outside may not change with face-local effects
};

// Builds the scene on first use and shares it read-only. Tests copy the record or make frames from
// the picture before changing anything.
const scene &canvas()
{
    static scene s = [] {
        scene c;
        const photo &p = astronaut();
        c.bgr.create(768, 1024, CV_8UC3);
        // The fixed seed gives the same noise on every run. The blur makes it a soft texture, so
        // an effect that reaches too far has detail to disturb.
        cv::RNG rng(7);
        rng.fill(c.bgr, cv::RNG::UNIFORM, 0, 255);
        cv::GaussianBlur(c.bgr, c.bgr, cv::Size(5, 5), 1.5);
        // At this offset a photograph of up to 624 by 588 pixels fits in the canvas (1024 - 400
        // and 768 - 180); a larger one would make the Rect below throw.
        const int ox = 400, oy = 180;
        p.bgr.copyTo(c.bgr(cv::Rect(ox, oy, p.bgr.cols, p.bgr.rows)));
        c.rec = p.faces;
        // The record's size has to follow the canvas, and every coordinate in it is moved by the
        // same offset as the pixels.
        c.rec.width = c.bgr.cols;
        c.rec.height = c.bgr.rows;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (int i = 0; i < c.rec.face_count; ++i) {
            gc_face &f = c.rec.faces[i];
            f.left += ox, f.right += ox, f.top += oy, f.bottom += oy;
            for (gc_point &q : f.landmarks) {
                q.x += ox, q.y += oy;
                x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
                y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
            }
            for (gc_point &q : f.eye_centre)
                q.x += ox, q.y += oy;
        }
        // The margin is 0.8 of the landmarks' width on all four sides. The landmarks span x 580 to
        // 672 on the canvas, so m is 73.6 and the rectangle runs from x 506 to 745; vertically 267
        // to 358 becomes 193 to 431.
        const float m = 0.8f * (x1 - x0);
        c.keep_out =
            cv::Rect(cv::Point(int(x0 - m), int(y0 - m)), cv::Point(int(x1 + m), int(y1 + m)));
        return c;
    }();
    return s;
}

// Bytes of pixels outside `keep` (luma coordinates) are equal in a and b.
bool far_pixels_equal(const frame &a, const frame &b, cv::Rect keep)
{
    const int w = a.width, h = a.height;
    // Clipping keeps the column offsets below inside the row. If nothing of the rectangle is left,
    // no row counts as inside and the whole picture is compared.
    keep &= cv::Rect(0, 0, w, h);
    // Compares the row's samples outside [x0, x1) of a plane row.
    auto row_equal = [&](size_t at, int bytes_per_px, int n, int x0, int x1) {
        // Two compares, one for [0, x0) and one for [x1, n). A row outside the rectangle passes x0
        // = x1 = n, so the first compare covers it all and the second has length zero. Guard bytes
        // are not looked at here; guards_intact does that.
        const uint8_t *p = a.bytes.data() + at, *q = b.bytes.data() + at;
        return std::memcmp(p, q, size_t(bytes_per_px) * x0) == 0 &&
               std::memcmp(p + size_t(bytes_per_px) * x1, q + size_t(bytes_per_px) * x1,
                           size_t(bytes_per_px) * (n - x1)) == 0;
    };
    const int bpp = a.code == ST_PIXEL_FORMAT_BGRA || a.code == ST_PIXEL_FORMAT_RGBA ? 4 : 1;
    for (int y = 0; y < h; ++y) {
        const bool inside = y >= keep.y && y < keep.y + keep.height;
        if (!row_equal(size_t(y) * a.stride, bpp, w, inside ? keep.x : w,
                       inside ? keep.x + keep.width : w))
            return false;
    }
    if (a.code != ST_PIXEL_FORMAT_I420 && a.code != ST_PIXEL_FORMAT_NV12)
        return true;
    // Chroma starts after all luma rows, guard bytes included, exactly as make_frame lays it out.
    const size_t luma = size_t(a.stride) * h;
    // Rounded outwards, so a chroma sample that touches even one luma column of the rectangle is
    // exempt. Columns 506 to 745 give samples 253 up to, but not including, 373.
    const int cx0 = keep.x / 2, cx1 = (keep.x + keep.width + 1) / 2;
    for (int cy = 0; cy < h / 2; ++cy) {
        // Chroma row cy belongs to luma rows 2 * cy and 2 * cy + 1, and is exempt when either lies
        // in the rectangle. With luma rows 193 to 430 inside, row 96 (192 and 193) is exempt and
        // row 95 is not.
        const bool inside = 2 * cy + 1 >= keep.y && 2 * cy < keep.y + keep.height;
        const int x0 = inside ? cx0 : w / 2, x1 = inside ? std::min(cx1, w / 2) : w / 2;
        if (a.code == ST_PIXEL_FORMAT_I420) {
            const int cs = (a.stride + 1) / 2;
            // The V plane follows (h + 1) / 2 rows of U. NV12 keeps both in one plane, hence two
            // bytes per sample in the other branch.
            const size_t u = luma + size_t(cy) * cs, v = u + size_t(cs) * ((h + 1) / 2);
            if (!row_equal(u, 1, w / 2, x0, x1) || !row_equal(v, 1, w / 2, x0, x1))
                return false;
        } else if (!row_equal(luma + size_t(cy) * a.stride, 2, w / 2, x0, x1)) {
            return false;
        }
    }
    return true;
}

// The whole buffers are compared, so the guard bytes at the row ends and after the last row are
// covered along with the pixels.
TEST(BeautifyFormats, NeutralIsByteIdenticalInEveryCodeAndStride)
{
    const scene &s = canvas();
    ASSERT_GT(s.rec.face_count, 0);
    for (int code : codes)
        for (int extra : {0, 10}) {
            frame f = make_frame(s.bgr, code, extra);
            const std::vector<uint8_t> before = f.bytes;
            {
                // A beautifier on which nothing was ever set. It works in place on the same frame
                // the second one gets, so both are held against the one saved copy.
                beautifier fresh;
                ASSERT_EQ(fresh.run(f, s.rec), 0);
                EXPECT_EQ(f.bytes, before) << "fresh, code " << code;
            }
            // Here each parameter is first moved away from neutral and then back, which would show
            // a value that leaves something behind.
            beautifier reset;
            for (const param_info &p : params)
                reset.set(p.id, 0.7f);
            for (const param_info &p : params)
                reset.set(p.id, 0.0f);
            // NV12 is passed as upside down, so a neutral run is also checked with a rotation.
            ASSERT_EQ(
                reset.run(f, s.rec, code == ST_PIXEL_FORMAT_NV12 ? ST_ROTATE_180 : ST_ROTATE_NONE),
                0);
            EXPECT_EQ(f.bytes, before) << "reset, code " << code;
        }
}

TEST(BeautifyFormats, EveryEffectActsKeepsGuardsAndStaysLocal)
{
    const scene &s = canvas();
    // Every parameter in one YUV and one colour layout, a few in all of them.
    for (int code : codes) {
        // Processing is in place, so each parameter starts from a fresh copy of this frame.
        const frame original = make_frame(s.bgr, code, 12);
        for (const param_info &p : params) {
            const bool every_code = p.id == SMOOTH || p.id == REDDEN || p.id == ENLARGE_EYE ||
                                    p.id == SATURATION || p.id == CHIN_LENGTH;
            // The smoothing mode changes nothing without a smoothing strength, so the check for
            // changed bytes below could not hold for it.
            if (p.id == SMOOTH_MODE ||
                (!every_code && code != ST_PIXEL_FORMAT_NV12 && code != ST_PIXEL_FORMAT_RGBA))
                continue;
            beautifier b;
            b.set(p.id, 1.0f);
            frame f = original;
            ASSERT_EQ(b.run(f, s.rec), 0);
            EXPECT_TRUE(guards_intact(f)) << p.name << " code " << code;
            // Gray frames have no colour for these two to act on. They are only excused from
            // changing something; the guard and locality checks still apply.
            const bool no_chroma =
                code == ST_PIXEL_FORMAT_GRAY && (p.id == REDDEN || p.id == SATURATION);
            if (!no_chroma) {
                EXPECT_NE(f.bytes, original.bytes) << p.name << " code " << code;
            }
            if (p.local) {
                EXPECT_TRUE(far_pixels_equal(f, original, s.keep_out))
                    << p.name << " code " << code;
            }
        }
    }
}

TEST(BeautifyFormats, WithoutFacesOnlyWholeImageAdjustmentsAct)
{
    const scene &s = canvas();
    // Only the count is cleared. The old landmarks stay in the array, so code that reads past the
    // count would still find a face to edit.
    gc_human_action none = s.rec;
    none.face_count = 0;
    for (int code : codes) {
        const frame original = make_frame(s.bgr, code, 4);
        beautifier b;
        for (const param_info &p : params)
            if (p.local)
                b.set(p.id, 1.0f);
        frame f = original;
        ASSERT_EQ(b.run(f, none), 0);
        EXPECT_EQ(f.bytes, original.bytes) << code;
        // The face-local parameters are still at full strength. The frame is unchanged up to here,
        // so the difference seen next comes from the contrast alone.
        b.set(CONTRAST, 0.5f);
        ASSERT_EQ(b.run(f, none), 0);
        EXPECT_NE(f.bytes, original.bytes) << code;
        EXPECT_TRUE(guards_intact(f)) << code;
    }
}

TEST(BeautifyFormats, ContrastSpreadsLumaAndSaturationStrengthensColour)
{
    const scene &s = canvas();
    for (int code :
         {ST_PIXEL_FORMAT_I420, ST_PIXEL_FORMAT_NV12, ST_PIXEL_FORMAT_BGRA, ST_PIXEL_FORMAT_RGBA}) {
        const frame original = make_frame(s.bgr, code, 0);
        // The reference goes through the same layout and back, so what the conversion loses is in
        // both pictures and does not count as an effect.
        cv::Mat before = frame_to_bgr(original), gray0, hsv0;
        cv::cvtColor(before, gray0, cv::COLOR_BGR2GRAY);
        cv::cvtColor(before, hsv0, cv::COLOR_BGR2HSV);
        cv::Scalar m0, d0;
        cv::meanStdDev(gray0, m0, d0);
        {
            beautifier b;
            b.set(CONTRAST, 1.0f);
            frame f = original;
            b.run(f, s.rec);
            cv::Mat gray;
            cv::cvtColor(frame_to_bgr(f), gray, cv::COLOR_BGR2GRAY);
            cv::Scalar m, d;
            cv::meanStdDev(gray, m, d);
            // Contrast is measured as the standard deviation of luma over the whole canvas: a
            // spread of 50 has to grow beyond 57.5.
            EXPECT_GT(d[0], d0[0] * 1.15) << code;
        }
        {
            beautifier b;
            b.set(SATURATION, 1.0f);
            frame f = original;
            b.run(f, s.rec);
            cv::Mat hsv;
            cv::cvtColor(frame_to_bgr(f), hsv, cv::COLOR_BGR2HSV);
            // Channel 1 of HSV is the saturation; its mean has to rise by more than a fifth.
            EXPECT_GT(cv::mean(hsv)[1], cv::mean(hsv0)[1] * 1.2) << code;
        }
    }
}

TEST(BeautifyFormats, DeterministicAcrossRunsAndBeautifiers)
{
    const scene &s = canvas();
    const frame original = make_frame(s.bgr, ST_PIXEL_FORMAT_NV12, 0);
    frame a = original, b2 = original, c = original;
    beautifier one, two;
    for (beautifier *b : {&one, &two})
        for (int id : {SMOOTH, WHITEN, REDDEN, ENLARGE_EYE, SHRINK_FACE})
            b->set(id, 0.5f);
    // Two runs on one beautifier show that the first frame leaves no trace in the second; the run
    // on another beautifier shows that the result does not depend on the instance.
    one.run(a, s.rec);
    one.run(b2, s.rec);
    two.run(c, s.rec);
    EXPECT_EQ(a.bytes, b2.bytes);
    EXPECT_EQ(a.bytes, c.bytes);
    // Without this, an effect that does nothing would pass as deterministic.
    EXPECT_NE(a.bytes, original.bytes);
}

TEST(BeautifyFormats, UpsideDownFramesGetTheSameEffect)
{
    const scene &s = canvas();
    const cv::Mat flipped = rotate180(s.bgr);
    // The record is turned along with the picture, so each landmark still lies on the same facial
    // feature.
    const gc_human_action flipped_rec = rotate180(s.rec);
    struct effect {
        int id;
        float v;
    };
    const effect effects[] = {{SMOOTH, 1.0f},      {WHITEN, 1.0f},      {REDDEN, 1.0f},
                              {ENLARGE_EYE, 1.0f}, {SHRINK_FACE, 1.0f}, {CHIN_LENGTH, 1.0f}};
    const cv::Rect face = s.keep_out & cv::Rect(0, 0, s.bgr.cols, s.bgr.rows);
    for (int code : {ST_PIXEL_FORMAT_NV12, ST_PIXEL_FORMAT_BGRA})
        for (const effect &e : effects) {
            beautifier b;
            b.set(e.id, e.v);
            frame up = make_frame(s.bgr, code, 0), down = make_frame(flipped, code, 0);
            // Compare what the effect changed, so that the layouts' own
            // chroma siting does not count.
            cv::Mat up0, down0;
            // Signed 16 bits keep darkening visible: 100 - 130 stays -30, where 8-bit subtraction
            // would saturate to 0.
            frame_to_bgr(up).convertTo(up0, CV_16SC3);
            frame_to_bgr(down).convertTo(down0, CV_16SC3);
            b.run(up, s.rec, 0);
            b.run(down, flipped_rec, 2);
            cv::Mat up1, down1;
            frame_to_bgr(up).convertTo(up1, CV_16SC3);
            frame_to_bgr(down).convertTo(down1, CV_16SC3);
            // The change on the flipped frame is turned back upright, so that both differences
            // line up pixel by pixel.
            const cv::Mat d_up = up1 - up0, d_down = rotate180(cv::Mat(down1 - down0));
            const double effect_size = cv::norm(d_up(face), cv::NORM_L1);
            const double mismatch = cv::norm(d_up(face), d_down(face), cv::NORM_L1);
            EXPECT_GT(effect_size, 0.0);
            // The limit is relative: if the effect sums to 1000 over the face region, the two
            // orientations may differ by less than 200.
            EXPECT_LT(mismatch, 0.2 * effect_size) << e.id << " code " << code;
        }
}

} // namespace

namespace
{

// Odd sizes: the last luma column and row have no chroma of their own, and
// nothing beyond the rows may be touched.
TEST(BeautifyFormats, OddSizesKeepGuardsAndNeutrality)
{
    const photo &p = astronaut();
    // The crop keeps the top left corner, so the landmarks need no shift, and the face (up to
    // about x 272, y 178) lies well inside it.
    const cv::Mat odd = p.bgr(cv::Rect(0, 0, 511, 383)).clone();
    gc_human_action rec = p.faces;
    rec.width = odd.cols;
    rec.height = odd.rows;
    for (int code : codes) {
        // The extra bytes leave guards in the chroma rows too. I420 gets stride 515 and chroma
        // rows of 258 bytes for 256 samples; NV12 gets stride 514 for 256 pairs, or 512 bytes.
        const frame original = make_frame(odd, code, code == ST_PIXEL_FORMAT_I420 ? 4 : 3);
        frame f = original;
        {
            beautifier fresh;
            ASSERT_EQ(fresh.run(f, rec), 0);
            EXPECT_EQ(f.bytes, original.bytes) << code;
        }
        beautifier b;
        for (const param_info &q : params)
            b.set(q.id, 1.0f);
        ASSERT_EQ(b.run(f, rec), 0);
        // Checked on bytes, because frame_to_bgr takes only even sizes in the 4:2:0 layouts.
        EXPECT_NE(f.bytes, original.bytes) << code;
        EXPECT_TRUE(guards_intact(f)) << code;
    }
}

} // namespace
