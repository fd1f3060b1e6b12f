// The engine's fallbacks as a host in the OBS process meets them: real
// libobs opens a plugin folder, the engine starts through the record, and
// a face photograph goes through the open backend.
//   detection-fails: a detection that reports failure leaves the frame
//                    byte for byte as it was, though the record it filled
//                    holds the face; detections that succeed beautify it
//   gl-fallback:     with the driver check's pipe or the first OpenGL load
//                    failing, the engine still becomes ready on the
//                    fallback's context and beautifies the photograph
// Usage: e2e_fallback_test <plugin-folder> detection-fails|gl-fallback
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shared_library.h"
#include <gtest/gtest.h>
#include <libyuv.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "gl3w.h"
#include "gl_context_services.h"
#include "obs_host.h"

namespace
{

// One frame in a single block, laid out as libobs allocates it. The plane
// pointers point into `bytes`: a frame is moved, never copied.
struct photo_frame {
    int32_t format;
    uint32_t width, height;
    std::vector<uint8_t> bytes;
    uint8_t *planes[8] = {};
    uint32_t line_sizes[8] = {};
};

// The photograph in RGBA or I420, at half size: the face stays large
// enough to be found and the frames stay quick.
photo_frame make_photo_frame(int32_t format)
{
    static const cv::Mat bgra = [] {
        cv::Mat bgr = cv::imread(FACE_PHOTO, cv::IMREAD_COLOR), half, four;
        if (bgr.empty())
            return four;
        cv::resize(bgr, half, cv::Size(bgr.cols / 2, bgr.rows / 2), 0, 0, cv::INTER_AREA);
        cv::cvtColor(half, four, cv::COLOR_BGR2BGRA);
        return four;
    }();
    if (bgra.empty()) {
        ADD_FAILURE() << "cannot read " << FACE_PHOTO << " (scripts/fetch-test-data.sh fetches it)";
        return photo_frame{format, 0, 0, {}};
    }
    const int w = bgra.cols, h = bgra.rows, src_line = static_cast<int>(bgra.step);
    photo_frame f{format, static_cast<uint32_t>(w), static_cast<uint32_t>(h), {}};
    if (format == VIDEO_FORMAT_I420) {
        const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
        f.bytes.resize(luma + 2 * chroma);
        f.planes[0] = f.bytes.data();
        f.planes[1] = f.planes[0] + luma;
        f.planes[2] = f.planes[1] + chroma;
        f.line_sizes[0] = w;
        f.line_sizes[1] = f.line_sizes[2] = w / 2;
        libyuv::ARGBToI420(bgra.data, src_line, f.planes[0], w, f.planes[1], w / 2, f.planes[2],
                           w / 2, w, h);
    } else {
        f.bytes.resize(static_cast<size_t>(w) * h * 4);
        f.planes[0] = f.bytes.data();
        f.line_sizes[0] = 4 * w;
        libyuv::ARGBToABGR(bgra.data, src_line, f.planes[0], 4 * w, w, h);
    }
    return f;
}

int32_t submit(const struct beautify_interface *engine, photo_frame &f)
{
    return engine->process_frame(f.format, f.planes, f.line_sizes, f.width, f.height, false);
}

// Bytes that differ by more than rounding.
size_t bytes_changed(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += std::abs(int(a[i]) - int(b[i])) > 2;
    return n;
}

// Strong enough that a beautified photograph differs in many bytes.
void set_strong_effects(const struct beautify_interface *engine)
{
    engine->set_param("BEAUTIFY_SMOOTH_STRENGTH", 1.0f);
    engine->set_param("BEAUTIFY_WHITEN_STRENGTH", 0.8f);
    engine->set_param("BEAUTIFY_ENLARGE_EYE_RATIO", 0.6f);
}

// A beautified face photograph changes in at least this share of its bytes.
constexpr double beautified_share = 0.01;

// The plugin folder as libobs loaded it, for the whole run (main).
obs_host_plugin plugin;

// Submits fresh copies of the photograph until one comes back with more
// than `many` bytes changed, for at most ten seconds: the video tracker
// finds the face a detection's time after the first frame. The last frame
// submitted.
photo_frame submit_until_beautified(const struct beautify_interface *engine, int32_t format,
                                    const photo_frame &original, size_t many)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        photo_frame f = make_photo_frame(format);
        if (submit(engine, f) != 0 || bytes_changed(f.bytes, original.bytes) > many ||
            std::chrono::steady_clock::now() > deadline)
            return f;
    }
}

// Submits a small frame until the engine takes frames, for at most a
// minute (the start-up loads the face model, slow under a sanitizer).
::testing::AssertionResult becomes_ready()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<uint8_t> pixels(2 * 2 * 4);
    uint8_t *planes[8] = {pixels.data()};
    uint32_t line_sizes[8] = {2 * 4};
    while (plugin.record->process_frame(VIDEO_FORMAT_RGBA, planes, line_sizes, 2, 2, false) == -1) {
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure() << "the engine never became ready";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::testing::AssertionSuccess();
}

TEST(EngineInObs, FailedDetectionLeavesTheFrameByteForByte)
{
    const std::string backend_path =
        plugin.binary_path.substr(0, plugin.binary_path.rfind('/') + 1) + "libst_mobile.so";
    void *backend = shared_library_if_loaded(backend_path.c_str());
    ASSERT_NE(backend, nullptr) << backend_path << " is not the module's face SDK";
    auto set_failing = reinterpret_cast<void (*)(bool)>(
        shared_library_symbol(backend, "detection_fails_backend_set_failing"));
    ASSERT_NE(set_failing, nullptr);

    const struct beautify_interface *engine = plugin.record;
    set_strong_effects(engine);
    ASSERT_EQ(engine->start(), 0);
    ASSERT_TRUE(becomes_ready());

    for (int32_t format : {VIDEO_FORMAT_RGBA, VIDEO_FORMAT_I420}) {
        SCOPED_TRACE(format == VIDEO_FORMAT_RGBA ? "RGBA" : "I420");
        const photo_frame original = make_photo_frame(format);
        ASSERT_FALSE(original.bytes.empty());
        const size_t many =
            static_cast<size_t>(static_cast<double>(original.bytes.size()) * beautified_share);

        // Found: the face is beautified.
        photo_frame found = submit_until_beautified(engine, format, original, many);
        EXPECT_GT(bytes_changed(found.bytes, original.bytes), many);

        // The same face, found, but detection reports failure.
        set_failing(true);
        photo_frame failed = make_photo_frame(format);
        ASSERT_EQ(submit(engine, failed), 0);
        set_failing(false);
        EXPECT_TRUE(failed.bytes == original.bytes)
            << bytes_changed(failed.bytes, original.bytes) << " bytes changed";

        // And the next detection that succeeds beautifies again.
        photo_frame again = submit_until_beautified(engine, format, original, many);
        EXPECT_GT(bytes_changed(again.bytes, original.bytes), many);
    }
    engine->stop();
    shared_library_close(backend);
}

// The exported services table of the gl-services module, and the faults
// the test puts into it. Written before a start, read by that worker.
gl_context_service_table *module_services;
gl_context_service_table real_services;
std::atomic<int> faults_met{0}, system_loads{0};

bool pipe_cannot_be_made(process_handle *read_end, process_handle *write_end)
{
    faults_met.fetch_add(1);
    *read_end = *write_end = process_no_handle;
    return false;
}

int first_load_fails(void)
{
    faults_met.fetch_add(1);
    return GL3W_ERROR_INIT;
}

int counted_system_load(const char *path)
{
    system_loads.fetch_add(1);
    return real_services.loader_init_with_path(path);
}

struct gl_fault {
    const char *name;
    void (*plant)(gl_context_service_table *services);
};

const gl_fault gl_faults[] = {
    {"the driver check's pipe cannot be made",
     [](gl_context_service_table *s) { s->pipe_create = pipe_cannot_be_made; }},
    {"the usual window's OpenGL load fails",
     [](gl_context_service_table *s) { s->loader_init = first_load_fails; }},
};

TEST(EngineInObs, GlFallbackGivesAContextTheBeautifierWorksOn)
{
    module_services =
        static_cast<gl_context_service_table *>(obs_host_symbol(plugin, "gl_context_services"));
    ASSERT_NE(module_services, nullptr) << "the module does not export its GL services";
    real_services = *module_services;

    const struct beautify_interface *engine = plugin.record;
    set_strong_effects(engine);
    const photo_frame original = make_photo_frame(VIDEO_FORMAT_RGBA);
    ASSERT_FALSE(original.bytes.empty());
    for (const gl_fault &fault : gl_faults) {
        SCOPED_TRACE(fault.name);
        // A start after a stop joins the stopped worker, so the table is
        // only changed while no worker reads it.
        gl_context_service_table planted = real_services;
        fault.plant(&planted);
        planted.loader_init_with_path = counted_system_load;
        *module_services = planted;
        faults_met = 0;
        system_loads = 0;

        ASSERT_EQ(engine->start(), 0);
        ASSERT_TRUE(becomes_ready());
        EXPECT_EQ(faults_met.load(), 1);
        EXPECT_EQ(system_loads.load(), 1) << "the fallback did not load the system library";

        const size_t many =
            static_cast<size_t>(static_cast<double>(original.bytes.size()) * beautified_share);
        photo_frame frame = submit_until_beautified(engine, VIDEO_FORMAT_RGBA, original, many);
        EXPECT_GT(bytes_changed(frame.bytes, original.bytes), many)
            << "no beautifier on the fallback's context";
        engine->stop();
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: e2e_fallback_test <plugin-folder> detection-fails|gl-fallback\n");
        return 2;
    }
    const std::string mode = argv[2];
    // Each folder has one seam open: only its test runs.
    if (mode == "detection-fails")
        ::testing::GTEST_FLAG(filter) = "*.FailedDetectionLeavesTheFrameByteForByte";
    else if (mode == "gl-fallback")
        ::testing::GTEST_FLAG(filter) = "*.GlFallbackGivesAContextTheBeautifierWorksOn";
    else {
        std::fprintf(stderr, "e2e_fallback_test: unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (!obs_host_startup()) {
        std::fprintf(stderr, "e2e_fallback_test: libobs did not start\n");
        return 1;
    }
    if (!obs_host_open_plugin(argv[1], &plugin)) {
        std::fprintf(stderr, "e2e_fallback_test: libobs did not load %s\n", argv[1]);
        obs_host_shutdown();
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    obs_host_shutdown();
    return result;
}
