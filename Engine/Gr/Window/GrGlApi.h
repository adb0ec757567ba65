// The EGL and OpenGL ES 3 entry points, all called through one table.
//
// Nothing links the EGL and GLES libraries: the table is bound at its first
// use (GrGlApiGet) by loading libEGL.so.1 and libGLESv2.so.2 and asking
// eglGetProcAddress for every entry point. When a library cannot be loaded
// or an entry point is missing the table stays empty (every entry null,
// GrGlApiIsBound false): the render window then makes no GLES target and
// the GLES back end answers that the API is unavailable.
//
// Tests install a table of their own (a recording fake GL) in place of the
// bound one and restore it by installing null.
//
// Invariants:
// - Either every required entry of the bound table is set, or none is; the
//   optional ones (GR_GL_API_OPTIONAL) may be null in any table.
// - The table is used on the render thread only; installing one while a
//   GLES target exists is the installer's business.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>

// X(return type, name, (parameters), (arguments)) for every entry point.
#define GR_GL_API_EGL(X)                                                                           \
    X(EGLint, eglGetError, (), ())                                                                 \
    X(EGLBoolean, eglInitialize, (EGLDisplay display, EGLint * major, EGLint * minor),             \
      (display, major, minor))                                                                     \
    X(EGLBoolean, eglTerminate, (EGLDisplay display), (display))                                   \
    X(const char*, eglQueryString, (EGLDisplay display, EGLint name), (display, name))             \
    X(EGLDisplay, eglGetPlatformDisplay,                                                           \
      (EGLenum platform, void* native, const EGLAttrib* attributes),                               \
      (platform, native, attributes))                                                              \
    X(EGLBoolean, eglGetConfigs,                                                                   \
      (EGLDisplay display, EGLConfig * configs, EGLint size, EGLint * count),                      \
      (display, configs, size, count))                                                             \
    X(EGLBoolean, eglGetConfigAttrib,                                                              \
      (EGLDisplay display, EGLConfig config, EGLint attribute, EGLint * value),                    \
      (display, config, attribute, value))                                                         \
    X(EGLBoolean, eglBindAPI, (EGLenum api), (api))                                                \
    X(EGLContext, eglCreateContext,                                                                \
      (EGLDisplay display, EGLConfig config, EGLContext share, const EGLint* attributes),          \
      (display, config, share, attributes))                                                        \
    X(EGLBoolean, eglDestroyContext, (EGLDisplay display, EGLContext context), (display, context)) \
    X(EGLSurface, eglCreatePbufferSurface,                                                         \
      (EGLDisplay display, EGLConfig config, const EGLint* attributes),                            \
      (display, config, attributes))                                                               \
    X(EGLSurface, eglCreatePlatformWindowSurface,                                                  \
      (EGLDisplay display, EGLConfig config, void* native, const EGLAttrib* attributes),           \
      (display, config, native, attributes))                                                       \
    X(EGLBoolean, eglDestroySurface, (EGLDisplay display, EGLSurface surface), (display, surface)) \
    X(EGLBoolean, eglMakeCurrent,                                                                  \
      (EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context),                  \
      (display, draw, read, context))                                                              \
    X(EGLBoolean, eglSwapBuffers, (EGLDisplay display, EGLSurface surface), (display, surface))    \
    X(EGLBoolean, eglSwapInterval, (EGLDisplay display, EGLint interval), (display, interval))     \
    X(EGLBoolean, eglQuerySurface,                                                                 \
      (EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint * value),                  \
      (display, surface, attribute, value))                                                        \
    X(EGLSurface, eglGetCurrentSurface, (EGLint which), (which))                                   \
    X(EGLContext, eglGetCurrentContext, (), ())

// Each row carries all that is needed to generate code for one function: the parameters declare
// it, and the arguments, written after a name, form a call that forwards to it. The inner
// parentheses keep a list with commas as one macro argument. A row added here becomes a required
// entry, so a driver without it leaves the whole bound table empty; an entry that drivers may lack
// belongs in GR_GL_API_OPTIONAL, with a null check at its callers. Each line but the last needs
// its trailing backslash, and a line comment inside the body would swallow the rows after it.
#define GR_GL_API_GL(X)                                                                            \
    X(GLenum, glGetError, (), ())                                                                  \
    X(const GLubyte*, glGetString, (GLenum name), (name))                                          \
    X(const GLubyte*, glGetStringi, (GLenum name, GLuint index), (name, index))                    \
    X(void, glGetIntegerv, (GLenum name, GLint * values), (name, values))                          \
    X(void, glGetFloatv, (GLenum name, GLfloat * values), (name, values))                          \
    X(void, glEnable, (GLenum cap), (cap))                                                         \
    X(void, glDisable, (GLenum cap), (cap))                                                        \
    X(void, glClear, (GLbitfield mask), (mask))                                                    \
    X(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))              \
    X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))       \
    X(void, glDepthMask, (GLboolean flag), (flag))                                                 \
    X(void, glDepthFunc, (GLenum func), (func))                                                    \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                     \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))         \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),        \
      (mode, count, type, indices))                                                                \
    X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))   \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))  \
    X(void, glPixelStorei, (GLenum name, GLint value), (name, value))                              \
    X(void, glReadPixels,                                                                          \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels), \
      (x, y, width, height, format, type, pixels))                                                 \
    X(void, glGenFramebuffers, (GLsizei count, GLuint * names), (count, names))                    \
    X(void, glDeleteFramebuffers, (GLsizei count, const GLuint* names), (count, names))            \
    X(void, glBindFramebuffer, (GLenum target, GLuint name), (target, name))                       \
    X(void, glFramebufferTexture2D,                                                                \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),           \
      (target, attachment, textarget, texture, level))                                             \
    X(GLenum, glCheckFramebufferStatus, (GLenum target), (target))                                 \
    X(void, glFinish, (), ())                                                                      \
    X(void, glGenBuffers, (GLsizei count, GLuint * names), (count, names))                         \
    X(void, glDeleteBuffers, (GLsizei count, const GLuint* names), (count, names))                 \
    X(void, glBindBuffer, (GLenum target, GLuint name), (target, name))                            \
    X(void, glBindBufferBase, (GLenum target, GLuint index, GLuint name), (target, index, name))   \
    X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),        \
      (target, size, data, usage))                                                                 \
    X(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data),  \
      (target, offset, size, data))                                                                \
    X(void*, glMapBufferRange,                                                                     \
      (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access),                      \
      (target, offset, length, access))                                                            \
    X(GLboolean, glUnmapBuffer, (GLenum target), (target))                                         \
    X(void, glGenVertexArrays, (GLsizei count, GLuint * names), (count, names))                    \
    X(void, glDeleteVertexArrays, (GLsizei count, const GLuint* names), (count, names))            \
    X(void, glBindVertexArray, (GLuint name), (name))                                              \
    X(void, glEnableVertexAttribArray, (GLuint index), (index))                                    \
    X(void, glVertexAttribPointer,                                                                 \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,                \
       const void* pointer),                                                                       \
      (index, size, type, normalized, stride, pointer))                                            \
    X(void, glFrontFace, (GLenum mode), (mode))                                                    \
    X(void, glCullFace, (GLenum mode), (mode))                                                     \
    X(void, glBlendFunc, (GLenum source, GLenum dest), (source, dest))                             \
    X(void, glStencilOp, (GLenum fail, GLenum depthFail, GLenum pass), (fail, depthFail, pass))    \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))               \
    X(void, glGenSamplers, (GLsizei count, GLuint * names), (count, names))                        \
    X(void, glDeleteSamplers, (GLsizei count, const GLuint* names), (count, names))                \
    X(void, glBindSampler, (GLuint unit, GLuint name), (unit, name))                               \
    X(void, glSamplerParameteri, (GLuint name, GLenum pname, GLint value), (name, pname, value))   \
    X(void, glSamplerParameterf, (GLuint name, GLenum pname, GLfloat value), (name, pname, value)) \
    X(void, glGenTextures, (GLsizei count, GLuint * names), (count, names))                        \
    X(void, glDeleteTextures, (GLsizei count, const GLuint* names), (count, names))                \
    X(void, glBindTexture, (GLenum target, GLuint name), (target, name))                           \
    X(void, glActiveTexture, (GLenum unit), (unit))                                                \
    X(void, glTexStorage2D,                                                                        \
      (GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width, GLsizei height),       \
      (target, levels, internalFormat, width, height))                                             \
    X(void, glTexSubImage2D,                                                                       \
      (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, \
       GLenum type, const void* pixels),                                                           \
      (target, level, x, y, width, height, format, type, pixels))                                  \
    X(void, glCompressedTexSubImage2D,                                                             \
      (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, \
       GLsizei bytes, const void* data),                                                           \
      (target, level, x, y, width, height, format, bytes, data))                                   \
    X(GLuint, glCreateShader, (GLenum type), (type))                                               \
    X(void, glDeleteShader, (GLuint shader), (shader))                                             \
    X(void, glShaderSource,                                                                        \
      (GLuint shader, GLsizei count, const GLchar* const* texts, const GLint* lengths),            \
      (shader, count, texts, lengths))                                                             \
    X(void, glCompileShader, (GLuint shader), (shader))                                            \
    X(void, glGetShaderiv, (GLuint shader, GLenum name, GLint * value), (shader, name, value))     \
    X(void, glGetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * log),     \
      (shader, size, length, log))                                                                 \
    X(GLuint, glCreateProgram, (), ())                                                             \
    X(void, glDeleteProgram, (GLuint program), (program))                                          \
    X(void, glAttachShader, (GLuint program, GLuint shader), (program, shader))                    \
    X(void, glLinkProgram, (GLuint program), (program))                                            \
    X(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name),              \
      (program, index, name))                                                                      \
    X(void, glGetProgramiv, (GLuint program, GLenum name, GLint * value), (program, name, value))  \
    X(void, glGetProgramInfoLog, (GLuint program, GLsizei size, GLsizei * length, GLchar * log),   \
      (program, size, length, log))                                                                \
    X(void, glUseProgram, (GLuint program), (program))                                             \
    X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name), (program, name))          \
    X(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* values),                  \
      (location, count, values))                                                                   \
    X(void, glUniform1i, (GLint location, GLint value), (location, value))                         \
    X(GLuint, glGetUniformBlockIndex, (GLuint program, const GLchar* name), (program, name))       \
    X(void, glUniformBlockBinding, (GLuint program, GLuint block, GLuint binding),                 \
      (program, block, binding))

// Entry points a driver may lack: callers check them for null. The debug
// output is core in GLES 3.2 and KHR_debug before it.
#define GR_GL_API_OPTIONAL(X)                                                      \
    X(void, glDebugMessageCallback, (GLDEBUGPROC callback, const void* userParam), \
      (callback, userParam))

// NOLINTNEXTLINE(bugprone-macro-parentheses): ret and params are a type and a parameter list
#define GR_GL_API_MEMBER(ret, name, params, args) ret(*name) params;

// A plain aggregate of function pointers, each named exactly like its entry point, so a call
// through a table reads api.glClear(mask). The members have no default values: a table made as
// GrGlApi table{} starts with every entry null, while a local one declared without the braces
// holds indeterminate pointers. A test table should therefore be value-initialized before its
// entries are filled in, so that entries it leaves out, the optional one included, can be
// recognised by a null check.
struct GrGlApi {
    // GR_GL_API_MEMBER turns a row into one member and ignores its arguments: the glClear row
    // becomes void(*glClear)(GLbitfield mask). Because the members come from the same lists that
    // other code can expand, a row added to a list appears in the struct and in those expansions
    // together, with no second list to keep in step. Member order is list order, EGL first, then
    // GL, then the optional entries, so moving a row shifts the layout and breaks a table
    // initialized by position. The helper macro is undefined after the struct, while the three
    // lists stay defined for files that include this header.
    GR_GL_API_EGL(GR_GL_API_MEMBER)
    GR_GL_API_GL(GR_GL_API_MEMBER)
    GR_GL_API_OPTIONAL(GR_GL_API_MEMBER)
};

#undef GR_GL_API_MEMBER

// The table in use: the installed one, else the bound one (bound at the
// first call; empty when the libraries are missing).
const GrGlApi& GrGlApiGet();
// Whether the table in use has its entry points.
bool GrGlApiIsBound();
// Installs a table in place of the bound one (null: the bound one again);
// returns the previously installed table.
const GrGlApi* GrGlApiInstall(const GrGlApi* api);

// A text for an EGL error code ("EGL_NOT_INITIALIZED"), for log lines.
const char* GrEglErrorText(EGLint error);
