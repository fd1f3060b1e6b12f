// Creation needs an OpenGL context current on the calling thread; the engine
// makes its contexts with GLFW, so GLFW's own per-thread record answers.
#include <GLFW/glfw3.h>

#include "beautify_internal.h"

namespace face_beautify
{

bool gl_context_is_current()
{
    return glfwGetCurrentContext() != nullptr;
}

} // namespace face_beautify
