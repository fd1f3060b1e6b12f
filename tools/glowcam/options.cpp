#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "image_io.h"
#include "obs_frame.h"

namespace fs = std::filesystem;

std::string usage_text(void)
{
    return "usage: glowcam [options] photo IN.png|IN.jpg OUT.png|OUT.jpg\n"
           "       glowcam [options] video IN.y4m|- OUT.y4m|-\n"
           "       glowcam [options] IN OUT            (kind from the file names)\n"
           "       glowcam --list-params | --list-formats | --help\n"
           "\n"
           "Beautifies faces in a photo or a YUV4MPEG2 video through the obs-glowcam\n"
           "module, loaded with libobs like OBS loads it.\n"
           "\n"
           "options:\n"
           "  --set NAME=VALUE   set an effect parameter (repeatable; see --list-params)\n"
           "  --preset NAME      a named set of parameters: natural or strong\n"
           "                     (--set values given as well win over the preset)\n"
           "  --format F         OBS pixel format the frames are handed over in: i420,\n"
           "                     nv12, yvyu, yuy2, uyvy, rgba, bgra, bgrx, y800, i444\n"
           "                     (default: rgba for photos; i420, i444 or y800 for\n"
           "                     video by its colour space)\n"
           "  --compare FILE     also write a side-by-side before/after picture (.png or\n"
           "                     .jpg) of the photo or of the video's first frame\n"
           "  --plugin DIR       the plugin folder (default: the build's\n"
           "                     build/plugin/obs-glowcam, else\n"
           "                     ~/.config/obs-studio/plugins/obs-glowcam)\n"
           "  --flip             hand frames over with the flip flag set\n"
           "  --ready-timeout S  seconds to wait for the engine to become ready (30)\n"
           "  --quiet            no progress and no summary\n"
           "  --verbose          show libobs's log on standard error\n"
           "\n"
           "Without DISPLAY a private Xvfb is started for the run.\n"
           "exit codes: 0 done, 2 bad command line, 3 bad input, 4 output not written,\n"
           "5 plugin not loadable, 6 engine never ready, 7 no X display\n";
}

static bool take_value(int argc, char **argv, int *i, const char *arg, const char *name,
                       std::string *value, std::string *error)
{
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        return true;
    }
    if (*i + 1 >= argc) {
        *error = std::string(name) + " needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

static bool is_option(const char *arg, const char *name)
{
    size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

static bool looks_like_video(const std::string &path)
{
    if (path == "-")
        return true;
    size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char &c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "y4m";
}

bool parse_options(int argc, char **argv, cli_options *o, std::string *error)
{
    std::vector<std::string> positional;
    std::vector<std::string> sets;
    std::string preset;
    bool only_positional = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        std::string value;
        if (only_positional || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            positional.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            only_positional = true;
        } else if (is_option(arg, "--set")) {
            if (!take_value(argc, argv, &i, arg, "--set", &value, error))
                return false;
            sets.push_back(value);
        } else if (is_option(arg, "--preset")) {
            if (!take_value(argc, argv, &i, arg, "--preset", &value, error))
                return false;
            if (!param_preset_find(value.c_str())) {
                *error = "unknown preset '" + value + "' (presets: natural, strong)";
                return false;
            }
            preset = value;
        } else if (is_option(arg, "--format")) {
            if (!take_value(argc, argv, &i, arg, "--format", &value, error))
                return false;
            const obs_format_row *row = obs_format_find(value.c_str());
            if (!row) {
                *error = "unknown format '" + value + "' (--list-formats shows the ten)";
                return false;
            }
            o->format = row->value;
        } else if (is_option(arg, "--compare")) {
            if (!take_value(argc, argv, &i, arg, "--compare", &o->compare, error))
                return false;
            if (image_kind_of_name(o->compare) == IMAGE_UNKNOWN) {
                *error =
                    "cannot tell the picture type of " + o->compare + " (use .png, .jpg or .jpeg)";
                return false;
            }
        } else if (is_option(arg, "--plugin")) {
            if (!take_value(argc, argv, &i, arg, "--plugin", &o->plugin_dir, error))
                return false;
        } else if (is_option(arg, "--ready-timeout")) {
            if (!take_value(argc, argv, &i, arg, "--ready-timeout", &value, error))
                return false;
            char *end = nullptr;
            errno = 0;
            double t = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || errno || !std::isfinite(t) || t <= 0 || t > 3600) {
                *error = "--ready-timeout wants seconds between 0 and 3600, got '" + value + "'";
                return false;
            }
            o->ready_timeout = t;
        } else if (std::strcmp(arg, "--flip") == 0) {
            o->flip = true;
        } else if (std::strcmp(arg, "--verbose") == 0 || std::strcmp(arg, "-v") == 0) {
            o->verbose = true;
        } else if (std::strcmp(arg, "--quiet") == 0 || std::strcmp(arg, "-q") == 0) {
            o->quiet = true;
        } else if (std::strcmp(arg, "--list-params") == 0) {
            o->list_params = true;
        } else if (std::strcmp(arg, "--list-formats") == 0) {
            o->list_formats = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            o->help = true;
        } else {
            *error = std::string("unknown option ") + arg + " (--help shows the options)";
            return false;
        }
    }

    // Names and values: the preset's first, so that --set wins.
    if (!preset.empty()) {
        const param_preset *p = param_preset_find(preset.c_str());
        for (int k = 0; k < p->count; ++k)
            o->settings.push_back({p->settings[k].name, p->settings[k].value});
    }
    for (const std::string &text : sets) {
        cli_options::setting s;
        if (!param_parse_setting(text.c_str(), &s.name, &s.value, error))
            return false;
        o->settings.push_back(s);
    }

    if (o->help || o->list_params || o->list_formats)
        return true;
    if (!positional.empty() && (positional[0] == "photo" || positional[0] == "video")) {
        o->mode = positional[0] == "photo" ? MODE_PHOTO : MODE_VIDEO;
        positional.erase(positional.begin());
    }
    if (positional.size() != 2) {
        *error = positional.size() < 2 ? "an input and an output are needed (--help)"
                                       : "too many arguments: " + positional[2];
        return false;
    }
    o->input = positional[0];
    o->output = positional[1];
    if (o->mode == MODE_NONE)
        o->mode = looks_like_video(o->input) ? MODE_VIDEO : MODE_PHOTO;
    std::error_code ec;
    if (o->input != "-" && fs::equivalent(o->input, o->output, ec)) {
        *error = "the output " + o->output + " is the input itself";
        return false;
    }
    if (o->mode == MODE_PHOTO) {
        if (o->input == "-" || o->output == "-") {
            *error = "photos are read from and written to files, not standard input/output";
            return false;
        }
        if (image_kind_of_name(o->output) == IMAGE_UNKNOWN) {
            *error = "cannot tell the picture type of " + o->output + " (use .png, .jpg or .jpeg)";
            return false;
        }
    }
    return true;
}
