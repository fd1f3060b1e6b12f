// New faces fitted where they are: every listed face of the photographs,
// pasted small and turned onto a face-free picture with a camera's noise,
// where a fit started from BlazeFace's own box lands off the face; each
// fit is held against the tracker's own fit of the full photograph, carried
// into the frame with the paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "face_paste.h"
#include "photo_faces.h"
#include "tracker_frames.h"

namespace
{

// Measures how well the tracker fits small, turned faces, using its own fits of the full
// photographs as the reference. reference_faces collects those fits first; the test then pastes
// each face at several sizes and angles, carries its landmarks along with face_paste_points, and
// compares them with what detect returns. Each row of the table gathers its counts and errors over
// all faces before its limits are checked. One tracker serves both stages.
constexpr int points = GC_LANDMARK_COUNT;

struct reference_face {
    // Copying a cv::Mat shares its pixels, so several faces of one photograph hold the same image.
    cv::Mat gray; // the photograph
    float xy[2 * points];
    float width; // of the landmarks' extent
};

void shape_of(const gc_face &f, float *xy)
{
    for (int i = 0; i < points; ++i) {
        xy[2 * i] = f.landmarks[i].x;
        xy[2 * i + 1] = f.landmarks[i].y;
    }
}

// The full photographs' fits of the listed faces.
std::vector<reference_face> reference_faces(st_handle_t tracker)
{
    std::vector<reference_face> out;
    for (const photo_faces &p : all_photo_faces()) {
        cv::Mat gray;
        cv::cvtColor(load_photo(p.file), gray, cv::COLOR_BGR2GRAY);
        const gc_human_action *rec =
            detect(tracker, make_frame(load_photo(p.file), code_gray, 0, false), ST_ROTATE_NONE);
        for (const photo_face_box &b : p.faces)
            for (int i = 0; i < rec->face_count; ++i) {
                const gc_face &f = rec->faces[i];
                const float cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
                // A fit belongs to a listed face when its box centre lies inside the listed box.
                // The first match is taken, and a listed face without one adds no reference.
                if (cx > b.left && cx < b.right && cy > b.top && cy < b.bottom) {
                    reference_face r;
                    r.gray = gray;
                    shape_of(f, r.xy);
                    r.width = f.right - f.left;
                    out.push_back(r);
                    break;
                }
            }
    }
    return out;
}

TEST(NewFaces, SmallTurnedFacesAreFittedOnTheFace)
{
    st_handle_t tracker = make_tracker(image_config);
    ASSERT_NE(tracker, nullptr);
    const std::vector<reference_face> faces = reference_faces(tracker);
    // Keeps the limits below meaningful, as they allow a fixed number of misses whatever the
    // number of faces.
    ASSERT_GE(faces.size(), 20u);
    const cv::Mat background = face_free_gray(1280, 720);
    // A fixed seed repeats the same noise on every run.
    cv::RNG rng(7);
    struct outcome {
        int width;
        float degrees;
        int found = 0, fitted = 0;
        std::vector<float> nme;
    };
    std::vector<outcome> table = {{64, -20, 0, 0, {}},
                                  {64, 20, 0, 0, {}},
                                  {96, -20, 0, 0, {}},
                                  {96, 20, 0, 0, {}},
                                  {160, 10, 0, 0, {}}};
    for (outcome &o : table) {
        for (size_t k = 0; k < faces.size(); ++k) {
            const reference_face &r = faces[k];
            // The mean of the landmarks is the point the paste is placed by. The remainders spread
            // positions over 160 to 1119 across and 160 to 559 down, clear of the borders of the
            // 1280 by 720 picture: face 5 goes to (255, 445).
            float cx = 0, cy = 0;
            for (int i = 0; i < points; ++i) {
                cx += r.xy[2 * i] / points;
                cy += r.xy[2 * i + 1] / points;
            }
            const float w = static_cast<float>(o.width);
            face_paste paste{cx,
                             cy,
                             w / r.width,
                             o.degrees,
                             static_cast<float>(160 + (k * 211) % 960),
                             static_cast<float>(160 + (k * 137) % 400),
                             1.1f * w};
            const cv::Mat frame = face_paste_frame(r.gray, background, paste, 2.5, rng);
            float want[2 * points];
            face_paste_points(paste, r.xy, points, want);
            test_frame f;
            f.format = code_gray;
            f.width = frame.cols;
            f.height = frame.rows;
            f.stride = frame.cols;
            // Copies one byte per pixel in a single run, which needs a frame without gaps between
            // rows, matching the stride set above.
            f.bytes.assign(frame.data, frame.data + frame.total());
            const gc_human_action *rec = detect(tracker, f, ST_ROTATE_NONE);
            // Starts far above the limit of 0.5, so a frame without any face counts as not found.
            float best = 1e9f;
            for (int i = 0; i < rec->face_count; ++i) {
                float got[2 * points];
                shape_of(rec->faces[i], got);
                best = std::min(best, landmark_nme(got, want));
            }
            if (best < 0.5f) {
                ++o.found;
                o.nme.push_back(best);
                // Adds 1 when the comparison holds, so fitted counts a subset of found.
                o.fitted += best <= 0.10f;
            }
        }
        std::sort(o.nme.begin(), o.nme.end());
        // With nothing found the median is set to 1, which fails the limit of 0.05 instead of
        // reading an empty vector.
        const float med = o.nme.empty() ? 1.0f : o.nme[o.nme.size() / 2];
        const int n = static_cast<int>(faces.size());
        const std::string where = std::to_string(o.width) + " px, " +
                                  std::to_string(static_cast<int>(o.degrees)) + " degrees";
        std::printf("%s: found %d of %d, fitted %d, median NME %.4f\n", where.c_str(), o.found, n,
                    o.fitted, med);
        // With 20 faces, at least 19 must be found and 16 fitted in each row.
        EXPECT_GE(o.found, n - 1) << where;
        EXPECT_GE(o.fitted, n - 4) << where;
        EXPECT_LT(med, 0.05f) << where;
    }
    st_mobile_human_action_destroy(tracker);
}

} // namespace
