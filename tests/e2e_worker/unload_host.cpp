// Hosts that leave the engine in every way a host can: the test is that the
// process ends cleanly (status 0, nothing from a sanitizer, no hang).
// Usage: unload_host <plugin-folder> <way>
//   shutdown-running   start, serve, then obs_shutdown without a stop
//   exit-running       start, serve, then leave main without a stop or
//                      obs_shutdown: the library's end stops the worker
//   shutdown-stopped   start, serve, stop, obs_shutdown at once
//   exit-stopped       start, serve, stop, leave main at once
//   shutdown-unstarted never start the engine
//   reload             start, serve, obs_shutdown; a second libobs session
//                      loads the module again and the engine starts anew
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "frames.h"
#include "obs_host.h"

namespace
{

int fail(const char *what)
{
    std::fprintf(stderr, "unload_host: %s\n", what);
    return 1;
}

bool wait_until_ready(const struct beautify_interface *record)
{
    for (int i = 0; i < 24000; ++i) {
        host_frame probe = make_frame(9, 2, 2);
        if (submit(record, probe) != -1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Opens the plugin in a fresh libobs session, starts the engine and
// serves a few frames.
bool open_and_serve(const char *folder, obs_host_plugin *plugin, bool start = true)
{
    if (!obs_host_startup() || !obs_host_open_plugin(folder, plugin))
        return false;
    plugin->record->set_param("BEAUTIFY_SMOOTH_STRENGTH", 0.0f);
    if (!start)
        return true;
    if (plugin->record->start() != 0 || !wait_until_ready(plugin->record))
        return false;
    for (int32_t format : {1, 4, 6, 10}) {
        host_frame frame = make_frame(format, 32, 16);
        if (submit(plugin->record, frame) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return fail("usage: unload_host <plugin-folder> <way>");
    const char *folder = argv[1];
    const std::string way = argv[2];
    obs_host_plugin plugin;

    if (way == "shutdown-unstarted") {
        if (!open_and_serve(folder, &plugin, false))
            return fail("the plugin did not open");
        obs_host_shutdown();
        return 0;
    }
    if (!open_and_serve(folder, &plugin))
        return fail("the engine did not serve");
    if (way == "shutdown-running") {
        obs_host_shutdown();
        return 0;
    }
    if (way == "exit-running")
        return 0;
    if (way == "shutdown-stopped" || way == "exit-stopped") {
        plugin.record->stop();
        if (way == "shutdown-stopped")
            obs_host_shutdown();
        return 0;
    }
    if (way == "reload") {
        obs_host_shutdown();
        // The same library, loaded again by a second session.
        obs_host_plugin again;
        if (!open_and_serve(folder, &again))
            return fail("the engine did not serve after the module was loaded again");
        if (again.record != plugin.record)
            return fail("libobs opened a second copy of the library");
        obs_host_shutdown();
        return 0;
    }
    return fail("unknown way");
}
