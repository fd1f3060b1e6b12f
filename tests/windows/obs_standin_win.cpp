// obs.dll for the Windows host tests: the libobs functions the modules
// call, apart from settings and properties (obs_standin_data_win.cpp),
// over module records of our own that the hosts make with
// standin_add_module and hand to each module's obs_module_set_pointer.
// Written from libobs's documented behaviour:
//   obs_find_module_file  the path of a file in the module's data folder,
//                         in memory the caller frees with bfree, or null
//                         when the file is not there
//   obs_get_module        the loaded module of that name, or null
//   obs_get_module_lib    the module's library handle, for os_dlsym
//   obs_module_load_locale  the module's data/locale/<default>.ini, then
//                         the entries of <locale>.ini over it; null, and
//                         a warning, when neither is there
//   text_lookup_getstr    false, *out unchanged, for a key not in the table
//                         or a null table
//   obs_register_source_s a copy of the first `size` bytes of the record
//   blog                  one line on standard output, also kept for the host
//   obs_source_get_name   null for a null source (the hosts make none)
//   obs_source_update_properties  nothing: no properties view is open
//   os_gettime_ns         a monotonic clock, nanoseconds
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <obs-module.h>
#include <util/platform.h>
#include <util/text-lookup.h>

#include "obs_standin.h"

struct obs_module {
    std::string name;
    HMODULE lib;
    std::string binary_path;
    std::string data_path; // '/'-separated
};

struct text_lookup {
    std::map<std::string, std::string> texts;
};

namespace
{

std::deque<obs_module> modules; // records stay where they are
std::vector<obs_source_info> sources;
std::mutex log_lock;
std::vector<std::pair<int, std::string>> log_lines;

char *copy_of(const std::string &s)
{
    char *copy = static_cast<char *>(std::malloc(s.size() + 1));
    if (copy)
        std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

bool is_file(const std::string &path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string trimmed(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// key="value" lines, as libobs's locale files; `;` and `#` start comments.
bool read_locale(const std::string &path, text_lookup *lookup)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        const std::string text = trimmed(line);
        const size_t equals = text.find('=');
        if (text.empty() || text[0] == ';' || text[0] == '#' || equals == std::string::npos)
            continue;
        std::string value = trimmed(text.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        lookup->texts[trimmed(text.substr(0, equals))] = value;
    }
    std::fclose(f);
    return true;
}

} // namespace

STANDIN_EXPORT void bfree(void *p)
{
    std::free(p);
}

STANDIN_EXPORT void blog(int level, const char *format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(log_lock);
    std::printf("  log %d: %s\n", level, text);
    std::fflush(stdout);
    log_lines.emplace_back(level, text);
}

STANDIN_EXPORT const char *obs_source_get_name(const obs_source_t *)
{
    return nullptr;
}

STANDIN_EXPORT void obs_source_update_properties(obs_source_t *) {}

STANDIN_EXPORT uint64_t os_gettime_ns(void)
{
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return uint64_t(double(count.QuadPart) * 1e9 / double(frequency.QuadPart));
}

STANDIN_EXPORT char *obs_find_module_file(obs_module_t *module, const char *file)
{
    if (!module || !file)
        return nullptr;
    const std::string path = module->data_path + "/" + file;
    return is_file(path) ? copy_of(path) : nullptr;
}

STANDIN_EXPORT obs_module_t *obs_get_module(const char *name)
{
    for (obs_module &m : modules)
        if (name && m.name == name)
            return &m;
    return nullptr;
}

STANDIN_EXPORT void *obs_get_module_lib(obs_module_t *module)
{
    return module ? reinterpret_cast<void *>(module->lib) : nullptr;
}

STANDIN_EXPORT const char *obs_get_module_binary_path(obs_module_t *module)
{
    return module ? module->binary_path.c_str() : nullptr;
}

STANDIN_EXPORT const char *obs_get_module_data_path(obs_module_t *module)
{
    return module ? module->data_path.c_str() : nullptr;
}

STANDIN_EXPORT void *os_dlsym(void *module, const char *func)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), func));
}

STANDIN_EXPORT lookup_t *obs_module_load_locale(obs_module_t *module, const char *default_locale,
                                                const char *locale)
{
    if (!module || !default_locale)
        return nullptr;
    auto *lookup = new text_lookup();
    const std::string folder = module->data_path + "/locale/";
    bool found = read_locale(folder + default_locale + ".ini", lookup);
    if (locale && std::strcmp(locale, default_locale) != 0)
        found = read_locale(folder + locale + ".ini", lookup) || found;
    if (!found) {
        blog(LOG_WARNING, "Failed to load '%s' text for module: '%s'", default_locale,
             module->name.c_str());
        delete lookup;
        return nullptr;
    }
    return lookup;
}

STANDIN_EXPORT bool text_lookup_getstr(lookup_t *lookup, const char *key, const char **out)
{
    if (!lookup || !key)
        return false;
    auto found = lookup->texts.find(key);
    if (found == lookup->texts.end())
        return false;
    *out = found->second.c_str();
    return true;
}

STANDIN_EXPORT void text_lookup_destroy(lookup_t *lookup)
{
    delete lookup;
}

STANDIN_EXPORT void obs_register_source_s(const struct obs_source_info *info, size_t size)
{
    obs_source_info copy{};
    std::memcpy(&copy, info, size < sizeof copy ? size : sizeof copy);
    sources.push_back(copy);
}

// ------------------------------------------------------------ for the hosts

STANDIN_EXPORT obs_module_t *standin_add_module(const char *name, HMODULE lib,
                                                const char *binary_path, const char *data_path)
{
    modules.push_back({name, lib, binary_path, data_path});
    return &modules.back();
}

STANDIN_EXPORT size_t standin_source_count(void)
{
    return sources.size();
}

STANDIN_EXPORT const struct obs_source_info *standin_source(size_t index)
{
    return index < sources.size() ? &sources[index] : nullptr;
}

STANDIN_EXPORT size_t standin_log_count(void)
{
    std::lock_guard<std::mutex> lock(log_lock);
    return log_lines.size();
}

STANDIN_EXPORT bool standin_log_line(size_t index, int *level, char *text, size_t size)
{
    std::lock_guard<std::mutex> lock(log_lock);
    if (index >= log_lines.size() || size == 0)
        return false;
    *level = log_lines[index].first;
    std::snprintf(text, size, "%s", log_lines[index].second.c_str());
    return true;
}
