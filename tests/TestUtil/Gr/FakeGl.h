// A recording fake of EGL and OpenGL ES installed into the entry-point table
// (Engine/Gr/Window/GrGlApi.h) for as long as it lives. Every call is
// recorded as text, "glClear(0x4100)": integers below 256 in decimal, larger
// ones in hex, floats as %g, pointers as ptr or null. EGL hands out one
// display, the configs of `configs`, contexts and surfaces; a pbuffer keeps
// the size it was made with; glReadPixels fills with FakeGlPixel(x, y) in
// GL's bottom-up rows; glGetError answers the queued errors, then none;
// glGen* (but framebuffers) hand out names 1, 2, ... from one counter, and
// so do glCreateShader and glCreateProgram. Shaders compile as `compile`
// answers (all, when unset), programs link while `linkOk`; a uniform's
// location is the next free one at its name's first query (an array that a
// compiled text declares takes one per element), -1 for the names of
// `missingUniforms`.
#pragma once

#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// The RGBA bytes the fake reads back at (x, y) from the bottom.
inline uint32_t FakeGlPixel(int32_t x, int32_t y) {
    return uint32_t(x & 0xFF) | uint32_t(y & 0xFF) << 8 | 0x00AA0000u | 0xFF000000u;
}

class CFakeGl {
public:
    CFakeGl();
    ~CFakeGl();
    CFakeGl(const CFakeGl&) = delete;
    CFakeGl& operator=(const CFakeGl&) = delete;

    // The calls whose text starts with one of the prefixes (all for none).
    std::vector<std::string> Calls(std::initializer_list<const char*> prefixes = {}) const;
    void Clear() {
        calls.clear();
    }

    // A config record as Mesa's surfaceless platform lists them.
    static GrEglConfigRecord Config(int32_t bits, int32_t alpha, int32_t samples = 0,
                                    int32_t visualId = 0);

    std::vector<std::string> calls;
    std::vector<GrEglConfigRecord> configs;
    const char* clientExtensions = "EGL_EXT_platform_base EGL_MESA_platform_surfaceless";
    bool initializeOk = true;
    EGLint eglError = EGL_SUCCESS;  // answered by eglGetError
    std::deque<GLenum> glErrors;
    GLint maxTextureSize = 4096;
    std::vector<std::string> extensions;  // glGetStringi(GL_EXTENSIONS, i)
    bool mapBuffers = false;              // glMapBufferRange answers `mapped`, else null
    std::vector<uint8_t> mapped;
    GLuint lastName = 0;  // the last buffer, vertex-array or sampler name handed out
    std::function<bool(GLenum type, const std::string& text)> compile;
    bool linkOk = true;
    std::map<GLuint, std::pair<GLenum, std::string>> shaders;  // live shaders: type and text
    std::vector<std::string> compiled;                         // texts compiled, in order
    std::map<std::string, GLint> uniforms;
    GLint nextUniform = 0;
    std::set<std::string> missingUniforms;
    std::map<EGLSurface, std::pair<EGLint, EGLint>> surfaces;  // live surfaces' sizes

    GrGlApi api{};

private:
    const GrGlApi* m_previous;
};
