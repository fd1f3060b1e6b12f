// The five exports through which libobs drives the module, and the one
// through which a host in the same process reaches the engine. Loading does
// no engine work: the engine starts only when a host calls the record's
// start.
#include <obs-module.h>

#include "beautify_interface.h"
#include "worker_life.h"

// libobs's handle of this module; null until libobs hands it over.
static obs_module_t *module_pointer;

// The libobs API version the module is built for.
static const uint32_t module_api_version = MAKE_SEMANTIC_VERSION(23, 2, 1);

static const char module_description[] = "beautify filter";

MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module);
MODULE_EXPORT uint32_t obs_module_ver(void);
MODULE_EXPORT const struct beautify_interface *beautify_get_interface(void);

void obs_module_set_pointer(obs_module_t *module)
{
    module_pointer = module;
}

// Used by the worker to find the face model among the module's data files.
obs_module_t *obs_current_module(void)
{
    return module_pointer;
}

uint32_t obs_module_ver(void)
{
    return module_api_version;
}

// libobs loads a module again in a later session without reopening its
// library: what a worker joined at the last unload left behind is cleared,
// and the parameter store is kept, as for the library's whole life.
bool obs_module_load(void)
{
    engine_load();
    return true;
}

// A worker still running is stopped and waited for, within a limit, before
// libobs moves on.
void obs_module_unload(void)
{
    engine_unload();
}

const char *obs_module_description(void)
{
    return module_description;
}

// The address of the one engine interface record.
const struct beautify_interface *beautify_get_interface(void)
{
    return &beautify_interface;
}
