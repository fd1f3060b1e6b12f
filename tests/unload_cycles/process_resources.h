// What the process holds right now, as the kernel and the allocator see it:
// the figures a load-and-unload cycle must leave where they were.
#ifndef GLOWCAM_PROCESS_RESOURCES_H
#define GLOWCAM_PROCESS_RESOURCES_H

#include <cstddef>
#include <string>

struct process_resources {
    int open_fds; // open descriptors
    int threads;
    size_t resident_kib;
    size_t heap_in_use;   // bytes handed out by malloc and not freed, mapped blocks too
    int mapped_libraries; // distinct files mapped that end in .so or hold ".so."
};

process_resources process_resources_now();

// True when a mapping of a file whose name contains `part` exists.
bool process_maps_file(const std::string &part);

// One line for a failure message: fds, threads, RSS, heap, libraries.
std::string process_resources_text(const process_resources &r);

#endif
