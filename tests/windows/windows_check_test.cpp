// The driver check on Windows, run under Wine: a DLL holding the check is
// placed in a folder of its own, with or without a checker beside it (or in
// the DLL's helper folder), and each case checks which path the set-up would take, whether the
// checker ran, what it saw, and that no handle of the pipe is left open.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

struct scenario {
    const char *name;
    int inject;     // failure injected into the process layer
    bool beside;    // a checker lies beside the DLL (or in its helper folder)
    bool elsewhere; // a checker lies in the working directory and on PATH
    const wchar_t *exit_status;
    const wchar_t *bytes; // written to standard output and to standard error
    bool usual_path;      // what the check answers
    bool runs;            // the checker beside the DLL ran
    const wchar_t *folder_suffix = L"";
    bool leaves_sleeper = false;   // the checker leaves a copy of itself sleeping
    bool in_helper_folder = false; // the checker in <folder>\glowcam_check_probe\ instead
};

const scenario scenarios[] = {
    {"checker ends with 0", 0, true, false, L"0", L"0", true, true},
    {"checker ends with 7", 0, true, false, L"7", L"0", true, true},
    {"folder name outside ASCII", 0, true, false, L"0", L"0", true, true, L"-\u00e9\u4e2d"},
    {"checker in the DLL's helper folder", 0, true, false, L"0", L"0", true, true, L"", false,
     true},
    {"checker writes 5 MiB to both outputs, ends with 3", 0, true, false, L"3", L"5242880", true,
     true},
    {"checker missing", 0, false, false, L"0", L"0", true, false},
    {"checker only in the working directory and on PATH", 0, false, true, L"0", L"0", true, false},
    {"pipe cannot be made", 1, true, false, L"0", L"0", false, false},
    {"read end stays inheritable", 2, true, false, L"0", L"0", false, false},
    {"checker cannot be started", 3, true, false, L"0", L"0", true, false},
    {"closing the write end fails", 4, true, false, L"0", L"0", false, true},
    {"checker leaves a sleeping process holding the pipe", 0, true, false, L"0", L"0", true, true,
     L"", true},
};

int passed = 0;
int failed = 0;

void check(bool ok, const char *scenario_name, const char *what)
{
    if (ok)
        return;
    std::printf("  FAILED: %s: %s\n", scenario_name, what);
    ++failed;
}

std::wstring own_folder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1);
}

std::wstring temp_root()
{
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    std::wstring root =
        std::wstring(path) + L"glowcam-check-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(root.c_str(), nullptr);
    return root;
}

std::vector<std::string> lines_of(const std::wstring &file)
{
    std::vector<std::string> lines;
    std::FILE *f = _wfopen(file.c_str(), L"rb");
    if (!f)
        return lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    std::fclose(f);
    return lines;
}

void (*export_of(HMODULE module, const char *name))(void)
{
    return reinterpret_cast<void (*)(void)>(GetProcAddress(module, name));
}

bool handle_is_closed(HANDLE h)
{
    DWORD flags = 0;
    return h == nullptr || h == INVALID_HANDLE_VALUE || !GetHandleInformation(h, &flags);
}

// The check returned while the process the checker left behind, holding
// the pipe's write end, still sleeps: it waited for the checker alone.
// Ends that process and takes its line off `lines`.
void check_sleeper_still_runs(std::vector<std::string> &lines, const char *name)
{
    unsigned long id = 0;
    if (lines.empty() || std::sscanf(lines.back().c_str(), "grandchild %lu", &id) != 1 || id == 0) {
        check(false, name, "the checker left a process behind");
        return;
    }
    lines.pop_back();
    HANDLE sleeper = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    DWORD code = 0;
    check(sleeper && GetExitCodeProcess(sleeper, &code) && code == STILL_ACTIVE, name,
          "the check returned while what the checker left behind still ran");
    if (sleeper) {
        TerminateProcess(sleeper, 0);
        CloseHandle(sleeper);
    }
}

void run(const scenario &s, int index, const std::wstring &root, const std::wstring &bin)
{
    const char *name = s.name;
    const int failed_before = failed;
    const std::wstring folder = root + L"case-" + std::to_wstring(index) + s.folder_suffix + L"\\";
    const std::wstring other = root + L"case-" + std::to_wstring(index) + L"-elsewhere\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(other.c_str(), nullptr);
    const std::wstring dll = folder + L"glowcam_check_probe.dll";
    check(CopyFileW((bin + L"glowcam_check_probe.dll").c_str(), dll.c_str(), FALSE), name,
          "DLL copied");
    const std::wstring helper = folder + L"glowcam_check_probe\\";
    if (s.in_helper_folder)
        CreateDirectoryW(helper.c_str(), nullptr);
    if (s.beside)
        check(CopyFileW((bin + L"fake_checker.exe").c_str(),
                        ((s.in_helper_folder ? helper : folder) + L"opengl_check.exe").c_str(),
                        FALSE),
              name, "checker copied");

    wchar_t saved_path[32768];
    const DWORD saved_path_length = GetEnvironmentVariableW(L"PATH", saved_path, 32768);
    wchar_t saved_cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved_cwd);
    const std::wstring marker = folder + L"marker.txt";
    const std::wstring other_marker = other + L"marker.txt";
    if (s.elsewhere) {
        check(CopyFileW((bin + L"fake_checker.exe").c_str(), (other + L"opengl_check.exe").c_str(),
                        FALSE),
              name, "checker copied elsewhere");
        SetEnvironmentVariableW(L"FAKE_CHECK_MARKER", other_marker.c_str());
        SetEnvironmentVariableW(
            L"PATH", (other + L";" + std::wstring(saved_path, saved_path_length)).c_str());
        SetCurrentDirectoryW(other.c_str());
    } else {
        SetEnvironmentVariableW(L"FAKE_CHECK_MARKER", marker.c_str());
    }
    SetEnvironmentVariableW(L"FAKE_CHECK_EXIT", s.exit_status);
    SetEnvironmentVariableW(L"FAKE_CHECK_BYTES", s.bytes);
    SetEnvironmentVariableW(L"FAKE_CHECK_GRANDCHILD", s.leaves_sleeper ? L"30" : nullptr);

    HMODULE probe = LoadLibraryW(dll.c_str());
    check(probe != nullptr, name, "DLL loaded");
    if (probe) {
        auto inject = reinterpret_cast<void (*)(int)>(export_of(probe, "probe_inject"));
        auto run_check = reinterpret_cast<int (*)()>(export_of(probe, "probe_run_opengl_check"));
        auto handles =
            reinterpret_cast<void (*)(HANDLE *, HANDLE *)>(export_of(probe, "probe_pipe_handles"));
        inject(s.inject); // 0: the recording services alone
        const int result = run_check();
        check(result == (s.usual_path ? 1 : 0), name, "path chosen as the failure table says");
        HANDLE r = nullptr, w = nullptr;
        handles(&r, &w);
        if (s.inject != 1)
            check(r != nullptr && w != nullptr, name, "pipe handles recorded");
        check(handle_is_closed(r), name, "read end closed");
        check(handle_is_closed(w), name, "write end closed");
        FreeLibrary(probe);
    }
    SetCurrentDirectoryW(saved_cwd);
    SetEnvironmentVariableW(L"PATH", std::wstring(saved_path, saved_path_length).c_str());

    std::vector<std::string> lines = lines_of(marker);
    if (s.leaves_sleeper)
        check_sleeper_still_runs(lines, name);
    if (s.runs) {
        check(lines.size() == 2, name, "checker ran once");
        if (lines.size() == 2) {
            if (lines[0] != "ran stdin=none out=pipe err=pipe same=1 read_end=absent")
                std::printf("  checker said: %s\n", lines[0].c_str());
            check(lines[0] == "ran stdin=none out=pipe err=pipe same=1 read_end=absent", name,
                  "checker's standard output and error are the pipe, no standard input, read end "
                  "not inherited");
            check(lines[1] == "wrote all", name, "checker wrote all it had to write");
        }
    } else {
        check(lines.empty(), name, "checker beside the DLL did not run");
    }
    check(lines_of(other_marker).empty(), name, "checker elsewhere did not run");
    if (failed == failed_before) {
        std::printf("  ok: %s\n", name);
        ++passed;
    }
}

} // namespace

int main()
{
    const std::wstring bin = own_folder();
    const std::wstring root = temp_root();
    int index = 0;
    for (const scenario &s : scenarios)
        run(s, index++, root, bin);
    // A failed check counts its scenario once.
    int failed_scenarios = static_cast<int>(sizeof scenarios / sizeof scenarios[0]) - passed;
    std::printf("%d passed, %d failed\n", passed, failed_scenarios);
    return failed_scenarios == 0 ? 0 : 1;
}
