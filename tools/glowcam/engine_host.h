// The glowcam command as a libobs host: loads the plugin folder, reaches
// the engine through its interface record, and tells why an engine did
// not become ready when that can be told.
#ifndef GLOWCAM_TOOL_ENGINE_HOST_H
#define GLOWCAM_TOOL_ENGINE_HOST_H

#include <string>

#include "beautify_interface.h"
#include "obs_host.h"
#include "obs_frame.h"

struct engine_host {
    std::string plugin_dir;
    obs_host_plugin plugin = {};
    const struct beautify_interface *api = nullptr;
    bool obs_started = false;
    bool display_failed = false; // libobs could not open the X display
    bool engine_started = false;
};

// The plugin folder to use when none is given: the build's own, else the
// one installed for the user's OBS. "" when neither exists.
std::string engine_default_plugin_dir(void);

// Starts libobs (logging to standard error only when verbose), opens and
// initialises the module of the plugin folder and finds its record.
bool engine_host_open(engine_host *host, const std::string &plugin_dir, bool verbose,
                      std::string *error);

// Starts the engine and offers it copies of the frame until it takes one
// (0) or timeout_seconds pass; then, when `settle` (some effect is set),
// shows it copies until the effect on the picture has settled (the engine
// finds faces a few frames after its start), and at last serves the frame
// itself. false when it never became ready.
bool engine_host_start(engine_host *host, obs_frame *first, bool flip, double timeout_seconds,
                       bool settle);

// One frame through the engine; false if it refused it.
bool engine_host_process(engine_host *host, obs_frame *frame, bool flip);

// Why the engine of this plugin folder cannot become ready because of its
// files: the face model file or a network it names missing. "" when the
// files are there.
std::string engine_check_model(const std::string &plugin_dir);

// Why the engine of this plugin folder did not become ready, when it can be
// told (the model check above, then the driver check: no OpenGL context);
// "" otherwise.
std::string engine_diagnose(const std::string &plugin_dir);

// Stops the engine if it was started and shuts libobs down.
void engine_host_close(engine_host *host);

#endif
