// Windows side: the module handle of the DLL that contains this code, and
// GetModuleFileNameW on it.
#ifdef _WIN32

#include "module_path.h"

#include <windows.h>

#include <vector>

// Finds the file that holds this code by asking Windows which module contains the address of one
// of its own functions, and tests whether a given path names a file. Paths are UTF-8 outside and
// UTF-16 towards the system; each conversion takes two calls, one for the length and one for the
// text, and malformed text counts as failure. Failure comes back as "" or false.
std::string module_path_self(void)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&module_path_self), &module))
        return std::string();
    std::vector<wchar_t> wide(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
        if (n == 0)
            return std::string();
        // A result equal to the buffer size means the path was cut off, so only a smaller one is
        // complete. It leaves out the terminator, which the resize drops.
        if (n < wide.size()) {
            wide.resize(n);
            break;
        }
        if (wide.size() >= 32768)
            return std::string();
        // The buffer doubles from 260 up to 33280, the first size past the limit above; a path
        // that fills even that one yields "".
        wide.resize(wide.size() * 2);
    }
    const int wide_len = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wide_len, nullptr,
                                      0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string path(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wide_len, &path[0], n, nullptr,
                        nullptr);
    return path;
}

bool module_path_is_file(const std::string &path)
{
    if (path.empty())
        return false;
    const int size = static_cast<int>(path.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, &wide[0], n);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

#endif
