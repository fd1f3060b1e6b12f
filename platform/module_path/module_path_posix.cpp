// POSIX side: dladdr on an address inside this code names its library file.
#ifndef _WIN32

#include "module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

std::string module_path_sibling(const char *name)
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void *>(&module_path_sibling), &info) == 0 || !info.dli_fname)
        return std::string();
    char *resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
        return std::string();
    std::string path(resolved);
    free(resolved);
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    path.resize(slash + 1);
    return path + name;
}

#endif
