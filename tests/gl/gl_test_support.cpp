#include "gl_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gl_context.h"

#ifndef FAKE_CHECKER_PATH
#error "FAKE_CHECKER_PATH must name the built fake checker"
#endif

namespace gl_test
{

service_recorder recorder;

temp_folder::temp_folder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/glowcam-gl-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        std::abort();
    path = buffer.data();
}

namespace
{
int remove_entry(const char *p, const struct stat *, int, struct FTW *)
{
    return remove(p);
}
} // namespace

temp_folder::~temp_folder()
{
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void install_fake_checker(const std::string &destination)
{
    std::ifstream in(FAKE_CHECKER_PATH, std::ios::binary);
    std::ofstream out(destination, std::ios::binary);
    out << in.rdbuf();
    out.close();
    chmod(destination.c_str(), 0755);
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
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n - 1; // the folder's own descriptor
}

unsigned long long pipe_inode_of(process_handle fd)
{
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode))
        return 0;
    return static_cast<unsigned long long>(st.st_ino);
}

std::set<unsigned long long> open_pipe_inodes()
{
    std::set<unsigned long long> inodes;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return inodes;
    const int own = dirfd(dir);
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const int fd = std::atoi(e->d_name);
        if (fd == own)
            continue;
        if (const unsigned long long ino = pipe_inode_of(fd))
            inodes.insert(ino);
    }
    closedir(dir);
    return inodes;
}

bool glfw_is_initialised()
{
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
    const int real_result = real.loader_init();
    return recorder.use_loader_init_result ? recorder.loader_init_result : real_result;
}

int recording_loader_init_with_path(const char *path)
{
    ++recorder.path_loads;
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
    gl_context_services = real;
}

} // namespace gl_test
