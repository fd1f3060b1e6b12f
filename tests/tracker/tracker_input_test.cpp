// Bad images and arguments: a non-zero result, the record untouched and
// not one byte of the image read.
#include <gtest/gtest.h>

#include <cstring>

#include "guard_pages.h"
#include "tracker_frames.h"

namespace
{

// One tracker serves the whole suite, so it sees refused and served calls of changing sizes and
// formats in turn. The inaccessible buffer and the record belong to each test alone.
class Inputs : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { tracker_ = make_tracker(video_config); }
    static void TearDownTestSuite() { st_mobile_human_action_destroy(tracker_); }
    void SetUp() override
    {
        // Without this check a failed creation would go unnoticed: a null handle is refused too,
        // so the bad descriptions would seem to pass for the wrong reason. A failure here skips
        // the test body, but TearDown still runs.
        ASSERT_NE(tracker_, nullptr);
        // Memory that faults on any access stands in for the image.
        ASSERT_TRUE(inaccessible_buffer_alloc(untouchable_bytes, &untouchable_));
    }
    void TearDown() override { guarded_buffer_free(&untouchable_); }

    st_result_t call(const uint8_t *image, int32_t format, int32_t w, int32_t h, int32_t stride,
                     int32_t rotation)
    {
        // The record is filled with a known pattern before the call, so that after a non-zero
        // result any byte that differs shows a write. A successful call may write what it likes.
        std::memset(record_.opaque, 0xab, sizeof record_.opaque);
        const st_result_t rc = st_mobile_human_action_detect(tracker_, image, format, w, h, stride,
                                                             rotation, live_detection, &record_);
        if (rc != 0)
            for (unsigned char b : record_.opaque)
                if (b != 0xab) {
                    ADD_FAILURE() << "record written on a refused call";
                    // One failure a call is enough; a fully written record would otherwise report
                    // each of its bytes.
                    break;
                }
        return rc;
    }

    static st_handle_t tracker_;
    // More than any image the cases describe.
    static constexpr size_t untouchable_bytes = size_t{256} << 10;
    guarded_buffer untouchable_{};
    st_mobile_human_action_t record_;
};
st_handle_t Inputs::tracker_ = nullptr;

TEST_F(Inputs, BadDescriptionsAreRefusedWithoutReading)
{
    // A read through this pointer ends the test program instead of failing an expectation.
    const uint8_t *img = untouchable_.data;
    // Each case has one thing wrong, so nothing else can explain the refusal. The unknown formats
    // come with a stride of 256, enough for 64 pixels of four bytes. The last two cases aim at
    // 32-bit arithmetic: 2^30 wide by 2 rows is 2^31 bytes, one more than int32_t holds, and 2^29
    // BGRA pixels need a row of 2^31 bytes, which wrapped to a negative number would look shorter
    // than the stride of 2^30.
    const struct {
        const char *what;
        const uint8_t *image;
        int32_t format, w, h, stride, rotation;
    } cases[] = {
        {"null image", nullptr, code_gray, 64, 64, 64, 0},
        {"zero width", img, code_gray, 0, 64, 64, 0},
        {"zero height", img, code_nv12, 64, 0, 64, 0},
        {"negative width", img, code_i420, -64, 64, 64, 0},
        {"negative height", img, code_bgra, 64, -1, 256, 0},
        {"short gray stride", img, code_gray, 64, 64, 63, 0},
        {"short i420 stride", img, code_i420, 64, 64, 63, 0},
        {"short nv12 stride", img, code_nv12, 64, 64, 63, 0},
        {"short bgra stride", img, code_bgra, 64, 64, 255, 0},
        {"short rgba stride", img, code_rgba, 64, 64, 64, 0},
        {"negative stride", img, code_gray, 64, 64, -64, 0},
        {"format 3", img, 3, 64, 64, 256, 0},
        {"format 5", img, 5, 64, 64, 256, 0},
        {"format 7", img, 7, 64, 64, 256, 0},
        {"format -1", img, -1, 64, 64, 256, 0},
        {"rotation 1", img, code_gray, 64, 64, 64, 1},
        {"rotation 3", img, code_gray, 64, 64, 64, 3},
        {"rotation 4", img, code_gray, 64, 64, 64, 4},
        {"rotation -1", img, code_gray, 64, 64, 64, -1},
        {"huge width", img, code_gray, 1 << 30, 2, 1 << 30, 0},
        {"stride overflow", img, code_bgra, 1 << 29, 1, 1 << 30, 0},
    };
    for (const auto &c : cases)
        EXPECT_NE(call(c.image, c.format, c.w, c.h, c.stride, c.rotation), 0) << c.what;
}

TEST_F(Inputs, NullHandleOrRecordIsRefused)
{
    // Readable memory and a valid description, so that the null argument is the only reason to
    // refuse.
    uint8_t gray[16 * 16] = {};
    EXPECT_NE(st_mobile_human_action_detect(nullptr, gray, code_gray, 16, 16, 16, ST_ROTATE_NONE,
                                            live_detection, &record_),
              0);
    EXPECT_NE(st_mobile_human_action_detect(tracker_, gray, code_gray, 16, 16, 16, ST_ROTATE_NONE,
                                            live_detection, nullptr),
              0);
}

TEST_F(Inputs, TinyAndExactStrideImagesAreServed)
{
    // Stride exactly one row, in every code; 1x1 and 2x1 images too.
    for (int32_t code : all_codes)
        for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 3}, std::pair{64, 48}}) {
            // One flat colour, so no face is expected at any size. The odd sizes exercise chroma
            // that rounds up: 1x1 in I420 is three bytes, one for each plane.
            const cv::Mat flat(h, w, CV_8UC3, cv::Scalar(30, 60, 90));
            const test_frame f = make_frame(flat, code, 0, false);
            // Starts non-zero, so that a zero must come from the call.
            st_result_t rc = -1;
            const gc_human_action *rec = detect(tracker_, f, ST_ROTATE_NONE, &rc);
            EXPECT_EQ(rc, 0) << code << " " << w << "x" << h;
            EXPECT_EQ(rec->face_count, 0);
            rec = detect(tracker_, f, ST_ROTATE_180, &rc);
            EXPECT_EQ(rc, 0) << code << " " << w << "x" << h << " upside down";
        }
}

// Frames of exactly their described size that end where a page no one may
// touch begins, in video mode: following, the stream's thumbnail, the face
// box samples and the copy handed to the detection thread read nothing past
// the image (an overrun faults).
TEST(GuardedInputs, VideoFramesEndingAtAGuardPage)
{
    const cv::Mat photo = load_photo("astronaut.png");
    ASSERT_FALSE(photo.empty());
    // Odd in both directions, so that the chroma sides round up: in I420, 509 x 507 luma bytes are
    // followed by two planes of 255 x 254. The crop reaches column and row 512, so the photograph
    // must be at least that large.
    const cv::Mat odd = photo(cv::Rect(3, 5, 509, 507)).clone();
    for (int32_t code : all_codes)
        for (bool upside_down : {false, true}) {
            // A new tracker for each format and orientation, so that every stream starts with its
            // own first detection and no face is carried over.
            st_handle_t tracker = make_tracker(video_config);
            ASSERT_NE(tracker, nullptr);
            const test_frame f = make_frame(odd, code, 0, upside_down);
            guarded_buffer block;
            ASSERT_TRUE(guarded_buffer_alloc(f.bytes.size(), &block));
            uint8_t *image = block.data;
            std::memcpy(image, f.bytes.data(), f.bytes.size());
            st_mobile_human_action_t record;
            int faces = 0;
            // With settled_detection the detection begun on the first frame is merged on the
            // second, and the third follows the face. Only the last frame's count is checked
            // below.
            for (int frame = 0; frame < 3; ++frame) {
                ASSERT_EQ(st_mobile_human_action_detect(
                              tracker, image, f.format, f.width, f.height, f.stride,
                              upside_down ? ST_ROTATE_180 : ST_ROTATE_NONE, settled_detection,
                              &record),
                          ST_OK);
                faces = reinterpret_cast<const gc_human_action *>(record.opaque)->face_count;
            }
            EXPECT_EQ(faces, 1) << "code " << code << (upside_down ? ", upside down" : "");
            st_mobile_human_action_destroy(tracker);
            guarded_buffer_free(&block);
        }
}

} // namespace
