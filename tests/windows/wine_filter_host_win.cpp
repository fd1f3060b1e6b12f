// A Windows host that plays libobs's part for obs-glowcam-filter.dll under
// Wine: it loads the engine module obs-glowcam.dll and then the filter
// module from their plugin folders as libobs does, each with a module
// record of the stand-in obs.dll (so that the filter finds the engine
// through obs_get_module), checks what the filter module registered, and
// runs the filter (host_filter_run.h) on the picture; the results go to
// the output folder. Last, both modules are unloaded.
//   glowcam_wine_filter_host <engine plugin folder> <filter plugin folder> <output folder>
//                            <in.bgra> <width> <height>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_filter_run.h"
#include "obs_standin.h"

namespace
{

const char engine_name[] = "obs-glowcam";
const char filter_name[] = "obs-glowcam-filter";
const char filter_display_name[] = "Face Beautify";
const char locale[] = "en-US";
const auto ready_wait = std::chrono::seconds(90); // the checker and context set-up under Wine

int failures = 0;

void check(bool ok, const std::string &what)
{
    std::printf("  %s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

std::wstring wide(const std::string &s)
{
    std::wstring w(s.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], int(w.size()));
    w.resize(n > 0 ? size_t(n - 1) : 0);
    return w;
}

bool read_file(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bytes->resize(n > 0 ? size_t(n) : 0);
    bool ok = n > 0 && std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    std::fclose(f);
    return ok;
}

template <class F> F module_function(HMODULE module, const char *name)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// A module opened and initialised in libobs's order: the module pointer,
// the version, the locale, load.
struct loaded_module {
    HMODULE lib = nullptr;
    void (*unload)(void) = nullptr;
    void (*free_locale)(void) = nullptr;
};

bool load_module(const std::string &folder, const char *name, loaded_module *out)
{
    const std::string bits = sizeof(void *) == 4 ? "32bit" : "64bit";
    const std::string dll = folder + "/bin/" + bits + "/" + name + ".dll";
    // As libobs: the module's own folder is searched for the DLLs it needs.
    out->lib = LoadLibraryExW(wide(dll).c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    check(out->lib != nullptr,
          "loads " + dll + (out->lib ? "" : " (error " + std::to_string(GetLastError()) + ")"));
    if (!out->lib)
        return false;
    auto set_pointer =
        module_function<void (*)(obs_module_t *)>(out->lib, "obs_module_set_pointer");
    auto ver = module_function<uint32_t (*)(void)>(out->lib, "obs_module_ver");
    auto set_locale = module_function<void (*)(const char *)>(out->lib, "obs_module_set_locale");
    auto load = module_function<bool (*)(void)>(out->lib, "obs_module_load");
    out->unload = module_function<void (*)(void)>(out->lib, "obs_module_unload");
    out->free_locale = module_function<void (*)(void)>(out->lib, "obs_module_free_locale");
    check(set_pointer && ver && load, std::string(name) + ": the module entry points are found");
    if (!set_pointer || !ver || !load)
        return false;
    set_pointer(standin_add_module(name, out->lib, dll.c_str(), (folder + "/data").c_str()));
    // libobs refuses a module built for a newer major version than its own.
    check(ver() >> 24 <= LIBOBS_API_MAJOR_VER,
          std::string(name) + ": obs_module_ver is no newer than this libobs");
    if (set_locale)
        set_locale(locale);
    const bool loaded = load();
    check(loaded, std::string(name) + ": obs_module_load returns true");
    return loaded;
}

void unload_module(loaded_module &m)
{
    if (m.unload)
        m.unload();
    if (m.free_locale)
        m.free_locale();
    FreeLibrary(m.lib);
}

// The filter module registered the Face Beautify filter and nothing else.
const obs_source_info *registered_filter(void)
{
    const obs_source_info *info = standin_source_count() == 1 ? standin_source(0) : nullptr;
    check(info && info->id && std::strcmp(info->id, host_filter_id) == 0,
          std::string("the filter module registers one source, ") + host_filter_id);
    if (!info)
        return nullptr;
    const bool callbacks = info->get_name && info->create && info->destroy && info->update &&
                           info->get_defaults && info->get_properties && info->filter_video;
    check(info->type == OBS_SOURCE_TYPE_FILTER && (info->output_flags & OBS_SOURCE_ASYNC_VIDEO) &&
              callbacks,
          "an asynchronous video filter with its callbacks");
    if (!callbacks)
        return nullptr;
    const char *display = info->get_name(nullptr);
    check(display && std::strcmp(display, filter_display_name) == 0,
          std::string("its name from the locale: \"") + (display ? display : "") + "\"");
    return info;
}

// No warning or error in the log (a start-up slower than the filter's
// grace is told, and then its end).
void check_log(void)
{
    size_t bad = 0;
    char text[1024];
    int level = 0;
    for (size_t i = 0; i < standin_log_count(); ++i)
        if (standin_log_line(i, &level, text, sizeof text) && level <= LOG_WARNING &&
            !std::strstr(text, "the engine is not ready"))
            ++bad;
    check(bad == 0, "no other warning or error logged (" + std::to_string(bad) + ")");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: glowcam_wine_filter_host <engine plugin folder> "
                             "<filter plugin folder> <output folder> <in.bgra> <width> <height>\n");
        return 2;
    }
    const std::string engine_folder = argv[1], filter_folder = argv[2], out = argv[3];
    const uint32_t width = uint32_t(std::strtoul(argv[5], nullptr, 10));
    const uint32_t height = uint32_t(std::strtoul(argv[6], nullptr, 10));
    std::vector<uint8_t> picture;
    if (!read_file(argv[4], &picture) || picture.size() != size_t(width) * height * 4) {
        std::fprintf(stderr, "glowcam_wine_filter_host: %s is not a %ux%u BGRA picture\n", argv[4],
                     width, height);
        return 2;
    }

    loaded_module engine, filter;
    if (load_module(engine_folder, engine_name, &engine) &&
        load_module(filter_folder, filter_name, &filter)) {
        if (const obs_source_info *info = registered_filter())
            host_filter_run(*info, picture, width, height, out, ready_wait, check);
        check_log();
    }
    if (filter.lib)
        unload_module(filter);
    if (engine.lib)
        unload_module(engine);
    std::printf("%s\n", failures ? "host: FAILED" : "host: all checks passed");
    return failures ? 1 : 0;
}
