// Windows side of the process services: CreatePipe, SetHandleInformation,
// CreateProcessW with a hidden window and the pipe as standard output and
// standard error, WaitForSingleObject without time limit, CloseHandle, and
// a reader thread that discards the child's output until the child has
// ended. Neither end of the pipe is inheritable: the child alone inherits a
// copy of the write end, named in its start-up attribute list.
#ifdef _WIN32

#include "process_services.h"

#include <windows.h>

#include <cwchar>
#include <new>
#include <vector>

namespace
{

HANDLE as_handle(process_handle h)
{
    return reinterpret_cast<HANDLE>(h);
}
process_handle from_handle(HANDLE h)
{
    return reinterpret_cast<process_handle>(h);
}

// How long the reader sleeps when the pipe is empty, in milliseconds. An
// anonymous pipe cannot be waited on together with an event, so the reader
// looks at it between short waits for the end of the child.
constexpr DWORD drain_pause_ms = 1;
// The most the last read takes once the child has ended: more than a pipe
// holds, so whatever the child wrote is read, and a program it left behind
// that keeps writing cannot keep the reader going.
constexpr DWORD final_drain_limit = 1u << 20;

struct output_reader {
    HANDLE thread;
    HANDLE pipe;
    HANDLE child_ended; // event, set by process_drain_finish
};

// Reads what the pipe holds now; false once it has nothing (or is broken).
bool read_what_is_there(HANDLE pipe, char *buffer, DWORD size)
{
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return false;
    DWORD n = 0;
    return ReadFile(pipe, buffer, available < size ? available : size, &n, nullptr) && n > 0;
}

DWORD WINAPI drain_run(LPVOID arg)
{
    const output_reader *d = static_cast<output_reader *>(arg);
    static_assert(final_drain_limit >= 65536, "the last read takes at least one buffer");
    char buffer[65536];
    for (;;) {
        DWORD available = 0;
        // Fails with ERROR_BROKEN_PIPE once every write end is closed.
        if (!PeekNamedPipe(d->pipe, nullptr, 0, nullptr, &available, nullptr))
            return 0;
        if (available > 0) {
            if (!read_what_is_there(d->pipe, buffer, sizeof buffer))
                return 0;
            continue;
        }
        if (WaitForSingleObject(d->child_ended, drain_pause_ms) == WAIT_OBJECT_0)
            break;
    }
    for (DWORD taken = 0; taken < final_drain_limit; taken += sizeof buffer)
        if (!read_what_is_there(d->pipe, buffer, sizeof buffer))
            break;
    return 0;
}

bool drain_begin(HANDLE pipe, process_handle *out)
{
    output_reader *d = new (std::nothrow) output_reader;
    if (!d)
        return false;
    d->pipe = pipe;
    d->child_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d->thread = d->child_ended ? CreateThread(nullptr, 0, drain_run, d, 0, nullptr) : nullptr;
    if (!d->thread) {
        if (d->child_ended)
            CloseHandle(d->child_ended);
        delete d;
        return false;
    }
    *out = reinterpret_cast<process_handle>(d);
    return true;
}

// Starts the child with `inheritable` as its standard output and error and
// as the one handle it inherits.
BOOL create_child(wchar_t *line, HANDLE inheritable, PROCESS_INFORMATION *info)
{
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdOutput = inheritable;
    startup.StartupInfo.hStdError = inheritable;
    startup.StartupInfo.hStdInput = nullptr;

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> list_bytes(size ? size : 1);
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size))
        return FALSE;
    BOOL started = FALSE;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inheritable,
                                  sizeof inheritable, nullptr, nullptr)) {
        startup.lpAttributeList = list;
        started =
            CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                           nullptr, nullptr, &startup.StartupInfo, info);
    }
    DeleteProcThreadAttributeList(list);
    return started;
}

// The command line: the program's full path in quotes, then one blank.
std::vector<wchar_t> command_line_for(const char *program)
{
    std::vector<wchar_t> line;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, program, -1, nullptr, 0);
    if (n <= 1)
        return line;
    std::vector<wchar_t> wide(n);
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, program, -1, wide.data(), n) != n)
        return line;
    line.push_back(L'"');
    line.insert(line.end(), wide.begin(), wide.end() - 1);
    line.push_back(L'"');
    line.push_back(L' ');
    line.push_back(L'\0');
    return line;
}

} // namespace

bool process_pipe_create(process_handle *read_end, process_handle *write_end)
{
    *read_end = process_no_handle;
    *write_end = process_no_handle;
    // Not inheritable: a program that another thread of the host starts
    // meanwhile gets neither end. The child gets its own copy of the write
    // end (process_start_hidden).
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = nullptr;
    attributes.bInheritHandle = FALSE;
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &attributes, 0))
        return false;
    *read_end = from_handle(r);
    *write_end = from_handle(w);
    return true;
}

bool process_handle_keep_private(process_handle handle)
{
    return SetHandleInformation(as_handle(handle), HANDLE_FLAG_INHERIT, 0) != 0;
}

bool process_start_hidden(const char *program, process_handle output, process_handle drain_from,
                          process_child *child)
{
    child->process = process_no_handle;
    child->thread = process_no_handle;
    child->drain = process_no_handle;

    // An inheritable copy of the write end, for the child alone (its
    // attribute list names it), closed again once the child has it.
    HANDLE inheritable = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), as_handle(output), GetCurrentProcess(), &inheritable,
                         0, TRUE, DUPLICATE_SAME_ACCESS))
        return false;
    PROCESS_INFORMATION info = {};
    BOOL started = FALSE;
    {
        // A writable copy of its own: CreateProcessW may write into it.
        std::vector<wchar_t> line = command_line_for(program);
        if (!line.empty())
            started = create_child(line.data(), inheritable, &info);
    }
    CloseHandle(inheritable);
    if (!started)
        return false;

    process_handle drain = process_no_handle;
    if (!drain_begin(as_handle(drain_from), &drain)) {
        // Without a reader the child could block on a full pipe for ever.
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return false;
    }
    child->process = from_handle(info.hProcess);
    child->thread = from_handle(info.hThread);
    child->drain = drain;
    return true;
}

void process_wait(process_child *child)
{
    WaitForSingleObject(as_handle(child->process), INFINITE);
}

void process_drain_finish(process_child *child)
{
    if (child->drain == process_no_handle)
        return;
    output_reader *d = reinterpret_cast<output_reader *>(child->drain);
    SetEvent(d->child_ended);
    WaitForSingleObject(d->thread, INFINITE);
    CloseHandle(d->thread);
    CloseHandle(d->child_ended);
    delete d;
    child->drain = process_no_handle;
}

void process_child_close(process_child *child)
{
    if (child->process != process_no_handle)
        CloseHandle(as_handle(child->process));
    if (child->thread != process_no_handle)
        CloseHandle(as_handle(child->thread));
    child->process = process_no_handle;
    child->thread = process_no_handle;
}

bool process_handle_close(process_handle handle)
{
    return CloseHandle(as_handle(handle)) != 0;
}

#endif
