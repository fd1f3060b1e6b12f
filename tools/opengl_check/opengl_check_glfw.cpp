// opengl_check.exe: makes a hidden window with an OpenGL context, prints the
// driver's vendor, renderer and version, and ends with 0 when a context
// could be made, 1 otherwise.
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gl3w.h"

namespace
{

const char *text_of(GLenum name)
{
    const GLubyte *s = glGetString(name);
    return s ? reinterpret_cast<const char *>(s) : "(none)";
}

} // namespace

int main()
{
    if (!glfwInit()) {
        std::fprintf(stderr, "opengl_check: no window system\n");
        return 1;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow *window = glfwCreateWindow(10, 10, "opengl_check", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "opengl_check: no OpenGL context\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    const int loaded = gl3wInit();
    if (loaded != GL3W_OK) {
        std::fprintf(stderr, "opengl_check: OpenGL entry points not loaded (%d)\n", loaded);
        glfwDestroyWindow(window);
        glfwTerminate();
        return 1;
    }
    std::printf("vendor: %s\nrenderer: %s\nversion: %s\n", text_of(GL_VENDOR), text_of(GL_RENDERER),
                text_of(GL_VERSION));
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
