#include "fuzz_engine_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "obs_host.h"

const struct beautify_interface *fuzz_engine_start(void)
{
    static const struct beautify_interface *engine = [] {
        obs_host_plugin plugin;
        if (!obs_host_startup() || !obs_host_open_plugin(GLOWCAM_PLUGIN_DIR, &plugin)) {
            std::fprintf(stderr, "fuzz: the plugin at %s did not load\n", GLOWCAM_PLUGIN_DIR);
            std::abort();
        }
        const struct beautify_interface *e = plugin.record;
        e->start();
        uint8_t pixel = 0;
        uint8_t *planes[3] = {&pixel, nullptr, nullptr};
        const uint32_t lines[3] = {1, 0, 0};
        for (int i = 0; e->process_frame(9, planes, lines, 1, 1, false) == -1; ++i) {
            if (i == 60000) {
                std::fprintf(stderr, "fuzz: the engine did not become ready\n");
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return e;
    }();
    return engine;
}
