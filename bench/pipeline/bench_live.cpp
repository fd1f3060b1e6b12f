// Live video end to end: the built plugin folder loaded by libobs, the
// engine started with five effects at 0.5, and a moving sequence handed to
// it frame after frame: faces cut from photographs slide across a
// background, with fresh sensor noise on every frame. Per frame: the time
// process_frame takes (median, 99th percentile, worst), the CPU time of
// every thread but the submitting one and libobs's own, and heap blocks.
//
// Scenes, at 1080p (720p is the same picture, scaled): one face about 300
// pixels wide, one close-up face about 600 pixels wide, three faces about
// 300 pixels wide.
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "alloc_counter.h"
#include "bench_frames.h"
#include "bench_registry.h"
#include "obs_host.h"
#include "test_platform.h"

namespace
{

// A face cut from a photograph: its box there (the backend tracker's box).
struct face_cut {
    const char *photo;
    float left, top, right, bottom;
};
// sample2.jpg's largest face, and sample1.jpg's three.
const face_cut one_face = {"face-api/sample2.jpg", 1446.8f, 166.4f, 1656.8f, 390.4f};
const face_cut three_faces[3] = {{"face-api/sample1.jpg", 420.8f, 394.0f, 611.9f, 597.1f},
                                 {"face-api/sample1.jpg", 837.8f, 420.5f, 1040.3f, 653.7f},
                                 {"face-api/sample1.jpg", 1459.0f, 212.3f, 1657.1f, 442.7f}};
const char *const background = "nofaces-coffee.png";

struct scene_case {
    const char *name;
    int faces;
    float face_px; // at 1080p
};
const scene_case scenes[] = {
    {"face300", 1, 300.0f}, {"face600", 1, 600.0f}, {"faces3x300", 3, 300.0f}};
struct size_case {
    const char *name;
    int width, height;
};
const size_case sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
const int32_t formats[] = {BENCH_NV12, BENCH_YUY2, BENCH_BGRA};
// At 1080p also the other packed RGB layouts: RGBA, served in place like
// BGRA, and BGRX, converted.
const int32_t packed_rgb[] = {BENCH_RGBA, BENCH_BGRX};

constexpr int measured_frames = 300;
constexpr int warm_up_frames = 40; // more than one periodic detection
constexpr int motion_period = 120; // frames for one swing to and fro
constexpr int noise_levels = 6;    // +-6 on every byte

// BGRA picture with its patches: the background and where each face patch
// sits at the sequence's middle.
struct scene {
    int width = 0, height = 0;
    std::vector<uint8_t> backdrop; // width x height BGRA
    struct patch {
        cv::Mat bgra;
        int x, y; // at the middle of the swing
    };
    std::vector<patch> patches;
    int swing = 0; // horizontal amplitude in pixels
    std::vector<uint8_t> canvas;
};

cv::Mat face_patch(const face_cut &c, float face_px, float margin)
{
    const cv::Mat photo = cv::imread(bench_testdata(c.photo), cv::IMREAD_COLOR);
    if (photo.empty())
        return {};
    const float w = c.right - c.left, cx = 0.5f * (c.left + c.right),
                cy = 0.5f * (c.top + c.bottom);
    cv::Rect box(int(cx - margin * w), int(cy - margin * w), int(2 * margin * w),
                 int(2 * margin * w));
    box &= cv::Rect(0, 0, photo.cols, photo.rows);
    cv::Mat scaled, bgra;
    const double k = face_px / w;
    cv::resize(photo(box), scaled, cv::Size(), k, k, k < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::cvtColor(scaled, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

bool make_scene(scene &s, const scene_case &c, const size_case &size)
{
    s.width = size.width;
    s.height = size.height;
    const float k = float(size.height) / 1080.0f;
    bench_picture back =
        bench_load_photo(bench_testdata(background), uint32_t(size.width), uint32_t(size.height));
    if (!back.width)
        return false;
    s.backdrop = back.bgra;
    s.canvas.resize(s.backdrop.size());
    s.patches.clear();
    if (c.faces == 1) {
        cv::Mat m = face_patch(one_face, c.face_px * k, 1.1f);
        if (m.empty())
            return false;
        s.patches.push_back({m, (size.width - m.cols) / 2, (size.height - m.rows) / 2});
    } else {
        int total = 0;
        for (const face_cut &f : three_faces) {
            cv::Mat m = face_patch(f, c.face_px * k, 0.85f);
            if (m.empty())
                return false;
            total += m.cols;
            s.patches.push_back({m, 0, 0});
        }
        int x = (size.width - total) / 2;
        for (auto &p : s.patches) {
            p.x = x;
            p.y = (size.height - p.bgra.rows) / 2;
            x += p.bgra.cols;
        }
    }
    int left = size.width, right = 0;
    for (auto &p : s.patches) {
        left = std::min(left, p.x);
        right = std::max(right, p.x + p.bgra.cols);
    }
    // As far as the frame lets the faces go, at most a fifth of its width.
    s.swing = std::max(0, std::min({left, size.width - right, size.width / 5}));
    return true;
}

// Frame `n` of the sequence into the scene's canvas; allocates nothing.
void render(scene &s, int n)
{
    std::memcpy(s.canvas.data(), s.backdrop.data(), s.canvas.size());
    const double phase = 2.0 * M_PI * double(n) / motion_period;
    const int dx = int(std::lround(s.swing * std::sin(phase)));
    const int dy = int(std::lround(0.02 * s.height * std::sin(2.0 * phase)));
    for (const auto &p : s.patches) {
        const int x0 = std::clamp(p.x + dx, 0, s.width), y0 = std::clamp(p.y + dy, 0, s.height);
        const int cols = std::min(p.bgra.cols, s.width - x0);
        for (int r = 0; r < p.bgra.rows && y0 + r < s.height; ++r)
            std::memcpy(&s.canvas[(size_t(y0 + r) * s.width + x0) * 4], p.bgra.ptr(r),
                        size_t(cols) * 4);
    }
}

// Sensor noise: a long run of random offsets, read from a new place on
// every frame.
struct noise {
    std::vector<int8_t> values;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    void make(size_t n)
    {
        values.resize(n + 65536);
        for (int8_t &v : values)
            v = int8_t(int(next() % (2 * noise_levels + 1)) - noise_levels);
    }
    void add(uint8_t *bytes, size_t n)
    {
        const int8_t *o = values.data() + next() % 65536;
        for (size_t i = 0; i < n; ++i)
            bytes[i] = uint8_t(std::clamp(int(bytes[i]) + o[i], 0, 255));
    }
};

// CPU time of the process's threads (nanoseconds, as the scheduler counts
// it); every thread but `skip` and those whose name begins with one of the
// libobs prefixes.
const char *const libobs_threads[] = {"libobs", "obs", "audio", "video"};

bool libobs_thread(const char *name)
{
    for (const char *p : libobs_threads)
        if (std::strncmp(name, p, std::strlen(p)) == 0)
            return true;
    return false;
}

uint64_t others_cpu_ns(int skip)
{
    uint64_t sum = 0;
    for (const test_thread_cpu &t : test_threads_cpu())
        if (t.thread_id != skip && !libobs_thread(t.name.c_str()))
            sum += t.cpu_ns;
    return sum;
}

struct live_result {
    std::string name;
    int frames;
    double median_ms, p99_ms, worst_ms, cpu_ms;
    double allocs_caller, allocs_others;
};
std::vector<live_result> results;

void live(benchmark::State &state, const std::string &name, const scene_case &sc,
          const size_case &size, int32_t format, bool smoke)
{
    const struct beautify_interface *e = bench_live_engine(state);
    if (!e)
        return;
    static scene s;
    if (!make_scene(s, sc, size)) {
        state.SkipWithError("the photographs could not be read (run scripts/fetch-test-data.sh)");
        return;
    }
    bench_frame frame;
    bench_picture first;
    first.width = uint32_t(size.width);
    first.height = uint32_t(size.height);
    first.bgra = s.backdrop;
    bench_make_frame(frame, format, first);
    noise grain;
    grain.make(frame.storage.size());
    auto next_frame = [&](int n) {
        render(s, n);
        bench_fill_frame(frame, s.canvas.data(), size.width * 4);
        grain.add(frame.storage.data(), frame.storage.size());
    };
    auto submit = [&] {
        return e->process_frame(frame.format, frame.planes, frame.line_sizes, frame.width,
                                frame.height, false);
    };
    int n = 0;
    for (int i = 0; i < (smoke ? 1 : warm_up_frames); ++i) {
        next_frame(n++);
        submit();
    }

    using clock = std::chrono::steady_clock;
    std::vector<double> ms;
    ms.reserve(size_t(smoke ? 1 : measured_frames));
    const int self = test_thread_id();
    static alloc_threads before, after;
    uint64_t caller_blocks = 0;
    const uint64_t cpu0 = others_cpu_ns(self);
    alloc_threads_now(before);
    for (auto _ : state) {
        next_frame(n++);
        const alloc_mark mark = alloc_mark_now();
        const auto t0 = clock::now();
        const int32_t r = submit();
        const auto t1 = clock::now();
        caller_blocks += alloc_since_this_thread(mark);
        benchmark::DoNotOptimize(r);
        const double d = std::chrono::duration<double>(t1 - t0).count();
        ms.push_back(d * 1e3);
        state.SetIterationTime(d);
    }
    alloc_threads_now(after);
    const uint64_t cpu1 = others_cpu_ns(self);
    if (ms.empty())
        return;
    live_result out{};
    out.name = name;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t count = sorted.size();
    out.frames = int(count);
    out.median_ms = sorted[count / 2];
    // Which frames took longer than 1.8 times the median, to tell periodic
    // causes (a detection every so many frames) from the machine's noise.
    if (std::getenv("GLOWCAM_BENCH_SLOW_FRAMES"))
        for (size_t i = 0; i < ms.size(); ++i)
            if (ms[i] > 1.8 * out.median_ms)
                std::fprintf(stderr, "slow frame %zu: %.2f ms\n", i, ms[i]);
    out.p99_ms = sorted[std::min(count - 1, size_t(std::ceil(0.99 * double(count))) - 1)];
    out.worst_ms = sorted.back();
    out.cpu_ms = double(cpu1 - cpu0) / 1e6 / double(count);
    state.counters["median_ms"] = out.median_ms;
    state.counters["p99_ms"] = out.p99_ms;
    state.counters["worst_ms"] = out.worst_ms;
    state.counters["cpu_others_ms"] = out.cpu_ms;
    if (alloc_counter_enabled()) {
        const alloc_split others = alloc_threads_since(before, after, libobs_threads, 4);
        out.allocs_caller = double(caller_blocks) / double(count);
        out.allocs_others = double(others.rest) / double(count);
        state.counters["allocs_caller"] = out.allocs_caller;
        state.counters["allocs_others"] = out.allocs_others;
    }
    results.push_back(out);
}

} // namespace

void register_live(bench_registry &reg)
{
    const bool smoke = reg.smoke;
    auto add = [&](const scene_case &sc, const size_case &size, int32_t format) {
        const std::string name =
            std::string("live/") + sc.name + "_" + bench_format_name(format) + "_" + size.name;
        auto *b = reg.add(
            name, [=](benchmark::State &s) { live(s, name, sc, size, format, smoke); }, true);
        b->Unit(benchmark::kMillisecond);
        // Its 300 frames are the sample: one run, whatever repetitions the
        // command line asks of the other parts.
        b->Repetitions(1);
        if (!smoke)
            b->Iterations(measured_frames);
    };
    for (const size_case &size : sizes)
        for (const scene_case &sc : scenes) {
            for (int32_t format : formats)
                add(sc, size, format);
            if (size.height == 1080)
                for (int32_t format : packed_rgb)
                    add(sc, size, format);
        }
}

void live_print_summary(void)
{
    if (results.empty())
        return;
    std::printf("\nLive video, five effects at 0.5, per frame (ms; CPU: every thread but the "
                "submitting one and libobs's)\n");
    std::printf("%-34s %6s %8s %8s %8s %8s %8s %8s\n", "case", "frames", "median", "p99", "worst",
                "cpu", "allocs", "allocs");
    std::printf("%-34s %6s %8s %8s %8s %8s %8s %8s\n", "", "", "", "", "", "others", "caller",
                "others");
    for (const live_result &r : results)
        std::printf("%-34s %6d %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", r.name.c_str(), r.frames,
                    r.median_ms, r.p99_ms, r.worst_ms, r.cpu_ms, r.allocs_caller, r.allocs_others);
}
