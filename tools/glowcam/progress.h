// Progress on standard error: a bar with frames, fps and time left when it
// is a terminal, one summary line at the end otherwise.
#ifndef GLOWCAM_TOOL_PROGRESS_H
#define GLOWCAM_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

struct progress {
    FILE *stream = stderr;
    bool bar = false;
    int columns = 80;
    uint64_t total = 0; // 0 when unknown
    uint64_t done = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point drawn;
};

void progress_begin(progress *p, FILE *stream, bool bar, uint64_t total);
void progress_step(progress *p);
// Ends the bar, then writes the summary line (always, bar or not).
void progress_end(progress *p, const std::string &summary);

double progress_seconds(const progress &p);

// The bar line for a state, without drawing it.
std::string progress_line(uint64_t done, uint64_t total, double seconds, int columns);

#endif
