// Process services for running a helper program as a hidden child: an
// anonymous pipe, a child whose standard output and standard error go to
// the pipe, a wait without time limit, and closing handles. While the
// child runs, whatever it writes is read and thrown away so that it can
// never block on a full pipe.
#ifndef GLOWCAM_PROCESS_SERVICES_H
#define GLOWCAM_PROCESS_SERVICES_H

#include <cstdint>

// A file descriptor on POSIX systems, a HANDLE on Windows.
typedef intptr_t process_handle;

constexpr process_handle process_no_handle = -1;

struct process_child {
    process_handle process; // process handle (Windows) or process id
    process_handle thread;  // main thread handle (Windows); process_no_handle elsewhere
    process_handle drain;   // the thread that reads and discards the child's output
};

// Makes an anonymous pipe with the system's default buffer size. No program
// inherits either end, except that process_start_hidden hands the write end
// to its child alone. False: no pipe, both handles left as process_no_handle.
bool process_pipe_create(process_handle *read_end, process_handle *write_end);

// Keeps `handle` from being inherited by child processes started later.
bool process_handle_keep_private(process_handle handle);

// Starts `program` (a full path, UTF-8, no arguments; never searched for) as
// a hidden child with standard output and standard error on `output`, no
// standard input, and the caller's environment and working directory; then
// a reader thread begins to discard everything arriving on `drain_from`.
// False: nothing is left running and `child` holds no handle (a child whose
// reader could not be started is ended at once).
bool process_start_hidden(const char *program, process_handle output, process_handle drain_from,
                          process_child *child);

// Returns once the child has ended; there is no time limit.
void process_wait(process_child *child);

// Called once the child has ended: the reader takes what the pipe holds and
// stops, and this returns then. A write end that something the child left
// running still holds does not keep it waiting.
void process_drain_finish(process_child *child);

// Closes the child's process handle and then its thread handle.
void process_child_close(process_child *child);

// Closes one handle; true on success.
bool process_handle_close(process_handle handle);

#endif
