// A stand-in for opengl_check.exe on Windows whose behaviour the tests
// choose through its (inherited) environment:
//   FAKE_CHECK_MARKER  file to which lines are appended when it has run:
//                      "ran stdin=<none|handle> out=<pipe|other> err=<pipe|other> same=<0|1>
//                      read_end=<inherited|absent|unknown>"
//                      then "wrote all" or "write failed"
//   FAKE_CHECK_BYTES   bytes written to standard output and to standard error
//   FAKE_CHECK_EXIT    exit status
//   FAKE_CHECK_GRANDCHILD  seconds that a copy of it, left behind, sleeps
//                      holding its standard output and standard error; the
//                      line "grandchild <process id>" follows on the marker
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

std::wstring wide_variable(const wchar_t *name)
{
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n == 0 || n >= 1024 ? std::wstring() : std::wstring(buffer, n);
}

std::string variable(const wchar_t *name)
{
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    if (n == 0 || n >= 1024)
        return std::string();
    char narrow[4096];
    const int m = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), narrow,
                                      sizeof narrow - 1, nullptr, nullptr);
    return std::string(narrow, m > 0 ? m : 0);
}

const char *kind_of(HANDLE h)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return "none";
    return GetFileType(h) == FILE_TYPE_PIPE ? "pipe" : "other";
}

bool write_all(HANDLE h, const char *data, DWORD n)
{
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(h, data, n, &written, nullptr) || written == 0)
            return false;
        data += written;
        n -= written;
    }
    return true;
}

// Whether the handle value the parent gave for the pipe's read end is open
// here, which it would be had it been inherited.
const char *read_end_state()
{
    const std::wstring value = wide_variable(L"FAKE_CHECK_READ_END");
    if (value.empty())
        return "unknown";
    HANDLE h =
        reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::wcstoll(value.c_str(), nullptr, 10)));
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) && GetFileType(h) == FILE_TYPE_PIPE ? "inherited"
                                                                               : "absent";
}

} // namespace

// Starts a copy of this program that sleeps `seconds` with this one's
// standard handles; its process id, or 0.
DWORD leave_sleeper(const std::wstring &seconds)
{
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
        return 0;
    SetEnvironmentVariableW(L"FAKE_CHECK_SLEEP", seconds.c_str());
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
        return 0;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
}

int main()
{
    const std::wstring sleep_seconds = wide_variable(L"FAKE_CHECK_SLEEP");
    if (!sleep_seconds.empty()) {
        Sleep(static_cast<DWORD>(std::wcstoul(sleep_seconds.c_str(), nullptr, 10)) * 1000);
        return 0;
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    std::string line = std::string("ran stdin=") + (in ? "handle" : "none") +
                       " out=" + kind_of(out) + " err=" + kind_of(err) +
                       " same=" + (out == err ? "1" : "0") + " read_end=" + read_end_state() + "\n";

    const std::string bytes_text = variable(L"FAKE_CHECK_BYTES");
    const std::string exit_text = variable(L"FAKE_CHECK_EXIT");
    const std::wstring marker = wide_variable(L"FAKE_CHECK_MARKER");
    unsigned long long remaining = std::strtoull(bytes_text.c_str(), nullptr, 10);
    static char chunk[65536];
    std::memset(chunk, 'x', sizeof chunk);
    bool ok = true;
    while (ok && remaining > 0) {
        const DWORD n = static_cast<DWORD>(remaining < sizeof chunk ? remaining : sizeof chunk);
        ok = write_all(out, chunk, n) && write_all(err, chunk, n);
        remaining -= n;
    }
    const std::wstring grandchild_seconds = wide_variable(L"FAKE_CHECK_GRANDCHILD");
    const DWORD grandchild = grandchild_seconds.empty() ? 0 : leave_sleeper(grandchild_seconds);
    if (!marker.empty()) {
        std::FILE *f = _wfopen(marker.c_str(), L"ab");
        if (f) {
            std::fputs(line.c_str(), f);
            std::fputs(ok ? "wrote all\n" : "write failed\n", f);
            if (!grandchild_seconds.empty())
                std::fprintf(f, "grandchild %lu\n", static_cast<unsigned long>(grandchild));
            std::fclose(f);
        }
    }
    return std::atoi(exit_text.c_str());
}
