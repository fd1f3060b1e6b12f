// The worker's hidden 10x10 window with its OpenGL context, the driver
// check run before it, and the release.
#ifndef GLOWCAM_GL_CONTEXT_H
#define GLOWCAM_GL_CONTEXT_H

struct GLFWwindow;

bool gl_context_setup(void);
bool gl_context_fallback(void);
void gl_context_release(void);
// The window the set-up made, or null; gl/ keeps it, not the engine.
GLFWwindow *gl_context_window(void);

// What run_opengl_check answers: the way gl_context_setup goes on.
constexpr bool opengl_check_usual_path = true; // the set-up makes its window itself
constexpr bool opengl_check_fallback = false;  // straight to gl_context_fallback
// Runs the companion driver check and waits until it has ended.
bool run_opengl_check(void);

#endif
