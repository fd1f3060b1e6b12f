// POSIX side: dladdr on an address inside this code names its library file.
#ifndef _WIN32

#include "module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

std::string module_path_self(void)
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void *>(&module_path_self), &info) == 0 || !info.dli_fname)
        return std::string();
    char *resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
        return std::string();
    std::string path(resolved);
    free(resolved);
    return path;
}

bool module_path_is_file(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

#endif
