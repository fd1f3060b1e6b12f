// What the test programs and the benchmarks need of their system beyond
// the standard library: the environment, unique folders, named pipes, the
// processes they start, and what their own process holds (handles,
// threads, memory, mapped files). The test programs are Linux programs
// (the Windows build's tests live in tests/windows); the Windows side
// answers "not supported" where the test programs' needs have no twin
// there.
#ifndef GLOWCAM_TEST_PLATFORM_H
#define GLOWCAM_TEST_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// ---------------------------------------------------------------- environment

bool test_set_environment(const char *name, const char *value);
bool test_unset_environment(const char *name);

// ---------------------------------------------------------------- files

// Makes a new empty folder whose path is `prefix` followed by a few unique
// characters, and returns its path; "" when it cannot be made.
std::string test_make_unique_folder(const std::string &prefix);

// True when this process may run the file at `path`.
bool test_file_is_executable(const std::string &path);

// A named pipe (FIFO) at `path`, readable and writable by its owner alone.
bool test_named_pipe_create(const std::string &path);
// Opens the pipe for reading (waiting for a writer) and reads until every
// writer has closed it.
void test_named_pipe_read_to_end(const std::string &path);
// Opens the pipe for writing (waiting for a reader) and writes `text`; the
// bytes written, or -1 when it could not be opened.
long test_named_pipe_write(const std::string &path, const std::string &text);

// ---------------------------------------------------------------- processes

int test_process_id(void);
// The system's id of the calling thread; never allocates.
int test_thread_id(void);
// The system's name of a thread of this process into name[size]; "" when
// it has gone.
void test_thread_name(int thread_id, char *name, size_t size);

// True while a process of that id exists, ended or not (an ended child that
// has not been waited for still exists), whether or not this one may signal
// it.
bool test_process_exists(int pid);
// True while the process exists and has not ended.
bool test_process_running(int pid);
// Ends the process at once.
void test_process_kill(int pid);

// Starts a process that sleeps `seconds` and then ends, holding whatever
// this one has open (its standard output and standard error too); its id,
// or -1. For a program that leaves a process of its own behind.
int test_leave_sleeping_process(int seconds);

// Runs `command` in the system's shell and waits for it. *exited tells
// whether it ended by itself, with the exit status returned; else a signal
// ended it, and its number is returned. -1 when it could not be run.
// `output`, when given, receives what it wrote on its standard output.
int test_run_shell(const std::string &command, bool *exited, std::string *output = nullptr);

// ---------------------------------------------------------------- handles

// A descriptor (POSIX) or a handle (Windows) of this process.
typedef intptr_t test_handle;

enum test_handle_kind { test_handle_closed, test_handle_not_pipe, test_handle_pipe };

// What the handle is; for a pipe, *pipe_id receives an id that every
// handle on the same pipe, in any process, shares.
test_handle_kind test_handle_pipe_id(test_handle handle, unsigned long long *pipe_id);
// True while the handle is open.
bool test_handle_is_open(test_handle handle);
// Every handle this process has open; {} when they cannot be told.
std::vector<test_handle> test_open_handles(void);
// How many handles this process has open, -1 when unknown.
int test_open_handle_count(void);
// Writes all of `data` to the handle; false when a write fails.
bool test_write_all(test_handle handle, const void *data, size_t size);

// ---------------------------------------------------------------- the process

// Threads of this process now, -1 when unknown.
int test_thread_count(void);

struct test_thread_cpu {
    int thread_id;
    std::string name;
    uint64_t cpu_ns; // on the processor, as the scheduler counts it
};
// Every thread of this process with its processor time.
std::vector<test_thread_cpu> test_threads_cpu(void);

// Resident size in KiB; 0 when unknown.
size_t test_resident_kib(void);
// Peak resident size since start or the last reset, in KiB; 0 when unknown.
size_t test_peak_resident_kib(void);
// Sets the peak resident size back to the current one; false when the
// system refuses (the peak then counts from the start).
bool test_peak_resident_reset(void);
struct test_heap_figures {
    size_t in_use;    // handed out and not freed, large blocks too
    size_t free_held; // freed and still held by the allocator, in every arena
};
// The heap as the allocator sees it now; zeros when unknown.
test_heap_figures test_heap_now(void);

// The paths of the files this process has mapped.
std::set<std::string> test_mapped_files(void);

#endif
