/*
 * Swaps the GL context's service table for wrappers that note each call in the shared `recorder`
 * and then pass it to the real service, unless an injected failure stops the call or overrides its
 * answer. Around that stand small probes of process state: temporary folders, marker files, open
 * pipes and whether GLFW is up. A test installs the wrappers first and sets its failure flags
 * afterwards, because installing resets the recorder. Nothing here locks the recorder.
 */
#include "gl_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gl_context.h"
#include "test_platform.h"

#ifndef FAKE_CHECKER_PATH
#error "FAKE_CHECKER_PATH must name the built fake checker"
#endif

namespace fs = std::filesystem;

namespace gl_test
{

service_recorder recorder;

temp_folder::temp_folder()
{
    // An empty TMPDIR counts as unset; otherwise the folder would land directly under the root.
    const char *base = std::getenv("TMPDIR");
    path = test_make_unique_folder(std::string(base && *base ? base : "/tmp") + "/glowcam-gl-");
    if (path.empty())
        std::abort();
}

temp_folder::~temp_folder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void install_fake_checker(const std::string &destination)
{
    std::ifstream in(FAKE_CHECKER_PATH, std::ios::binary);
    std::ofstream out(destination, std::ios::binary);
    out << in.rdbuf();
    // Closed before the file is made executable, since Linux refuses to run a file that is still
    // open for writing.
    out.close();
    std::error_code ignored;
    fs::permissions(destination, fs::perms(0755), ignored);
}

std::vector<std::string> marker_lines(const std::string &marker)
{
    std::vector<std::string> lines;
    std::ifstream in(marker);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int open_descriptor_count()
{
    return test_open_handle_count();
}

unsigned long long pipe_inode_of(process_handle fd)
{
    unsigned long long id = 0;
    // Zero stands for "not a pipe", and open_pipe_inodes() skips such handles.
    return test_handle_pipe_id(fd, &id) == test_handle_pipe ? id : 0;
}

std::set<unsigned long long> open_pipe_inodes()
{
    std::set<unsigned long long> inodes;
    for (const test_handle fd : test_open_handles())
        if (const unsigned long long ino = pipe_inode_of(fd))
            inodes.insert(ino);
    return inodes;
}

bool glfw_is_initialised()
{
    // Clears any pending error, so that the one read below can only come from glfwGetTime(). An
    // earlier error is lost to the caller.
    glfwGetError(nullptr);
    glfwGetTime();
    return glfwGetError(nullptr) != GLFW_NOT_INITIALIZED;
}

namespace
{

const gl_context_service_table real = gl_context_real_services();

int recording_loader_init()
{
    ++recorder.loader_inits;
    if (recorder.mark_window_in_loader_init && gl_context_window()) {
        // Marks what the fallback must take down: this window and this
        // GLFW session (whose timer a restart sets back to zero).
        glfwSetWindowUserPointer(gl_context_window(), &recorder);
        glfwSetTime(1.0e6);
        recorder.loader_init_window_marked = true;
    }
    // The real loader runs even when its result is overridden, so only the answer is faked.
    const int real_result = real.loader_init();
    return recorder.use_loader_init_result ? recorder.loader_init_result : real_result;
}

int recording_loader_init_with_path(const char *path)
{
    ++recorder.path_loads;
    // A std::string must not be built from a null pointer.
    recorder.paths_loaded.push_back(path ? path : "(null)");
    const int real_result = real.loader_init_with_path(path);
    return recorder.use_path_result ? recorder.path_result : real_result;
}

bool recording_pipe_create(process_handle *r, process_handle *w)
{
    ++recorder.pipe_creates;
    if (recorder.fail_pipe_create)
        return false;
    const bool ok = real.pipe_create(r, w);
    if (ok) {
        recorder.read_end = *r;
        recorder.write_end = *w;
        // Taken while the pipe is open: the descriptor number may be reused after a close, the
        // inode still tells this pipe apart.
        recorder.read_end_inode = pipe_inode_of(*r);
    }
    return ok;
}

bool recording_keep_private(process_handle h)
{
    return recorder.fail_keep_private ? false : real.handle_keep_private(h);
}

bool recording_start_hidden(const char *program, process_handle output, process_handle drain,
                            process_child *child)
{
    ++recorder.start_attempts;
    // Sampled before the injected failure, so a refused start records it too.
    recorder.glfw_initialised_at_start = glfw_is_initialised();
    if (recorder.fail_start)
        return false;
    const bool ok = real.start_hidden(program, output, drain, child);
    if (ok)
        ++recorder.starts;
    return ok;
}

bool recording_handle_close(process_handle h)
{
    recorder.closed.push_back(h);
    const bool ok = real.handle_close(h);
    // A close that fails still lets the descriptor go, as close(2) does.
    if (recorder.fail_write_end_close && h == recorder.write_end)
        return false;
    return ok;
}

std::string recording_checker_path()
{
    return recorder.checker_path;
}

} // namespace

void install_recording_services()
{
    recorder = service_recorder{};
    // Starting from the whole real table leaves every service not replaced below real.
    gl_context_services = real;
    gl_context_services.loader_init = recording_loader_init;
    gl_context_services.loader_init_with_path = recording_loader_init_with_path;
    gl_context_services.pipe_create = recording_pipe_create;
    gl_context_services.handle_keep_private = recording_keep_private;
    gl_context_services.start_hidden = recording_start_hidden;
    gl_context_services.handle_close = recording_handle_close;
    gl_context_services.checker_path = recording_checker_path;
}

void restore_real_services()
{
    // The recorder is left as it is, so its observations can still be read afterwards.
    gl_context_services = real;
}

} // namespace gl_test
