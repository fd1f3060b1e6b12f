// The glowcam command line.
#ifndef GLOWCAM_TOOL_OPTIONS_H
#define GLOWCAM_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "param_info.h"

// Exit codes, one per kind of failure.
enum exit_code {
    EXIT_OK = 0,
    EXIT_USAGE = 2,      // unknown option, format, parameter or preset; bad value
    EXIT_INPUT = 3,      // input missing, unreadable or not a picture/stream
    EXIT_OUTPUT = 4,     // output or comparison picture cannot be written
    EXIT_PLUGIN = 5,     // plugin folder or module cannot be loaded
    EXIT_NOT_READY = 6,  // the engine never became ready
    EXIT_NO_DISPLAY = 7, // no X display and no Xvfb to start one
};

enum run_mode { MODE_NONE, MODE_PHOTO, MODE_VIDEO };

struct cli_options {
    run_mode mode = MODE_NONE;
    std::string input;
    std::string output;
    std::string plugin_dir; // "" : the default
    int32_t format = 0;     // OBS video format value; 0 : the default for the input
    struct setting {
        std::string name;
        float value;
    };
    std::vector<setting> settings; // preset first, then each --set in order
    std::string compare;
    double ready_timeout = 30;
    bool flip = false;
    bool verbose = false;
    bool quiet = false;
    bool list_params = false;
    bool list_formats = false;
    bool help = false;
};

// Parses argv. On failure returns false with a one-line reason in *error.
bool parse_options(int argc, char **argv, cli_options *options, std::string *error);

std::string usage_text(void);

#endif
