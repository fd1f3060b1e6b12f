// A small Windows host that plays libobs's part for obs-glowcam.dll under
// Wine: it loads the module from its plugin folder as libobs does (the
// DLL's own folder searched for its dependencies), calls the module
// exports in libobs's order with a module record of the stand-in obs.dll,
// checks the engine interface record on the DLL itself, starts the engine
// (driver check and WGL context as on a real machine), and hands it one
// frame in NV12 and one in BGRA, with padded line sizes as libobs allocates
// them. The frames after the engine are written to the output folder.
//   glowcam_wine_host <plugin folder> <output folder> <check> [<in.bgra> <width> <height>]
// <check>: "centre-inverted" (the test backend's mark: the middle third
// inverted, every other byte untouched) or "none" (only written out).
// Without an input picture a textured test picture of 640 x 480 is used.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_frames.h"
#include "obs_standin.h"

namespace
{

const uint32_t module_api_version = (23u << 24) | (2u << 16) | 1u; // libobs 23.2.1
const char module_description[] = "beautify filter";
const int32_t record_version = 1;
const DWORD ready_timeout_ms = 60000; // the checker and context set-up under Wine
const uint32_t default_width = 640, default_height = 480;

int failures = 0;

void check(bool ok, const std::string &what)
{
    std::printf("  %s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok)
        ++failures;
}

// A picture with texture everywhere, so that any change shows.
std::vector<uint8_t> test_picture(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &bgra[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x * 7 + y * 13) % 251);
            p[3] = 255;
        }
    return bgra;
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

void write_frame(const std::string &path, const host_frame &f)
{
    check(host_write_frame(path, f), "writes " + path);
}

bool in_centre(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    return x >= width / 3 && x < 2 * width / 3 && y >= height / 3 && y < 2 * height / 3;
}

// The test backend's mark on the first plane, nothing anywhere else: not
// in the rest of the picture, not in the padding, not in the chroma.
void check_centre_inverted(const host_frame &before, const host_frame &after)
{
    const bool bgra = before.format == VIDEO_FORMAT_BGRA;
    const uint32_t pixel_bytes = bgra ? 4 : 1, colour_bytes = bgra ? 3 : 1;
    size_t wrong_centre = 0, touched_elsewhere = 0;
    for (size_t p = 0; p < before.planes.size(); ++p)
        for (size_t i = 0; i < before.planes[p].size(); ++i) {
            const uint32_t row = uint32_t(i / before.line_sizes[p]);
            const uint32_t column = uint32_t(i % before.line_sizes[p]);
            const uint32_t x = column / pixel_bytes, channel = column % pixel_bytes;
            const bool marked = p == 0 && column < before.width * pixel_bytes &&
                                channel < colour_bytes &&
                                in_centre(x, row, before.width, before.height);
            const uint8_t was = before.planes[p][i], is = after.planes[p][i];
            if (marked && is != uint8_t(255 - was))
                ++wrong_centre;
            if (!marked && is != was)
                ++touched_elsewhere;
        }
    const char *name = bgra ? "BGRA" : "NV12";
    check(wrong_centre == 0, std::string(name) + ": the backend's mark is in the frame (" +
                                 std::to_string(wrong_centre) + " bytes differ)");
    check(touched_elsewhere == 0, std::string(name) + ": the background is untouched (" +
                                      std::to_string(touched_elsewhere) + " bytes changed)");
}

std::wstring wide(const std::string &s)
{
    std::wstring w(s.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], int(w.size()));
    w.resize(n > 0 ? size_t(n - 1) : 0);
    return w;
}

bool address_in_module(const void *address, HMODULE module)
{
    HMODULE owner = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &owner) &&
           owner == module;
}

// The record as a host reads it, on the DLL itself: on 32-bit Windows six
// 32-bit words, the version, the name and the four operations.
void check_record(const struct beautify_interface *record, HMODULE module)
{
    check(record != nullptr, "beautify_get_interface returns the record");
    if (!record)
        return;
    check(address_in_module(record, module), "the record lies in obs-glowcam.dll");
    const void *operations[] = {reinterpret_cast<const void *>(record->start),
                                reinterpret_cast<const void *>(record->stop),
                                reinterpret_cast<const void *>(record->process_frame),
                                reinterpret_cast<const void *>(record->set_param)};
    if (sizeof(void *) == 4) {
        uint32_t words[6];
        std::memcpy(words, record, sizeof words);
        check(words[0] == uint32_t(record_version), "word 0: version 1");
        check(words[1] == uint32_t(uintptr_t(record->name)) &&
                  std::strcmp(reinterpret_cast<const char *>(uintptr_t(words[1])), "glowcam") == 0,
              "word 1: the name \"glowcam\"");
        bool in_dll = true;
        for (int i = 0; i < 4; ++i)
            in_dll = in_dll && words[2 + i] == uint32_t(uintptr_t(operations[i])) &&
                     address_in_module(operations[i], module);
        check(in_dll, "words 2 to 5: start, stop, process_frame, set_param, in the DLL");
    } else {
        check(record->version == record_version && std::strcmp(record->name, "glowcam") == 0,
              "version 1, name \"glowcam\"");
        bool in_dll = true;
        for (const void *op : operations)
            in_dll = in_dll && address_in_module(op, module);
        check(in_dll, "start, stop, process_frame, set_param lie in the DLL");
    }
}

// Frames are refused until the worker is ready; a throw-away frame probes.
bool wait_until_ready(const struct beautify_interface *record, const std::vector<uint8_t> &picture,
                      uint32_t width, uint32_t height)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ready_timeout_ms) {
        host_frame probe = host_bgra_frame(picture, width, height);
        if (host_submit(record, probe) == 0)
            return true;
        Sleep(20);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 7) {
        std::fprintf(stderr, "usage: glowcam_wine_host <plugin folder> <output folder> "
                             "<centre-inverted|none> [<in.bgra> <width> <height>]\n");
        return 2;
    }
    const std::string plugin = argv[1], out = argv[2], expect = argv[3];
    const std::string bits = sizeof(void *) == 4 ? "32bit" : "64bit";
    uint32_t width = default_width, height = default_height;
    std::vector<uint8_t> picture;
    if (argc == 7) {
        width = uint32_t(std::strtoul(argv[5], nullptr, 10));
        height = uint32_t(std::strtoul(argv[6], nullptr, 10));
        if (!read_file(argv[4], &picture) || picture.size() != size_t(width) * height * 4) {
            std::fprintf(stderr, "glowcam_wine_host: %s is not a %ux%u BGRA picture\n", argv[4],
                         width, height);
            return 2;
        }
    } else {
        picture = test_picture(width, height);
    }

    // As libobs: the module's own folder is searched for the DLLs it needs.
    const std::string dll = plugin + "/bin/" + bits + "/obs-glowcam.dll";
    HMODULE module =
        LoadLibraryExW(wide(dll).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    check(module != nullptr, "loads " + dll + " (error " + std::to_string(GetLastError()) + ")");
    if (!module)
        return 1;

    using set_pointer_fn = void (*)(obs_module_t *);
    using ver_fn = uint32_t (*)(void);
    using load_fn = bool (*)(void);
    using unload_fn = void (*)(void);
    using description_fn = const char *(*)(void);
    using get_interface_fn = const struct beautify_interface *(*)(void);
    auto set_pointer = reinterpret_cast<set_pointer_fn>(
        reinterpret_cast<void *>(GetProcAddress(module, "obs_module_set_pointer")));
    auto ver = reinterpret_cast<ver_fn>(
        reinterpret_cast<void *>(GetProcAddress(module, "obs_module_ver")));
    auto load = reinterpret_cast<load_fn>(
        reinterpret_cast<void *>(GetProcAddress(module, "obs_module_load")));
    auto unload = reinterpret_cast<unload_fn>(
        reinterpret_cast<void *>(GetProcAddress(module, "obs_module_unload")));
    auto description = reinterpret_cast<description_fn>(
        reinterpret_cast<void *>(GetProcAddress(module, "obs_module_description")));
    auto get_interface = reinterpret_cast<get_interface_fn>(
        reinterpret_cast<void *>(GetProcAddress(module, "beautify_get_interface")));
    check(set_pointer && ver && load && unload && description && get_interface,
          "the five module exports and beautify_get_interface are found");
    if (failures)
        return 1;

    // libobs's order: the module pointer, the version, load; the
    // description when asked for.
    set_pointer(standin_add_module("obs-glowcam", module, dll.c_str(), (plugin + "/data").c_str()));
    check(ver() == module_api_version, "obs_module_ver: libobs 23.2.1");
    check(load(), "obs_module_load returns true");
    check(std::strcmp(description(), module_description) == 0,
          "obs_module_description: \"beautify filter\"");
    const struct beautify_interface *record = get_interface();
    check_record(record, module);
    if (failures)
        return 1;

    for (const host_param &p : host_params)
        record->set_param(p.name, p.value);
    check(record->start() == 0, "start returns 0");
    const bool ready = wait_until_ready(record, picture, width, height);
    check(ready, "the engine becomes ready (driver check run, WGL context made)");
    if (ready) {
        const host_frame nv12_before = host_nv12_frame(picture, width, height);
        host_frame nv12;
        check(host_submit_settled(
                  record, [&] { return host_nv12_frame(picture, width, height); }, &nv12),
              "the NV12 frames are served and the effect settles");
        const host_frame bgra_before = host_bgra_frame(picture, width, height);
        host_frame bgra;
        check(host_submit_settled(
                  record, [&] { return host_bgra_frame(picture, width, height); }, &bgra),
              "the BGRA frames are served and the effect settles");
        write_frame(out + "/nv12.yuv", nv12);
        write_frame(out + "/bgra.raw", bgra);
        if (expect == "centre-inverted") {
            check_centre_inverted(nv12_before, nv12);
            check_centre_inverted(bgra_before, bgra);
        }
    }
    record->stop();
    unload();
    FreeLibrary(module);
    std::printf("%s\n", failures ? "host: FAILED" : "host: all checks passed");
    return failures ? 1 : 0;
}
