// POSIX side: the library is opened once more by its own file name, found
// through dladdr on an address inside it; RTLD_NOLOAD only ever takes a
// reference to what is loaded already.
#ifndef _WIN32

#include "library_pin.h"

#include <algorithm>

#include <dlfcn.h>
#include <link.h>

void *library_pin(void)
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void *>(&library_pin), &info) == 0 || !info.dli_fname)
        return nullptr;
    void *self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    void *program = dlopen(nullptr, RTLD_NOW);
    if (program)
        dlclose(program);
    if (self && self == program) {
        // The code lies in the program itself, which never goes away.
        dlclose(self);
        return nullptr;
    }
    return self;
}

void library_unpin(void *pin)
{
    if (pin)
        dlclose(pin);
}

static int add_loaded(struct dl_phdr_info *info, size_t, void *data)
{
    auto *names = static_cast<std::vector<std::string> *>(data);
    if (info->dlpi_name && info->dlpi_name[0])
        names->emplace_back(info->dlpi_name);
    return 0;
}

std::vector<std::string> library_loaded_list(void)
{
    std::vector<std::string> names;
    try {
        dl_iterate_phdr(add_loaded, &names);
    } catch (...) {
        names.clear();
    }
    return names;
}

void library_keep_new(const std::vector<std::string> &before)
{
    for (const std::string &name : library_loaded_list()) {
        if (std::find(before.begin(), before.end(), name) != before.end())
            continue;
        // RTLD_NOLOAD: only ever a reference to what is loaded already;
        // RTLD_NODELETE stays with the library after this reference goes.
        if (void *kept = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(kept);
    }
}

#endif
