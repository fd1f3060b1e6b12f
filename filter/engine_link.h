// How the filter reaches the engine: the engine module is found through
// libobs by its name when the first filter comes into being, the first
// filter starts the engine and the last one to go stops it; neither waits
// for the engine. While the engine is missing or not ready, the filter
// passes frames through; a start-up that has not come to ready after a few
// seconds is told once in libobs's log, with the reason when one can be
// found, and in the filter's properties (startup_watch.h).
#ifndef GLOWCAM_FILTER_ENGINE_LINK_H
#define GLOWCAM_FILTER_ENGINE_LINK_H

#include <cstdint>
#include <string>

#include "beautify_interface.h"

// The engine module's name, the symbol that hands out its record and the
// record version this filter speaks.
extern const char engine_module_name[];
extern const char engine_interface_symbol[];
constexpr int32_t engine_interface_version = BEAUTIFY_INTERFACE_VERSION;

// A filter instance came into being: the first one finds the engine (again,
// while it is missing) and starts it.
void engine_link_acquire(void);

// A filter instance went: the last one stops the engine.
void engine_link_release(void);

// The engine's record, or null while there is none this filter can use.
const struct beautify_interface *engine_link_record(void);

// What a user should know about the engine now ("" when all is well): it
// is missing, of another version, or did not become ready, and why.
std::string engine_link_status(void);

// The result of one process_frame call for a frame in a format the engine
// takes: 0 served, -1 refused (not ready).
void engine_link_note_result(int32_t result);

// Ends the start-up watch, if one runs (module unload).
void engine_link_shutdown(void);

// One line in libobs's log, marked as the filter's.
void filter_tell(int level, const std::string &text);

#endif
