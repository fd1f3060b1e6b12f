// The tracker's decisions about candidates, pinned on pictures whose
// scores fall next to each threshold: faces of the photographs pasted small
// and faded onto a face-free picture, until the detector's and the
// verifier's scores land where wanted. A candidate sure enough is taken as
// it is; one less sure only when the verifier's second look agrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "blazeface.h"
#include "face_paste.h"
#include "photo_faces.h"
#include "tracker_frames.h"

namespace
{

// The tracker's thresholds: candidates from this score on are looked at,
// from the sure score on taken as they are, and below it taken when the
// verifier's score reaches its threshold.
constexpr float candidate_score = 0.5f, sure_score = 0.8f, verifier_score = 0.6f;
// Below twice the detector's side: no finer tiles, a quick detection.
constexpr int frame_width = 480, frame_height = 360;

std::string data_file(const char *name)
{
    const std::string model = GLOWCAM_MODEL_PATH;
    return model.substr(0, model.rfind('/') + 1) + name;
}

struct scored {
    cv::Mat frame;
    cv::Point2f centre;
    float width;
    float score, verified; // 0 when the detector has no candidate on the face
};

// The frames, one at a time until `take` has what it wants: every listed
// face at a few widths, faded and partly covered, each with the scores of
// the detector's candidate on the face.
void scored_frames(const std::function<bool(const scored &)> &take)
{
    blazeface *net =
        blazeface_load(data_file("blazeface_back_256.bin"), data_file("blazeface_front_128.bin"));
    ASSERT_NE(net, nullptr);
    const cv::Mat background = face_free_gray(frame_width, frame_height);
    const cv::Point2f centre(frame_width / 2.0f, frame_height / 2.0f);
    cv::RNG rng(11);
    bool done = false;
    for (const photo_faces &p : all_photo_faces()) {
        cv::Mat gray;
        cv::cvtColor(load_photo(p.file), gray, cv::COLOR_BGR2GRAY);
        for (const photo_face_box &b : p.faces)
            for (float contrast : {0.3f, 0.2f, 0.15f, 0.11f, 0.08f})
                for (float width : {60.0f, 90.0f, 130.0f})
                    for (float cover : {0.0f, 0.3f, 0.45f}) {
                        if (done)
                            continue;
                        cv::Mat faded;
                        gray.convertTo(faded, -1, contrast, 128 * (1 - contrast));
                        const face_paste paste{(b.left + b.right) / 2,
                                               (b.top + b.bottom) / 2,
                                               width / (b.right - b.left),
                                               0,
                                               centre.x,
                                               centre.y,
                                               1.2f * width};
                        scored s;
                        s.frame = face_paste_frame(faded, background, paste, 2.0, rng);
                        // A grey bar over the lower face, from below the eyes on.
                        if (cover > 0)
                            cv::rectangle(s.frame,
                                          cv::Rect(cvRound(centre.x - width),
                                                   cvRound(centre.y + (0.5f - cover) * width),
                                                   cvRound(2 * width), cvRound(width)),
                                          cv::Scalar(128), cv::FILLED);
                        s.centre = centre;
                        s.width = width;
                        s.score = s.verified = 0;
                        const gray_view view{s.frame.data, s.frame.cols, s.frame.rows,
                                             static_cast<int32_t>(s.frame.step)};
                        face_candidate found[16];
                        const int n =
                            blazeface_detect(net, view, candidate_score, found, 16, 1 << 20);
                        for (int i = 0; i < n; ++i) {
                            const float cx = (found[i].left + found[i].right) / 2;
                            const float cy = (found[i].top + found[i].bottom) / 2;
                            if (std::hypot(cx - centre.x, cy - centre.y) < 0.3f * width) {
                                s.score = found[i].score;
                                s.verified = blazeface_verify(net, view, found[i]);
                                break;
                            }
                        }
                        done = take(s);
                    }
    }
    blazeface_free(net);
}

// Whether the tracker reports a face on the pasted one.
bool reported(st_handle_t tracker, const scored &s)
{
    test_frame f;
    f.format = code_gray;
    f.width = s.frame.cols;
    f.height = s.frame.rows;
    f.stride = f.width;
    f.bytes.assign(s.frame.data, s.frame.data + s.frame.total());
    const gc_human_action *rec = detect(tracker, f, ST_ROTATE_NONE);
    for (int i = 0; i < rec->face_count; ++i) {
        const gc_face &face = rec->faces[i];
        const float cx = (face.eye_centre[0].x + face.eye_centre[1].x) / 2;
        const float cy = (face.eye_centre[0].y + face.eye_centre[1].y) / 2;
        if (std::hypot(cx - s.centre.x, cy - s.centre.y) < 0.5f * s.width)
            return true;
    }
    return false;
}

// Bands a tenth wide on either side of the sure score and of the
// verifier's threshold, kept clear of their edges; a candidate in one is
// decided the other way when its threshold moves by a tenth.
TEST(Decisions, EachCandidateIsDecidedByItsScores)
{
    struct band {
        const char *what;
        float score_from, score_to, verified_from, verified_to;
        bool taken;
    };
    constexpr float edge = 0.015f;
    const band bands[4] = {
        {"sure by its score alone", sure_score, sure_score + 0.1f, 0, verifier_score, true},
        {"nearly sure, the verifier disagrees", sure_score - 0.1f, sure_score, 0, verifier_score,
         false},
        {"unsure, the verifier agrees", candidate_score, sure_score - 0.1f, verifier_score,
         verifier_score + 0.1f, true},
        {"unsure, the verifier nearly agrees", candidate_score, sure_score - 0.1f,
         verifier_score - 0.1f, verifier_score, false},
    };
    st_handle_t tracker = make_tracker(image_config);
    ASSERT_NE(tracker, nullptr);
    constexpr int per_band = 4;
    int pinned[4] = {};
    scored_frames([&](const scored &s) {
        bool all = true;
        for (int k = 0; k < 4; ++k) {
            const band &b = bands[k];
            if (pinned[k] < per_band && s.score >= b.score_from + edge &&
                s.score <= b.score_to - edge && s.verified >= b.verified_from + edge &&
                s.verified <= b.verified_to - edge) {
                ++pinned[k];
                EXPECT_EQ(reported(tracker, s), b.taken)
                    << b.what << ": score " << s.score << ", verifier " << s.verified;
            }
            all = all && pinned[k] == per_band;
        }
        return all;
    });
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pinned[k], per_band) << bands[k].what << ": too few pictures in the band";
    st_mobile_human_action_destroy(tracker);
}

// A followed face that the whole-frame detector stops finding while the
// verifier's second look still sees it (one that has become too small for
// the whole frame's look, which the verifier sees in a crop at a finer
// scale) is kept through one missed detection and dropped at the second.
// Past the first one, the detections are called by a square in a corner
// that changes every `detect_every` frames (a change away from the faces
// starts one).
TEST(Decisions, AFaceMissedTwiceIsDropped)
{
    blazeface *net =
        blazeface_load(data_file("blazeface_back_256.bin"), data_file("blazeface_front_128.bin"));
    ASSERT_NE(net, nullptr);
    const cv::Mat background = face_free_gray(frame_width, frame_height);
    const cv::Point2f centre(frame_width / 2.0f, frame_height / 2.0f);
    auto frame_of = [&](const cv::Mat &gray, const photo_face_box &b, float width) {
        const face_paste paste{(b.left + b.right) / 2,
                               (b.top + b.bottom) / 2,
                               width / (b.right - b.left),
                               0,
                               centre.x,
                               centre.y,
                               1.2f * width};
        cv::RNG quiet(1);
        return face_paste_frame(gray, background, paste, 0, quiet);
    };
    auto on_face = [&](const face_candidate *found, int n, float width) {
        for (int i = 0; i < n; ++i)
            if (std::hypot((found[i].left + found[i].right) / 2 - centre.x,
                           (found[i].top + found[i].bottom) / 2 - centre.y) < 0.6f * width)
                return i;
        return -1;
    };
    // The first face and width where the detector misses what the
    // verifier sees, in the candidate's box of the face a little larger.
    constexpr float large = 90;
    cv::Mat photo, small;
    photo_face_box face{};
    float width = 0;
    for (const photo_faces &p : all_photo_faces()) {
        cv::Mat gray;
        cv::cvtColor(load_photo(p.file), gray, cv::COLOR_BGR2GRAY);
        for (const photo_face_box &b : p.faces)
            for (float w : {30.0f, 26.0f, 23.0f, 20.0f, 18.0f}) {
                if (width > 0)
                    continue;
                const cv::Mat near = frame_of(gray, b, 1.3f * w);
                face_candidate found[16];
                int n = blazeface_detect(
                    net, {near.data, near.cols, near.rows, static_cast<int32_t>(near.step)},
                    candidate_score - 0.2f, found, 16, 1 << 20);
                const int k = on_face(found, n, 1.3f * w);
                if (k < 0)
                    continue;
                face_candidate box = found[k];
                for (float *edge : {&box.left, &box.top, &box.right, &box.bottom})
                    *edge = centre.x + (*edge - centre.x) / 1.3f;
                box.top = centre.y + (found[k].top - centre.y) / 1.3f;
                box.bottom = centre.y + (found[k].bottom - centre.y) / 1.3f;
                const cv::Mat f = frame_of(gray, b, w);
                const gray_view view{f.data, f.cols, f.rows, static_cast<int32_t>(f.step)};
                n = blazeface_detect(net, view, candidate_score - 0.1f, found, 16, 1 << 20);
                if (on_face(found, n, w) < 0 &&
                    blazeface_verify(net, view, box) > verifier_score + 0.1f) {
                    photo = gray;
                    face = b;
                    small = f;
                    width = w;
                }
            }
    }
    blazeface_free(net);
    ASSERT_GT(width, 0) << "no face that the detector misses and the verifier sees";

    st_handle_t tracker = make_tracker(video_config);
    ASSERT_NE(tracker, nullptr);
    bool marker = false;
    auto show = [&](const cv::Mat &gray) {
        cv::Mat f = gray.clone();
        cv::rectangle(f, cv::Rect(0, 0, frame_width / 6, frame_height / 6),
                      cv::Scalar(marker ? 255 : 0), cv::FILLED);
        test_frame t;
        t.format = code_gray;
        t.width = f.cols;
        t.height = f.rows;
        t.stride = f.cols;
        t.bytes.assign(f.data, f.data + f.total());
        return detect(tracker, t, ST_ROTATE_NONE)->face_count;
    };
    // Found large by the stream's first detection, then followed as it
    // shrinks, too quickly for another detection to start.
    show(frame_of(photo, face, large));
    constexpr int shrink_frames = 10;
    for (int i = 1; i <= shrink_frames; ++i)
        ASSERT_EQ(
            show(frame_of(photo, face, large * std::pow(width / large, float(i) / shrink_frames))),
            1)
            << "shrinking, frame " << i;
    constexpr int detect_every = 20;
    std::vector<int> faces;
    for (int d = 0; d < 3; ++d) {
        marker = !marker;
        for (int i = 0; i < detect_every; ++i)
            faces.push_back(show(small));
    }
    st_mobile_human_action_destroy(tracker);
    std::string seen;
    for (int n : faces)
        seen += std::to_string(n);
    EXPECT_EQ(faces[detect_every - 1], 1) << "dropped before it was missed twice: " << seen;
    EXPECT_EQ(faces[2 * detect_every - 1], 0) << "kept through two missed detections: " << seen;
}

// A face too small for the whole frame's look, in a large frame: found by
// the finer look in its turn, then followed with one id, every detection
// looking for it at its own scale.
TEST(Decisions, ASmallFaceInALargeFrameKeepsItsId)
{
    const cv::Mat background = face_free_gray(1920, 1080);
    cv::Mat gray;
    cv::cvtColor(load_photo("astronaut.png"), gray, cv::COLOR_BGR2GRAY);
    const photo_face_box &b = all_photo_faces()[0].faces[0];
    constexpr float width = 56;
    const face_paste paste{(b.left + b.right) / 2,
                           (b.top + b.bottom) / 2,
                           width / (b.right - b.left),
                           0,
                           1500,
                           300,
                           1.2f * width};
    cv::RNG rng(5);
    st_handle_t tracker = make_tracker(video_config);
    ASSERT_NE(tracker, nullptr);
    int first = -1, id = 0;
    std::string seen;
    for (int i = 0; i < 200; ++i) {
        const cv::Mat f = face_paste_frame(gray, background, paste, 2.0, rng);
        test_frame t;
        t.format = code_gray;
        t.width = f.cols;
        t.height = f.rows;
        t.stride = f.cols;
        t.bytes.assign(f.data, f.data + f.total());
        const gc_human_action *rec = detect(tracker, t, ST_ROTATE_NONE);
        seen += std::to_string(rec->face_count);
        if (first < 0 && rec->face_count == 1) {
            first = i;
            id = rec->faces[0].id;
        }
        if (first >= 0 && rec->face_count == 1 && rec->faces[0].id != id)
            seen += "(id " + std::to_string(rec->faces[0].id) + ")";
    }
    st_mobile_human_action_destroy(tracker);
    ASSERT_GE(first, 0) << "never found";
    EXPECT_LT(first, 100) << seen;
    EXPECT_EQ(seen.find('0', first), std::string::npos)
        << "lost after frame " << first << ": " << seen;
}

} // namespace
