// The worker's life across starts, stops and the module's loads and
// unloads: at most one worker exists, a start after a stop replaces it,
// and the library stays loaded while any code of the worker may still run.
#ifndef GLOWCAM_ENGINE_UNLOAD_H
#define GLOWCAM_ENGINE_UNLOAD_H

#include <cstdint>

// The longest obs_module_unload waits for a worker to end.
constexpr uint32_t engine_unload_join_limit_ms = 5000;

// beautify_start's work. No worker, or one that a stop has ended or is
// ending: that one is joined (waiting for its end), the engine's flags are
// cleared (the parameter store stays) and a fresh worker is created. A
// worker with no stop requested (starting up, serving, or after a failed
// start-up): nothing happens.
void engine_worker_start(void);

// The host loads the module (obs_module_load). libobs keeps a module's
// library mapped once opened and loads the module again in a later
// session: what an unload that joined a worker left behind (the flags of
// a stopped engine) is cleared, so that frames are refused until the next
// start. The parameter store is kept. Does nothing while a worker exists.
void engine_load(void);

// The host unloads the module (obs_module_unload): a worker is stopped and
// joined, its release included, before this returns, unless it does not
// end within engine_unload_join_limit_ms (stuck in its start-up): then the
// library stays pinned in memory for good, so that the worker's code stays
// mapped, and this returns anyway.
void engine_unload(void);

// engine_unload with a limit of its own. True when no worker is left
// running afterwards.
bool engine_unload_within(uint32_t limit_ms);

#endif
