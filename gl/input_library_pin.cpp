// glfwInit loads XInput for its joystick support and glfwTerminate frees
// it again, once for every worker. Wine's XInput starts a thread of its own
// at the first query; at the library's detach it waits for that thread's
// signal, which the thread gives from inside the library, and then unmaps
// the library while the thread still has to return into it. Loaded here
// first, in GLFW's order so that GLFW gets the same library, and pinned,
// XInput stays mapped until the process ends and that thread never runs on
// unmapped code.
#include "input_library_pin.h"

#ifdef _WIN32
#include <windows.h>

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
#else
void input_library_pin(void) {}
#endif
