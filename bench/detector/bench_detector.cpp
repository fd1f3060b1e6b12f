// The detection networks on one core, each candidate runtime against
// OpenCV 4.6's dnn on the ONNX originals (the detector's former runtime),
// timed alternately in one loop (paired.h): our own inference with each
// kernel set the processor runs, and XNNPACK on the same packed weights.
// Inputs: a 1080p group photograph letterboxed into the 256 canvas as the
// whole-frame detection sees it, and a face crop in the 128 canvas as the
// second look sees it. Last, the whole detection call (scaling, network,
// decoding) on a 1080p, a 4:3 (1440x1080) and a portrait (1080x1920) frame,
// each against the network alone in OpenCV.
//
//   glowcam_detector_bench [--smoke] [benchmark flags]
//
// --smoke runs every benchmark for one iteration: the program works; its
// times mean nothing.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_args.h"
#include "blazeface.h"
#include "face_tracker.h" // detect_threshold, the tracker's own
#include "detector_net.h"
#include "paired.h"
#include "ratio_report.h"
#include "xnnpack_net.h"

namespace
{

bool smoke = false;

const char *const output_names[] = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};
constexpr int frame_width = 1920, frame_height = 1080;
constexpr int max_faces = 32;
// Largest difference allowed between a candidate's raw outputs and OpenCV's.
constexpr float output_tolerance = 1e-2f;

struct network_case {
    const char *name, *onnx, *packed;
    int side;
};

const network_case networks[] = {
    {"back256", GLOWCAM_DETECTOR_ONNX, GLOWCAM_PLUGIN_DATA "/blazeface_back_256.bin", 256},
    {"front128", GLOWCAM_VERIFIER_ONNX, GLOWCAM_PLUGIN_DATA "/blazeface_front_128.bin", 128},
};

// The photograph in grey at `width` x `height`: squeezed to 1080p (the
// networks' comparison input), else its middle cut to the frame's shape.
cv::Mat grey_frame_at(int width, int height)
{
    cv::Mat frame;
    const cv::Mat bgr =
        cv::imread(std::string(GLOWCAM_SOURCE_DIR) + "/testdata/face-api/sample1.jpg");
    if (bgr.empty())
        return frame;
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    if (width == frame_width && height == frame_height) {
        cv::resize(grey, frame, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        return frame;
    }
    const double aspect = double(width) / height;
    const int cut_w = std::min(grey.cols, int(grey.rows * aspect));
    const int cut_h = int(cut_w / aspect);
    const cv::Mat cut =
        grey(cv::Rect((grey.cols - cut_w) / 2, (grey.rows - cut_h) / 2, cut_w, cut_h));
    cv::resize(cut, frame, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return frame;
}

const cv::Mat &grey_frame()
{
    static const cv::Mat frame = grey_frame_at(frame_width, frame_height);
    return frame;
}

// The network's grey input in [-1, 1]: the whole frame letterboxed for the
// 256 network, a square crop about the middle for the 128 one.
std::vector<float> canvas_for(int side)
{
    const cv::Mat &frame = grey_frame();
    std::vector<float> v(size_t(side) * side, -1.0f);
    if (frame.empty())
        return v;
    cv::Mat region = side == 256 ? frame : frame(cv::Rect(660, 240, 600, 600));
    const double scale = double(side) / std::max(region.cols, region.rows);
    const int w = int(std::lround(region.cols * scale)), h = int(std::lround(region.rows * scale));
    cv::Mat small;
    cv::resize(region, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    const int ox = (side - w) / 2, oy = (side - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y + oy) * side + x + ox] = small.at<uint8_t>(y, x) * (2.0f / 255.0f) - 1.0f;
    return v;
}

struct opencv_net {
    cv::dnn::Net net;
    cv::Mat blob;
    std::vector<cv::Mat> outputs;
    std::vector<cv::String> names{std::begin(output_names), std::end(output_names)};

    bool load(const network_case &nc, const std::vector<float> &grey)
    {
        net = cv::dnn::readNetFromONNX(nc.onnx);
        if (net.empty())
            return false;
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        const int dims[] = {1, nc.side, nc.side, 3};
        blob.create(4, dims, CV_32F);
        float *b = blob.ptr<float>();
        for (size_t i = 0; i < grey.size(); ++i)
            b[3 * i] = b[3 * i + 1] = b[3 * i + 2] = grey[i];
        run();
        return outputs.size() == 4;
    }
    void run()
    {
        net.setInput(blob);
        net.forward(outputs, names);
    }
};

// Largest difference of a candidate's four outputs from OpenCV's.
template <class Output> float worst_difference(const opencv_net &ref, Output output)
{
    float worst = 0;
    for (int o = 0; o < 4; ++o) {
        int count = 0;
        const float *got = output(o, &count);
        if (size_t(count) != ref.outputs[o].total())
            return INFINITY;
        const float *want = ref.outputs[o].ptr<float>();
        for (int i = 0; i < count; ++i)
            worst = std::max(worst, std::fabs(got[i] - want[i]));
    }
    return worst;
}

void ours(benchmark::State &state, const network_case &nc, const char *kernels)
{
    const std::vector<float> input = canvas_for(nc.side);
    opencv_net ref;
    detector_net *net = detector_net_load(nc.packed);
    if (!ref.load(nc, input) || !net) {
        state.SkipWithError("networks not loaded");
        detector_net_free(net);
        return;
    }
    if (!detector_net_choose(net, kernels)) {
        state.SkipWithError("not measured: this processor lacks these kernels");
        detector_net_free(net);
        return;
    }
    std::copy(input.begin(), input.end(), detector_net_input(net));
    detector_net_run(net);
    const float worst = worst_difference(
        ref, [&](int o, int *count) { return detector_net_output(net, o, count); });
    if (!(worst <= output_tolerance)) {
        state.SkipWithError("outputs differ from OpenCV's");
        detector_net_free(net);
        return;
    }
    run_paired(
        state, [&] { ref.run(); }, [&] { detector_net_run(net); });
    state.counters["max_diff"] = worst;
    detector_net_free(net);
}

void xnnpack(benchmark::State &state, const network_case &nc)
{
    const std::vector<float> input = canvas_for(nc.side);
    opencv_net ref;
    xnnpack_net *net = xnnpack_net_load(nc.packed);
    if (!ref.load(nc, input) || !net) {
        state.SkipWithError("networks not loaded");
        xnnpack_net_free(net);
        return;
    }
    std::copy(input.begin(), input.end(), xnnpack_net_input(net));
    xnnpack_net_run(net);
    const float worst =
        worst_difference(ref, [&](int o, int *count) { return xnnpack_net_output(net, o, count); });
    if (!(worst <= output_tolerance)) {
        state.SkipWithError("outputs differ from OpenCV's");
        xnnpack_net_free(net);
        return;
    }
    run_paired(
        state, [&] { ref.run(); }, [&] { xnnpack_net_run(net); });
    state.counters["max_diff"] = worst;
    xnnpack_net_free(net);
}

// The frames of the whole detection rows.
struct frame_case {
    const char *name;
    int width, height;
};

const frame_case frames[] = {
    {"1080p", frame_width, frame_height},
    {"4x3", 1440, 1080},
    {"portrait", 1080, 1920},
};

// blazeface_detect on one frame: scaling into the canvas, the network with
// the preferred kernels, decoding and overlap removal.
void whole_detection(benchmark::State &state, const frame_case &fc)
{
    const network_case &nc = networks[0];
    opencv_net ref;
    blazeface *b = blazeface_load(networks[0].packed, networks[1].packed);
    const cv::Mat frame = grey_frame_at(fc.width, fc.height);
    if (!ref.load(nc, canvas_for(nc.side)) || !b || frame.empty()) {
        state.SkipWithError("networks not loaded");
        blazeface_free(b);
        return;
    }
    const gray_view view{frame.data, frame.cols, frame.rows, static_cast<int32_t>(frame.step)};
    face_candidate found[max_faces];
    int faces = 0;
    run_paired(
        state, [&] { ref.run(); },
        [&] { faces = blazeface_detect(b, view, detect_threshold, found, max_faces, 0); });
    state.counters["faces"] = faces;
    blazeface_free(b);
}

void add(const std::string &name, std::function<void(benchmark::State &)> body)
{
    auto *b = benchmark::RegisterBenchmark(name.c_str(), body);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
    b->Iterations(smoke ? 1 : 200);
    if (!smoke)
        b->Repetitions(3);
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench_start(argc, argv, smoke))
        return 1;

    const char *const kernel_sets[] = {"baseline", "avx2", "avx512"};
    std::vector<ratio_row> rows;
    for (const network_case &nc : networks) {
        for (const char *k : kernel_sets) {
            const std::string name = std::string("detector/") + nc.name + "/ours_" + k;
            add(name, [&nc, k](benchmark::State &s) { ours(s, nc, k); });
            rows.push_back({nc.name, name, "OpenCV dnn, same input", nc.side == 256 ? 0.2 : 0});
        }
        const std::string name = std::string("detector/") + nc.name + "/xnnpack";
        add(name, [&nc](benchmark::State &s) { xnnpack(s, nc); });
        rows.push_back({nc.name, name, "OpenCV dnn, same input", nc.side == 256 ? 0.2 : 0});
    }
    for (const frame_case &fc : frames) {
        const std::string name = std::string("detector/whole_detection_") + fc.name;
        add(name, [&fc](benchmark::State &s) { whole_detection(s, fc); });
        rows.push_back({fc.name, name, "OpenCV dnn, network alone", 0.2});
    }

    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary(rows, {}, {});
    benchmark::Shutdown();
    return smoke && reporter.errors() > 0 ? 1 : 0;
}
