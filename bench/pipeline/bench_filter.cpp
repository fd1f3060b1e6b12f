// The Face Beautify filter's own cost: a frame through the filter's video
// callback (which makes the engine's values its own and hands the frame to
// process_frame) against the same frame handed to process_frame directly,
// in the same loop. And what each callback that OBS makes on its UI
// thread costs while the engine starts, serves and stops: a filter removed
// and added again, round after round. The engine is the built plugin
// folder's, loaded by libobs; the filter's callbacks are the module's very
// code, linked in.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <obs.h>

#include "bench_frames.h"
#include "bench_photo.h"
#include "bench_registry.h"
#include "face_beautify_filter.h"
#include "obs_host.h"
#include "paired.h"

#ifndef GLOWCAM_PLUGIN_DIR
#error "GLOWCAM_PLUGIN_DIR must name the built plugin folder"
#endif

namespace
{
constexpr uint32_t frame_width = 1280, frame_height = 720;
// Frames of partial range, and one of full range, which the filter maps
// into partial range for the engine and back.
struct filter_case {
    int32_t format;
    bool full_range;
    double goal; // against process_frame directly
};
const filter_case cases[] = {
    {BENCH_NV12, false, 1.02}, {BENCH_YUY2, false, 1.02}, {BENCH_NV12, true, 1.35}};
// The effects the filter is set to, as a user's custom sliders.
const char *const effects[] = {"BEAUTIFY_SMOOTH_STRENGTH", "BEAUTIFY_WHITEN_STRENGTH",
                               "BEAUTIFY_REDDEN_STRENGTH", "BEAUTIFY_ENLARGE_EYE_RATIO",
                               "BEAUTIFY_SHRINK_FACE_RATIO"};
constexpr double effect_value = 0.5;
// Frames offered while the engine starts, a millisecond apart at most.
constexpr int ready_attempts = 30000;

bool started_obs = false;

// libobs and the engine module, started here unless the end-to-end part did.
const struct beautify_interface *engine(const char **failure)
{
    static const struct beautify_interface *record = nullptr;
    if (record)
        return record;
    if (!obs_initialized()) {
        if (!obs_host_startup()) {
            *failure = "libobs did not start (is there a display?)";
            return nullptr;
        }
        started_obs = true;
    }
    if (!obs_get_module("obs-glowcam")) {
        obs_host_plugin plugin;
        if (!obs_host_open_plugin(GLOWCAM_PLUGIN_DIR, &plugin)) {
            *failure = "libobs could not load the plugin";
            return nullptr;
        }
    }
    obs_host_plugin found;
    found.module = obs_get_module("obs-glowcam");
    using get_fn = const struct beautify_interface *(*)(void);
    auto get = reinterpret_cast<get_fn>(obs_host_symbol(found, "beautify_get_interface"));
    record = get ? get() : nullptr;
    if (!record)
        *failure = "the module offers no engine record";
    return record;
}

void through_filter(benchmark::State &state, int32_t format, bool full_range, bool smoke)
{
    const char *failure = nullptr;
    const struct beautify_interface *e = engine(&failure);
    if (!e) {
        state.SkipWithError(failure);
        return;
    }
    bench_picture pic =
        bench_load_photo(bench_testdata(bench_photo), frame_width, frame_height, bench_photo_zoom);
    if (!pic.width) {
        state.SkipWithError("the photograph could not be read (run scripts/fetch-test-data.sh)");
        return;
    }
    bench_frame frame;
    bench_make_frame(frame, format, pic);

    obs_source_info info;
    face_beautify_filter_info(&info);
    obs_data_t *settings = obs_data_create();
    info.get_defaults(settings);
    for (const char *name : effects)
        obs_data_set_double(settings, name, effect_value);
    void *filter = info.create(settings, nullptr); // starts the engine
    obs_data_release(settings);

    obs_source_frame f = {};
    for (int p = 0; p < frame.plane_count; ++p) {
        f.data[p] = frame.planes[p];
        f.linesize[p] = frame.line_sizes[p];
    }
    f.width = frame.width;
    f.height = frame.height;
    f.format = video_format(frame.format);
    f.full_range = full_range;
    auto direct = [&] {
        return e->process_frame(frame.format, frame.planes, frame.line_sizes, frame.width,
                                frame.height, false);
    };
    // Through the filter until the engine serves it (values set, ready).
    bool ready = false;
    for (int i = 0; i < ready_attempts && !ready; ++i) {
        info.filter_video(filter, &f);
        ready = direct() == 0;
        frame.restore();
    }
    if (!ready) {
        info.destroy(filter);
        state.SkipWithError("the engine did not become ready");
        return;
    }
    // The face comes a detection's time after the engine is ready (the
    // tracker detects on a thread of its own): frames until the filter has
    // beautified a few, or for two seconds if it never does.
    const auto warm_until = std::chrono::steady_clock::now() + std::chrono::seconds(smoke ? 0 : 2);
    for (int beautified = 0, i = 0;
         i < 1 || (beautified < 3 && std::chrono::steady_clock::now() < warm_until); ++i) {
        info.filter_video(filter, &f);
        if (frame.storage != frame.pristine)
            ++beautified;
        frame.restore();
    }
    run_paired(
        state, [&] { benchmark::DoNotOptimize(direct()); },
        [&] { benchmark::DoNotOptimize(info.filter_video(filter, &f)); }, [&] { frame.restore(); });
    info.destroy(filter); // the last filter: stops the engine
}
// Rounds of remove and re-add, and how long a round waits for the engine
// to serve before the filter goes again.
constexpr int callback_rounds = 200;
constexpr auto serve_wait = std::chrono::seconds(5);

struct callback_times {
    std::vector<double> ms;
    void add(std::chrono::steady_clock::time_point since)
    {
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
                .count());
    }
    void report(benchmark::State &state, const std::string &name)
    {
        if (ms.empty())
            return;
        std::sort(ms.begin(), ms.end());
        state.counters[name + "_median_ms"] = ms[ms.size() / 2];
        state.counters[name + "_worst_ms"] = ms.back();
    }
};

// The UI thread's callbacks, each timed: create (the engine starts, right
// after the last round's stop), update and properties while it starts up
// and while a graphics thread hands it frames, destroy (the last filter:
// the engine stops). The frames come from a thread of their own, as OBS's
// graphics thread sends them.
void ui_callbacks(benchmark::State &state, bool smoke)
{
    const char *failure = nullptr;
    const struct beautify_interface *e = engine(&failure);
    if (!e) {
        state.SkipWithError(failure);
        return;
    }
    bench_picture pic =
        bench_load_photo(bench_testdata(bench_photo), frame_width, frame_height, bench_photo_zoom);
    if (!pic.width) {
        state.SkipWithError("the photograph could not be read (run scripts/fetch-test-data.sh)");
        return;
    }
    bench_frame frame;
    bench_make_frame(frame, BENCH_NV12, pic);
    obs_source_frame f = {};
    for (int p = 0; p < frame.plane_count; ++p) {
        f.data[p] = frame.planes[p];
        f.linesize[p] = frame.line_sizes[p];
    }
    f.width = frame.width;
    f.height = frame.height;
    f.format = video_format(frame.format);

    obs_source_info info;
    face_beautify_filter_info(&info);
    obs_data_t *settings = obs_data_create();
    info.get_defaults(settings);
    for (const char *name : effects)
        obs_data_set_double(settings, name, effect_value);

    callback_times create, update_starting, update_serving, properties, destroy;
    int served_rounds = 0;
    const int rounds = smoke ? 2 : callback_rounds;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            auto t = std::chrono::steady_clock::now();
            void *filter = info.create(settings, nullptr);
            create.add(t);

            std::atomic<bool> frames_end{false};
            std::atomic<bool> served{false};
            std::thread graphics([&] {
                while (!frames_end.load()) {
                    info.filter_video(filter, &f);
                    if (frame.storage != frame.pristine)
                        served = true;
                    frame.restore();
                }
            });
            t = std::chrono::steady_clock::now();
            info.update(filter, settings);
            update_starting.add(t);
            t = std::chrono::steady_clock::now();
            obs_properties_destroy(info.get_properties(filter));
            properties.add(t);
            const auto until = std::chrono::steady_clock::now() + serve_wait;
            while (!served.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (served.load()) {
                ++served_rounds;
                t = std::chrono::steady_clock::now();
                info.update(filter, settings);
                update_serving.add(t);
            }
            frames_end = true;
            graphics.join();
            t = std::chrono::steady_clock::now();
            info.destroy(filter);
            destroy.add(t);
        }
    }
    obs_data_release(settings);
    create.report(state, "create");
    update_starting.report(state, "update_starting");
    update_serving.report(state, "update_serving");
    properties.report(state, "properties");
    destroy.report(state, "destroy");
    state.counters["rounds_served"] = served_rounds;
}
} // namespace

void register_filter(bench_registry &reg)
{
    const bool smoke = reg.smoke;
    for (const filter_case &c : cases) {
        std::string name = std::string("filter/") + bench_format_name(c.format) +
                           (c.full_range ? "_full_range" : "") + "_720p";
        auto *b = reg.add_paired(
            "filter", name, "process_frame directly", c.goal,
            [=](benchmark::State &s) { through_filter(s, c.format, c.full_range, smoke); });
        if (!smoke)
            b->Iterations(60);
    }
    reg.add("filter/ui_callbacks_remove_and_readd",
            [=](benchmark::State &s) { ui_callbacks(s, smoke); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

void filter_finish(void)
{
    if (started_obs)
        obs_host_shutdown();
    started_obs = false;
}
