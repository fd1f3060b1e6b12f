// Helpers for the GL context tests: temporary folders, the fake checker
// put in place as opengl_check.exe, descriptor counting, and recording
// stand-ins for the loader and the process layer that delegate to the
// real services unless a test asks them to fail.
#ifndef GLOWCAM_GL_TEST_SUPPORT_H
#define GLOWCAM_GL_TEST_SUPPORT_H

#include <set>
#include <string>
#include <vector>

#include "gl_context_services.h"

namespace gl_test
{

// A fresh folder under TMPDIR, removed with everything in it on destruction.
struct temp_folder {
    temp_folder();
    ~temp_folder();
    std::string path;
    std::string file(const char *name) const { return path + "/" + name; }
};

// Copies the fake checker to `destination`, executable.
void install_fake_checker(const std::string &destination);

// The lines the fake checker appended to `marker` (empty when it never ran).
std::vector<std::string> marker_lines(const std::string &marker);

// Open descriptors of this process, and the inodes of those that are pipes.
int open_descriptor_count();
std::set<unsigned long long> open_pipe_inodes();
unsigned long long pipe_inode_of(process_handle fd);

// What the recording services saw, and which failures they inject.
struct service_recorder {
    // injected failures
    bool fail_pipe_create = false;
    bool fail_keep_private = false;
    bool fail_start = false;
    bool fail_write_end_close = false;
    bool use_loader_init_result = false;
    int loader_init_result = 0;
    bool use_path_result = false;
    int path_result = 0;
    std::string checker_path; // what checker_path() answers

    // observations
    int pipe_creates = 0;
    int starts = 0;         // start_hidden calls that started a child
    int start_attempts = 0; // start_hidden calls
    bool glfw_initialised_at_start = false;
    int loader_inits = 0;
    int path_loads = 0;
    std::vector<std::string> paths_loaded;
    process_handle read_end = process_no_handle;
    process_handle write_end = process_no_handle;
    unsigned long long read_end_inode = 0;
    std::vector<process_handle> closed;
    bool loader_init_window_marked = false; // see mark_window_in_loader_init
    bool mark_window_in_loader_init = false;
};

extern service_recorder recorder;

// Installs the recording services (fresh recorder) / puts the real ones back.
void install_recording_services();
void restore_real_services();

// True when GLFW is initialised at this moment.
bool glfw_is_initialised();

} // namespace gl_test

#endif
