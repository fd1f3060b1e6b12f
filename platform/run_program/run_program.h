// Running a helper program to its end and collecting what it wrote: for
// hosts that check the machine before or after an engine start (the
// driver check).
#ifndef GLOWCAM_RUN_PROGRAM_H
#define GLOWCAM_RUN_PROGRAM_H

#include <string>
#include <vector>

// Runs a program and waits for it (at most timeout_seconds, then it is
// killed). Returns its exit status, 128 + signal number when a signal ended
// it, or -1 when it could not be started or timed out. *output receives
// what it wrote on standard output and standard error.
int platform_run_program(const std::vector<std::string> &argv, int timeout_seconds,
                         std::string *output);

#endif
