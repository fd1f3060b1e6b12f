// The worker's hidden 10x10 window with its OpenGL context, the driver
// check run before it, and the release.
#ifndef GLOWCAM_GL_CONTEXT_H
#define GLOWCAM_GL_CONTEXT_H

bool gl_context_setup(void);
bool gl_context_fallback(void);
void gl_context_release(void);
bool run_opengl_check(void);

#endif
