// obs.dll for the Windows host test: the two libobs functions the module
// calls, over a module record of our own that the host hands to the
// module's obs_module_set_pointer. Written from libobs's documented
// behaviour: obs_find_module_file returns the path of a file in the
// module's data folder in memory the caller frees with bfree, or null when
// the file is not there.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

struct obs_module {
    std::string data_path; // the module's data folder, '/'-separated
};

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

STANDIN_EXPORT void bfree(void *p)
{
    std::free(p);
}

STANDIN_EXPORT char *obs_find_module_file(obs_module *module, const char *file)
{
    if (!module || !file)
        return nullptr;
    std::string path = module->data_path + "/" + file;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    char *copy = static_cast<char *>(std::malloc(path.size() + 1));
    if (copy)
        std::memcpy(copy, path.c_str(), path.size() + 1);
    return copy;
}

// For the host: the record that stands for the module, with its data folder.
STANDIN_EXPORT obs_module *standin_module(const char *data_path)
{
    static obs_module module;
    module.data_path = data_path;
    return &module;
}
