// Keeps Mesa's libraries loaded for the life of a test process. GLFW and
// libGL unload the driver when GLFW shuts down; what the driver keeps at
// exit then shows under LeakSanitizer as leaks from an unknown module that
// no suppression can name. Held here, they stay nameable (lsan-mesa.supp).
#include <dlfcn.h>

namespace
{

struct keep_mesa_loaded_t {
    keep_mesa_loaded_t()
    {
        const char *libraries[] = {
            "libGL.so.1",
            "libGLX_mesa.so.0",
            "libglapi.so.0",
            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
            // loaded by GLFW itself
            "libXcursor.so.1",
            "libXi.so.6",
            "libXinerama.so.1",
            "libXrandr.so.2",
            "libXrender.so.1",
            "libX11-xcb.so.1",
        };
        for (const char *name : libraries)
            dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} keep_mesa_loaded;

} // namespace
