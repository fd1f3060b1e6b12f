// Windows side: GetModuleHandleExW with an address inside the module takes
// a reference to the DLL that holds it; FreeLibrary gives it back.
#ifdef _WIN32

#include "library_pin.h"

#include <windows.h>

void *library_pin(void)
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&library_pin), &self))
        return nullptr;
    if (self == GetModuleHandleW(nullptr))
        return nullptr; // the program itself: no reference was taken for it
    return self;
}

void library_unpin(void *pin)
{
    if (pin)
        FreeLibrary(static_cast<HMODULE>(pin));
}

// Windows keeps the system's OpenGL (opengl32.dll) and its driver loaded
// with the process already; nothing is listed or kept here.
std::vector<std::string> library_loaded_list(void)
{
    return {};
}

void library_keep_new(const std::vector<std::string> &) {}

#endif
