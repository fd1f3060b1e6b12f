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
    cv::Mat background;
    cv::cvtColor(load_photo("nofaces-coffee.png"), background, cv::COLOR_BGR2GRAY);
    cv::resize(background, background, cv::Size(frame_width, frame_height));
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

} // namespace
