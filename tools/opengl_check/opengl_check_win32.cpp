// opengl_check.exe for Windows: makes a hidden window with a WGL context,
// prints the driver's vendor, renderer and version, and ends with 0 when a
// context could be made, 1 otherwise.
#include <windows.h>

#include <cstdio>

#include "gl3w.h"

namespace
{

const char *text_of(GLenum name)
{
    const GLubyte *s = glGetString(name);
    return s ? reinterpret_cast<const char *>(s) : "(none)";
}

int fail(const char *what)
{
    std::fprintf(stderr, "opengl_check: %s (error %lu)\n", what,
                 static_cast<unsigned long>(GetLastError()));
    return 1;
}

} // namespace

int main()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class = {};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"opengl_check";
    if (!RegisterClassW(&window_class))
        return fail("no window class");
    // Never shown: no WS_VISIBLE and no ShowWindow.
    HWND window =
        CreateWindowExW(0, window_class.lpszClassName, L"opengl_check", WS_OVERLAPPEDWINDOW, 0, 0,
                        10, 10, nullptr, nullptr, instance, nullptr);
    if (!window)
        return fail("no window");
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cDepthBits = 24;
    wanted.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc, &wanted);
    if (format == 0 || !SetPixelFormat(dc, format, &wanted))
        return fail("no pixel format");
    HGLRC context = wglCreateContext(dc);
    if (!context)
        return fail("no OpenGL context");
    if (!wglMakeCurrent(dc, context))
        return fail("context cannot be made current");
    // The context exists: that is what the exit status tells. The loader's
    // own answer (it wants OpenGL 3.0) is printed beside the strings.
    const int loaded = gl3wInit();
    const int status = glGetString ? 0 : 1;
    if (glGetString)
        std::printf("vendor: %s\nrenderer: %s\nversion: %s\n", text_of(GL_VENDOR),
                    text_of(GL_RENDERER), text_of(GL_VERSION));
    std::printf("loader: %d\n", loaded);
    std::fflush(stdout);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return status;
}
