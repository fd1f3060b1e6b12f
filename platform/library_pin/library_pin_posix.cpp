// POSIX side: the library is opened once more by its own file name, found
// through dladdr on an address inside it; RTLD_NOLOAD only ever takes a
// reference to what is loaded already.
#ifndef _WIN32

#include "library_pin.h"

#include <algorithm>
#include <cstring>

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

namespace
{

// Names copied into one caller-owned block while dl_iterate_phdr holds the
// dynamic loader's lock: nothing is allocated and nothing can throw there.
struct name_block {
    char *bytes;
    size_t size;
    size_t used;
    bool full;
};

int add_loaded(struct dl_phdr_info *info, size_t, void *data)
{
    name_block *block = static_cast<name_block *>(data);
    const char *name = info->dlpi_name;
    if (!name || !name[0])
        return 0;
    const size_t n = std::strlen(name) + 1;
    if (n > block->size - block->used) {
        block->full = true;
        return 1; // stop; the caller tries again with a larger block
    }
    std::memcpy(block->bytes + block->used, name, n);
    block->used += n;
    return 0;
}

constexpr size_t first_name_block_size = size_t(64) << 10;
constexpr size_t largest_name_block_size = size_t(16) << 20;

} // namespace

std::vector<std::string> library_loaded_list(void)
{
    try {
        for (size_t size = first_name_block_size; size <= largest_name_block_size; size *= 4) {
            std::vector<char> bytes(size);
            name_block block = {bytes.data(), size, 0, false};
            dl_iterate_phdr(add_loaded, &block);
            if (block.full)
                continue;
            std::vector<std::string> names;
            for (size_t at = 0; at < block.used; at += names.back().size() + 1)
                names.emplace_back(bytes.data() + at);
            return names;
        }
    } catch (...) {
    }
    return {};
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

void input_library_pin(void) {}

#endif
