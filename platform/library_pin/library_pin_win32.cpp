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

// glfwInit loads XInput for its joystick support and glfwTerminate frees
// it again, once for every worker. Wine's XInput starts a thread of its own
// at the first query; at the library's detach it waits for that thread's
// signal, which the thread gives from inside the library, and then unmaps
// the library while the thread still has to return into it. Loaded here
// first, in GLFW's order so that GLFW gets the same library, and pinned,
// XInput stays mapped until the process ends and that thread never runs on
// unmapped code.
//
// The XInput versions GLFW tries, in its order.
static const char *const xinput_libraries[] = {
    "xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll", "xinput1_2.dll", "xinput1_1.dll",
};

void input_library_pin(void)
{
    static bool pinned = false; // the worker thread alone calls this
    if (pinned)
        return;
    for (const char *name : xinput_libraries) {
        HMODULE loaded = LoadLibraryA(name);
        if (!loaded)
            continue;
        HMODULE held = nullptr;
        pinned = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &held) != 0;
        FreeLibrary(loaded); // the pin holds it now
        return;
    }
}

#endif
