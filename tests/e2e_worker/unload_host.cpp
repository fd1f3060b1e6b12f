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
//   close-running      a host of its own opens a second copy of the library
//                      (obs-glowcam-raw.so, so that it alone holds it),
//                      starts its engine and closes the library without a
//                      stop: the library stays until the worker is joined
//   close-stopped      the same with a stop just before the close
//   close-unstarted    the copy is opened and closed: really unloaded
#include <cstdio>
#include <cstring>
#include <string>

#include "shared_library.h"

#include "host_frame.h"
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
    std::string message;
    if (host_wait_until_ready(record->process_frame, 120, &message))
        return true;
    std::fprintf(stderr, "unload_host: %s\n", message.c_str());
    return false;
}

// A packed frame with rows padded by 16 bytes and random samples.
int32_t submit_frame(const struct beautify_interface *record, int32_t format)
{
    host_frame frame;
    if (!host_frame_packed(&frame, format, 32, 16, 16))
        return -1;
    host_frame_fill(&frame, uint32_t(format));
    return host_frame_submit(record, frame);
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
    for (int32_t format :
         {VIDEO_FORMAT_I420, VIDEO_FORMAT_YUY2, VIDEO_FORMAT_RGBA, VIDEO_FORMAT_I444}) {
        if (submit_frame(plugin->record, format) != 0)
            return false;
    }
    return true;
}

// The close-* ways: libobs opens the folder's module only to have a module
// handle whose data folder holds the model; the engine that runs is the
// one of the copy, opened and closed by this host alone.
int close_copy(const char *folder, const std::string &way)
{
    obs_host_plugin plugin;
    if (!obs_host_startup() || !obs_host_open_plugin(folder, &plugin))
        return fail("the plugin did not open");
    const std::string copy = std::string(folder) + "/bin/64bit/obs-glowcam-raw.so";
    void *library = shared_library_open(copy.c_str());
    if (!library)
        return fail(shared_library_error());
    auto set_pointer = reinterpret_cast<void (*)(obs_module_t *)>(
        shared_library_symbol(library, "obs_module_set_pointer"));
    auto get_interface = reinterpret_cast<const struct beautify_interface *(*)(void)>(
        shared_library_symbol(library, "beautify_get_interface"));
    if (!set_pointer || !get_interface)
        return fail("the copy lacks its exports");
    const struct beautify_interface *record = get_interface();
    if (record == plugin.record)
        return fail("the copy is the library libobs opened");
    if (way != "close-unstarted") {
        set_pointer(plugin.module);
        if (record->start() != 0 || !wait_until_ready(record))
            return fail("the copy's engine did not become ready");
        if (submit_frame(record, VIDEO_FORMAT_YUY2) != 0)
            return fail("the copy's engine did not serve");
        if (way == "close-stopped")
            record->stop();
    }
    if (!shared_library_close(library))
        return fail(shared_library_error());
    obs_host_shutdown();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return fail("usage: unload_host <plugin-folder> <way>");
    const char *folder = argv[1];
    const std::string way = argv[2];
    obs_host_plugin plugin;

    if (way.rfind("close-", 0) == 0)
        return close_copy(folder, way);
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
