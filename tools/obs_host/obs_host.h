// A minimal libobs host: starts libobs, loads one plugin folder the way OBS
// loads a plugin from its per-user plugin folder, and finds the engine
// interface record the module hands out. Used by the probe and by tests
// that need the module exactly as libobs loads it.
#ifndef GLOWCAM_OBS_HOST_H
#define GLOWCAM_OBS_HOST_H

#include <cstdint>
#include <string>

#include <obs.h>

#include "beautify_interface.h"

struct obs_host_plugin {
    std::string name;                        // the folder's name, also the library's base name
    std::string binary_path;                 // <folder>/bin/64bit/<name>.so (32bit on 32-bit hosts)
    std::string data_path;                   // <folder>/data
    int open_result;                         // obs_open_module's result, MODULE_SUCCESS or an error
    bool loaded;                             // obs_init_module's result
    obs_module_t *module;                    // null when the module could not be opened
    const struct beautify_interface *record; // from beautify_get_interface; null when missing
};

// The file name extension of a module's library on this platform.
extern const char obs_host_module_extension[];

// obs_startup with the locale en-US and no module config folder. libobs
// needs an X display on Linux. Only warnings and errors of libobs's log
// reach stderr. false when libobs did not start.
bool obs_host_startup(void);

// Opens and initialises the plugin in `plugin_folder` and looks up its
// interface record. true when the module was opened, loaded, and handed
// out a record.
bool obs_host_open_plugin(const char *plugin_folder, obs_host_plugin *plugin);

// Address of an exported symbol of the plugin's library, or null.
void *obs_host_symbol(const obs_host_plugin &plugin, const char *name);

void obs_host_shutdown(void);

#endif
