// Windows side of the process services: CreatePipe, SetHandleInformation,
// CreateProcessW with a hidden window and the pipe as standard output and
// standard error, WaitForSingleObject without time limit, CloseHandle, and
// a reader thread that discards the child's output.
#ifdef _WIN32

#include "process_services.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace
{

HANDLE as_handle(process_handle_t h)
{
    return reinterpret_cast<HANDLE>(h);
}
process_handle_t from_handle(HANDLE h)
{
    return reinterpret_cast<process_handle_t>(h);
}

DWORD WINAPI drain_run(LPVOID arg)
{
    HANDLE pipe = static_cast<HANDLE>(arg);
    char buffer[65536];
    DWORD n = 0;
    // Ends with ERROR_BROKEN_PIPE once every write end is closed.
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) {
    }
    return 0;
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

bool process_pipe_create(process_handle_t *read_end, process_handle_t *write_end)
{
    *read_end = process_no_handle;
    *write_end = process_no_handle;
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = nullptr;
    attributes.bInheritHandle = TRUE;
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &attributes, 0))
        return false;
    *read_end = from_handle(r);
    *write_end = from_handle(w);
    return true;
}

bool process_handle_keep_private(process_handle_t handle)
{
    return SetHandleInformation(as_handle(handle), HANDLE_FLAG_INHERIT, 0) != 0;
}

bool process_start_hidden(const char *program, process_handle_t output, process_handle_t drain_from,
                          process_child_t *child)
{
    child->process = process_no_handle;
    child->thread = process_no_handle;
    child->drain = process_no_handle;

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = as_handle(output);
    startup.hStdError = as_handle(output);
    startup.hStdInput = nullptr;

    PROCESS_INFORMATION info = {};
    BOOL started = FALSE;
    {
        // A writable copy of its own: CreateProcessW may write into it.
        std::vector<wchar_t> line = command_line_for(program);
        if (line.empty())
            return false;
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &info);
    }
    if (!started)
        return false;

    HANDLE drain = CreateThread(nullptr, 0, drain_run, as_handle(drain_from), 0, nullptr);
    if (!drain) {
        // Without a reader the child could block on a full pipe for ever.
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return false;
    }
    child->process = from_handle(info.hProcess);
    child->thread = from_handle(info.hThread);
    child->drain = from_handle(drain);
    return true;
}

void process_wait(process_child_t *child)
{
    WaitForSingleObject(as_handle(child->process), INFINITE);
}

void process_drain_finish(process_child_t *child)
{
    if (child->drain == process_no_handle)
        return;
    WaitForSingleObject(as_handle(child->drain), INFINITE);
    CloseHandle(as_handle(child->drain));
    child->drain = process_no_handle;
}

void process_child_close(process_child_t *child)
{
    if (child->process != process_no_handle)
        CloseHandle(as_handle(child->process));
    if (child->thread != process_no_handle)
        CloseHandle(as_handle(child->thread));
    child->process = process_no_handle;
    child->thread = process_no_handle;
}

bool process_handle_close(process_handle_t handle)
{
    return CloseHandle(as_handle(handle)) != 0;
}

#endif
