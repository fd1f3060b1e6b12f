// The end-to-end road of a few frames, for a run under valgrind: real
// libobs loads the built plugin folder, the engine starts, a real photo
// goes through in place (BGRA, I420) and converted (YUY2, flipped I444)
// with effects set, the engine stops, libobs shuts down
// and the module's library is dropped. Exit status 0 when every frame was
// served; memcheck's own exit status reports errors and leaks.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <util/platform.h>

#include "host_frame.h"
#include "obs_host.h"

namespace
{
// The photo in `format`, in a frame laid out by libobs itself.
bool photo_frame(const cv::Mat &bgra, int32_t format, host_frame *frame)
{
    return host_frame_libobs(frame, format, uint32_t(bgra.cols), uint32_t(bgra.rows)) &&
           host_frame_from_bgra(frame, bgra.data, uint32_t(bgra.step));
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
    std::string message;
    if (!host_wait_until_ready(engine->process_frame, 300, &message)) {
        std::fprintf(stderr, "memcheck_host: %s\n", message.c_str());
        return 1;
    }
    const auto ready = std::chrono::steady_clock::now();
    int failed = 0;
    engine->set_param("BEAUTIFY_3D_NARROW_NOSE_RATIO", 0.3f);
    const struct {
        int32_t format;
        bool flip;
    } runs[] = {{VIDEO_FORMAT_BGRA, false},
                {VIDEO_FORMAT_I420, false},
                {VIDEO_FORMAT_YUY2, false},
                {VIDEO_FORMAT_I444, true}}; // each costs seconds under memcheck
    for (const auto &r : runs) {
        host_frame f;
        if (!photo_frame(bgra, r.format, &f) || host_frame_submit(engine, f, r.flip) != 0) {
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
                sizeof runs / sizeof runs[0], bgra.cols, bgra.rows, failed,
                seconds(ready - begin).count(), seconds(served - ready).count());
    return failed ? 1 : 0;
}
