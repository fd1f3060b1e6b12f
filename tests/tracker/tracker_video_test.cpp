// Video mode: faces followed from frame to frame, steady on a still frame,
// ids kept, faces that leave dropped and faces that come found.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "tracker_frames.h"

namespace
{

class Video : public ::testing::Test
{
  protected:
    // A fresh tracker for each test: tracks of one test's frames must not
    // meet the next test's (the tracker keeps several picture streams).
    void SetUp() override
    {
        tracker_ = make_tracker(video_config);
        ASSERT_NE(tracker_, nullptr);
        photo_ = load_photo("astronaut.png");
        ASSERT_FALSE(photo_.empty());
    }
    void TearDown() override { st_mobile_human_action_destroy(tracker_); }

    // The astronaut's face on a plain 640x480 canvas, moved by (dx, dy).
    cv::Mat scene(int dx, int dy) const
    {
        cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar(120, 120, 120));
        const cv::Mat head = photo_(cv::Rect(120, 20, 220, 220));
        head.copyTo(canvas(cv::Rect(200 + dx, 120 + dy, 220, 220)));
        return canvas;
    }

    // The first frame of a stream is served at once, before any detection
    // has finished: no face yet. The detection handed over with it is
    // merged into the next frame.
    const gc_human_action *first_two(const test_frame &f, int32_t rotation = ST_ROTATE_NONE)
    {
        st_result_t rc = -1;
        const gc_human_action *rec = detect(tracker_, f, rotation, &rc);
        EXPECT_EQ(rc, ST_OK);
        EXPECT_EQ(rec->face_count, 0) << "the first frame waited for a detection";
        return detect(tracker_, f, rotation);
    }

    st_handle_t tracker_ = nullptr;
    cv::Mat photo_;
};

float max_movement(const gc_face &a, const gc_face &b)
{
    float m = 0;
    for (int i = 0; i < GC_LANDMARK_COUNT; ++i)
        m = std::max(m, std::hypot(a.landmarks[i].x - b.landmarks[i].x,
                                   a.landmarks[i].y - b.landmarks[i].y));
    return m;
}

gc_point centre(const gc_face &f)
{
    gc_point c{0, 0};
    for (const gc_point &p : f.landmarks) {
        c.x += p.x / GC_LANDMARK_COUNT;
        c.y += p.y / GC_LANDMARK_COUNT;
    }
    return c;
}

TEST_F(Video, StillFrameGivesSteadyLandmarksAndOneId)
{
    for (bool upside_down : {false, true}) {
        const test_frame f = make_frame(photo_, code_nv12, 0, upside_down);
        const int32_t rotation = upside_down ? ST_ROTATE_180 : ST_ROTATE_NONE;
        gc_face previous{};
        int32_t id = -1;
        // Another rotation is another stream: its first frame has no face.
        first_two(f, rotation);
        for (int frame = 0; frame < 30; ++frame) {
            st_result_t rc = -1;
            const gc_human_action *rec = detect(tracker_, f, rotation, &rc);
            ASSERT_EQ(rc, ST_OK);
            ASSERT_EQ(rec->face_count, 1) << "frame " << frame;
            const gc_face &face = rec->faces[0];
            if (frame == 0)
                id = face.id;
            EXPECT_EQ(face.id, id) << "frame " << frame;
            if (frame >= 5) {
                EXPECT_LT(max_movement(face, previous), 0.5f) << "frame " << frame;
            }
            previous = face;
        }
    }
}

// Sensor noise on a still face: the landmarks stay within a pixel from one
// frame to the next.
TEST_F(Video, NoisyStillFrameStaysSteady)
{
    cv::RNG rng(7);
    gc_face previous{};
    for (int frame = 0; frame < 30; ++frame) {
        cv::Mat noisy, noise(photo_.size(), CV_16SC3);
        rng.fill(noise, cv::RNG::NORMAL, 0, 4);
        photo_.convertTo(noisy, CV_16SC3);
        noisy += noise;
        noisy.convertTo(noisy, CV_8UC3);
        const gc_human_action *rec =
            detect(tracker_, make_frame(noisy, code_i420, 0, false), ST_ROTATE_NONE);
        if (frame == 0) {
            EXPECT_EQ(rec->face_count, 0);
            continue;
        }
        ASSERT_EQ(rec->face_count, 1) << "frame " << frame;
        if (frame >= 6) {
            EXPECT_LT(max_movement(rec->faces[0], previous), 1.0f) << "frame " << frame;
        }
        previous = rec->faces[0];
    }
}

TEST_F(Video, MovingFaceIsFollowedWithItsId)
{
    // Offsets (dx, dy) of frame `frame`: moving all along, and standing
    // still for a while (a still face is refitted less often) before
    // setting off faster.
    struct motion {
        const char *name;
        int (*dx)(int), (*dy)(int);
    };
    const motion motions[] = {
        {"steady", [](int f) { return 2 * f; }, [](int f) { return f; }},
        {"still, then off", [](int f) { return f < 15 ? 0 : 3 * (f - 15); },
         [](int f) { return f < 15 ? 0 : -(f - 15); }},
    };
    for (const motion &m : motions) {
        SCOPED_TRACE(m.name);
        int32_t id = -1;
        gc_point start{0, 0};
        first_two(make_frame(scene(m.dx(0) - 40, m.dy(0) - 20), code_i420, 0, false));
        for (int frame = 0; frame <= 40; ++frame) {
            const int dx = m.dx(frame), dy = m.dy(frame); // 80 px right, 40 down at most
            const test_frame f = make_frame(scene(dx - 40, dy - 20), code_i420, 0, false);
            const gc_human_action *rec = detect(tracker_, f, ST_ROTATE_NONE);
            ASSERT_EQ(rec->face_count, 1) << "frame " << frame;
            const gc_face &face = rec->faces[0];
            if (frame == 0) {
                id = face.id;
                start = centre(face);
                continue;
            }
            EXPECT_EQ(face.id, id) << "frame " << frame;
            // Smoothing may lag a moving face a little, never by much.
            const gc_point c = centre(face);
            EXPECT_NEAR(c.x - start.x, dx, 6.0f) << "frame " << frame;
            EXPECT_NEAR(c.y - start.y, dy, 6.0f) << "frame " << frame;
        }
        // The next motion starts afresh.
        st_mobile_human_action_destroy(tracker_);
        tracker_ = make_tracker(video_config);
        ASSERT_NE(tracker_, nullptr);
    }
}

TEST_F(Video, FaceThatLeavesIsDroppedAndANewOneFound)
{
    const test_frame face = make_frame(scene(0, 0), code_gray, 0, false);
    const test_frame empty =
        make_frame(cv::Mat(480, 640, CV_8UC3, cv::Scalar(120, 120, 120)), code_gray, 0, false);
    ASSERT_EQ(first_two(face)->face_count, 1);
    const int32_t first_id = detect(tracker_, face, ST_ROTATE_NONE)->faces[0].id;
    EXPECT_EQ(detect(tracker_, empty, ST_ROTATE_NONE)->face_count, 0);
    // An empty stretch, then the face comes back: found within a few
    // frames, under a new id.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(detect(tracker_, empty, ST_ROTATE_NONE)->face_count, 0);
    int frames = 0;
    const gc_human_action *rec = nullptr;
    do {
        rec = detect(tracker_, face, ST_ROTATE_NONE);
        ++frames;
    } while (rec->face_count == 0 && frames < 20);
    ASSERT_EQ(rec->face_count, 1);
    EXPECT_LE(frames, 11);
    EXPECT_NE(rec->faces[0].id, first_id);
}

TEST_F(Video, NewFrameSizeStartsAfresh)
{
    const test_frame small = make_frame(scene(0, 0), code_bgra, 0, false);
    cv::Mat bigger;
    cv::resize(scene(0, 0), bigger, cv::Size(960, 720));
    const test_frame large = make_frame(bigger, code_bgra, 0, false);
    ASSERT_EQ(first_two(small)->face_count, 1);
    const gc_human_action *rec = first_two(large);
    ASSERT_EQ(rec->face_count, 1);
    // The face in the larger frame is 1.5 times as far from the origin; the
    // smaller frames' stream still has its face.
    const gc_point c = centre(rec->faces[0]);
    rec = detect(tracker_, small, ST_ROTATE_NONE);
    ASSERT_EQ(rec->face_count, 1);
    const gc_point c_small = centre(rec->faces[0]);
    EXPECT_NEAR(c.x, 1.5f * c_small.x, 8.0f);
    EXPECT_NEAR(c.y, 1.5f * c_small.y, 8.0f);
}

TEST_F(Video, TwoFacesKeepTwoIds)
{
    cv::Mat canvas(480, 960, CV_8UC3, cv::Scalar(120, 120, 120));
    const cv::Mat head = photo_(cv::Rect(120, 20, 220, 220));
    head.copyTo(canvas(cv::Rect(100, 120, 220, 220)));
    head.copyTo(canvas(cv::Rect(600, 140, 220, 220)));
    const test_frame f = make_frame(canvas, code_rgba, 8, false);
    ASSERT_EQ(first_two(f)->face_count, 2);
    int32_t ids[2] = {-1, -1};
    for (int frame = 0; frame < 40; ++frame) {
        const gc_human_action *rec = detect(tracker_, f, ST_ROTATE_NONE);
        ASSERT_EQ(rec->face_count, 2) << "frame " << frame;
        // Left face first or second, the ids follow the faces.
        const int left = rec->faces[0].left < rec->faces[1].left ? 0 : 1;
        if (frame == 0) {
            ids[0] = rec->faces[left].id;
            ids[1] = rec->faces[1 - left].id;
            EXPECT_NE(ids[0], ids[1]);
        }
        EXPECT_EQ(rec->faces[left].id, ids[0]);
        EXPECT_EQ(rec->faces[1 - left].id, ids[1]);
    }
}

TEST_F(Video, DetectionConfigurationWithoutFacesReportsNone)
{
    const test_frame f = make_frame(scene(0, 0), code_nv12, 0, false);
    ASSERT_EQ(first_two(f)->face_count, 1);
    st_result_t rc = -1;
    EXPECT_EQ(detect(tracker_, f, ST_ROTATE_NONE, &rc, no_detection)->face_count, 0);
    EXPECT_EQ(rc, ST_OK);
    // Faces asked for again: found afresh by the next detection.
    EXPECT_EQ(first_two(f)->face_count, 1);
}

// As a live host calls it: no frame waits, the detection's faces arrive
// on some later frame, and the tracker is destroyed with a detection in
// flight (its thread is ended and joined).
TEST_F(Video, LiveDetectionArrivesWithoutWaiting)
{
    const test_frame f = make_frame(scene(0, 0), code_nv12, 0, false);
    const test_frame empty =
        make_frame(cv::Mat(480, 640, CV_8UC3, cv::Scalar(120, 120, 120)), code_nv12, 0, false);
    // A bound on frames, not on time: each frame is served at once.
    constexpr int most_frames = 200000;
    int frames = 0, faces = 0;
    while (faces == 0 && frames < most_frames) {
        faces = detect(tracker_, f, ST_ROTATE_NONE, nullptr, live_detection)->face_count;
        ++frames;
    }
    ASSERT_EQ(faces, 1) << "after " << frames << " frames";
    EXPECT_GT(frames, 1) << "the first frame waited for the detection";
    // The face leaves: gone at once, and a detection is handed over.
    EXPECT_EQ(detect(tracker_, empty, ST_ROTATE_NONE, nullptr, live_detection)->face_count, 0);
    st_mobile_human_action_destroy(tracker_);
    tracker_ = nullptr;
}

// Two trackers share nothing: each may serve its own thread at once.
TEST(VideoThreads, TwoTrackersOnTwoThreads)
{
    const cv::Mat photo = load_photo("astronaut.png");
    ASSERT_FALSE(photo.empty());
    const test_frame frames[2] = {make_frame(photo, code_nv12, 0, false),
                                  make_frame(photo, code_bgra, 4, true)};
    int found[2] = {0, 0};
    auto run = [&](int k) {
        st_handle_t tracker = make_tracker(video_config);
        if (!tracker)
            return;
        st_mobile_human_action_t record;
        for (int frame = 0; frame < 4; ++frame) {
            const test_frame &f = frames[k];
            if (st_mobile_human_action_detect(tracker, f.bytes.data(), f.format, f.width, f.height,
                                              f.stride, k == 0 ? ST_ROTATE_NONE : ST_ROTATE_180,
                                              settled_detection, &record) == ST_OK)
                found[k] += reinterpret_cast<const gc_human_action *>(record.opaque)->face_count;
        }
        st_mobile_human_action_destroy(tracker);
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    // Every frame after the first.
    EXPECT_EQ(found[0], 3);
    EXPECT_EQ(found[1], 3);
}

} // namespace
