#include "engine_host.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <obs.h>
#include <util/base.h>

#include "engine_check.h"
#include "glowcam_build_names.h"
#include "obs_host.h"
#include "tool_platform.h"

// The build's own plugin folder, relative to the folder of this program.
#ifndef GLOWCAM_PLUGIN_DIR_FROM_PROGRAM
#define GLOWCAM_PLUGIN_DIR_FROM_PROGRAM ""
#endif

static const char module_file[] = "bin/64bit/obs-glowcam.so";

namespace fs = std::filesystem;

std::string engine_default_plugin_dir(void)
{
    std::error_code ec;
    std::string program_dir = platform_executable_dir();
    if (!program_dir.empty() && GLOWCAM_PLUGIN_DIR_FROM_PROGRAM[0] != '\0') {
        fs::path built = fs::path(program_dir) / GLOWCAM_PLUGIN_DIR_FROM_PROGRAM;
        if (fs::exists(built / module_file, ec))
            return built.lexically_normal().string();
    }
    if (const char *home = std::getenv("HOME")) {
        fs::path installed = fs::path(home) / ".config/obs-studio/plugins/obs-glowcam";
        if (fs::exists(installed / module_file, ec))
            return installed.string();
    }
    return "";
}

static void quiet_log(int, const char *, va_list, void *) {}

static void stderr_log(int level, const char *message, va_list args, void *)
{
    if (level > LOG_INFO)
        return;
    std::fputs("libobs: ", stderr);
    std::vfprintf(stderr, message, args);
    std::fputc('\n', stderr);
}

static const char *open_result_text(int result)
{
    switch (result) {
    case MODULE_FILE_NOT_FOUND:
        return "library not found";
    case MODULE_MISSING_EXPORTS:
        return "not an OBS module (exports missing)";
    case MODULE_INCOMPATIBLE_VER:
        return "built for an incompatible libobs";
    default:
        return "the library could not be loaded (--verbose shows libobs's reason)";
    }
}

bool engine_host_open(engine_host *host, const std::string &plugin_dir, bool verbose,
                      std::string *error)
{
    host->plugin_dir = plugin_dir;
    std::error_code ec;
    if (!fs::is_directory(plugin_dir, ec)) {
        *error = "plugin folder " + plugin_dir + " does not exist";
        return false;
    }
    if (!obs_host_startup()) {
        // On Linux libobs fails to start only without its X display.
        const char *display = std::getenv("DISPLAY");
        *error = std::string("cannot open the X display ") + (display ? display : "") +
                 " (libobs did not start)";
        host->display_failed = true;
        return false;
    }
    host->obs_started = true;
    // libobs logs on standard output by default, where a video may go.
    base_set_log_handler(verbose ? stderr_log : quiet_log, nullptr);
    obs_host_plugin &plugin = host->plugin;
    if (!obs_host_open_plugin(plugin_dir.c_str(), &plugin)) {
        if (plugin.open_result != MODULE_SUCCESS)
            *error =
                "cannot load " + plugin.binary_path + ": " + open_result_text(plugin.open_result);
        else if (!plugin.loaded)
            *error = "the module " + plugin.binary_path + " refused to load";
        else
            *error = plugin.binary_path + " does not offer beautify_get_interface";
        return false;
    }
    host->api = plugin.record;
    if (host->api->version != 1 || !host->api->start || !host->api->stop ||
        !host->api->process_frame || !host->api->set_param) {
        *error = plugin.binary_path + " offers an engine record this program does not know";
        return false;
    }
    return true;
}

// A copy of the frame whose planes point into the copy's own memory.
static void copy_frame(const obs_frame &from, obs_frame *to)
{
    to->format = from.format;
    to->width = from.width;
    to->height = from.height;
    to->memory = from.memory;
    for (int p = 0; p < 8; ++p) {
        to->line_sizes[p] = from.line_sizes[p];
        to->planes[p] =
            from.planes[p] ? to->memory.data() + (from.planes[p] - from.memory.data()) : nullptr;
    }
}

// The engine follows faces from frame to frame and finds new ones on a
// thread of its own: the first frames it serves carry no face yet. The
// command is no live source and may take its time, so the first picture is
// shown as a still clip until its effect has come and settled (the result
// changed, then a few more frames), or for the longest time a detection
// may take when nothing changes (no face in the picture, or no effect).
// The clip is paced like a fast camera, so that on a machine with few
// cores the detection thread gets its share.
static void settle_on(engine_host *host, const obs_frame &first, const obs_frame &served, bool flip)
{
    constexpr int frames_after_change = 3;
    constexpr double longest_seconds = 10.0;
    constexpr auto frame_interval = std::chrono::milliseconds(5);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(long(longest_seconds * 1000));
    obs_frame copy;
    int after_change = -1;
    while (after_change < frames_after_change && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(frame_interval);
        copy_frame(first, &copy);
        if (!engine_host_process(host, &copy, flip))
            return;
        if (after_change >= 0)
            ++after_change;
        else if (copy.memory != served.memory)
            after_change = 0;
    }
}

bool engine_host_start(engine_host *host, obs_frame *first, bool flip, double timeout_seconds,
                       bool settle)
{
    host->api->start();
    host->engine_started = true;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(long(timeout_seconds * 1000));
    obs_frame probe;
    for (;;) {
        copy_frame(*first, &probe);
        if (engine_host_process(host, &probe, flip))
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (settle)
        settle_on(host, *first, probe, flip);
    return engine_host_process(host, first, flip);
}

bool engine_host_process(engine_host *host, obs_frame *frame, bool flip)
{
    return host->api->process_frame(frame->format, frame->planes, frame->line_sizes, frame->width,
                                    frame->height, flip) == 0;
}

static engine_problem model_problem(const std::string &plugin_dir)
{
    fs::path data = fs::path(plugin_dir) / "data";
    return engine_model_problem((data / engine_model_file_name).string(), data.string());
}

std::string engine_check_model(const std::string &plugin_dir)
{
    return engine_problem_english(model_problem(plugin_dir));
}

std::string engine_diagnose(const std::string &plugin_dir)
{
    engine_problem problem = model_problem(plugin_dir);
    if (problem.kind == engine_problem_none)
        problem = engine_driver_problem(
            engine_checker_path((fs::path(plugin_dir) / module_file).string()));
    return engine_problem_english(problem);
}

void engine_host_close(engine_host *host)
{
    if (host->engine_started && host->api)
        host->api->stop();
    host->engine_started = false;
    if (host->obs_started)
        obs_host_shutdown();
    host->obs_started = false;
    host->plugin = obs_host_plugin{};
    host->api = nullptr;
}
