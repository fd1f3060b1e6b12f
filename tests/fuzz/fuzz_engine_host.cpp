/*
 * Loads the plugin through libobs on the first call, starts its engine and waits until it serves
 * frames; later calls return the same record, and a failed load or wait aborts.
 */
#include "fuzz_engine_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_frame.h"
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
        std::string message;
        // process_frame is polled because start() returning does not prove that frames are served.
        if (!host_wait_until_ready(e->process_frame, 60, &message)) {
            std::fprintf(stderr, "fuzz: %s\n", message.c_str());
            std::abort();
        }
        return e;
    }();
    return engine;
}
