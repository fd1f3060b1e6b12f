// Windows side. The environment, folders and processes have their twins
// here; what the Linux test programs read of their own process (handle and
// pipe identities, per-thread times, mapped files, named pipes at a path)
// is not supported: each such call answers as "unknown".
#ifdef _WIN32

#include "test_platform.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

bool test_set_environment(const char *name, const char *value)
{
    return _putenv_s(name, value) == 0;
}

bool test_unset_environment(const char *name)
{
    // An empty value makes _putenv_s remove the variable.
    return _putenv_s(name, "") == 0;
}

std::string test_make_unique_folder(const std::string &prefix)
{
    // The attempt is added to the tick count so that tries within one tick still differ: process
    // 40 at tick 5000 tries "40-5000", then "40-5001". Only a name already taken is worth another
    // try; other errors, such as a missing parent folder, end the search.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryA(path.c_str(), nullptr))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return "";
    }
    return "";
}

bool test_file_is_executable(const std::string &path)
{
    // Attributes can be read for whatever file or folder is at the path, so this tests that it
    // exists.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool test_named_pipe_create(const std::string &)
{
    return false; // not supported
}

void test_named_pipe_read_to_end(const std::string &) {}

long test_named_pipe_write(const std::string &, const std::string &)
{
    return -1; // not supported
}

int test_process_id(void)
{
    return int(GetCurrentProcessId());
}

int test_thread_id(void)
{
    return int(GetCurrentThreadId());
}

void test_thread_name(int, char *name, size_t)
{
    name[0] = 0; // not supported
}

bool test_process_exists(int pid)
{
    // An ended process can still be opened while someone holds a handle to it, so this does not
    // tell whether it runs. SYNCHRONIZE is the right that waiting on a process needs.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    CloseHandle(process);
    return true;
}

bool test_process_running(int pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    // A process handle becomes signalled when the process ends. With a timeout of 0 the wait
    // returns at once, and WAIT_TIMEOUT means still running.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

void test_process_kill(int pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return;
    // The process ends with exit code 1. The call only starts the ending and does not wait for it.
    TerminateProcess(process, 1);
    CloseHandle(process);
}

int test_leave_sleeping_process(int)
{
    return -1; // not supported
}

int test_run_shell(const std::string &command, bool *exited, std::string *output)
{
    *exited = false;
    FILE *out = _popen(command.c_str(), "r");
    if (!out)
        return -1;
    char buffer[4096];
    size_t n;
    // The output is read to its end even when not wanted, so that the command cannot block on a
    // full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        if (output)
            output->append(buffer, n);
    // _pclose waits for the shell and returns its exit status as it is. There are no signals to
    // tell apart here, so *exited is true whenever the command ran.
    const int status = _pclose(out);
    if (status == -1)
        return -1;
    *exited = true;
    return status;
}

test_handle_kind test_handle_pipe_id(test_handle, unsigned long long *)
{
    // *pipe_id is left as it was.
    return test_handle_closed; // not supported
}

bool test_handle_is_open(test_handle handle)
{
    DWORD flags = 0;
    // The flags themselves are not used; the call fails when the handle is not open, and that is
    // the answer.
    return GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0;
}

std::vector<test_handle> test_open_handles(void)
{
    return {}; // not supported
}

int test_open_handle_count(void)
{
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? int(count) : -1;
}

bool test_write_all(test_handle handle, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so larger data goes in chunks of at most 256 MiB: 600
        // MiB is sent as 256, 256 and 88.
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size);
        DWORD written = 0;
        // Success with nothing written also counts as a failure, since the loop would make no
        // progress.
        if (!WriteFile(reinterpret_cast<HANDLE>(handle), p, chunk, &written, nullptr) ||
            written == 0)
            return false;
        p += written;
        size -= written;
    }
    return true;
}

int test_thread_count(void)
{
    return -1; // not supported
}

std::vector<test_thread_cpu> test_threads_cpu(void)
{
    return {}; // not supported
}

size_t test_resident_kib(void)
{
    return 0; // not supported
}

size_t test_peak_resident_kib(void)
{
    return 0; // not supported
}

bool test_peak_resident_reset(void)
{
    return false; // not supported
}

test_heap_figures test_heap_now(void)
{
    return {0, 0}; // not supported
}

std::set<std::string> test_mapped_files(void)
{
    return {}; // not supported
}

#endif
