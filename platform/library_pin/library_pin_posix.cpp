// POSIX side: the library is opened once more by its own file name, found
// through dladdr on an address inside it; RTLD_NOLOAD only ever takes a
// reference to what is loaded already.
#ifndef _WIN32

#include "library_pin.h"

#include <dlfcn.h>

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

#endif
