// The worker's hidden 10x10 window "beautify" with its OpenGL context: the
// usual set-up after the driver check, the fallback that restarts GLFW and
// loads OpenGL from the system library, and the release.
#include "gl_context.h"
#include "gl_context_services.h"
#include "library_pin.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace
{

// Set up, used and released by the worker thread alone.
GLFWwindow *hidden_window = nullptr;

GLFWwindow *create_hidden_window()
{
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    return glfwCreateWindow(10, 10, "beautify", nullptr, nullptr);
}

} // namespace

bool gl_context_setup(void)
{
    if (hidden_window) {
        if (!glfwGetCurrentContext())
            glfwMakeContextCurrent(hidden_window);
        return true;
    }
    if (run_opengl_check() == opengl_check_usual_path) {
        input_library_pin();
        if (!glfwInit())
            return false;
        hidden_window = create_hidden_window();
        if (hidden_window) {
            glfwMakeContextCurrent(hidden_window);
            if (gl_context_services.loader_init() == 0)
                return true;
        }
    }
    return gl_context_fallback();
}

bool gl_context_fallback(void)
{
    gl_context_release();
    input_library_pin();
    if (!glfwInit())
        return false;
    hidden_window = create_hidden_window();
    if (!hidden_window) {
        gl_context_release();
        return false;
    }
    glfwMakeContextCurrent(hidden_window);
    return gl_context_services.loader_init_with_path(gl_context_services.system_library) == 0;
}

GLFWwindow *gl_context_window(void)
{
    return hidden_window;
}

void gl_context_release(void)
{
    if (hidden_window)
        glfwDestroyWindow(hidden_window);
    hidden_window = nullptr;
    glfwTerminate();
}
