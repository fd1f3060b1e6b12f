/*
 * Answers questions about the terminal, PATH and the program's own location, and runs a private
 * Xvfb as a child process. Starting it forks a child that holds the write end of a pipe as
 * descriptor 3; the server writes its display number there, and the parent waits up to ten seconds
 * for that line. The process id in private_display links start and stop: start sets it, stop ends
 * the child, waits for it and sets it back to -1. A start that times out goes through the same
 * stop.
 */
#include "tool_platform.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

bool platform_is_terminal(FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

int platform_terminal_columns(FILE *stream)
{
    struct winsize ws;
    if (ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 0;
}

void platform_ignore_broken_pipe(void)
{
    // An ignored signal stays ignored across exec, so programs started later inherit this.
    std::signal(SIGPIPE, SIG_IGN);
}

std::string platform_find_program(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // `<=` lets an empty last entry count: "/bin:" gives "/bin", then "" at start 5. An empty
    // entry means the current folder.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::string platform_executable_dir(void)
{
    char path[4096];
    // readlink adds no terminating zero, hence the byte kept free for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = '\0';
    char *slash = std::strrchr(path, '/');
    if (!slash)
        return "";
    *slash = '\0';
    return path;
}

bool platform_set_environment(const char *name, const char *value)
{
    return setenv(name, value, 1) == 0;
}

// The pointers borrow the strings' storage, so `argv` must outlive them unchanged. execv needs the
// null at the end.
static std::vector<char *> argv_pointers(const std::vector<std::string> &argv)
{
    std::vector<char *> out;
    for (const std::string &a : argv)
        out.push_back(const_cast<char *>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

bool platform_start_xvfb(const std::string &xvfb, private_display *server, std::string *display,
                         std::string *error, const std::vector<std::string> &extra)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> argv = {xvfb,           "-displayfd", "3",   "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Built before the fork, so that the child need not allocate: another thread may have held the
    // heap's lock at that moment.
    std::vector<char *> args = argv_pointers(argv);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server goes with this process, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before the prctl call sends no signal any more; a changed parent id
        // reveals it.
        if (getppid() != parent)
            _exit(1);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        dup2(fds[1], 3); // dup2 clears close-on-exec on the copy
        execv(args[0], args.data());
        _exit(127);
    }
    // With its own write end open, the parent would never see the end of the pipe if the server
    // died.
    close(fds[1]);
    server->pid = pid;
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos) {
        // Measured against a fixed deadline, so interrupted or partial reads do not extend the
        // wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            break;
        struct pollfd pfd = {fds[0], POLLIN, 0};
        int r = poll(&pfd, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    size_t end = number.find('\n');
    // "7\n" gives ":7"; a missing or empty line is a failed start.
    if (end == std::string::npos || end == 0) {
        platform_stop_xvfb(server);
        *error = "the private Xvfb did not start";
        return false;
    }
    *display = ":" + number.substr(0, end);
    return true;
}

void platform_stop_xvfb(private_display *server)
{
    // Passing -1 to kill would signal every process this one may signal, and 0 its whole group.
    if (server->pid <= 0)
        return;
    kill(server->pid, SIGTERM);
    int status;
    // Waits until the server has ended, so that no zombie stays behind; an interrupted wait is
    // repeated.
    while (waitpid(server->pid, &status, 0) < 0 && errno == EINTR) {
    }
    server->pid = -1;
}
