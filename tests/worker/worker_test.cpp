// The worker's start-up, serving and release through the real engine, with
// the face SDK, the GL context and the data-file lookup recorded by doubles.
#include <cstring>
#include <string>
#include <vector>

#include <media-io/video-io.h>

#include "face_sdk.h"
#include "worker.h"
#include "worker_test_support.h"

// The boundary's values as the contract writes them, checked once here so
// that a wrong constant in face_sdk.h fails the build of this test; the
// tests everywhere else use the names.
static_assert(ST_PIXEL_FORMAT_GRAY == 0 && ST_PIXEL_FORMAT_I420 == 1 && ST_PIXEL_FORMAT_NV12 == 2 &&
                  ST_PIXEL_FORMAT_BGRA == 4 && ST_PIXEL_FORMAT_RGBA == 6,
              "pixel format codes");
static_assert(ST_ROTATE_NONE == 0 && ST_ROTATE_180 == 2, "rotation codes");
static_assert(ST_TRACKER_CONFIG_VIDEO == 0x20040u, "the tracker's video configuration");
static_assert(ST_DETECT_CONFIG_FACE == 1, "the face detection configuration");
static_assert(ST_OK == 0, "the success result");

namespace
{

using recording_double::op;
using names = std::vector<std::string>;

const char model_name[] = "M_SenseME_Face_Video_5.3.3.model";

// With no argument the whole log comes back. A list narrows it to those operations, still in call
// order, which keeps a test independent of calls it does not study.
names seq(const std::vector<op> &keep = {})
{
    return names_of(recording_double::sequence(keep));
}

// Once ready is seen, the start-up calls are already in the log. No frame has been handed over
// yet, so nothing else can follow them and the exact comparison holds.
TEST_F(Worker, StartUpCallsLookupTrackerAndContextInOrder)
{
    recording_double::set_lookup_result(
        "/plugins/obs-glowcam/data/M_SenseME_Face_Video_5.3.3.model");
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();

    EXPECT_EQ(seq(), (names{"model_lookup", "tracker_create", "model_free", "gl_setup"}));
    std::vector<recording_double::call> calls = recording_double::calls();
    // The size is asserted, not expected, because the references below index the first three
    // entries.
    ASSERT_EQ(calls.size(), 4u);
    const recording_double::call &lookup = calls[0], &create = calls[1], &freed = calls[2];
    EXPECT_STREQ(lookup.text, model_name);
    EXPECT_STREQ(create.text, "/plugins/obs-glowcam/data/M_SenseME_Face_Video_5.3.3.model");
    EXPECT_EQ(create.pointer, lookup.pointer); // the very path the host returned
    EXPECT_EQ(create.config, ST_TRACKER_CONFIG_VIDEO);
    // The tracker is created straight into the shared state, with no local handle copied over
    // afterwards.
    EXPECT_EQ(create.handle_address, &beautify_state.tracker_handle);
    EXPECT_EQ(beautify_state.tracker_handle, create.handle);
    EXPECT_EQ(freed.pointer, lookup.pointer); // given back once the tracker exists
    // Start-up makes no beautifier. Its size depends on the frames, so it is left to the first
    // request.
    EXPECT_EQ(beautify_state.beautifier_handle, nullptr);
}

// Start-up failures: the worker releases what it has and ends without ever
// setting ready; every frame is refused.
struct startup_failure {
    const char *what;
    bool model_found;
    int32_t tracker_result;
    int32_t context_result; // 0: gl_context_setup returns false
    names expected;
};

// Worker supplies the loading, unloading and leak checks, and WithParamInterface hands TEST_P one
// row of the table below.
class StartUpFailure : public Worker, public ::testing::WithParamInterface<startup_failure>
{
};

// Each row scripts one failing step, then waits for gl_release, the last call in all three
// expected sequences. What the hook saw at that moment shows the state the worker left behind; the
// frames and the full log are checked after it.
TEST_P(StartUpFailure, ReleasesWhatItHasAndNeverBecomesReady)
{
    const startup_failure &f = GetParam();
    recording_double::set_lookup_result(f.model_found ? "/data/model" : nullptr, f.model_found);
    recording_double::script_results(op::tracker_create, {f.tracker_result});
    recording_double::script_results(op::gl_setup, {f.context_result});
    latch released;
    // Both values start as the opposite of what is expected, so a hook that did not run cannot
    // pass for a correct release. The address merely serves as some non-null pointer.
    bool ready_at_release = true;
    st_handle_t tracker_at_release = &ready_at_release;
    // The hook stores its observations before opening the latch, and the test reads them after
    // waiting on it. The latch's mutex orders the two threads, so the plain locals need no lock of
    // their own.
    recording_double::set_call_hook(op::gl_release, [&] {
        ready_at_release = beautify_state.ready.load();
        tracker_at_release = beautify_state.tracker_handle;
        released.open();
    });
    ASSERT_EQ(beautify_start(), 0);
    // wait_until_ready would spin forever here, since ready stays false, so the test waits for the
    // release instead.
    released.wait();
    EXPECT_FALSE(ready_at_release);
    EXPECT_EQ(tracker_at_release, nullptr);

    // One 16384-byte buffer holds the three planes. At 16 rows the first takes 16 * 128 = 2048
    // bytes, which ends before the second plane's offset of 4096, so the layout has room for the
    // formats tried.
    std::vector<uint8_t> frame(64 * 64 * 4, 0x11);
    uint8_t *planes[8] = {frame.data(), frame.data() + 4096, frame.data() + 8192};
    uint32_t line_sizes[8] = {128, 64, 64};
    for (int32_t format = VIDEO_FORMAT_I420; format <= VIDEO_FORMAT_I444; ++format)
        EXPECT_EQ(beautify_process_frame(format, planes, line_sizes, 16, 16, false), -1) << format;
    // A refused frame must come back byte for byte as it went in, whatever its format.
    EXPECT_EQ(frame, std::vector<uint8_t>(64 * 64 * 4, 0x11));

    // Unloading joins the worker, so the log is complete before the sequences are compared.
    engine_unload();
    EXPECT_EQ(seq(), f.expected);
    // Just the context_fails row gets as far as owning a tracker. The count lets the other rows
    // through without indexing an empty list.
    if (recording_double::count(op::tracker_destroy) == 1) {
        EXPECT_EQ(recording_double::calls_of(op::tracker_destroy)[0].handle,
                  recording_double::calls_of(op::tracker_create)[0].handle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Worker, StartUpFailure,
    ::testing::Values(
        startup_failure{"no_model_file", false, ST_OK, 1, {"model_lookup", "gl_release"}},
        startup_failure{"tracker_fails",
                        true,
                        -3,
                        1,
                        {"model_lookup", "tracker_create", "model_free", "gl_release"}},
        startup_failure{"context_fails",
                        true,
                        ST_OK,
                        0,
                        {"model_lookup", "tracker_create", "model_free", "gl_setup",
                         "tracker_destroy", "gl_release"}}),
    [](const auto &test) { return std::string(test.param.what); });

// The beautifier is sized by area and kept while frames are no larger. Each step clears the log,
// submits one frame and compares the exact calls, so both a needless re-creation and a missed
// replay show up.
TEST_F(Worker, BeautifierIsMadeForTheLargestAreaAndReplayedInto)
{
    beautify_set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.5f);
    beautify_set_param("BEAUTIFY_3D_WHITE_TEETH_RATIO", 0.25f);
    beautify_set_param("not a parameter", 9.0f);
    beautify_set_param("BEAUTIFY_CONTRAST_STRENGTH", 0.75f);
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 1.0f);
    // The replay follows the store's order, by name and not by time of setting: 3D_WHITE_TEETH
    // (34), CONTRAST (8), SMOOTH_MODE (2), SMOOTH_STRENGTH (3). The unknown name is stored as well
    // but has no id, so it brings no SDK call.
    const std::vector<int32_t> replay_ids = {34, 8, 2, 3};

    struct step {
        uint32_t width, height;
        bool creates;
        uint32_t area_after;
    };
    // The areas are 307200 for 640x480 and 921600 for 1280x720. Going back to the smaller size
    // keeps the larger area, and 720x1280 has the same product, so it is not larger and creates
    // nothing although its shape differs.
    const step steps[] = {
        {640, 480, true, 640 * 480},    {640, 480, false, 640 * 480},
        {1280, 720, true, 1280 * 720},  {640, 480, false, 1280 * 720},
        {720, 1280, false, 1280 * 720},
    };
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    st_handle_t previous = nullptr;
    for (const step &s : steps) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        recording_double::clear_log();
        ASSERT_EQ(submit_rgba(s.width, s.height), 0);
        EXPECT_EQ(beautify_state.beautifier_area, s.area_after);
        names expected;
        // The old beautifier is destroyed before the new one is created, so two do not exist side
        // by side. The first step has none to destroy.
        if (s.creates && previous)
            expected.push_back("beautify_destroy");
        if (s.creates) {
            expected.push_back("beautify_create");
            expected.insert(expected.end(), replay_ids.size(), "beautify_setparam");
        }
        // Creation and replay come before detection, so the frame that caused them is already
        // processed with the stored values.
        expected.push_back("tracker_detect");
        expected.push_back("beautify_process");
        ASSERT_EQ(seq(), expected);

        std::vector<recording_double::call> calls = recording_double::calls();
        st_handle_t current = beautify_state.beautifier_handle;
        ASSERT_NE(current, nullptr);
        if (s.creates) {
            if (previous) {
                EXPECT_EQ(calls[0].handle, previous);
            }
            EXPECT_NE(current, previous);
            std::vector<recording_double::call> sets =
                recording_double::calls_of(op::beautify_setparam);
            for (size_t i = 0; i < sets.size(); ++i) {
                EXPECT_EQ(sets[i].param, replay_ids[i]);
                EXPECT_EQ(sets[i].handle, current);
            }
        } else {
            // A frame that fits must find the very same handle, not an equivalent new one.
            EXPECT_EQ(current, previous);
        }
        EXPECT_EQ(calls.back().handle, current);
        previous = current;
    }
}

// An area of 0 is not larger than the initial 0, so neither frame triggers a creation. Both still
// return 0, as a served frame does.
TEST_F(Worker, FramesOfNoAreaMakeNoBeautifier)
{
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_EQ(submit_rgba(0, 480), 0);
    EXPECT_EQ(submit_rgba(640, 0), 0);
    // Served without a beautifier: detection only.
    EXPECT_EQ(seq(), (names{"model_lookup", "tracker_create", "model_free", "gl_setup",
                            "tracker_detect", "tracker_detect"}));
    EXPECT_EQ(beautify_state.beautifier_area, 0u);
    // The smallest step up, 2 * 1 = 2, is larger than 0 and creates the first beautifier.
    EXPECT_EQ(submit_rgba(2, 1), 0);
    EXPECT_EQ(recording_double::count(op::beautify_create), 1u);
    EXPECT_EQ(beautify_state.beautifier_area, 2u);
}

// worker_serve_request on its own, with the worker's tracker: sizes whose
// product does not fit in 32 bits.
TEST_F(Worker, AreaIsTheProductInUnsigned32Bits)
{
    // The steps run on the test's own thread and no worker is started, so the tracker that
    // start-up would have made is created here.
    ASSERT_EQ(st_mobile_human_action_create("model", ST_TRACKER_CONFIG_VIDEO,
                                            &beautify_state.tracker_handle),
              ST_OK);
    // The buffer is far smaller than the sizes passed below, so this test must not set a process
    // hook that writes pixels.
    uint8_t image[16] = {};
    struct step {
        uint32_t width, height;
        uint32_t area_after;
        size_t creations_after;
    };
    // The last row is 10000000000, which less 2 * 2^32 leaves 1410065408. That exceeds 90000, so a
    // third beautifier is made. The comparison uses the wrapped value, so a huge frame can count
    // as smaller than a modest one.
    const step steps[] = {
        {65536, 65537, 65536, 1}, // 2^32 + 65536 keeps its low 32 bits
        {300, 300, 90000, 2},
        {65536, 65536, 90000, 2}, // 2^32 wraps to 0: not larger
        {100000, 100000, 1410065408, 3},
    };
    for (const step &s : steps) {
        worker_serve_request(image, s.width, s.height, 16, ST_PIXEL_FORMAT_RGBA, false);
        EXPECT_EQ(beautify_state.beautifier_area, s.area_after) << s.width << "x" << s.height;
        EXPECT_EQ(recording_double::count(op::beautify_create), s.creations_after);
    }
    // With no worker running, the test releases what it made; TearDown expects no beautifier left
    // alive. The area goes back to 0 too, otherwise a later small frame would find no reason to
    // create one.
    worker_release();
    EXPECT_EQ(beautify_state.beautifier_area, 0u);
    EXPECT_EQ(beautify_state.tracker_handle, nullptr);
}

TEST_F(Worker, FlipGivesRotation180ToDetectionAndBeautify)
{
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    // The second false catches a rotation that sticks from the request before it.
    for (bool flip : {false, true, false}) {
        recording_double::clear_log();
        ASSERT_EQ(submit_rgba(32, 16, flip), 0);
        ASSERT_EQ(recording_double::count(op::tracker_detect), 1u);
        ASSERT_EQ(recording_double::count(op::beautify_process), 1u);
        EXPECT_EQ(recording_double::calls_of(op::tracker_detect)[0].rotate,
                  flip ? ST_ROTATE_180 : ST_ROTATE_NONE)
            << flip;
        EXPECT_EQ(recording_double::calls_of(op::beautify_process)[0].rotate,
                  flip ? ST_ROTATE_180 : ST_ROTATE_NONE)
            << flip;
    }
}

// Two requests take the two routes to the SDK, in place and through a converted copy. The calls
// are then compared field by field, with the beautify call checked against the detection call of
// the same request.
TEST_F(Worker, DetectionAndBeautifyGetTheRequestAndShareTheRecord)
{
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    // In place, with a line size wider than the row.
    rgba_frame frame(40, 30, 24);
    ASSERT_EQ(frame.submit(), 0);
    // Converted: YUY2 goes through a planar 4:2:0 block of stride W.
    std::vector<uint8_t> yuy2(20 * 2 * 10, 0x80);
    uint8_t *planes[8] = {yuy2.data()};
    uint32_t line_sizes[8] = {40};
    ASSERT_EQ(beautify_process_frame(VIDEO_FORMAT_YUY2, planes, line_sizes, 20, 10, true), 0);

    std::vector<recording_double::call> detects = recording_double::calls_of(op::tracker_detect);
    std::vector<recording_double::call> processes =
        recording_double::calls_of(op::beautify_process);
    ASSERT_EQ(detects.size(), 2u);
    ASSERT_EQ(processes.size(), 2u);
    struct expected_request {
        int32_t format, width, height, stride;
        bool in_frame;
    };
    // The first stride is 40 * 4 + 24 = 184, the frame's own line size with padding. The second is
    // the converted block's 20, not the 40 bytes of a YUY2 row.
    const expected_request expected[] = {{ST_PIXEL_FORMAT_RGBA, 40, 30, 184, true},
                                         {ST_PIXEL_FORMAT_I420, 20, 10, 20, false}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const recording_double::call &d = detects[i], &p = processes[i];
        EXPECT_EQ(d.handle, beautify_state.tracker_handle);
        EXPECT_EQ(d.format, expected[i].format);
        EXPECT_EQ(d.width, expected[i].width);
        EXPECT_EQ(d.height, expected[i].height);
        EXPECT_EQ(d.stride, expected[i].stride);
        EXPECT_EQ(d.detect_config, ST_DETECT_CONFIG_FACE);
        // Detection writes its result into the shared state and beautify reads it from the same
        // address, so the two must run in this order for one request.
        EXPECT_EQ(d.record, &beautify_state.detection_result);
        if (expected[i].in_frame) {
            EXPECT_EQ(d.image, frame.bytes.data());
        } else {
            EXPECT_NE(d.image, yuy2.data());
        }

        EXPECT_EQ(p.handle, beautify_state.beautifier_handle);
        EXPECT_EQ(p.image, d.image);
        // Input and output are the same image: the beautifier works in place, and the result is
        // picked up from where the request put it.
        EXPECT_EQ(p.image_out, d.image);
        EXPECT_EQ(p.format, d.format);
        EXPECT_EQ(p.format_out, d.format);
        EXPECT_EQ(p.width, d.width);
        EXPECT_EQ(p.height, d.height);
        EXPECT_EQ(p.stride, d.stride);
        EXPECT_EQ(p.rotate, d.rotate);
        EXPECT_EQ(p.record, d.record);
        EXPECT_EQ(p.record_out, nullptr);
    }
}

TEST_F(Worker, BeautifiedPixelsComeBackInTheFrame)
{
    // The hook writes width bytes in each row, not width pixels. For RGBA that is the first 8
    // bytes of a 36-byte line, and the rest must keep its 0x40 fill, padding included.
    recording_double::set_process_hook(
        [](uint8_t *image, int32_t, int32_t width, int32_t height, int32_t stride) {
            for (int32_t y = 0; y < height; ++y)
                std::memset(image + static_cast<size_t>(y) * stride, 200, width);
        });
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();

    rgba_frame frame(8, 4, 4);
    ASSERT_EQ(frame.submit(), 0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < frame.line_size; ++x)
            EXPECT_EQ(frame.bytes[y * frame.line_size + x], x < 8 ? 200 : 0x40) << x << "," << y;

    // YUY2 through the scratch block: the hook wrote the luma plane.
    std::vector<uint8_t> yuy2(16 * 2 * 4, 0x80);
    uint8_t *planes[8] = {yuy2.data()};
    uint32_t line_sizes[8] = {32};
    ASSERT_EQ(beautify_process_frame(VIDEO_FORMAT_YUY2, planes, line_sizes, 16, 4, false), 0);
    // YUY2 keeps luma in the even bytes, so the step of 2 checks the plane the hook wrote, carried
    // back by the conversion. The chroma bytes between are not checked.
    for (size_t i = 0; i < yuy2.size(); i += 2)
        EXPECT_EQ(yuy2[i], 200) << i;
}

TEST_F(Worker, FailedDetectionLeavesTheImageAndServesTheRequest)
{
    // The first detection fails and the second succeeds, which also shows that one failure does
    // not disturb the next request.
    recording_double::script_results(op::tracker_detect, {-1, ST_OK});
    recording_double::set_process_hook(
        [](uint8_t *image, int32_t, int32_t, int32_t, int32_t) { image[0] = 1; });
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    rgba_frame first(4, 4), second(4, 4);
    // The caller still gets 0: a failed detection skips the beautify call but is not reported as a
    // refused frame.
    EXPECT_EQ(first.submit(), 0);
    EXPECT_EQ(recording_double::count(op::beautify_process), 0u);
    EXPECT_EQ(first.bytes, std::vector<uint8_t>(64, 0x40));
    EXPECT_EQ(second.submit(), 0);
    EXPECT_EQ(recording_double::count(op::beautify_process), 1u);
    EXPECT_EQ(second.bytes[0], 1);
}

TEST_F(Worker, FailedBeautifyStillServesTheRequest)
{
    // The failure is scripted for the first call. The second frame must reach beautify again, so
    // the count of 2 shows that the worker did not give up.
    recording_double::script_results(op::beautify_process, {-9});
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_EQ(submit_rgba(4, 4), 0);
    EXPECT_EQ(submit_rgba(4, 4), 0);
    EXPECT_EQ(recording_double::count(op::beautify_process), 2u);
}

TEST_F(Worker, WithoutBeautifierThereIsNoBeautifyCall)
{
    // The first creation yields null, and later ones work again.
    recording_double::script_null_beautifier({true});
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 1.0f);
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_EQ(submit_rgba(64, 48), 0);
    EXPECT_EQ(submit_rgba(64, 48), 0);
    // With no live beautifier the value goes to the store alone. The larger frame at the end
    // proves it was kept, as its replay delivers 2.0 and not 1.0.
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 2.0f);
    // The failed creation is not retried for the same area; nothing reached
    // the missing beautifier.
    EXPECT_EQ(
        seq({op::beautify_create, op::beautify_setparam, op::tracker_detect, op::beautify_process}),
        (names{"beautify_create", "tracker_detect", "tracker_detect"}));
    // The area is recorded even though the creation failed. That is what stops a retry on each
    // frame: 64 * 48 = 3072 is not larger than itself, while 64 * 64 = 4096 is.
    EXPECT_EQ(beautify_state.beautifier_area, 64u * 48u);

    // A larger frame tries again.
    recording_double::clear_log();
    EXPECT_EQ(submit_rgba(64, 64), 0);
    ASSERT_EQ(seq(), (names{"beautify_create", "beautify_setparam", "tracker_detect",
                            "beautify_process"}));
    EXPECT_EQ(recording_double::calls_of(op::beautify_setparam)[0].value, 2.0f);
}

TEST_F(Worker, StopWhileWaitingReleasesBeautifierTrackerThenContext)
{
    // The fields start non-null and non-zero, so the zeros expected at the end can come only from
    // the hook.
    struct {
        st_handle_t beautifier, tracker;
        uint32_t area;
    } at_release{&at_release, &at_release, 1};
    recording_double::set_call_hook(op::gl_release, [&] {
        at_release = {beautify_state.beautifier_handle, beautify_state.tracker_handle,
                      beautify_state.beautifier_area};
    });
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    // A frame is needed first, as there would otherwise be no beautifier to release.
    ASSERT_EQ(submit_rgba(16, 16), 0);
    // Both handles are copied now because the release sets the shared ones to null, and the log
    // entries are compared with them later.
    st_handle_t beautifier = beautify_state.beautifier_handle;
    st_handle_t tracker = beautify_state.tracker_handle;
    recording_double::clear_log();
    beautify_stop();
    // After the stop frames come back untouched.
    rgba_frame late(4, 4);
    // A stopped engine answers 0 and leaves the pixels alone, unlike one that is not ready, which
    // answers -1.
    EXPECT_EQ(late.submit(), 0);
    EXPECT_EQ(late.bytes, std::vector<uint8_t>(64, 0x40));

    // The join comes before at_release is read, so the hook's writes from the worker thread are
    // finished and visible.
    engine_unload();
    ASSERT_EQ(seq(), (names{"beautify_destroy", "tracker_destroy", "gl_release"}));
    std::vector<recording_double::call> calls = recording_double::calls();
    EXPECT_EQ(calls[0].handle, beautifier);
    EXPECT_EQ(calls[1].handle, tracker);
    EXPECT_EQ(at_release.beautifier, nullptr);
    EXPECT_EQ(at_release.tracker, nullptr);
    EXPECT_EQ(at_release.area, 0u);
}

TEST_F(Worker, StopDuringStartUpLeavesWithoutServing)
{
    // Two latches pin the stop inside start-up: the worker reports that it is in gl_setup and
    // stays there until beautify_stop has returned. Without them the stop could land before or
    // after start-up and the test would vary from run to run.
    latch in_setup, go_on, released;
    bool ready_at_release = false;
    recording_double::set_call_hook(op::gl_setup, [&] {
        in_setup.open();
        go_on.wait();
    });
    recording_double::set_call_hook(op::gl_release, [&] {
        ready_at_release = beautify_state.ready.load();
        released.open();
    });
    ASSERT_EQ(beautify_start(), 0);
    in_setup.wait();
    beautify_stop();
    go_on.open();
    released.wait();
    EXPECT_TRUE(ready_at_release); // the start-up succeeded, then the worker left
    rgba_frame late(4, 4);
    EXPECT_EQ(late.submit(), 0);
    EXPECT_EQ(late.bytes, std::vector<uint8_t>(64, 0x40));

    engine_unload();
    EXPECT_EQ(seq(), (names{"model_lookup", "tracker_create", "model_free", "gl_setup",
                            "tracker_destroy", "gl_release"}));
}

TEST_F(Worker, ValuesSetBeforeStartReachTheFirstBeautifierThroughTheReplay)
{
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.5f);
    beautify_set_param("BEAUTIFY_3D_EYE_ANGLE_RATIO", -1.0f);
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    // Being ready is not enough for the values to reach the SDK; they wait in the store until a
    // frame brings a beautifier.
    EXPECT_EQ(recording_double::count(op::beautify_setparam), 0u);
    ASSERT_EQ(submit_rgba(8, 8), 0);
    std::vector<recording_double::call> sets = recording_double::calls_of(op::beautify_setparam);
    ASSERT_EQ(sets.size(), 2u);
    // Id 28 comes first although it was set second, because the replay goes by name and "3D" sorts
    // before "WHITEN".
    EXPECT_EQ(sets[0].param, 28);
    EXPECT_EQ(sets[0].value, -1.0f);
    EXPECT_EQ(sets[1].param, 4);
    EXPECT_EQ(sets[1].value, 0.5f);
    EXPECT_EQ(
        seq({op::beautify_create, op::beautify_setparam, op::tracker_detect}),
        (names{"beautify_create", "beautify_setparam", "beautify_setparam", "tracker_detect"}));
}

TEST_F(Worker, SetParamWhileWaitingReachesTheLiveBeautifierAndTheNextOne)
{
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    ASSERT_EQ(submit_rgba(640, 480), 0);
    st_handle_t live = beautify_state.beautifier_handle;
    recording_double::clear_log();
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 0.7f);
    // The SDK call has been made by the time beautify_set_param returns, so the log is read at
    // once, with no further frame needed to push the value through.
    std::vector<recording_double::call> sets = recording_double::calls_of(op::beautify_setparam);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].handle, live);
    EXPECT_EQ(sets[0].param, 4);
    EXPECT_EQ(sets[0].value, 0.7f);

    recording_double::clear_log();
    // 921600 exceeds 307200, so this frame replaces the beautifier and the value must arrive a
    // second time, now by replay.
    ASSERT_EQ(submit_rgba(1280, 720), 0);
    sets = recording_double::calls_of(op::beautify_setparam);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].handle, beautify_state.beautifier_handle);
    EXPECT_NE(sets[0].handle, live);
    EXPECT_EQ(sets[0].value, 0.7f);
}

TEST_F(Worker, UnloadWithoutStopJoinsTheWorkerAndALoadAllowsANewStart)
{
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    ASSERT_EQ(submit_rgba(4, 4), 0);
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 1.0f);
    engine_unload();
    // The worker has released everything before the unload returned, and
    // later frames find the engine stopped.
    EXPECT_EQ(seq({op::beautify_destroy, op::tracker_destroy, op::gl_release}),
              (names{"beautify_destroy", "tracker_destroy", "gl_release"}));
    rgba_frame late(4, 4);
    EXPECT_EQ(late.submit(), 0);
    EXPECT_EQ(late.bytes, std::vector<uint8_t>(64, 0x40));

    // Loaded again: a fresh engine that starts anew, with the stored
    // parameters kept.
    engine_load();
    EXPECT_FALSE(beautify_state.ready.load());
    EXPECT_EQ(beautify_state.param_store.size(), 1u);
    // The load has cleared the stopped state, so a frame before the new start is refused with -1
    // and no longer passed over with 0.
    EXPECT_EQ(submit_rgba(4, 4), -1);
    recording_double::clear_log();
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    EXPECT_EQ(submit_rgba(4, 4), 0);
    EXPECT_EQ(recording_double::count(op::beautify_process), 1u);
}

TEST_F(Worker, UnloadWithoutStartReturns)
{
    // The second call covers unloading an engine already unloaded, and TearDown adds a third. With
    // no worker to join, each must return without touching the SDK.
    engine_unload();
    engine_unload();
    EXPECT_EQ(recording_double::calls().size(), 0u);
}

TEST_F(Worker, LoadWhileAWorkerRunsChangesNothing)
{
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 1.0f);
    ASSERT_EQ(beautify_start(), 0);
    wait_until_ready();
    // A reset here would clear ready under a live worker and refuse its frames. The checks below
    // show that ready and the store survive and that the same worker serves the next frame.
    engine_load();
    EXPECT_TRUE(beautify_state.ready.load());
    EXPECT_EQ(beautify_state.param_store.size(), 1u);
    EXPECT_EQ(submit_rgba(4, 4), 0);
    EXPECT_EQ(recording_double::count(op::beautify_process), 1u);
}

} // namespace
