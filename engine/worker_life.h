// The worker's life across starts, stops and the module's loads and
// unloads: at most one worker exists, a start after a stop replaces it,
// and the library stays loaded while any code of the worker may still run.
#ifndef GLOWCAM_WORKER_LIFE_H
#define GLOWCAM_WORKER_LIFE_H

#include <cstdint>

// The longest obs_module_unload waits for a worker to end.
constexpr uint32_t engine_unload_join_limit_ms = 5000;

// beautify_start and beautify_stop (beautify_interface.h) are defined with
// the rest of the life cycle in worker_life.cpp.

// The host loads the module (obs_module_load). libobs keeps a module's
// library mapped once opened and loads the module again in a later
// session: what an unload that joined a worker left behind (the flags of
// a stopped engine) is cleared, so that frames are refused until the next
// start. The parameter store is kept. Does nothing while a worker exists,
// except that a fresh worker wanted since an unload gave up on the old one
// is made once that one has ended.
void engine_load(void);

// The host unloads the module (obs_module_unload): a worker is stopped and
// joined, its release included, before this returns, unless it does not
// end within engine_unload_join_limit_ms (stuck in its start-up): then the
// library stays pinned in memory for good, so that the worker's code stays
// mapped, and this returns anyway. A fresh worker wanted by a start after
// a stop is no longer wanted.
void engine_unload(void);

// engine_unload with a limit of its own. True when no worker is left
// running afterwards.
bool engine_unload_within(uint32_t limit_ms);

// The worker's calls into the host (libobs) run between these two, and an
// unload does not return in the middle of one. false: the module was
// unloaded while the worker still started up, and nothing may be asked of
// the host until it loads the module again; engine_host_leave follows in
// either case.
bool engine_host_enter(void);
void engine_host_leave(void);

#endif
