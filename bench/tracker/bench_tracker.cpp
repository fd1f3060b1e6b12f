// The face tracker on a 1080p NV12 photograph, on one core: steady-state
// video tracking against a full detection of the same frame, for a portrait
// and two group photographs, with the ratio of the two at the end. Then
// live sequences: the photograph sliding across the frame with fresh noise
// on every frame, 300 frames through the video tracker at 60 frames a
// second, as a host would hand them over (no frame waits for the
// whole-frame detections, which run on the tracker's own thread): per-frame
// median, 99th percentile and worst
// on the calling thread, the CPU time per frame of all the process's
// threads (the detection thread's share included) and heap blocks per
// frame on the calling thread and on the others.
//
//   glowcam_tracker_bench [--smoke] [benchmark flags]
//
// --smoke runs every benchmark for one iteration: the program works; its
// times mean nothing.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "alloc_counter.h"
#include "bench_args.h"
#include "bench_frames.h"
#include "bench_tracking.h"
#include "face_sdk.h"
#include "glowcam_face_record.h"
#include "paired.h"
#include "ratio_report.h"

namespace
{

bool smoke = false;

const bench_frame &frame_of(const char *photo)
{
    static std::vector<std::pair<std::string, bench_frame>> frames;
    for (auto &[name, f] : frames)
        if (name == photo)
            return f;
    frames.emplace_back(photo, bench_frame{});
    bench_frame &f = frames.back().second;
    // Group photographs fill the frame; a square portrait stands in the
    // middle of a plain 1920x1080 frame.
    const bool portrait = std::strcmp(photo, "astronaut.png") == 0;
    bench_picture pic = bench_load_photo(bench_testdata(photo), portrait ? 1080 : 1920, 1080);
    if (!pic.width)
        return f;
    if (portrait) {
        bench_picture wide;
        wide.width = 1920;
        wide.height = 1080;
        wide.bgra.assign(size_t(1920) * 1080 * 4, 96);
        for (uint32_t y = 0; y < 1080; ++y)
            std::memcpy(&wide.bgra[(size_t(y) * 1920 + 420) * 4], &pic.bgra[size_t(y) * 1080 * 4],
                        size_t(1080) * 4);
        pic = wide;
    }
    bench_make_frame(f, BENCH_NV12, pic);
    return f;
}

// The frame's bytes again with camera-like noise on the luma plane (normal,
// sigma 2 levels), `count` different draws: a still scene as a webcam
// delivers it, where no two frames are equal.
const std::vector<std::vector<uint8_t>> &noisy_of(const char *photo, const bench_frame &frame,
                                                  int count)
{
    static std::vector<std::pair<std::string, std::vector<std::vector<uint8_t>>>> cache;
    for (auto &[name, copies] : cache)
        if (name == photo)
            return copies;
    cache.emplace_back(photo, std::vector<std::vector<uint8_t>>{});
    auto &copies = cache.back().second;
    cv::RNG rng(12345);
    const size_t luma = size_t(frame.line_sizes[0]) * frame.height;
    const size_t offset = size_t(frame.planes[0] - frame.storage.data());
    for (int k = 0; k < count; ++k) {
        copies.push_back(frame.storage);
        uint8_t *y = copies.back().data() + offset;
        for (size_t i = 0; i < luma; ++i) {
            const int v = y[i] + cvRound(rng.gaussian(2.0));
            y[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return copies;
}

// Steady-state video tracking (the figure) against a full detection of the
// same frame (the baseline), timed alternately in one loop (paired.h).
void track(benchmark::State &state, const char *photo, bool noisy)
{
    const bench_frame &frame = frame_of(photo);
    st_handle_t video, image;
    if (!bench_open_trackers(state, frame, GLOWCAM_MODEL_PATH, &video, &image))
        return;
    static st_mobile_human_action_t video_result, image_result;
    const std::vector<std::vector<uint8_t>> *copies = noisy ? &noisy_of(photo, frame, 8) : nullptr;
    size_t next = 0;
    auto bytes = [&] { return copies ? (*copies)[next % copies->size()].data() : nullptr; };
    // Past the first detection and the settling of the tracks.
    for (int i = 0; i < 10; ++i, ++next)
        bench_detect(video, frame, &video_result, bytes(), bench_detect_settled);
    run_paired(
        state,
        [&] { benchmark::DoNotOptimize(bench_detect(image, frame, &image_result, bytes())); },
        [&] { benchmark::DoNotOptimize(bench_detect(video, frame, &video_result, bytes())); },
        [&] { ++next; });
    const auto *rec = reinterpret_cast<const gc_human_action *>(video_result.opaque);
    state.counters["faces"] = rec->face_count;
    st_mobile_human_action_destroy(video);
    st_mobile_human_action_destroy(image);
}

void add(const std::string &name, const char *photo, bool noisy = false)
{
    auto *b = benchmark::RegisterBenchmark(
        name.c_str(), [photo, noisy](benchmark::State &s) { track(s, photo, noisy); });
    b->UseManualTime()->Unit(benchmark::kMillisecond);
    // 60 tracked frames hand exactly two whole-frame detections to the
    // tracker's thread (one every 30 frames while faces are followed).
    b->Iterations(smoke ? 1 : 60);
}

// CPU time so far, in seconds: of the whole process, or of the calling
// thread.
double cpu_seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

constexpr int live_frames = 300;
// Frames are handed over at a live source's pace, so that the detection
// thread's CPU time per frame is what a 60 fps source costs; the frame
// itself is timed on its own.
constexpr double live_frame_interval_s = 1.0 / 60;
constexpr int live_slide = 2; // pixels a frame, to and fro

// The frame's luma plane on a canvas wider by the slide's range, and
// camera-like noise (normal, sigma 2) for a frame and a margin, read from
// another offset each frame: fresh noise at the cost of one add a pixel.
struct live_scene {
    uint32_t width = 0, height = 0, canvas_width = 0;
    std::vector<uint8_t> canvas;
    std::vector<int8_t> noise;
    std::vector<uint8_t> frame; // the frame handed over, width x height
};

const live_scene &live_scene_of(const char *photo)
{
    static std::map<std::string, live_scene> scenes;
    auto found = scenes.find(photo);
    if (found != scenes.end())
        return found->second;
    live_scene &sc = scenes[photo];
    const bench_frame &still = frame_of(photo);
    if (!still.width)
        return sc;
    const uint32_t range = live_slide * 100;
    sc.width = still.width;
    sc.height = still.height;
    sc.canvas_width = still.width + range;
    sc.canvas.assign(size_t(sc.canvas_width) * sc.height, 96);
    for (uint32_t y = 0; y < sc.height; ++y)
        std::memcpy(&sc.canvas[size_t(y) * sc.canvas_width + range / 2],
                    still.planes[0] + size_t(y) * still.line_sizes[0], still.width);
    cv::RNG rng(4242);
    sc.noise.resize(size_t(sc.width) * sc.height + 65536);
    for (int8_t &n : sc.noise)
        n = int8_t(std::max(-8, std::min(8, cvRound(rng.gaussian(2.0)))));
    sc.frame.resize(size_t(sc.width) * sc.height);
    return sc;
}

// Frame k of the sequence into sc.frame: the picture slid by the frame's
// offset, noise added. Allocates nothing.
void live_frame(live_scene &sc, int k)
{
    const int period = 200;
    const int step = k % period, offset = (step < period / 2 ? step : period - step) * live_slide;
    const int8_t *noise = sc.noise.data() + (size_t(k) * 7919) % 65536;
    for (uint32_t y = 0; y < sc.height; ++y) {
        const uint8_t *src = &sc.canvas[size_t(y) * sc.canvas_width + size_t(offset)];
        uint8_t *dst = &sc.frame[size_t(y) * sc.width];
        const int8_t *n = noise + size_t(y) * sc.width;
        for (uint32_t x = 0; x < sc.width; ++x) {
            const int v = src[x] + n[x];
            dst[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void live(benchmark::State &state, const char *photo)
{
    live_scene &sc = const_cast<live_scene &>(live_scene_of(photo));
    if (!sc.width) {
        state.SkipWithError("the photograph could not be read (run scripts/fetch-test-data.sh)");
        return;
    }
    st_handle_t tracker = nullptr;
    if (st_mobile_human_action_create(GLOWCAM_MODEL_PATH, bench_video_config, &tracker) != ST_OK) {
        state.SkipWithError("the tracker could not be created");
        return;
    }
    static st_mobile_human_action_t result;
    const int frames = smoke ? 3 : live_frames;
    std::vector<double> frame_s(size_t(frames), 0.0), caller_cpu(size_t(frames), 0.0);
    auto detect = [&](uint64_t config) {
        return st_mobile_human_action_detect(tracker, sc.frame.data(), bench_code_nv12,
                                             int32_t(sc.width), int32_t(sc.height),
                                             int32_t(sc.width), ST_ROTATE_NONE, config, &result);
    };
    // The faces found and followed before the measurement starts.
    live_frame(sc, 0);
    for (int i = 0; i < 3; ++i)
        detect(bench_detect_settled);
    using clock = std::chrono::steady_clock;
    int faces_min = GC_FACE_MAX, faces_max = 0;
    for (auto _ : state) {
        double building_s = 0;
        uint64_t caller_blocks = 0; // inside the detection calls
        const alloc_mark mark = alloc_mark_now();
        const double process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        auto tick = clock::now();
        for (int k = 0; k < frames; ++k) {
            const double b0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            live_frame(sc, k);
            building_s += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - b0;
            tick += std::chrono::duration_cast<clock::duration>(
                std::chrono::duration<double>(live_frame_interval_s));
            std::this_thread::sleep_until(tick);
            const auto t0 = clock::now();
            const double c0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            const uint64_t caller0 = alloc_count_this_thread();
            benchmark::DoNotOptimize(detect(bench_detect_faces));
            caller_blocks += alloc_count_this_thread() - caller0;
            caller_cpu[size_t(k)] = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
            frame_s[size_t(k)] = std::chrono::duration<double>(clock::now() - t0).count();
            const auto *rec = reinterpret_cast<const gc_human_action *>(result.opaque);
            faces_min = std::min(faces_min, int(rec->face_count));
            faces_max = std::max(faces_max, int(rec->face_count));
        }
        const double process_s = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - building_s;
        double total = 0;
        for (double t : frame_s)
            total += t;
        state.SetIterationTime(total);
        state.counters["figure_us"] = percentile(frame_s, 0.5) * 1e6;
        state.counters["median_ms"] = percentile(frame_s, 0.5) * 1e3;
        state.counters["p99_ms"] = percentile(frame_s, 0.99) * 1e3;
        state.counters["worst_ms"] = percentile(frame_s, 1.0) * 1e3;
        state.counters["cpu_all_ms"] = process_s / frames * 1e3;
        // The calling thread's own CPU time per frame: what the frame costs
        // without the waits for a core that a loaded machine adds.
        state.counters["cpu_caller_median_ms"] = percentile(caller_cpu, 0.5) * 1e3;
        if (alloc_counter_enabled()) {
            state.counters["allocs_caller"] = double(caller_blocks) / frames;
            state.counters["allocs_others"] = double(alloc_since_other_threads(mark)) / frames;
        }
    }
    state.counters["faces_min"] = faces_min;
    state.counters["faces_max"] = faces_max;
    st_mobile_human_action_destroy(tracker);
}

void add_live(const std::string &name, const char *photo)
{
    auto *b = benchmark::RegisterBenchmark(name.c_str(),
                                           [photo](benchmark::State &s) { live(s, photo); });
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

// The live sequences' figures, one line each.
void print_live(const ratio_reporter &r, const std::vector<std::string> &names)
{
    std::printf("\n%-28s %9s %9s %9s %11s %14s %14s %6s\n", "live, 300 frames", "median", "p99",
                "worst", "cpu all", "allocs caller", "allocs others", "faces");
    for (const std::string &n : names) {
        if (r.counter(n, "median_ms", -1) < 0)
            continue;
        std::printf(
            "%-28s %6.2f ms %6.2f ms %6.2f ms %8.2f ms %8.2f ms %14.2f %14.2f %2.0f..%.0f\n",
            n.c_str(), r.counter(n, "median_ms", 0), r.counter(n, "p99_ms", 0),
            r.counter(n, "worst_ms", 0), r.counter(n, "cpu_caller_median_ms", 0),
            r.counter(n, "cpu_all_ms", 0), r.counter(n, "allocs_caller", -1),
            r.counter(n, "allocs_others", -1), r.counter(n, "faces_min", 0),
            r.counter(n, "faces_max", 0));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench_start(argc, argv, smoke))
        return 1;

    add("tracker/1face_NV12_1080p", "astronaut.png");
    add("tracker/3faces_NV12_1080p", "face-api/sample1.jpg");
    add("tracker/4faces_NV12_1080p", "face-api/sample6.jpg");
    // The same scenes with fresh camera noise on every frame.
    add("tracker/1face_noisy_NV12_1080p", "astronaut.png", true);
    add("tracker/3faces_noisy_NV12_1080p", "face-api/sample1.jpg", true);
    add("tracker/4faces_noisy_NV12_1080p", "face-api/sample6.jpg", true);
    // Moving, fresh noise on every frame, as a host hands frames over.
    add_live("tracker/live_1face_NV12_1080p", "astronaut.png");
    add_live("tracker/live_3faces_NV12_1080p", "face-api/sample1.jpg");
    add_live("tracker/live_4faces_NV12_1080p", "face-api/sample6.jpg");

    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary(
        {{"1 face", "tracker/1face_NV12_1080p", "full detection, same frame", 0.1},
         {"3 faces", "tracker/3faces_NV12_1080p", "full detection, same frame", 0.1},
         {"4 faces", "tracker/4faces_NV12_1080p", "full detection, same frame", 0.1},
         {"1 face, noise", "tracker/1face_noisy_NV12_1080p", "full detection, same frame", 0.1},
         {"3 faces, noise", "tracker/3faces_noisy_NV12_1080p", "full detection, same frame", 0.1},
         {"4 faces, noise", "tracker/4faces_noisy_NV12_1080p", "full detection, same frame", 0.1}},
        {{"1 face", "tracker/1face_NV12_1080p"},
         {"3 faces", "tracker/3faces_NV12_1080p"},
         {"4 faces", "tracker/4faces_NV12_1080p"},
         {"1 face, noise", "tracker/1face_noisy_NV12_1080p"},
         {"3 faces, noise", "tracker/3faces_noisy_NV12_1080p"},
         {"4 faces, noise", "tracker/4faces_noisy_NV12_1080p"}},
        {"faces"});
    print_live(reporter, {"tracker/live_1face_NV12_1080p", "tracker/live_3faces_NV12_1080p",
                          "tracker/live_4faces_NV12_1080p"});
    benchmark::Shutdown();
    return smoke && reporter.errors() > 0 ? 1 : 0;
}
