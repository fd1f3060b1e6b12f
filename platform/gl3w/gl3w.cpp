// The loader: opens the OpenGL library, checks that a context is current
// on the calling thread, and resolves every entry point through the
// library's own lookup (glXGetProcAddressARB, wglGetProcAddress) or, for
// the oldest entry points, the library's exports.
#include "gl3w.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Defines one function pointer per entry point, null at first, and fills them from an OpenGL
// library chosen at run time. gl3wInit passes the system library's name to gl3wInitWithPath, which
// opens the library, assigns the pointers and reads the context's version. The open library, its
// two lookup functions and the version are process-wide and unlocked, so initialisation must
// finish before other threads use them.
#define GL3W_DEFINE(ret, name, params) gl3w_##name##_fn gl3w_##name = nullptr;
GL3W_ENTRY_POINTS(GL3W_DEFINE)
#undef GL3W_DEFINE

namespace
{

struct opengl_library {
#ifdef _WIN32
    HMODULE handle;
    PROC(WINAPI *get_proc)(LPCSTR);
    HGLRC(WINAPI *current_context)(void);
#else
    void *handle;
    void *(*get_proc)(const GLubyte *);
    void *(*current_context)(void);
#endif
};

opengl_library library = {};
int version_major = 0;
int version_minor = 0;

void *export_of(const char *name)
{
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(library.handle, name));
#else
    return dlsym(library.handle, name);
#endif
}

void close_library()
{
    if (!library.handle)
        return;
#ifdef _WIN32
    FreeLibrary(library.handle);
#else
    dlclose(library.handle);
#endif
    // Zeroing the handle and both functions together makes a second close do nothing.
    library = opengl_library{};
}

bool open_library(const char *path)
{
    // A repeated initialisation gives back the earlier library first, so one handle at most is
    // held.
    close_library();
#ifdef _WIN32
    library.handle = LoadLibraryA(path);
    if (!library.handle)
        return false;
    library.get_proc = reinterpret_cast<PROC(WINAPI *)(LPCSTR)>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(library.handle, "wglGetProcAddress")));
    library.current_context = reinterpret_cast<HGLRC(WINAPI *)(void)>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(library.handle, "wglGetCurrentContext")));
#else
    library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library.handle)
        return false;
    library.get_proc =
        reinterpret_cast<void *(*)(const GLubyte *)>(dlsym(library.handle, "glXGetProcAddressARB"));
    library.current_context =
        reinterpret_cast<void *(*)(void)>(dlsym(library.handle, "glXGetCurrentContext"));
#endif
    // A library without both functions is closed again, so a non-null handle implies that both can
    // be called.
    if (!library.get_proc || !library.current_context) {
        close_library();
        return false;
    }
    return true;
}

void *lookup(const char *name)
{
    void *p = nullptr;
#ifdef _WIN32
    p = reinterpret_cast<void *>(library.get_proc(name));
    // wglGetProcAddress answers 0, 1, 2, 3 or -1 for what it does not know.
    const intptr_t v = reinterpret_cast<intptr_t>(p);
    // These small values would pass a plain null test and then crash when called.
    if (v >= -1 && v <= 3)
        p = nullptr;
#else
    p = library.get_proc(reinterpret_cast<const GLubyte *>(name));
#endif
    // wglGetProcAddress does not know the OpenGL 1.1 functions, such as glClear; opengl32.dll
    // exports them itself.
    return p ? p : export_of(name);
}

int load_all()
{
    // wglGetProcAddress needs a current context, so this check comes before the lookups.
    if (!library.current_context())
        return GL3W_ERROR_INIT;
// A name found nowhere leaves its pointer null without failing the load.
#define GL3W_LOAD(ret, name, params)                                                               \
    gl3w_##name = reinterpret_cast<gl3w_##name##_fn>(lookup(#name));
    GL3W_ENTRY_POINTS(GL3W_LOAD)
#undef GL3W_LOAD
    version_major = 0;
    version_minor = 0;
    const GLubyte *version = gl3w_glGetString ? gl3w_glGetString(GL_VERSION) : nullptr;
    if (!version)
        return GL3W_ERROR_INIT;
    // "major.minor..." possibly after an "OpenGL ES " prefix.
    const char *text = reinterpret_cast<const char *>(version);
    // "OpenGL ES 3.2" is skipped up to the 3 and gives 3 and 2; "4.6.0" gives 4 and 6, the rest
    // being ignored.
    while (*text && (*text < '0' || *text > '9'))
        ++text;
    if (std::sscanf(text, "%d.%d", &version_major, &version_minor) != 2)
        return GL3W_ERROR_OPENGL_VERSION;
    if (version_major < 3)
        return GL3W_ERROR_OPENGL_VERSION;
    return GL3W_OK;
}

} // namespace

#ifdef _WIN32
extern "C" const char gl3w_system_library[] = "opengl32.dll";
#else
extern "C" const char gl3w_system_library[] = "libGL.so.1";
#endif

extern "C" int gl3wInit(void)
{
    return gl3wInitWithPath(gl3w_system_library);
}

extern "C" int gl3wInitWithPath(const char *path)
{
    if (!path || !open_library(path))
        return GL3W_ERROR_LIBRARY_OPEN;
    return load_all();
}

extern "C" int gl3wIsSupported(int major, int minor)
{
    if (major < 3)
        return 0;
    // The minor version counts only within the same major: with 4.1 current, 3.3 is supported and
    // 4.5 is not.
    if (version_major == major)
        return version_minor >= minor;
    return version_major >= major;
}

extern "C" void *gl3wGetProcAddress(const char *name)
{
    return library.handle ? lookup(name) : nullptr;
}
