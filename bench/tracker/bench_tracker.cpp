// The face tracker on a 1080p NV12 photograph, on one core: steady-state
// video tracking against a full detection of the same frame, for a portrait
// and two group photographs, with the ratio of the two at the end.
//
//   glowcam_tracker_bench [--smoke] [benchmark flags]
//
// --smoke runs every benchmark for one iteration: the program works; its
// times mean nothing.
#include <cstring>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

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
    // 60 tracked frames hold exactly two of the tracker's whole-frame
    // detections (one every 30 frames while faces are followed).
    b->Iterations(smoke ? 1 : 60);
}

} // namespace

int main(int argc, char **argv)
{
    smoke = bench_take_flag(argc, argv, "--smoke");
    // One core: OpenCV inside the backend works on the calling thread.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    add("tracker/1face_NV12_1080p", "astronaut.png");
    add("tracker/3faces_NV12_1080p", "face-api/sample1.jpg");
    add("tracker/4faces_NV12_1080p", "face-api/sample6.jpg");
    // The same scenes with fresh camera noise on every frame.
    add("tracker/1face_noisy_NV12_1080p", "astronaut.png", true);
    add("tracker/3faces_noisy_NV12_1080p", "face-api/sample1.jpg", true);
    add("tracker/4faces_noisy_NV12_1080p", "face-api/sample6.jpg", true);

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
    benchmark::Shutdown();
    return smoke && reporter.errors() > 0 ? 1 : 0;
}
