// What the glowcam command needs from the operating system: terminals,
// child programs and a private X server.
#ifndef GLOWCAM_TOOL_PLATFORM_H
#define GLOWCAM_TOOL_PLATFORM_H

#include <cstdio>
#include <string>
#include <vector>

#include "run_program.h"

bool platform_is_terminal(FILE *stream);

// Columns of the terminal behind the stream, or 0 when unknown.
int platform_terminal_columns(FILE *stream);

// Writes to a closed pipe fail with an error instead of ending the process.
void platform_ignore_broken_pipe(void);

// The full path of an executable found on PATH, or "" when none.
std::string platform_find_program(const char *name);

// The folder of this program's own executable file, or "" when unknown.
std::string platform_executable_dir(void);

bool platform_set_environment(const char *name, const char *value);

// A private X server for this process alone.
struct private_display {
    int pid = -1;
};

// Starts Xvfb (the given executable, with any extra arguments) on a free
// display number and waits until it accepts clients. *display receives ":N".
bool platform_start_xvfb(const std::string &xvfb, private_display *server, std::string *display,
                         std::string *error, const std::vector<std::string> &extra = {});
void platform_stop_xvfb(private_display *server);

#endif
