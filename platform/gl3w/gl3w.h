/* OpenGL entry-point loader with the gl3w interface: gl3wInit loads the
 * entry points for the context current on the calling thread from the
 * system's OpenGL library, gl3wInitWithPath from a named library. The
 * entry points are reached through the usual gl names below. */
#ifndef GLOWCAM_GL3W_H
#define GLOWCAM_GL3W_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
/* Declares a table-driven OpenGL loader: one list of entry points produces a pointer type and an
   external pointer for each, and macros then map the usual gl names onto those pointers. A caller
   makes a context current, calls gl3wInit or gl3wInitWithPath, and calls gl functions only after
   it returns GL3W_OK. The pointers are shared by the whole process. On 32-bit Windows OpenGL
   functions use the stdcall convention, and a pointer type without it would unbalance the stack at
   each call. */
#define GL3W_API __stdcall
#else
#define GL3W_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Success is zero and the failures are negative, so a plain truth test of the result means
   failure. */
#define GL3W_OK 0
/* Also returned when glGetString cannot be resolved or gives no version text. */
#define GL3W_ERROR_INIT -1           /* no context is current on this thread */
/* Also returned for a null path, and for a library that opens but lacks the platform's lookup or
   current-context function. */
#define GL3W_ERROR_LIBRARY_OPEN -2   /* the library cannot be loaded */
/* Also returned when no "major.minor" pair can be read from the version text. */
#define GL3W_ERROR_OPENGL_VERSION -3 /* the context is older than OpenGL 3.0 */

/* The system's OpenGL library, as gl3wInit opens it. */
extern const char gl3w_system_library[];

/* Call it on the thread where the context is current. A second call closes the library, opens it
   again and resolves the pointers afresh, for instance after changing to another context on
   Windows, where the addresses can depend on the context. */
int gl3wInit(void);
/* The path goes to the platform's loader as it stands, so a bare file name follows the system's
   search rules. */
int gl3wInitWithPath(const char *path);
/* Compares with the version read by the last load and asks OpenGL nothing. Before any load that
   version is 0.0, so the answer is 0. A major below 3 also gives 0, even on a newer context. */
int gl3wIsSupported(int major, int minor);
/* Reaches functions outside the table below; the caller casts the result to the right type,
   calling convention included. It gives null while no library is open. With GLX a non-null address
   does not prove that the context supports the function, so check the version or the extension as
   well. */
void *gl3wGetProcAddress(const char *name);

/* The basic types are spelled out here, so this header needs no system OpenGL header. Their sizes
   must match those the driver uses, since arguments pass straight through the pointers. */
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef unsigned int GLbitfield;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLboolean;
typedef unsigned char GLubyte;
typedef float GLfloat;
typedef char GLchar;
/* Buffer sizes and offsets are as wide as a pointer, so a 64-bit program can describe a buffer
   beyond the 2 GiB that GLsizei could count. */
typedef ptrdiff_t GLsizeiptr;
typedef ptrdiff_t GLintptr;

/* The values from here on are fixed by the OpenGL interface and reach the driver unchanged, so
   they cannot be renumbered. */
#define GL_NO_ERROR 0
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
/* The argument of glGetString from which the loader takes the version. Unlike the two integer
   queries below, which came with OpenGL 3.0, it also works on older contexts, so those can be
   recognised and refused. */
#define GL_MAJOR_VERSION 0x821B
#define GL_MINOR_VERSION 0x821C
/* A bit for the mask of glClear, not an enumerated value; such bits are combined with a bitwise
   or. */
#define GL_COLOR_BUFFER_BIT 0x00004000
/* Together with GL_UNSIGNED_BYTE this means four bytes a pixel: a tightly packed 1920 by 1080 read
   needs 1920 * 1080 * 4 = 8294400 bytes. */
#define GL_RGBA 0x1908
#define GL_UNSIGNED_BYTE 0x1401

/* X(return type, name, parameter list) for every entry point loaded. */
#define GL3W_ENTRY_POINTS(X)                                                                       \
    X(const GLubyte *, glGetString, (GLenum name))                                                 \
    X(void, glGetIntegerv, (GLenum pname, GLint * data))                                           \
    X(GLenum, glGetError, (void))                                                                  \
    X(void, glFinish, (void))                                                                      \
    X(void, glFlush, (void))                                                                       \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))                         \
    X(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                            \
    X(void, glClear, (GLbitfield mask))                                                            \
    X(void, glReadPixels,                                                                          \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *data))   \
    X(void, glGenTextures, (GLsizei n, GLuint * textures))                                         \
    X(void, glDeleteTextures, (GLsizei n, const GLuint *textures))                                 \
    X(void, glBindTexture, (GLenum target, GLuint texture))                                        \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                           \
    X(void, glTexImage2D,                                                                          \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,            \
       GLint border, GLenum format, GLenum type, const void *pixels))                              \
    X(void, glGenFramebuffers, (GLsizei n, GLuint * framebuffers))                                 \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint *framebuffers))                         \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                                \
    X(void, glFramebufferTexture2D,                                                                \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))           \
    X(GLenum, glCheckFramebufferStatus, (GLenum target))                                           \
    X(void, glGenBuffers, (GLsizei n, GLuint * buffers))                                           \
    X(void, glDeleteBuffers, (GLsizei n, const GLuint *buffers))                                   \
    X(void, glBindBuffer, (GLenum target, GLuint buffer))                                          \
    X(void, glBufferData, (GLenum target, GLsizeiptr size, const void *data, GLenum usage))        \
    X(void, glGenVertexArrays, (GLsizei n, GLuint * arrays))                                       \
    X(void, glDeleteVertexArrays, (GLsizei n, const GLuint *arrays))                               \
    X(void, glBindVertexArray, (GLuint array))                                                     \
    X(GLuint, glCreateShader, (GLenum type))                                                       \
    X(void, glDeleteShader, (GLuint shader))                                                       \
    X(void, glShaderSource,                                                                        \
      (GLuint shader, GLsizei count, const GLchar *const *string, const GLint *length))            \
    X(void, glCompileShader, (GLuint shader))                                                      \
    X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint * params))                          \
    X(GLuint, glCreateProgram, (void))                                                             \
    X(void, glDeleteProgram, (GLuint program))                                                     \
    X(void, glAttachShader, (GLuint program, GLuint shader))                                       \
    X(void, glLinkProgram, (GLuint program))                                                       \
    X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint * params))                        \
    X(void, glUseProgram, (GLuint program))                                                        \
    X(GLint, glGetUniformLocation, (GLuint program, const GLchar *name))                           \
    X(void, glUniform1i, (GLint location, GLint v0))                                               \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))

/* The row for glGetError becomes the type gl3w_glGetError_fn and the pointer gl3w_glGetError. The
   name must be pasted directly: an argument beside ## is not macro-expanded, so the gl aliases
   defined further down do not disturb later uses of the table. Handing the name through another
   macro first would expand it. */
#define GL3W_DECLARE(ret, name, params)                                                            \
    typedef ret(GL3W_API *gl3w_##name##_fn) params;                                                \
    extern gl3w_##name##_fn gl3w_##name;
/* Only declarations come from here; the loader's source expands the same table again to define and
   to fill the pointers. A new entry point therefore needs one row in the table and one alias
   below. */
GL3W_ENTRY_POINTS(GL3W_DECLARE)
#undef GL3W_DECLARE

#define glGetString gl3w_glGetString
#define glGetIntegerv gl3w_glGetIntegerv
#define glGetError gl3w_glGetError
#define glFinish gl3w_glFinish
#define glFlush gl3w_glFlush
#define glViewport gl3w_glViewport
#define glClearColor gl3w_glClearColor
#define glClear gl3w_glClear
#define glReadPixels gl3w_glReadPixels
#define glGenTextures gl3w_glGenTextures
#define glDeleteTextures gl3w_glDeleteTextures
#define glBindTexture gl3w_glBindTexture
#define glTexParameteri gl3w_glTexParameteri
#define glTexImage2D gl3w_glTexImage2D
#define glGenFramebuffers gl3w_glGenFramebuffers
#define glDeleteFramebuffers gl3w_glDeleteFramebuffers
#define glBindFramebuffer gl3w_glBindFramebuffer
#define glFramebufferTexture2D gl3w_glFramebufferTexture2D
#define glCheckFramebufferStatus gl3w_glCheckFramebufferStatus
#define glGenBuffers gl3w_glGenBuffers
#define glDeleteBuffers gl3w_glDeleteBuffers
#define glBindBuffer gl3w_glBindBuffer
#define glBufferData gl3w_glBufferData
#define glGenVertexArrays gl3w_glGenVertexArrays
#define glDeleteVertexArrays gl3w_glDeleteVertexArrays
#define glBindVertexArray gl3w_glBindVertexArray
#define glCreateShader gl3w_glCreateShader
#define glDeleteShader gl3w_glDeleteShader
#define glShaderSource gl3w_glShaderSource
#define glCompileShader gl3w_glCompileShader
#define glGetShaderiv gl3w_glGetShaderiv
#define glCreateProgram gl3w_glCreateProgram
#define glDeleteProgram gl3w_glDeleteProgram
#define glAttachShader gl3w_glAttachShader
#define glLinkProgram gl3w_glLinkProgram
#define glGetProgramiv gl3w_glGetProgramiv
#define glUseProgram gl3w_glUseProgram
#define glGetUniformLocation gl3w_glGetUniformLocation
#define glUniform1i gl3w_glUniform1i
#define glDrawArrays gl3w_glDrawArrays

#ifdef __cplusplus
}
#endif

#endif
