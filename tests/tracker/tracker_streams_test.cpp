// Video mode when the picture is not one steady scene: cuts between photos
// of different people leave no face where none is any more, and the new
// faces are followed as soon as their detection is merged; two sources
// whose frames alternate through one tracker keep their own tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tracker_frames.h"

namespace
{

constexpr int frame_w = 1280, frame_h = 720;

// A photo scaled to fit 1280x720, centred on a grey canvas.
cv::Mat letterboxed(const cv::Mat &photo)
{
    cv::Mat canvas(frame_h, frame_w, CV_8UC3, cv::Scalar(110, 110, 110));
    const double s = std::min(double(frame_w) / photo.cols, double(frame_h) / photo.rows);
    cv::Mat scaled;
    cv::resize(photo, scaled, cv::Size(), s, s, cv::INTER_AREA);
    scaled.copyTo(canvas(cv::Rect((frame_w - scaled.cols) / 2, (frame_h - scaled.rows) / 2,
                                  scaled.cols, scaled.rows)));
    return canvas;
}

// A head of 240x240 around the face box (x, y, width, height) of a
// photo: about two face widths a side, as the astronaut's head crop.
cv::Mat head_of(const cv::Mat &photo, cv::Rect2f face)
{
    const float side = 2.2f * std::max(face.width, face.height);
    cv::Rect r(int(face.x + face.width / 2 - side / 2), int(face.y + face.height / 2 - side / 2),
               int(side), int(side));
    r &= cv::Rect(0, 0, photo.cols, photo.rows);
    cv::Mat head;
    cv::resize(photo(r), head, cv::Size(240, 240), 0, 0, cv::INTER_AREA);
    return head;
}

cv::Rect2f face_box(const gc_face &f)
{
    return cv::Rect2f(f.left, f.top, f.right - f.left, f.bottom - f.top);
}

float overlap(const cv::Rect2f &a, const cv::Rect2f &b)
{
    const float inter = (a & b).area();
    return inter > 0 ? inter / (a.area() + b.area() - inter) : 0;
}

std::vector<cv::Rect2f> boxes(const gc_human_action *rec)
{
    std::vector<cv::Rect2f> out;
    for (int i = 0; i < rec->face_count; ++i)
        out.push_back(face_box(rec->faces[i]));
    return out;
}

class Streams : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        video_ = make_tracker(video_config);
        still_ = make_tracker(image_config);
        ASSERT_NE(video_, nullptr);
        ASSERT_NE(still_, nullptr);
    }
    void TearDown() override
    {
        st_mobile_human_action_destroy(video_);
        st_mobile_human_action_destroy(still_);
    }

    // The faces a full detection finds on the picture: what the video
    // tracker should show once it has caught up.
    std::vector<cv::Rect2f> truth(const test_frame &f)
    {
        return boxes(detect(still_, f, ST_ROTATE_NONE));
    }

    // Shows each picture for `hold` frames. On every frame, from the cut on,
    // every face shown is one of this picture's: nothing stays where the
    // last picture had a face. From the third frame on (the cut hands a
    // detection over, the next frame merges it), every face of this picture
    // is shown.
    void play(const std::vector<std::pair<std::string, cv::Mat>> &pictures, int hold)
    {
        for (const auto &[name, bgr] : pictures) {
            const test_frame f = make_frame(bgr, code_nv12, 0, false);
            const std::vector<cv::Rect2f> expected = truth(f);
            for (int k = 0; k < hold; ++k) {
                const std::vector<cv::Rect2f> shown = boxes(detect(video_, f, ST_ROTATE_NONE));
                for (const cv::Rect2f &s : shown) {
                    float best = 0;
                    for (const cv::Rect2f &e : expected)
                        best = std::max(best, overlap(s, e));
                    EXPECT_GT(best, 0.4f) << name << ", frame " << k << ": a face where none is";
                }
                if (k < 2)
                    continue;
                for (const cv::Rect2f &e : expected) {
                    float best = 0;
                    for (const cv::Rect2f &s : shown)
                        best = std::max(best, overlap(s, e));
                    EXPECT_GT(best, 0.4f) << name << ", frame " << k << ": a face not followed";
                }
            }
        }
    }

    st_handle_t video_ = nullptr, still_ = nullptr;
};

// Cuts between whole photographs of different people, and back.
TEST_F(Streams, CutsBetweenPhotosLeaveNoStaleFace)
{
    std::vector<std::pair<std::string, cv::Mat>> pictures;
    for (const char *name :
         {"astronaut.png", "face-api/sample1.jpg", "face-api/sample2.jpg", "astronaut.png",
          "face-api/sample3.jpg", "nofaces-coffee.png", "face-api/sample4.jpg"}) {
        const cv::Mat photo = load_photo(name);
        ASSERT_FALSE(photo.empty()) << name;
        pictures.emplace_back(name, letterboxed(photo));
    }
    play(pictures, 4);
}

// Cuts inside one scene: the head in the middle of the same room changes
// to another person's, or the person leaves. The rest of the picture stays,
// so only the face box itself tells that the face has gone.
TEST_F(Streams, CutsWithinOneSceneLeaveNoStaleFace)
{
    const cv::Mat room = load_photo("nofaces-rocket.jpg");
    const cv::Mat astronaut = load_photo("astronaut.png");
    const cv::Mat group1 = load_photo("face-api/sample1.jpg");
    const cv::Mat group3 = load_photo("face-api/sample3.jpg");
    const cv::Mat cat = load_photo("nofaces-chelsea.png");
    const cv::Mat coffee = load_photo("nofaces-coffee.png");
    ASSERT_FALSE(room.empty() || astronaut.empty() || group1.empty() || group3.empty() ||
                 cat.empty() || coffee.empty());
    cv::Mat background;
    cv::resize(room, background, cv::Size(frame_w, frame_h), 0, 0, cv::INTER_LINEAR);
    auto with_head = [&](const cv::Mat &head) {
        cv::Mat scene = background.clone();
        if (!head.empty())
            head.copyTo(scene(cv::Rect(520, 240, 240, 240)));
        return scene;
    };
    const std::vector<std::pair<std::string, cv::Mat>> pictures = {
        {"astronaut", with_head(head_of(astronaut, {180, 69, 92, 109}))},
        {"sample1 left", with_head(head_of(group1, {436, 399, 171, 201}))},
        {"left the room", with_head(cv::Mat())},
        {"sample1 middle", with_head(head_of(group1, {891, 440, 140, 201}))},
        {"a cat instead", with_head(head_of(cat, {250, 40, 110, 110}))},
        {"astronaut", with_head(head_of(astronaut, {180, 69, 92, 109}))},
        {"a cup instead", with_head(head_of(coffee, {190, 60, 140, 140}))},
        {"sample3 middle", with_head(head_of(group3, {1076, 240, 227, 272}))},
        {"sample1 right", with_head(head_of(group1, {1459, 212, 198, 231}))},
        {"astronaut again", with_head(head_of(astronaut, {180, 69, 92, 109}))},
    };
    play(pictures, 5);
}

// Frame-to-frame movement of the landmarks of faces matched by id, from
// frame `from` on: the mean over the frames of each frame's largest
// landmark movement (one late jump of a fit weighs as what it is, not as
// the whole run), and the largest of all.
struct steadiness {
    float mean, most;
};
steadiness movement(const std::vector<gc_human_action> &frames, int from)
{
    float sum = 0, most = 0;
    int counted = 0;
    for (size_t k = size_t(from) + 1; k < frames.size(); ++k) {
        float frame_most = 0;
        for (int i = 0; i < frames[k].face_count; ++i)
            for (int j = 0; j < frames[k - 1].face_count; ++j) {
                const gc_face &a = frames[k].faces[i], &b = frames[k - 1].faces[j];
                if (a.id != b.id)
                    continue;
                for (int p = 0; p < GC_LANDMARK_COUNT; ++p)
                    frame_most =
                        std::max(frame_most, std::hypot(a.landmarks[p].x - b.landmarks[p].x,
                                                        a.landmarks[p].y - b.landmarks[p].y));
            }
        sum += frame_most;
        most = std::max(most, frame_most);
        ++counted;
    }
    return steadiness{counted ? sum / static_cast<float>(counted) : 0, most};
}

// Two sources of one size, their frames alternating: each keeps its faces
// under the same ids, and their landmarks are as steady as with one source.
TEST_F(Streams, InterleavedSourcesKeepTheirOwnTracks)
{
    const cv::Mat a = letterboxed(load_photo("astronaut.png"));
    const cv::Mat b = letterboxed(load_photo("face-api/sample1.jpg"));
    constexpr int frames = 24;
    // Fresh noise on every frame, as a camera gives it.
    cv::RNG rng(11);
    auto noisy = [&](const cv::Mat &bgr) {
        cv::Mat out, noise(bgr.size(), CV_16SC3);
        rng.fill(noise, cv::RNG::NORMAL, 0, 3);
        bgr.convertTo(out, CV_16SC3);
        out += noise;
        out.convertTo(out, CV_8UC3);
        return make_frame(out, code_i420, 0, false);
    };
    std::vector<test_frame> seq_a, seq_b;
    for (int k = 0; k < frames; ++k) {
        seq_a.push_back(noisy(a));
        seq_b.push_back(noisy(b));
    }
    const size_t faces_a = truth(seq_a[0]).size(), faces_b = truth(seq_b[0]).size();
    ASSERT_EQ(faces_a, 1u);
    ASSERT_GE(faces_b, 3u);

    // Alone: each source through a tracker of its own.
    auto alone = [&](const std::vector<test_frame> &seq) {
        st_handle_t t = make_tracker(video_config);
        std::vector<gc_human_action> out;
        for (const test_frame &f : seq)
            out.push_back(*detect(t, f, ST_ROTATE_NONE));
        st_mobile_human_action_destroy(t);
        return out;
    };
    const std::vector<gc_human_action> alone_a = alone(seq_a), alone_b = alone(seq_b);

    // Together: one tracker, the two sources' frames alternating.
    std::vector<gc_human_action> mixed_a, mixed_b;
    for (int k = 0; k < frames; ++k) {
        mixed_a.push_back(*detect(video_, seq_a[k], ST_ROTATE_NONE));
        mixed_b.push_back(*detect(video_, seq_b[k], ST_ROTATE_NONE));
    }
    // Each source's faces from its fourth frame on, each under one id.
    for (const auto &[name, seq, count] :
         {std::tuple{"a", &mixed_a, faces_a}, std::tuple{"b", &mixed_b, faces_b}}) {
        std::map<int32_t, int> seen;
        for (int k = 3; k < frames; ++k) {
            EXPECT_EQ(size_t((*seq)[k].face_count), count) << name << ", frame " << k;
            for (int i = 0; i < (*seq)[k].face_count; ++i)
                ++seen[(*seq)[k].faces[i].id];
        }
        EXPECT_EQ(seen.size(), count) << name << ": ids changed";
    }
    // As steady as alone: the mean within half as much again and a quarter
    // pixel, no jump beyond two pixels more than alone's largest (a noisy
    // fit's own jitter differs from run to run by the frames it rests on).
    for (const auto &[name, mixed, single] :
         {std::tuple{"a", &mixed_a, &alone_a}, std::tuple{"b", &mixed_b, &alone_b}}) {
        const steadiness m = movement(*mixed, 3), s = movement(*single, 3);
        EXPECT_LT(m.mean, 1.5f * s.mean + 0.25f) << name << ": alone " << s.mean;
        EXPECT_LT(m.most, s.most + 2.0f) << name << ": alone " << s.most;
        EXPECT_LT(m.mean, 1.0f) << name;
    }
}

} // namespace
