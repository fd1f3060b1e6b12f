// The end-to-end road of a few frames, for a run under valgrind: real
// libobs loads the built plugin folder, the engine starts, a real photo
// goes through in place (BGRA, I420) and converted (YUY2, flipped I444)
// with effects set, the engine stops, libobs shuts down
// and the module's library is dropped. Exit status 0 when every frame was
// served; memcheck's own exit status reports errors and leaks.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <libyuv.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <util/platform.h>

#include "obs_host.h"

namespace
{
struct frame {
    std::vector<uint8_t> bytes;
    uint8_t *planes[3] = {};
    uint32_t lines[3] = {};
};

// The photo in `format` (OBS video format value), as libobs lays it out.
frame photo_frame(const cv::Mat &bgra, int32_t format)
{
    const int w = bgra.cols, h = bgra.rows, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t *src = bgra.data;
    const int src_line = static_cast<int>(bgra.step);
    frame f;
    auto plane_at = [&](size_t offset) { return f.bytes.data() + offset; };
    const size_t luma = static_cast<size_t>(w) * h;
    switch (format) {
    case 1: // I420
        f.bytes.resize(luma + 2 * static_cast<size_t>(cw) * ch);
        f.lines[0] = w;
        f.lines[1] = f.lines[2] = cw;
        f.planes[0] = plane_at(0);
        f.planes[1] = plane_at(luma);
        f.planes[2] = plane_at(luma + static_cast<size_t>(cw) * ch);
        libyuv::ARGBToI420(src, src_line, f.planes[0], w, f.planes[1], cw, f.planes[2], cw, w, h);
        break;
    case 2: // NV12
        f.bytes.resize(luma + static_cast<size_t>(2 * cw) * ch);
        f.lines[0] = f.lines[1] = 2 * cw;
        f.planes[0] = plane_at(0);
        f.planes[1] = plane_at(luma);
        libyuv::ARGBToNV12(src, src_line, f.planes[0], w, f.planes[1], 2 * cw, w, h);
        break;
    case 4: // YUY2
        f.bytes.resize(static_cast<size_t>(4 * cw) * h);
        f.lines[0] = 4 * cw;
        f.planes[0] = plane_at(0);
        libyuv::ARGBToYUY2(src, src_line, f.planes[0], 4 * cw, w, h);
        break;
    case 10: // I444
        f.bytes.resize(3 * luma);
        f.lines[0] = f.lines[1] = f.lines[2] = w;
        for (int p = 0; p < 3; ++p)
            f.planes[p] = plane_at(p * luma);
        libyuv::ARGBToI444(src, src_line, f.planes[0], w, f.planes[1], w, f.planes[2], w, w, h);
        break;
    default: // RGBA, BGRA, BGRX: four bytes a pixel
        f.bytes.resize(4 * luma);
        f.lines[0] = 4 * w;
        f.planes[0] = plane_at(0);
        if (format == 6)
            libyuv::ARGBToABGR(src, src_line, f.planes[0], 4 * w, w, h);
        else
            libyuv::ARGBCopy(src, src_line, f.planes[0], 4 * w, w, h);
        break;
    }
    return f;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: memcheck_host PLUGIN_FOLDER PHOTO\n");
        return 2;
    }
    cv::Mat bgr = cv::imread(argv[2], cv::IMREAD_COLOR), bgra;
    if (bgr.empty()) {
        std::fprintf(stderr, "memcheck_host: cannot read %s\n", argv[2]);
        return 2;
    }
    // Half size keeps the run short; the face stays large enough to be found.
    cv::resize(bgr, bgr, cv::Size(bgr.cols / 2, bgr.rows / 2), 0, 0, cv::INTER_AREA);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);

    const auto begin = std::chrono::steady_clock::now();
    obs_host_plugin plugin;
    if (!obs_host_startup() || !obs_host_open_plugin(argv[1], &plugin)) {
        std::fprintf(stderr, "memcheck_host: the plugin did not load\n");
        return 1;
    }
    void *library = obs_get_module_lib(plugin.module);
    const struct beautify_interface *engine = plugin.record;
    engine->set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.8f);
    engine->set_param("BEAUTIFY_WHITEN_STRENGTH", 0.5f);
    engine->set_param("BEAUTIFY_ENLARGE_EYE_RATIO", 0.4f);
    engine->set_param("BEAUTIFY_SHRINK_FACE_RATIO", 0.4f);
    engine->start();
    frame probe = photo_frame(bgra, 7);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (engine->process_frame(7, probe.planes, probe.lines, bgra.cols, bgra.rows, false) == -1) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "memcheck_host: the engine never became ready\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto ready = std::chrono::steady_clock::now();
    int failed = 0;
    engine->set_param("BEAUTIFY_3D_NARROW_NOSE_RATIO", 0.3f);
    const struct {
        int32_t format;
        bool flip;
    } runs[] = {{1, false}, {4, false}, {10, true}}; // each costs seconds under memcheck
    for (const auto &r : runs) {
        frame f = photo_frame(bgra, r.format);
        if (engine->process_frame(r.format, f.planes, f.lines, bgra.cols, bgra.rows, r.flip) != 0) {
            std::fprintf(stderr, "memcheck_host: format %d not served\n", r.format);
            ++failed;
        }
    }
    const auto served = std::chrono::steady_clock::now();
    engine->stop();
    obs_host_shutdown();
    os_dlclose(library);
    using seconds = std::chrono::duration<double>;
    std::printf("memcheck_host: %zu frames of %dx%d served, %d failed; start-up %.1f s, "
                "frames %.1f s\n",
                sizeof runs / sizeof runs[0] + 1, bgra.cols, bgra.rows, failed,
                seconds(ready - begin).count(), seconds(served - ready).count());
    return failed ? 1 : 0;
}
