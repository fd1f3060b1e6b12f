// End to end: the built plugin folder loaded by libobs, as OBS loads it,
// its engine started through the interface record, and frames of a
// photograph in every format handed to it at 720p and 1080p. The module
// runs whatever backend and worker steps it was built with. The peak
// resident size of this part and the heap blocks per frame are counted
// here too.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "alloc_counter.h"
#include "bench_frames.h"
#include "bench_photo.h"
#include "bench_registry.h"
#include "host_frame.h"
#include "mem_usage.h"
#include "obs_host.h"

#ifndef GLOWCAM_PLUGIN_DIR
#error "GLOWCAM_PLUGIN_DIR must name the built plugin folder"
#endif

namespace
{
struct size_case {
    const char *name;
    uint32_t width, height;
};
const size_case sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
const int32_t formats[] = {BENCH_I420, BENCH_NV12, BENCH_YVYU, BENCH_YUY2, BENCH_UYVY,
                           BENCH_RGBA, BENCH_BGRA, BENCH_BGRX, BENCH_Y800, BENCH_I444};

struct host {
    bool ready = false;
    bool own_obs = false; // libobs started here, and shut down here
    bool peak_reset = false;
    const char *failure = nullptr;
    obs_host_plugin plugin{};
};

host started;

// libobs started, the plugin loaded, the engine started with a typical
// set of effects and taking frames.
const host &host_ready(void)
{
    static bool once = [] {
        started.peak_reset = peak_rss_reset();
        // The filter part may have started libobs and loaded the module.
        if (!obs_initialized()) {
            if (!obs_host_startup()) {
                started.failure = "libobs did not start (is there a display?)";
                return true;
            }
            started.own_obs = true;
        }
        if (obs_module_t *loaded = obs_get_module("obs-glowcam")) {
            started.plugin.module = loaded;
            using get_fn = const struct beautify_interface *(*)(void);
            auto get =
                reinterpret_cast<get_fn>(obs_host_symbol(started.plugin, "beautify_get_interface"));
            started.plugin.record = get ? get() : nullptr;
        } else if (!obs_host_open_plugin(GLOWCAM_PLUGIN_DIR, &started.plugin)) {
            started.failure = "libobs could not load the plugin";
            return true;
        }
        if (!started.plugin.record) {
            started.failure = "the module offers no engine record";
            return true;
        }
        const struct beautify_interface *e = started.plugin.record;
        for (const char *name :
             {"BEAUTIFY_SMOOTH_STRENGTH", "BEAUTIFY_WHITEN_STRENGTH", "BEAUTIFY_REDDEN_STRENGTH",
              "BEAUTIFY_ENLARGE_EYE_RATIO", "BEAUTIFY_SHRINK_FACE_RATIO"})
            e->set_param(name, 0.5f);
        e->start();
        static std::string not_ready;
        started.ready = host_wait_until_ready(e->process_frame, 30, &not_ready);
        if (!started.ready)
            started.failure = not_ready.c_str();
        return true;
    }();
    (void)once;
    return started;
}

void end_to_end(benchmark::State &state, int32_t format, size_case size, bool smoke)
{
    const host &h = host_ready();
    if (!h.ready) {
        state.SkipWithError(h.failure);
        return;
    }
    bench_picture pic =
        bench_load_photo(bench_testdata(bench_photo), size.width, size.height, bench_photo_zoom);
    if (!pic.width) {
        state.SkipWithError("the photograph could not be read (run scripts/fetch-test-data.sh)");
        return;
    }
    bench_frame frame;
    bench_make_frame(frame, format, pic);
    const struct beautify_interface *e = h.plugin.record;
    auto submit = [&] {
        return e->process_frame(frame.format, frame.planes, frame.line_sizes, frame.width,
                                frame.height, false);
    };
    // Steady state: the tracker has found the face and follows it, the
    // beautifier exists for this size. The tracker's detection thread merges
    // its first detection some frames after the start, and frames without a
    // face are cheap: warm up until the face has been beautified on a few
    // frames (or, if it never is, for two seconds).
    const auto warm_until = std::chrono::steady_clock::now() + std::chrono::seconds(smoke ? 0 : 2);
    for (int beautified = 0, i = 0;
         i < 1 || (beautified < 3 && std::chrono::steady_clock::now() < warm_until); ++i) {
        submit();
        if (frame.storage != frame.pristine)
            ++beautified;
        frame.restore();
    }

    // Each frame starts from the photograph again. The run's length counts
    // the restore too; the frame's own time is figure_us.
    using clock = std::chrono::steady_clock;
    static alloc_threads before, after;
    alloc_threads_now(before);
    alloc_mark mark = alloc_mark_now();
    double submit_s = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        int32_t r = submit();
        auto t1 = clock::now();
        benchmark::DoNotOptimize(r);
        frame.restore();
        auto t2 = clock::now();
        submit_s += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    uint64_t caller = alloc_since_this_thread(mark);
    alloc_threads_now(after);
    const double n = double(state.iterations());
    if (n > 0)
        state.counters["figure_us"] = submit_s / n * 1e6;
    if (alloc_counter_enabled()) {
        // libobs's own threads are named; the engine's worker is not.
        static const char *const libobs_threads[] = {"libobs", "obs", "audio", "video"};
        alloc_split others = alloc_threads_since(before, after, libobs_threads, 4);
        using benchmark::Counter;
        state.counters["allocs_caller"] = Counter(double(caller), Counter::kAvgIterations);
        state.counters["allocs_others"] = Counter(double(others.rest), Counter::kAvgIterations);
        state.counters["allocs_libobs"] = Counter(double(others.named), Counter::kAvgIterations);
    }
    state.counters["peak_rss_MiB"] = double(peak_rss_kib()) / 1024.0;
}
} // namespace

const struct beautify_interface *bench_live_engine(benchmark::State &state)
{
    const host &h = host_ready();
    if (!h.ready) {
        state.SkipWithError(h.failure);
        return nullptr;
    }
    // The filter part, run before this one, stops the engine with its last
    // filter: a start then makes a fresh worker (the parameters are kept),
    // and does nothing while one serves.
    const struct beautify_interface *e = h.plugin.record;
    e->start();
    static std::string not_ready;
    if (!host_wait_until_ready(e->process_frame, 30, &not_ready)) {
        state.SkipWithError(not_ready.c_str());
        return nullptr;
    }
    return e;
}

void register_end_to_end(bench_registry &reg)
{
    const bool smoke = reg.smoke;
    for (const size_case &size : sizes)
        for (int32_t format : formats) {
            std::string name =
                std::string("e2e/module_") + bench_format_name(format) + "_" + size.name;
            auto *b = reg.add(
                name, [=](benchmark::State &s) { end_to_end(s, format, size, smoke); }, true);
            // One whole cycle of the tracker's periodic re-detection.
            if (!smoke)
                b->Iterations(30);
            reg.frames.push_back({"end to end", name});
        }
}

void end_to_end_finish(void)
{
    if (!started.ready)
        return;
    std::printf("\nPeak resident size of the end-to-end part: %.1f MiB (%s)\n",
                double(peak_rss_kib()) / 1024.0,
                started.peak_reset ? "counted from its start"
                                   : "counted from process start: the kernel refused a reset");
    started.plugin.record->stop();
    if (started.own_obs)
        obs_host_shutdown();
}
