// Eight host threads submit 2,000 frames each of mixed formats and sizes
// through the module that real libobs loaded, while another thread sets
// parameters without pause, and the main thread stops the engine once
// half of the frames are through. The backend behind the boundary changes
// no pixel (stress_backend.cpp), so every frame served before the stop
// must come back exactly as the engine's own pass through 4:2:0 leaves it
// (byte for byte for the formats handled in place), every frame handed in
// after the stop untouched, and no call may hang: a watchdog ends the
// process if the run does not finish. A start after the stop then makes
// a fresh worker that serves again.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <media-io/video-io.h>
#include <util/platform.h>

#include "frame_buffers.h"
#include "obs_host.h"
#include "stress_backend.h"
#include "test_platform.h"

namespace fs = std::filesystem;

namespace
{
constexpr int submitters = 8;
constexpr int frames_per_thread = 2000;
constexpr int watchdog_seconds = 240;

// libobs's formats from I420 to I444, the common ones twice, and values the
// engine refuses: none, a negative one and two of more than 8 bits.
const int32_t formats[] = {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_FORMAT_YVYU,
                           VIDEO_FORMAT_YUY2, VIDEO_FORMAT_UYVY, VIDEO_FORMAT_RGBA,
                           VIDEO_FORMAT_BGRA, VIDEO_FORMAT_BGRX, VIDEO_FORMAT_Y800,
                           VIDEO_FORMAT_I444, VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12,
                           VIDEO_FORMAT_YUY2, VIDEO_FORMAT_BGRA, VIDEO_FORMAT_Y800,
                           VIDEO_FORMAT_I444, VIDEO_FORMAT_NONE, -1,
                           VIDEO_FORMAT_I010, VIDEO_FORMAT_YA2L};

const char *const neutral_names[] = {
    "BEAUTIFY_REDDEN_STRENGTH",      "BEAUTIFY_SMOOTH_STRENGTH",      "BEAUTIFY_WHITEN_STRENGTH",
    "BEAUTIFY_ENLARGE_EYE_RATIO",    "BEAUTIFY_SHRINK_FACE_RATIO",    "BEAUTIFY_CONTRAST_STRENGTH",
    "BEAUTIFY_3D_NARROW_NOSE_RATIO", "BEAUTIFY_3D_APPLE_MUSLE_RATIO",
};

// The built plugin folder with the stress backend in place of the real one.
struct stress_plugin {
    fs::path root;
    fs::path folder;
    stress_plugin()
    {
        root = fs::temp_directory_path() / ("glowcam-stress-" + std::to_string(test_process_id()));
        folder = root / "obs-glowcam";
        const fs::path bin = folder / "bin" / "64bit";
        fs::create_directories(bin);
        fs::create_directories(folder / "data");
        for (const auto &e : fs::directory_iterator(GLOWCAM_PLUGIN_BIN))
            if (e.is_regular_file() && e.path().filename() != "libst_mobile.so")
                fs::copy_file(e.path(), bin / e.path().filename());
        fs::copy_file(STRESS_BACKEND, bin / "libst_mobile.so");
        std::ofstream(folder / "data" / "M_SenseME_Face_Video_5.3.3.model") << "stress backend\n";
    }
    ~stress_plugin() { fs::remove_all(root); }
};

std::atomic<int> stop_phase{0}; // 0 running, 1 stop in progress, 2 stopped
std::atomic<long> frames_done{0};
std::atomic<bool> all_done{false};
std::atomic<int> progress[submitters];

struct thread_report {
    int served_before_stop = 0;
    int untouched_after_stop = 0;
    int refused = 0;
    std::vector<std::string> failures;
};

void submit_frames(const struct beautify_interface *engine, int index, thread_report &report)
{
    std::mt19937 rng(1000 + index);
    test_frame f;
    for (int i = 0; i < frames_per_thread; ++i) {
        progress[index].store(i, std::memory_order_relaxed);
        const int32_t format = formats[rng() % (sizeof formats / sizeof formats[0])];
        uint32_t w = 1 + static_cast<uint32_t>(rng() % 40),
                 h = 1 + static_cast<uint32_t>(rng() % 30);
        const bool odd_ok = rng() % 4 == 0;
        if (format_converted(format) && !odd_ok) {
            w = (w + 1) & ~1u;
            h = (h + 1) & ~1u;
        }
        make_frame(f, format, w, h, rng() % 3 == 0 ? 0 : static_cast<uint32_t>(rng() % 20), rng);
        const std::vector<uint8_t> before = f.bytes();
        const bool exact = !format_converted(format) || (w % 2 == 0 && h % 2 == 0);
        // The backend changes nothing, so nothing comes back changed.
        const std::vector<uint8_t> served = before;
        const int phase_before = stop_phase.load();
        const int32_t rc =
            engine->process_frame(format, f.planes, f.line_sizes, w, h, rng() % 2 == 0);
        const int phase_after = stop_phase.load();
        const std::vector<uint8_t> after = f.bytes();
        const std::string what = "thread " + std::to_string(index) + " frame " + std::to_string(i) +
                                 " format " + std::to_string(format) + " " + std::to_string(w) +
                                 "x" + std::to_string(h);
        if (!format_known(format)) {
            if (rc != -1 || after != before)
                report.failures.push_back(what + ": not refused untouched");
            ++report.refused;
        } else if (rc != 0) {
            report.failures.push_back(what + ": result " + std::to_string(rc));
        } else if (phase_before == 2) {
            if (after != before)
                report.failures.push_back(what + ": changed after the stop");
            ++report.untouched_after_stop;
        } else if (!exact) {
            if (!padding_equal(f, after, before))
                report.failures.push_back(what + ": bytes between rows written");
        } else if (phase_after == 0) {
            if (after != served)
                report.failures.push_back(what + ": not its own frame back");
            ++report.served_before_stop;
        } else if (after != served && after != before) {
            report.failures.push_back(what + ": neither served nor untouched at the stop");
        }
        frames_done.fetch_add(1);
    }
}

void set_params_without_pause(const struct beautify_interface *engine, long &calls)
{
    std::mt19937 rng(7);
    std::string junk;
    const size_t names = sizeof neutral_names / sizeof neutral_names[0];
    for (calls = 0; !all_done.load(std::memory_order_relaxed); ++calls) {
        if (calls % 2 == 0) {
            engine->set_param(neutral_names[calls / 2 % names], 0.0f);
            continue;
        }
        // A name outside the table, never applied: any value will do.
        junk.assign(1 + rng() % 24, ' ');
        for (char &c : junk)
            c = static_cast<char>(1 + rng() % 255);
        const uint32_t bits = static_cast<uint32_t>(rng());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        engine->set_param(junk.c_str(), v);
    }
}

void watchdog()
{
    for (int s = 0; s < watchdog_seconds * 10; ++s) {
        if (all_done.load())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "stress: no progress after %d s; stop phase %d; frames per thread:",
                 watchdog_seconds, stop_phase.load());
    for (auto &p : progress)
        std::fprintf(stderr, " %d", p.load());
    std::fprintf(stderr, "\n");
    std::_Exit(3);
}
} // namespace

TEST(Stress, EightSubmittersParamsAndAStopInTheMiddle)
{
    std::thread dog(watchdog);
    stress_plugin plugin;
    ASSERT_TRUE(obs_host_startup());
    obs_host_plugin module;
    ASSERT_TRUE(obs_host_open_plugin(plugin.folder.c_str(), &module));
    const struct beautify_interface *engine = module.record;
    void *library = obs_get_module_lib(module.module);
    engine->set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.0f);
    ASSERT_EQ(engine->start(), 0);
    uint8_t pixel = 7;
    uint8_t *planes[3] = {&pixel, nullptr, nullptr};
    const uint32_t lines[3] = {1, 0, 0};
    while (engine->process_frame(VIDEO_FORMAT_Y800, planes, lines, 1, 1, false) == -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    long param_calls = 0;
    std::thread params(set_params_without_pause, engine, std::ref(param_calls));
    std::vector<thread_report> reports(submitters);
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t)
        threads.emplace_back(submit_frames, engine, t, std::ref(reports[t]));
    while (frames_done.load() < submitters * frames_per_thread / 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const stress_backend_counts at_stop = stress_backend_read_counts();
    stop_phase.store(1);
    engine->stop();
    const stress_backend_counts at_return = stress_backend_read_counts();
    stop_phase.store(2);
    for (auto &t : threads)
        t.join();
    all_done.store(true);
    params.join();
    const stress_backend_counts end = stress_backend_read_counts();

    // A start after the stop joins the stopped worker, its release
    // included, and a fresh worker serves again.
    ASSERT_EQ(engine->start(), 0);
    const stress_backend_counts restarted = stress_backend_read_counts();
    while (engine->process_frame(VIDEO_FORMAT_Y800, planes, lines, 1, 1, false) == -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const stress_backend_counts served_again = stress_backend_read_counts();
    engine->stop();

    // libobs's shutdown unloads the module, which joins the worker, its
    // release included: whatever could still reach the backend has by now.
    obs_host_shutdown();
    const stress_backend_counts later = stress_backend_read_counts();
    os_dlclose(library); // libobs leaves the library loaded; unload it as a host may
    dog.join();

    int served = 0, after_stop = 0;
    for (const thread_report &r : reports) {
        for (size_t i = 0; i < r.failures.size() && i < 5; ++i)
            ADD_FAILURE() << r.failures[i];
        EXPECT_TRUE(r.failures.empty()) << r.failures.size() << " failures";
        served += r.served_before_stop;
        after_stop += r.untouched_after_stop;
    }
    std::printf("stress: %d frames served exactly before the stop, %d untouched after it, "
                "%ld detections (%ld at the stop), %ld beautify calls, %ld set_param calls "
                "(%ld reached the backend)\n",
                served, after_stop, end.detections, at_stop.detections, end.beautified, param_calls,
                end.params_set);
    EXPECT_GT(served, 0);
    EXPECT_GT(after_stop, 0);
    EXPECT_GT(param_calls, 0);
    // Every frame served went through detection and then the beautifier.
    EXPECT_GT(at_stop.detections, 0);
    EXPECT_GE(end.detections, served);
    EXPECT_EQ(end.beautified, end.detections);
    // No frame reaches the backend once the stop has returned, while the
    // submitters still call.
    EXPECT_EQ(end.detections, at_return.detections);
    EXPECT_EQ(end.beautified, at_return.beautified);
    // Nothing reached the backend after the last submitter's and
    // set_param's calls, until the restart; the first worker had run its
    // release before the second began.
    EXPECT_EQ(restarted.trackers_destroyed, 1);
    EXPECT_EQ(restarted.detections, end.detections);
    EXPECT_EQ(restarted.params_set, end.params_set);
    EXPECT_EQ(served_again.detections, end.detections + 1);
    // Each worker ran its release, and nothing came after the last frame.
    EXPECT_EQ(later.trackers_destroyed, 2);
    EXPECT_EQ(later.detections, served_again.detections);
    EXPECT_EQ(later.beautified, served_again.beautified);
}
