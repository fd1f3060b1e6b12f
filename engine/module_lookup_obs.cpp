// The module's data files as libobs finds them: in the data folder that
// belongs to the module libobs loaded.
#include "module_lookup.h"

#include <obs-module.h>

#include "worker_life.h"

// Not after an unload that gave up on the worker: libobs may have freed
// the module by then.
char *module_find_data_file(const char *name)
{
    char *path = nullptr;
    if (engine_host_enter())
        path = obs_find_module_file(obs_current_module(), name);
    engine_host_leave();
    return path;
}

void module_free_data_path(char *path)
{
    bfree(path);
}
