// POSIX side: dlopen and dlsym.
#ifndef _WIN32

#include "shared_library.h"

#include <dlfcn.h>

void *shared_library_open(const char *path)
{
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void *shared_library_if_loaded(const char *path)
{
    return dlopen(path, RTLD_NOW | RTLD_NOLOAD);
}

void *shared_library_open_for_good(const char *path)
{
    return dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

void *shared_library_symbol(void *library, const char *name)
{
    return dlsym(library, name);
}

bool shared_library_close(void *library)
{
    return dlclose(library) == 0;
}

void *shared_library_loaded_symbol(const char *file_name, const char *name)
{
    // A name without a folder matches a loaded library by its soname.
    void *library = dlopen(file_name, RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void *symbol = dlsym(library, name);
    dlclose(library); // the library stays: whoever loaded it holds it
    return symbol;
}

const char *shared_library_error(void)
{
    const char *error = dlerror();
    return error ? error : "";
}

#endif
