// Windows side: the module handle of the DLL that contains this code, and
// GetModuleFileNameW on it.
#ifdef _WIN32

#include "module_path.h"

#include <windows.h>

#include <vector>

std::string module_path_sibling(const char *name)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&module_path_sibling), &module))
        return std::string();
    std::vector<wchar_t> wide(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
        if (n == 0)
            return std::string();
        if (n < wide.size()) {
            wide.resize(n);
            break;
        }
        if (wide.size() >= 32768)
            return std::string();
        wide.resize(wide.size() * 2);
    }
    std::wstring::size_type cut = std::wstring::npos;
    for (std::size_t i = 0; i < wide.size(); ++i)
        if (wide[i] == L'\\' || wide[i] == L'/')
            cut = i;
    if (cut == std::wstring::npos)
        return std::string();
    const int wide_len = static_cast<int>(cut + 1);
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wide_len, nullptr,
                                      0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string folder(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wide_len, &folder[0], n,
                        nullptr, nullptr);
    return folder + name;
}

#endif
