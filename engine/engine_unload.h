// The engine when the module goes away: a worker that still runs is
// stopped and waited for, its release included, before any of the
// module's code or state goes.
#ifndef GLOWCAM_ENGINE_UNLOAD_H
#define GLOWCAM_ENGINE_UNLOAD_H

// Called by beautify_start once it has created the worker thread. From
// then on the library stays loaded until the worker has been joined.
void engine_unload_watch_worker(void);

// The host loads the module (obs_module_load). libobs keeps a module's
// library in memory once opened and loads the module again in a later
// session: the engine is put back the way a freshly loaded library has it
// (empty store, no flag set, a start possible). Does nothing while a
// worker exists.
void engine_load(void);

// The host unloads the module (obs_module_unload): a worker that runs is
// stopped and joined, its release included, before this returns. The
// engine stays as the worker left it until the next engine_load.
void engine_unload(void);

// Defined by the engine's start: the next beautify_start creates a worker again.
void beautify_allow_start(void);

#endif
