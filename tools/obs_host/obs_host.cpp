// The minimal libobs host.
#include "obs_host.h"

#include <cstdarg>
#include <cstdio>

#include <util/base.h>
#include <util/platform.h>

#include "glowcam_build_names.h"

const char obs_host_module_extension[] = GLOWCAM_MODULE_SUFFIX;

static void host_log(int level, const char *format, va_list args, void *)
{
    // libobs numbers its levels upwards as they become less severe, so anything above LOG_WARNING
    // is information or debug output.
    if (level > LOG_WARNING)
        return;
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

bool obs_host_startup(void)
{
    // Installed before obs_startup so that messages from the startup itself are filtered too.
    base_set_log_handler(host_log, nullptr);
    return obs_startup("en-US", nullptr, nullptr);
}

static std::string folder_name(std::string folder)
{
    // Trailing slashes would leave an empty name: "/plugins/glowcam/" gives "glowcam". A lone "/"
    // is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

bool obs_host_open_plugin(const char *plugin_folder, obs_host_plugin *plugin)
{
    const std::string folder = plugin_folder;
    plugin->name = folder_name(folder);
    // With the library's own extension, as OBS passes the files it finds:
    // libobs names the module after the file name less that extension.
    plugin->binary_path = folder + (sizeof(void *) == 8 ? "/bin/64bit/" : "/bin/32bit/") +
                          plugin->name + obs_host_module_extension;
    plugin->data_path = folder + "/data";
    // Reset first, so that a reused struct shows nothing of an earlier plugin if opening fails.
    plugin->module = nullptr;
    plugin->loaded = false;
    plugin->record = nullptr;
    plugin->open_result =
        obs_open_module(&plugin->module, plugin->binary_path.c_str(), plugin->data_path.c_str());
    if (plugin->open_result != MODULE_SUCCESS) {
        plugin->module = nullptr;
        return false;
    }
    // The record is looked up even if initialisation fails, so `loaded` and `record` tell the
    // caller separately what went wrong.
    plugin->loaded = obs_init_module(plugin->module);
    using get_interface_fn = const struct beautify_interface *(*)(void);
    auto get_interface =
        reinterpret_cast<get_interface_fn>(obs_host_symbol(*plugin, "beautify_get_interface"));
    if (get_interface)
        plugin->record = get_interface();
    return plugin->loaded && plugin->record;
}

void *obs_host_symbol(const obs_host_plugin &plugin, const char *name)
{
    // Without an open module there is no library handle to search, so the answer is null, the same
    // as for a missing symbol.
    if (!plugin.module)
        return nullptr;
    return os_dlsym(obs_get_module_lib(plugin.module), name);
}

void obs_host_shutdown(void)
{
    obs_shutdown();
}
