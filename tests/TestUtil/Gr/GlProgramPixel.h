// GLSL ES program pairs drawn straight on the system's EGL and GL (not
// through a back end): a quad of one vertex value over an 8 x 8
// framebuffer, 1 x 1 textures by sampler (s_texN), uniforms by name; the
// centre's colour read back. For tests of the programs' formulas.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>

using DrawArraysProc = void (*)(GLenum, GLint, GLsizei);
using TexParameteriProc = void (*)(GLenum, GLenum, GLint);

// One GL context for the whole program, made at the first case.
struct GlProgPixContext {
    // Window and surface are not released here, so the context stays current for the cases that
    // follow.
    IGrWindow* window = nullptr;
    IGrWindowSurface* surface = nullptr;
    DrawArraysProc drawArrays = nullptr;
    TexParameteriProc texParameteri = nullptr;
    // True only when everything above was obtained. GlProgPixDraw does not look at it and calls
    // the two pointers directly, so a test must check it first.
    bool ok = false;
};

inline GlProgPixContext& GlProgPixGl() {
    // The lambda runs once, at the first call. A failure is remembered too: later calls get the
    // same context with `ok` false and do not try again.
    static GlProgPixContext context = [] {
        GlProgPixContext c;
        if (!GrGlApiIsBound())
            return c;
        c.window = GrWindowCreate(
            "programs", GR_WINDOW_FLAG_HEADLESS, [](const GrWindowEvent&, IGrWindow*, void*) {},
            nullptr);
        if (!c.window)
            return c;
        c.surface = GrWindowCreateSurface(c.window);
        // The draw and parameter calls the table does not carry (the back
        // end's draws are not built yet), from the library it loaded.
        void* library = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so no second
        // copy is brought in. Otherwise the pointers stay null and `ok` is false.
        if (library) {
            c.drawArrays = reinterpret_cast<DrawArraysProc>(dlsym(library, "glDrawArrays"));
            c.texParameteri =
                reinterpret_cast<TexParameteriProc>(dlsym(library, "glTexParameteri"));
        }
        // The surface is tested before MakeCurrent is called on it. Once this succeeds, GL calls
        // on this thread have a context.
        c.ok = c.surface && c.surface->MakeCurrent() && c.drawArrays && c.texParameteri;
        return c;
    }();
    return context;
}

struct GlProgPixTexture {
    GlProgPixTexture() = default;
    GlProgPixTexture(GLenum t, const std::array<uint32_t, 4>& texel) : target(t) {
        std::copy(texel.begin(), texel.end(), rgba);
    }

    GLenum target = GL_TEXTURE_2D;
    uint32_t rgba[4] = {};  // 0..255
    // A row of texels (RGBA, 0..255) instead of the one texel, when given.
    std::vector<uint8_t> row;
};

struct GlProgPixCase {
    std::string vertexDefines, fragmentDefines;
    // Not owned: the text must live until the case is drawn.
    const char* fragment;
    // The index is both the texture unit and the N of s_texN.
    std::vector<GlProgPixTexture> textures;  // by sampler
    // Each value needs at least four floats, as GlProgPixDraw hands it to glUniform4fv. Shorter
    // ones must be padded.
    std::map<std::string, std::vector<float>> uniforms;
    float position[3] = {0.0f, 0.0f, 0.0f};  // world
    float normal[3] = {0.0f, 0.0f, -1.0f};
};

inline GLuint GlProgPixShader(GLenum type, const char* text, const std::string& defines) {
    TArray<char> composed;
    GrProgramTextDefine(&composed, text, defines.c_str());
    const GrGlApi& gl = GrGlApiGet();
    const GLuint shader = gl.glCreateShader(type);
    const char* source = composed.Ptr();
    // Null lengths mean the text must end in a null. GL copies it during this call, so `composed`
    // may go when the function returns.
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint done = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
    if (!done) {
        char log[1024] = {};
        gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        // The failure shows the log with the text as composed, defines included. The shader is
        // still returned, so the caller deletes it in the same way, and the link check will fail
        // as well.
        ADD_FAILURE() << log << "\n" << source;
    }
    return shader;
}

// Draws the case with the vertex program `vertexText` over an 8 x 8
// framebuffer, the uniforms `defaults` and then the case's set; the
// centre's RGBA.
inline std::vector<int> GlProgPixDraw(const char* vertexText,
                                      const std::map<std::string, std::vector<float>>& defaults,
                                      const GlProgPixCase& c) {
    const GrGlApi& gl = GrGlApiGet();
    // Fetched before the first GL call, because the first use of the context is what makes it
    // current.
    GlProgPixContext& context = GlProgPixGl();
    GLuint target = 0, framebuffer = 0;
    gl.glGenTextures(1, &target);
    gl.glBindTexture(GL_TEXTURE_2D, target);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl.glViewport(0, 0, 8, 8);
    // With blending, depth test and culling off, the fragment's colour is stored as it is,
    // whatever its depth or the triangles' winding.
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_CULL_FACE);
    // Magenta shows up a quad that drew nothing: the result is then 255, 0, 255, 255 and not a
    // plausible black.
    gl.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    const GLuint vertex = GlProgPixShader(GL_VERTEX_SHADER, vertexText, c.vertexDefines);
    const GLuint fragment = GlProgPixShader(GL_FRAGMENT_SHADER, c.fragment, c.fragmentDefines);
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    // No attribute locations are bound before the link, so the vertex program itself must place
    // its inputs at 0 to 5.
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    // Must come before the uniforms are set, as glUniform calls act on the program in use.
    gl.glUseProgram(program);

    std::vector<GLuint> textures(c.textures.size());
    gl.glGenTextures(GLsizei(textures.size()), textures.data());
    for (size_t i = 0; i < c.textures.size(); ++i) {
        const GlProgPixTexture& t = c.textures[i];
        const uint8_t texel[4] = {uint8_t(t.rgba[0]), uint8_t(t.rgba[1]), uint8_t(t.rgba[2]),
                                  uint8_t(t.rgba[3])};
        gl.glActiveTexture(GL_TEXTURE0 + GLenum(i));
        gl.glBindTexture(t.target, textures[i]);
        if (!t.row.empty()) {
            EXPECT_EQ(t.target, GLenum(GL_TEXTURE_2D)) << "a row of texels is a 2-D texture";
            // Four bytes a texel: a row of 12 bytes makes a texture 3 wide and 1 high.
            const GLsizei width = GLsizei(t.row.size() / 4);
            gl.glTexStorage2D(t.target, 1, GL_RGBA8, width, 1);
            gl.glTexSubImage2D(t.target, 0, 0, 0, width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                               t.row.data());
        } else {
            // For a cube map this one call allocates all six faces.
            gl.glTexStorage2D(t.target, 1, GL_RGBA8, 1, 1);
        }
        if (t.target == GL_TEXTURE_CUBE_MAP) {
            // The six face targets are consecutive values. All get the same texel, so the lookup
            // direction does not change the result.
            for (GLenum face = 0; face < 6; ++face)
                gl.glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, 1, 1, GL_RGBA,
                                   GL_UNSIGNED_BYTE, texel);
        } else if (t.row.empty()) {
            gl.glTexSubImage2D(t.target, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        }
        // Nearest filtering returns texels unblended, so a formula's result can be worked out from
        // the exact values. It also replaces the default minifying filter, which uses mipmaps.
        context.texParameteri(t.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        context.texParameteri(t.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const std::string name = "s_tex" + std::to_string(i);
        // A sampler the program does not use has location -1, which glUniform1i ignores.
        gl.glUniform1i(gl.glGetUniformLocation(program, name.c_str()), GLint(i));
    }
    // Clip position straight from x and y; the world position is the
    // vertex's own.
    std::map<std::string, std::vector<float>> uniforms = defaults;
    // Assignment by name lets a case replace a default or add to the set.
    for (const auto& [name, value] : c.uniforms)
        uniforms[name] = value;
    for (const auto& [name, value] : uniforms) {
        const GLint location = gl.glGetUniformLocation(program, name.c_str());
        if (location >= 0)
            gl.glUniform4fv(location, 1, value.data());
    }

    // Two triangles over the viewport; every vertex carries the case's
    // position (offset in x and y for the clip corners), normal and
    // coordinates (0.5, 0.5).
    std::vector<float> data;
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
        // Sixteen floats a vertex: x and y from the corner, z from the case, w 1, then the normal,
        // then 0.5 throughout. The attributes below read 15 of them and the last is padding.
        const float v[16] = {corner[0],   corner[1], c.position[2], 1,    c.normal[0], c.normal[1],
                             c.normal[2], 0.5f,      0.5f,          0.5f, 0.5f,        0.5f,
                             0.5f,        0.5f,      0.5f,          0.5f};
        data.insert(data.end(), v, v + 16);
    }
    GLuint vao = 0, buffer = 0;
    gl.glGenVertexArrays(1, &vao);
    gl.glBindVertexArray(vao);
    gl.glGenBuffers(1, &buffer);
    // The buffer must be bound before the attribute pointers are set, as each of them takes the
    // buffer bound at that moment.
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(),
                    GL_STATIC_DRAW);
    const GLsizei stride = 16 * sizeof(float);
    // Components per location. The running offset gives starts of 0, 4, 7, 9, 11 and 13 floats, so
    // this list and the order in `v` must change together.
    const GLint sizes[6] = {4, 3, 2, 2, 2, 2};
    size_t offset = 0;
    for (GLuint location = 0; location < 6; ++location) {
        gl.glEnableVertexAttribArray(location);
        gl.glVertexAttribPointer(location, sizes[location], GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>(offset * sizeof(float)));
        offset += size_t(sizes[location]);
    }
    context.drawArrays(GL_TRIANGLES, 0, 6);
    uint8_t pixel[4] = {};
    // Pixel (4, 4) has its centre at 4.5 of 8, so x and y interpolate to 0.125 there, not 0. The
    // other inputs are equal at all vertices and arrive unchanged.
    gl.glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // GL keeps an error until it is read, so this one check covers all the calls above.
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));

    // The context is shared by all cases, so each one deletes what it made. The program is still
    // in use, and GL puts off its deletion until another takes its place.
    gl.glDeleteBuffers(1, &buffer);
    gl.glDeleteVertexArrays(1, &vao);
    gl.glDeleteTextures(GLsizei(textures.size()), textures.data());
    gl.glDeleteProgram(program);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &framebuffer);
    gl.glDeleteTextures(1, &target);
    // The bytes become ints, so a failed comparison prints numbers and not characters.
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}
