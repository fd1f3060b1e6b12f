// glowcam-probe <plugin-folder>: loads the plugin with libobs, as OBS would,
// and prints what a host sees: the module's identity and the engine
// interface record. Starts nothing.
#include <cinttypes>
#include <cstdio>

#include "obs_host.h"

// Needs an opened module, which main checks first; one that failed to initialise can still be
// printed.
static void print_module(const obs_host_plugin &plugin)
{
    using ver_fn = uint32_t (*)(void);
    // Null when the library does not export the symbol; the version line is then left out.
    auto ver = reinterpret_cast<ver_fn>(obs_host_symbol(plugin, "obs_module_ver"));
    const char *description = obs_get_module_description(plugin.module);
    std::printf("module         %s\n", plugin.name.c_str());
    std::printf("library        %s\n", obs_get_module_binary_path(plugin.module));
    std::printf("data           %s\n", obs_get_module_data_path(plugin.module));
    std::printf("loaded         %s\n", plugin.loaded ? "yes" : "no");
    std::printf("description    %s\n", description ? description : "(none)");
    if (ver) {
        const uint32_t v = ver();
        // The major version is in the top 8 bits, the minor in the next 8 and the patch in the low
        // 16: 0x1f010002 prints as 31.1.2.
        std::printf("libobs API     %" PRIu32 ".%" PRIu32 ".%" PRIu32 " (0x%08" PRIx32 ")\n",
                    v >> 24, (v >> 16) & 0xff, v & 0xffff, v);
    }
}

static void print_record(const struct beautify_interface *record)
{
    // Null when the library lacks beautify_get_interface or that function returned null.
    if (!record) {
        std::printf("interface      (none)\n");
        return;
    }
    std::printf("interface      version %" PRId32 ", name \"%s\"\n", record->version,
                record->name ? record->name : "(null)");
    // The operations are only compared with null, not called, so printing the record does not
    // start the engine.
    std::printf("  start          %s\n", record->start ? "present" : "missing");
    std::printf("  stop           %s\n", record->stop ? "present" : "missing");
    std::printf("  process_frame  %s\n", record->process_frame ? "present" : "missing");
    std::printf("  set_param      %s\n", record->set_param ? "present" : "missing");
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: glowcam-probe <plugin-folder>\n");
        return 2;
    }
    if (!obs_host_startup()) {
        std::fprintf(stderr, "glowcam-probe: libobs did not start (is there an X display?)\n");
        return 1;
    }
    obs_host_plugin plugin;
    const bool ok = obs_host_open_plugin(argv[1], &plugin);
    // Tests the module and not `ok`, which is also false when initialisation failed or no record
    // was found. In those cases the details are still printed, and only the exit status tells of
    // the failure.
    if (!plugin.module) {
        std::fprintf(stderr, "glowcam-probe: libobs could not open %s (result %d)\n",
                     plugin.binary_path.c_str(), plugin.open_result);
        obs_host_shutdown();
        return 1;
    }
    // Both prints come before the shutdown, because they read paths, symbols and the record
    // through the open module.
    print_module(plugin);
    print_record(plugin.record);
    obs_host_shutdown();
    return ok ? 0 : 1;
}
