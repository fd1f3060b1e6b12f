// The module's data files as libobs finds them: in the data folder that
// belongs to the module libobs loaded.
#include "module_lookup.h"

#include <obs-module.h>

char *module_find_data_file(const char *name)
{
    return obs_find_module_file(obs_current_module(), name);
}

void module_free_data_path(char *path)
{
    bfree(path);
}
