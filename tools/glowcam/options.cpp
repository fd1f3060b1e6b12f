/*
 * Turns the command line into a cli_options and holds the usage text. parse_options walks the
 * arguments once: options go through the table to a small action or a flag, and the rest is kept
 * as positional text. Values for --set and --preset wait in an option_scan until the walk is over,
 * because their order in the result must not depend on their order on the command line. The
 * positional arguments are judged last, and not at all when help or a listing was asked for. Each
 * step returns false with a reason in the error string, and the first failure ends the parsing.
 */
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

// The presets, formats, default timeout and exit codes are written out by hand here, so a change
// to any of them in the code needs one here too.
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

// Only the name is looked at, without regard to case: "A.Y4M" is a video. "-" counts as one
// because photos cannot use standard input.
static bool looks_like_video(const std::string &path)
{
    if (path == "-")
        return true;
    // A dot in a folder name does no harm: "clips.v1/in" yields "v1/in", which is not y4m.
    size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char &c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "y4m";
}

// What the options gather before the rest is checked: --set texts and the
// preset are turned into settings only at the end, preset first.
struct option_scan {
    // Most actions write straight into this, without waiting for the end of the walk.
    cli_options *options;
    std::vector<std::string> sets;
    // Empty means that no preset was chosen; a repeated --preset replaces the earlier one.
    std::string preset;
};

// What an option with a value does with it; false with a reason when the
// value is wrong.
using option_action = bool (*)(option_scan *scan, const char *value, std::string *error);

// One option: either it takes a value ("--name VALUE" or "--name=VALUE")
// and hands it to `action`, or it is a flag that sets `flag` and matches
// only exactly.
struct option_row {
    const char *name;       // "--set"
    const char *short_name; // "-v", or null
    option_action action;   // null for flags
    bool cli_options::*flag;
};

// The text is kept as it is and parsed only in gather_settings, so a malformed one is reported
// after errors in the options themselves.
static bool take_set(option_scan *scan, const char *value, std::string *)
{
    scan->sets.push_back(value);
    return true;
}

// The name is checked here because gather_settings uses the preset it looks up without testing for
// null.
static bool take_preset(option_scan *scan, const char *value, std::string *error)
{
    if (!param_preset_find(value)) {
        *error = std::string("unknown preset '") + value + "' (presets: natural, strong)";
        return false;
    }
    scan->preset = value;
    return true;
}

static bool take_format(option_scan *scan, const char *value, std::string *error)
{
    const obs_format_row *row = obs_format_find(value);
    if (!row) {
        *error = std::string("unknown format '") + value + "' (--list-formats shows the ten)";
        return false;
    }
    scan->options->format = row->value;
    return true;
}

// The file type is checked now, so that a name that cannot be written fails before any engine
// work.
static bool take_compare(option_scan *scan, const char *value, std::string *error)
{
    scan->options->compare = value;
    if (image_kind_of_name(value) == IMAGE_UNKNOWN) {
        *error =
            std::string("cannot tell the picture type of ") + value + " (use .png, .jpg or .jpeg)";
        return false;
    }
    return true;
}

static bool take_plugin(option_scan *scan, const char *value, std::string *)
{
    scan->options->plugin_dir = value;
    return true;
}

static bool take_ready_timeout(option_scan *scan, const char *value, std::string *error)
{
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value would otherwise
    // look like a failure.
    errno = 0;
    double t = std::strtod(value, &end);
    // The end pointer catches trailing text such as "30s", errno catches overflow such as 1e999,
    // and isfinite catches "inf" and "nan", which strtod accepts. Zero is refused, while 3600
    // itself is allowed.
    if (*value == '\0' || *end != '\0' || errno || !std::isfinite(t) || t <= 0 || t > 3600) {
        *error =
            std::string("--ready-timeout wants seconds between 0 and 3600, got '") + value + "'";
        return false;
    }
    scan->options->ready_timeout = t;
    return true;
}

// Each row has either an action or a flag and null for the other. take_option relies on this:
// without an action it writes through the flag pointer.
static const option_row option_table[] = {
    {"--set", nullptr, take_set, nullptr},
    {"--preset", nullptr, take_preset, nullptr},
    {"--format", nullptr, take_format, nullptr},
    {"--compare", nullptr, take_compare, nullptr},
    {"--plugin", nullptr, take_plugin, nullptr},
    {"--ready-timeout", nullptr, take_ready_timeout, nullptr},
    {"--flip", nullptr, nullptr, &cli_options::flip},
    {"--verbose", "-v", nullptr, &cli_options::verbose},
    {"--quiet", "-q", nullptr, &cli_options::quiet},
    {"--list-params", nullptr, nullptr, &cli_options::list_params},
    {"--list-formats", nullptr, nullptr, &cli_options::list_formats},
    {"--help", "-h", nullptr, &cli_options::help},
};

// The row `arg` names, and where its value starts when it came after '='
// (null otherwise). Null when no row fits.
static const option_row *option_find(const char *arg, const char **inline_value)
{
    *inline_value = nullptr;
    for (const option_row &row : option_table) {
        if (std::strcmp(arg, row.name) == 0 ||
            (row.short_name && std::strcmp(arg, row.short_name) == 0))
            return &row;
        const size_t n = std::strlen(row.name);
        // "--format=nv12" has '=' at index 8, right after the name, so the value is "nv12".
        // "--set=X=1" gives "X=1", since only that first '=' is looked at. Flags and short names
        // do not take this form, so "--quiet=1" is unknown.
        if (row.action && std::strncmp(arg, row.name, n) == 0 && arg[n] == '=') {
            *inline_value = arg + n + 1;
            return &row;
        }
    }
    return nullptr;
}

// Runs the option at argv[*i], taking its value from the next argument
// when it did not come after '='.
static bool take_option(int argc, char **argv, int *i, option_scan *scan, std::string *error)
{
    const char *arg = argv[*i];
    const char *value = nullptr;
    const option_row *row = option_find(arg, &value);
    if (!row) {
        *error = std::string("unknown option ") + arg + " (--help shows the options)";
        return false;
    }
    if (!row->action) {
        scan->options->*row->flag = true;
        return true;
    }
    // A value after '=' may be empty but is not null, so "--plugin=" does not take the next
    // argument.
    if (!value) {
        if (*i + 1 >= argc) {
            *error = std::string(row->name) + " needs a value";
            return false;
        }
        // This moves the caller's loop index as well, so the value is not read again as an
        // argument. It is taken whatever it looks like, even with a leading dash.
        value = argv[++*i];
    }
    return row->action(scan, value, error);
}

// The settings in the order they act: the preset's first, so that --set
// wins.
static bool gather_settings(const option_scan &scan, cli_options *o, std::string *error)
{
    // If the preset has X at 0.6 and --set gives X=0.2, the list holds both in that order.
    // open_engine applies them one after the other, so 0.2 stays.
    if (!scan.preset.empty()) {
        const param_preset *p = param_preset_find(scan.preset.c_str());
        for (int k = 0; k < p->count; ++k)
            o->settings.push_back({p->settings[k].name, p->settings[k].value});
    }
    for (const std::string &text : scan.sets) {
        cli_options::setting s;
        if (!param_parse_setting(text.c_str(), &s.name, &s.value, error))
            return false;
        o->settings.push_back(s);
    }
    return true;
}

// The kind of run, the input and the output from the positional arguments.
static bool take_input_output(std::vector<std::string> positional, cli_options *o,
                              std::string *error)
{
    // The word counts only in first place, so a file named "photo" has to be given there as
    // "./photo" or after the keyword. The vector is a copy, and erasing from it does not touch the
    // caller's.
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
    // Without a keyword, the input name alone decides; the output name has no say.
    if (o->mode == MODE_NONE)
        o->mode = looks_like_video(o->input) ? MODE_VIDEO : MODE_PHOTO;
    std::error_code ec;
    // Compares the files themselves, so links and different spellings of one path are caught. With
    // the error code overload a missing output gives false instead of an exception, and a new file
    // passes.
    if (o->input != "-" && fs::equivalent(o->input, o->output, ec)) {
        *error = "the output " + o->output + " is the input itself";
        return false;
    }
    if (o->mode == MODE_PHOTO) {
        if (o->input == "-" || o->output == "-") {
            *error = "photos are read from and written to files, not standard input/output";
            return false;
        }
        // Checked before the run, so that a long engine start is not wasted on an output that
        // cannot be written.
        if (image_kind_of_name(o->output) == IMAGE_UNKNOWN) {
            *error = "cannot tell the picture type of " + o->output + " (use .png, .jpg or .jpeg)";
            return false;
        }
    }
    return true;
}

bool parse_options(int argc, char **argv, cli_options *o, std::string *error)
{
    std::vector<std::string> positional;
    option_scan scan = {o, {}, {}};
    bool only_positional = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // A lone "-" is a file argument for standard input or output, and after "--" even names
        // with a leading dash are. An empty argument lands here too.
        if (only_positional || arg[0] != '-' || std::strcmp(arg, "-") == 0)
            positional.push_back(arg);
        else if (std::strcmp(arg, "--") == 0)
            only_positional = true;
        else if (!take_option(argc, argv, &i, &scan, error))
            return false;
    }
    // This comes before the test for help and listings, so a malformed --set is an error even
    // together with --help.
    if (!gather_settings(scan, o, error))
        return false;
    if (o->help || o->list_params || o->list_formats)
        return true;
    return take_input_output(positional, o, error);
}
