// The face tracker on a 1080p NV12 photograph, on one core: steady-state
// video tracking against a full detection of the same frame, for two group
// photographs, with the ratio of the two at the end.
//
//   glowcam_tracker_bench [--smoke] [benchmark flags]
//
// --smoke runs every benchmark for one iteration: the program works; its
// times mean nothing.
#include <cstring>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "bench_frames.h"
#include "face_sdk.h"
#include "glowcam_face_record.h"
#include "ratio_report.h"

namespace
{

constexpr uint32_t video_config = 0x20040; // follow faces from frame to frame
constexpr uint32_t image_config = 0x00040; // full detection on every frame
constexpr int32_t code_nv12 = 2;
constexpr uint64_t detect_faces = 1;
bool smoke = false;

const bench_frame &frame_of(const char *photo)
{
    static std::vector<std::pair<std::string, bench_frame>> frames;
    for (auto &[name, f] : frames)
        if (name == photo)
            return f;
    frames.emplace_back(photo, bench_frame{});
    bench_frame &f = frames.back().second;
    bench_picture pic = bench_load_photo(bench_testdata(photo), 1920, 1080);
    if (pic.width)
        bench_make_frame(f, BENCH_NV12, pic);
    return f;
}

void track(benchmark::State &state, const char *photo, uint32_t config)
{
    const bench_frame &frame = frame_of(photo);
    if (!frame.width) {
        state.SkipWithError("the photograph could not be read (run scripts/fetch-test-data.sh)");
        return;
    }
    st_handle_t tracker = nullptr;
    if (st_mobile_human_action_create(GLOWCAM_MODEL_PATH, config, &tracker) != 0) {
        state.SkipWithError("the tracker could not be created");
        return;
    }
    static st_mobile_human_action_t result;
    auto detect = [&] {
        return st_mobile_human_action_detect(
            tracker, frame.planes[0], code_nv12, int32_t(frame.width), int32_t(frame.height),
            int32_t(frame.line_sizes[0]), 0, detect_faces, &result);
    };
    // Past the first detection and the settling of the tracks.
    for (int i = 0; i < 10; ++i)
        detect();
    for (auto _ : state) {
        st_result_t r = detect();
        benchmark::DoNotOptimize(r);
    }
    const auto *rec = reinterpret_cast<const gc_human_action *>(result.opaque);
    state.counters["faces"] = rec->face_count;
    st_mobile_human_action_destroy(tracker);
}

void add(const std::string &name, const char *photo, uint32_t config)
{
    auto *b = benchmark::RegisterBenchmark(
        name.c_str(), [photo, config](benchmark::State &s) { track(s, photo, config); });
    b->UseRealTime()->Unit(benchmark::kMillisecond);
    if (smoke)
        b->Iterations(1);
    else if (config == video_config)
        b->MinTime(1.0); // several whole-frame detections fall into the run
}

} // namespace

int main(int argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // One core: OpenCV inside the backend works on the calling thread.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    add("tracker/full_detection/3faces_1080p_NV12", "face-api/sample1.jpg", image_config);
    add("tracker/video_steady/3faces_1080p_NV12", "face-api/sample1.jpg", video_config);
    add("tracker/full_detection/4faces_1080p_NV12", "face-api/sample6.jpg", image_config);
    add("tracker/video_steady/4faces_1080p_NV12", "face-api/sample6.jpg", video_config);

    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary({{"3 faces", "tracker/video_steady/3faces_1080p_NV12",
                             "tracker/full_detection/3faces_1080p_NV12", 0.1},
                            {"4 faces", "tracker/video_steady/4faces_1080p_NV12",
                             "tracker/full_detection/4faces_1080p_NV12", 0.1}},
                           {{"3 faces", "tracker/video_steady/3faces_1080p_NV12"},
                            {"4 faces", "tracker/video_steady/4faces_1080p_NV12"}},
                           {"faces"});
    benchmark::Shutdown();
    return smoke && reporter.errors() > 0 ? 1 : 0;
}
