// POSIX side of the process services: a close-on-exec pipe, posix_spawn,
// waitpid, and a reader thread that discards the child's output until the
// child has ended.
#ifndef _WIN32

#include "process_services.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

extern char **environ;

namespace
{

// The most the last read takes once the child has ended: more than a pipe
// holds, so whatever the child wrote is read, and a program it left behind
// that keeps writing cannot keep the reader going.
constexpr size_t final_drain_limit = size_t(1) << 20;

struct output_reader {
    pthread_t thread;
    int fd;
    int stop_read;  // readable once the child has ended
    int stop_write; // written by drain_end
};

// Reads what is in the pipe now, up to final_drain_limit bytes.
void drain_what_is_there(int fd, char *buffer, size_t size)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return;
    for (size_t taken = 0; taken < final_drain_limit;) {
        const ssize_t n = read(fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // empty for now (EAGAIN), the end of the pipe, or an error
        taken += size_t(n);
    }
}

// Reads and discards until the end of the pipe, or until drain_end says
// the child has ended: then what the pipe holds is read, and the reader
// stops, whoever else still holds a write end.
void *drain_run(void *arg)
{
    const output_reader *d = static_cast<output_reader *>(arg);
    pollfd watched[2] = {{d->fd, POLLIN, 0}, {d->stop_read, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        if (watched[1].revents != 0) {
            drain_what_is_there(d->fd, buffer, sizeof buffer);
            return nullptr;
        }
        const ssize_t n = read(d->fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return nullptr; // end of the pipe, or an error
    }
}

bool drain_begin(int fd, process_handle *out)
{
    output_reader *d = new (std::nothrow) output_reader;
    if (!d)
        return false;
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) {
        delete d;
        return false;
    }
    d->fd = fd;
    d->stop_read = stop[0];
    d->stop_write = stop[1];
    if (pthread_create(&d->thread, nullptr, drain_run, d) != 0) {
        close(stop[0]);
        close(stop[1]);
        delete d;
        return false;
    }
    *out = reinterpret_cast<process_handle>(d);
    return true;
}

void drain_end(process_handle handle)
{
    output_reader *d = reinterpret_cast<output_reader *>(handle);
    const char stop = 0;
    while (write(d->stop_write, &stop, 1) < 0 && errno == EINTR) {
    }
    pthread_join(d->thread, nullptr);
    close(d->stop_read);
    close(d->stop_write);
    delete d;
}

} // namespace

bool process_pipe_create(process_handle *read_end, process_handle *write_end)
{
    int fds[2];
    *read_end = process_no_handle;
    *write_end = process_no_handle;
    // Close-on-exec from the start: no program that another thread of the
    // host starts meanwhile inherits an end, and the child gets its copy of
    // the write end through the spawn's dup2 alone.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    *read_end = fds[0];
    *write_end = fds[1];
    return true;
}

bool process_handle_keep_private(process_handle handle)
{
    const int fd = static_cast<int>(handle);
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool process_start_hidden(const char *program, process_handle output, process_handle drain_from,
                          process_child *child)
{
    child->process = process_no_handle;
    child->thread = process_no_handle;
    child->drain = process_no_handle;
    const int out = static_cast<int>(output);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool ok = posix_spawn_file_actions_addclose(&actions, STDIN_FILENO) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO) == 0;
    if (ok && out > STDERR_FILENO)
        ok = posix_spawn_file_actions_addclose(&actions, out) == 0;
    pid_t pid = -1;
    if (ok) {
        char *const argv[] = {const_cast<char *>(program), nullptr};
        ok = posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!ok)
        return false;

    process_handle drain = process_no_handle;
    if (!drain_begin(static_cast<int>(drain_from), &drain)) {
        // Without a reader the child could block on a full pipe for ever.
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    child->process = pid;
    child->drain = drain;
    return true;
}

void process_wait(process_child *child)
{
    const pid_t pid = static_cast<pid_t>(child->process);
    // ECHILD: the host ignores SIGCHLD and the child is already reaped.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void process_drain_finish(process_child *child)
{
    if (child->drain == process_no_handle)
        return;
    drain_end(child->drain);
    child->drain = process_no_handle;
}

void process_child_close(process_child *child)
{
    // A process id needs no closing once the child has been waited for.
    child->process = process_no_handle;
    child->thread = process_no_handle;
}

bool process_handle_close(process_handle handle)
{
    return close(static_cast<int>(handle)) == 0;
}

#endif
