// Keeps Mesa's libraries loaded for the life of the process. GLFW and
// libGL unload the driver when GLFW shuts down; what the driver keeps at
// exit then shows under LeakSanitizer as leaks from an unknown module that
// no suppression can name. Held here, they stay nameable (lsan-mesa.supp).
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>

namespace
{

const int keep_flags = RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE;

// The folder of a loaded library, as the dynamic loader found it.
std::string loaded_library_dir(void *handle)
{
    struct link_map *map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return "";
    std::string path = map->l_name;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Mesa's software driver: in the folder named by LIBGL_DRIVERS_PATH when
// set, otherwise in dri/ beside Mesa's own GLX library, where Mesa looks.
void keep_software_driver(void *glx_mesa)
{
    const char *drivers = std::getenv("LIBGL_DRIVERS_PATH");
    std::string dir = drivers && *drivers ? std::string(drivers) : loaded_library_dir(glx_mesa);
    if (dir.empty())
        return;
    if (!drivers || !*drivers)
        dir += "/dri";
    dlopen((dir + "/swrast_dri.so").c_str(), keep_flags);
}

struct keep_mesa_loaded {
    keep_mesa_loaded()
    {
        const char *libraries[] = {
            "libGL.so.1",
            "libglapi.so.0",
            // loaded by GLFW itself
            "libXcursor.so.1",
            "libXi.so.6",
            "libXinerama.so.1",
            "libXrandr.so.2",
            "libXrender.so.1",
            "libX11-xcb.so.1",
        };
        for (const char *name : libraries)
            dlopen(name, keep_flags);
        keep_software_driver(dlopen("libGLX_mesa.so.0", keep_flags));
    }
} keep_mesa_loaded_for_process;

} // namespace
