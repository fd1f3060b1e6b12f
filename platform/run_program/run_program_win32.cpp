// Windows: the program started hidden with its standard output and error
// on one pipe, read by a thread of its own while the caller waits for the
// end (at most the timeout, then the program is terminated). The reader
// stops once the program has ended and the pipe is empty, even if
// something the program started still holds a write end.
#include "run_program.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace
{

std::wstring wide(const std::string &s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? size_t(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize(w.size() - 1);
    return w;
}

// One argument as the C runtime splits a command line again: quoted, with
// backslashes before a quote doubled.
void append_argument(std::wstring *line, const std::wstring &argument)
{
    if (!line->empty())
        *line += L' ';
    *line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line->append(backslashes * 2 + 1, L'\\');
        else
            line->append(backslashes, L'\\');
        backslashes = 0;
        *line += c;
    }
    line->append(backslashes * 2, L'\\');
    *line += L'"';
}

// What is kept of the output, and the most read once the program has ended
// (a program it left behind may go on writing).
constexpr size_t output_limit = 65536;
constexpr size_t after_end_limit = size_t(1) << 20;

void read_until_ended(HANDLE read_end, std::string *output, const std::atomic<bool> *ended)
{
    char buffer[4096];
    size_t after_end = 0;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr))
            return; // every write end is closed
        const bool over = ended->load();
        if (available == 0) {
            if (over)
                return;
            Sleep(10); // an anonymous pipe has nothing to wait on for data
            continue;
        }
        DWORD n = 0;
        if (!ReadFile(read_end, buffer, available < sizeof buffer ? available : sizeof buffer, &n,
                      nullptr) ||
            n == 0)
            return;
        if (output->size() < output_limit)
            output->append(buffer, n);
        if (over && (after_end += n) > after_end_limit)
            return;
    }
}

} // namespace

int platform_run_program(const std::vector<std::string> &argv, int timeout_seconds,
                         std::string *output)
{
    output->clear();
    if (argv.empty())
        return -1;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return -1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::wstring line;
    for (const std::string &a : argv)
        append_argument(&line, wide(a));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process = {};
    const std::wstring program = wide(argv[0]);
    const BOOL started = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return -1;
    }
    std::atomic<bool> ended{false};
    std::thread reader(read_until_ended, read_end, output, &ended);
    int status = -1;
    if (WaitForSingleObject(process.hProcess, DWORD(timeout_seconds) * 1000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code))
            status = int(code);
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    ended = true;
    reader.join();
    CloseHandle(read_end);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}
