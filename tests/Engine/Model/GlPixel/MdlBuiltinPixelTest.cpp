// The built-in model materials' GLSL ES programs on the system's EGL and GL
// (Mesa's surfaceless pbuffers; part of VhGlPixelTests): each program,
// linked with the built-in vertex program as the material's "GLSL" chunk
// pairs them, draws a quad of known textures T0..T2 (1 x 1 each), vertex
// colour and constants into an RGBA8 target, and the pixel read back is the
// material's formula within 2/255 per channel. The back end's draw path
// does not run programs yet, so the test drives GL itself with the texts
// the serialized materials carry. Skipped without an EGL display unless CI
// is set.
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Engine/Model/MdlMtlShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace {

constexpr int MDL_PIXEL_TOLERANCE = 2;

void MdlPixelIgnoreEvent(const GrWindowEvent&, IGrWindow*, void*) {}

using MdlRgba = std::array<float, 4>;  // 0..1

// Channels become v / 255; Draw and ExpectNear turn them back with lround(v * 255), so byte values
// survive the round trip exactly.
MdlRgba MdlPixelBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

float MdlSat(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// The inputs of one draw and what the table says it gives.
struct MdlPixelInputs {
    // `d` is the vertex colour. Of `constant` the formulas below read only the alpha, though Draw
    // uploads all four channels.
    MdlRgba t0, t1, t2, d, constant;
};

// The table of built-in pixel materials.
MdlRgba MdlExpectedBuiltin(uint32_t builtin, uint32_t mode, const MdlPixelInputs& in) {
    // Mode 1 doubles the T0 * vertex colour product and leaves the T1 term alone.
    const float k = mode == 1 ? 2.0f : 1.0f;
    // T1's weight: T0.a = 230/255 gives 2 * 0.902 - 1 = 0.804, while 64/255 gives a negative
    // number that clamps to 0.
    const float m = MdlSat(2 * in.t0[3] - 1);
    MdlRgba out{};
    for (int c = 0; c < 3; ++c) {
        // Red of the first input row with k = 1: 120 * 150 / 255 = 70.6, plus 0.804 * 60 = 48.2,
        // makes 118.8 of 255, so a byte of 119 is expected.
        const float lit = k * in.t0[c] * in.d[c] + m * in.t1[c];
        // The factor 2 makes a T2 channel near 128 neutral: darker values dim the whole sum, the
        // T1 part included, and brighter ones lift it.
        out[c] = builtin == MDLTEX_BUILTIN_DETAIL_TINT ? 2 * in.t2[c] * lit : lit;
    }
    // The plain detail material is opaque whatever its inputs. For the others T0.a = 64/255 gives
    // 0.502 times the constant's alpha, and any T0.a from one half up gives the constant's alpha
    // itself.
    out[3] = builtin == MDLTEX_BUILTIN_DETAIL ? 1.0f : MdlSat(2 * in.t0[3]) * in.constant[3];
    return out;
}

// The roles are swapped against MdlExpectedBuiltin: T1 is the base lit by the vertex colour and T0
// is the layer added by weight. T2 plays no part and there is no doubling mode.
MdlRgba MdlExpectedGlow(const MdlPixelInputs& in) {
    const float m = MdlSat(2 * in.t1[3] - 1);
    MdlRgba out{};
    for (int c = 0; c < 3; ++c)
        out[c] = in.t1[c] * in.d[c] + m * in.t0[c];
    out[3] = MdlSat(2 * in.t1[3]) * in.constant[3];
    return out;
}

class MdlBuiltinPixel : public ::testing::Test {
protected:
    // A fatal failure or a skip here keeps the test body from running, but gtest still calls
    // TearDown, which therefore has to cope with members that were never set.
    void SetUp() override {
        // MakeCurrent runs only if the GL table is bound, and every GL call further down needs the
        // context it makes current.
        if (!GrGlApiIsBound() || !MakeCurrent()) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
        void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(egl, nullptr);
        // The four calls the fixture keeps as its own pointers are looked up through
        // eglGetProcAddress; everything else goes through the GrGlApi table.
        const auto getProc =
            reinterpret_cast<void* (*)(const char*)>(dlsym(egl, "eglGetProcAddress"));
        ASSERT_NE(getProc, nullptr);
        m_drawArrays = reinterpret_cast<decltype(m_drawArrays)>(getProc("glDrawArrays"));
        m_attribLocation =
            reinterpret_cast<decltype(m_attribLocation)>(getProc("glGetAttribLocation"));
        m_vertexAttrib = reinterpret_cast<decltype(m_vertexAttrib)>(getProc("glVertexAttrib4f"));
        m_disableArray =
            reinterpret_cast<decltype(m_disableArray)>(getProc("glDisableVertexAttribArray"));
        ASSERT_TRUE(m_drawArrays && m_attribLocation && m_vertexAttrib && m_disableArray);

        const GrGlApi& gl = GrGlApiGet();
        gl.glGenFramebuffers(1, &m_framebuffer);
        gl.glGenTextures(1, &m_target);
        gl.glBindTexture(GL_TEXTURE_2D, m_target);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_target, 0);
        ASSERT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // The viewport has to match the 4 x 4 target, as a context starts with one sized to its
        // surface instead.
        gl.glViewport(0, 0, 4, 4);
        // With blending on, the pixel read back would be a mix with the cleared target and not the
        // program's own output.
        gl.glDisable(GL_BLEND);
        // A sampler object bound to a unit overrides the filter settings of the texture there, so
        // the textures need no parameters of their own.
        gl.glGenSamplers(1, &m_sampler);
        gl.glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Only names are made here; the first Draw gives the textures their storage.
        gl.glGenTextures(3, m_textures);
        gl.glGenVertexArrays(1, &m_vao);
        gl.glBindVertexArray(m_vao);
        gl.glGenBuffers(1, &m_buffer);
        // The vertex array and this buffer stay bound for the whole test: Draw's attribute pointer
        // is an offset into the buffer bound at that moment.
        gl.glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        // The long edge from (3, -1) to (-1, 3) passes through (1, 1), so the clip square lies
        // wholly inside a single triangle and no inner edge crosses the pixel read.
        const float triangle[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};  // covers the target
        gl.glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    }
    void TearDown() override {
        // The GL objects go first, while the surface's context still exists, then the surface,
        // then the window it was created from.
        if (m_surface) {
            const GrGlApi& gl = GrGlApiGet();
            gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.glDeleteFramebuffers(1, &m_framebuffer);
            gl.glDeleteTextures(1, &m_target);
            gl.glDeleteTextures(3, m_textures);
            gl.glDeleteSamplers(1, &m_sampler);
            gl.glDeleteBuffers(1, &m_buffer);
            gl.glDeleteVertexArrays(1, &m_vao);
            m_surface->Destroy();
        }
        if (m_window)
            m_window->Destroy();
        MdlTexShaderShutdown();
    }
    // Each step needs the one before. Whatever was created stays in the members even when a later
    // step fails, so that TearDown can destroy it.
    bool MakeCurrent() {
        m_window = GrWindowCreate("model", GR_WINDOW_FLAG_HEADLESS, MdlPixelIgnoreEvent, nullptr);
        m_surface = m_window ? GrWindowCreateSurface(m_window) : nullptr;
        return m_surface && m_surface->MakeCurrent();
    }

    // Returns the shader even when it did not compile, adding the reason to `log`. The failure
    // shows in Draw, since a program with such a shader does not link and the link check prints
    // the log.
    GLuint Compile(GLenum kind, const char* text, std::string* log) {
        const GrGlApi& gl = GrGlApiGet();
        const GLuint shader = gl.glCreateShader(kind);
        // Null lengths mean GL reads up to the terminating zero, so `text` must be
        // null-terminated.
        gl.glShaderSource(shader, 1, &text, nullptr);
        gl.glCompileShader(shader);
        GLint ok = 0;
        gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char buffer[2048] = {};
            gl.glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
            *log += buffer;
        }
        return shader;
    }

    // Draws with the program pair and reads the centre pixel.
    MdlRgba Draw(const char* vertex, const char* fragment, const MdlPixelInputs& in,
                 const char* constantName) {
        const GrGlApi& gl = GrGlApiGet();
        std::string log;
        const GLuint vs = Compile(GL_VERTEX_SHADER, vertex, &log);
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, &log);
        const GLuint program = gl.glCreateProgram();
        gl.glAttachShader(program, vs);
        gl.glAttachShader(program, fs);
        gl.glLinkProgram(program);
        GLint ok = 0;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char buffer[2048] = {};
            gl.glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
            log += buffer;
        }
        EXPECT_TRUE(ok) << log;
        // The glUniform calls below act on the program in use, so this has to come before them.
        gl.glUseProgram(program);

        const MdlRgba* colours[3] = {&in.t0, &in.t1, &in.t2};
        for (GLuint i = 0; i < 3; ++i) {
            uint8_t texel[4];
            for (int c = 0; c < 4; ++c)
                texel[c] = uint8_t(std::lround((*colours[i])[c] * 255));
            gl.glActiveTexture(GL_TEXTURE0 + i);
            gl.glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            // Storage from glTexStorage2D is immutable and a second call on the same texture is a
            // GL error, so later draws only replace the texel. gtest builds a new fixture for each
            // test, which starts the flag at false again along with new texture names.
            if (!m_texturesMade)
                gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            gl.glBindSampler(i, m_sampler);
            const std::string name = "s_tex" + std::to_string(i);
            const GLint location = gl.glGetUniformLocation(program, name.c_str());
            // The location is -1 when the linked program does not use that texture.
            if (location >= 0)
                gl.glUniform1i(location, GLint(i));
        }
        m_texturesMade = true;
        // The identity matrix as four vec4 rows, so that the triangle's corners serve directly as
        // clip coordinates.
        const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        gl.glUniform4fv(gl.glGetUniformLocation(program, "grWorldViewProj"), 4, rows);
        // GL silently ignores a uniform location of -1, so a program that does not use the
        // constant raises no error here.
        if (constantName)
            gl.glUniform4fv(gl.glGetUniformLocation(program, constantName), 1, in.constant.data());

        const GLint position = m_attribLocation(program, "a_position");
        EXPECT_GE(position, 0);
        gl.glEnableVertexAttribArray(GLuint(position));
        gl.glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        // The other attributes are constants: the vertex colour, and
        // coordinates at the texel's centre.
        for (const char* name : {"a_diffuse", "a_texcoord0", "a_texcoord1", "a_texcoord2"}) {
            const GLint location = m_attribLocation(program, name);
            if (location < 0)
                continue;
            // Locations can differ between programs, so an array enabled for an earlier program's
            // position may sit at this one. Only with the array off does the attribute take the
            // constant value set below.
            m_disableArray(GLuint(location));
            if (std::string(name) == "a_diffuse")
                m_vertexAttrib(GLuint(location), in.d[0], in.d[1], in.d[2], in.d[3]);
            else
                m_vertexAttrib(GLuint(location), 0.5f, 0.5f, 0.0f, 1.0f);
        }
        // The target is shared by all draws of a test; clearing it keeps an earlier draw's result
        // from passing for this one's.
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        m_drawArrays(GL_TRIANGLES, 0, 3);
        uint8_t rgba[4] = {};
        // Pixel (2, 2) of the 4 x 4 target is well inside the triangle.
        gl.glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
        // A program still in use would only be marked for deletion, and its attached shaders would
        // live on with it.
        gl.glUseProgram(0);
        gl.glDeleteProgram(program);
        gl.glDeleteShader(vs);
        gl.glDeleteShader(fs);
        return MdlPixelBytes(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    static void ExpectNear(const MdlRgba& got, const MdlRgba& expected) {
        for (int c = 0; c < 4; ++c) {
            // Clamped because the RGBA8 target clamps too, while a sum in the formulas may go
            // above 1.
            const long want = std::lround(MdlSat(expected[c]) * 255);
            EXPECT_NEAR(std::lround(got[c] * 255), want, MDL_PIXEL_TOLERANCE) << "channel " << c;
        }
    }

    IGrWindow* m_window = nullptr;
    IGrWindowSurface* m_surface = nullptr;
    GLuint m_framebuffer = 0, m_target = 0, m_sampler = 0, m_vao = 0, m_buffer = 0;
    GLuint m_textures[3] = {};
    bool m_texturesMade = false;
    void (*m_drawArrays)(GLenum, GLint, GLsizei) = nullptr;
    GLint (*m_attribLocation)(GLuint, const GLchar*) = nullptr;
    void (*m_vertexAttrib)(GLuint, GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*m_disableArray)(GLuint) = nullptr;
};

// T0's alpha above one half adds T1 by m = sat(2 T0.a - 1); below it adds
// nothing and halves the alpha.
const MdlPixelInputs MDL_PIXEL_INPUTS[] = {
    {MdlPixelBytes(120, 60, 30, 230), MdlPixelBytes(60, 120, 180, 255),
     MdlPixelBytes(128, 64, 150, 255), MdlPixelBytes(150, 200, 100, 255),
     MdlPixelBytes(255, 255, 255, 153)},
    {MdlPixelBytes(200, 90, 40, 64), MdlPixelBytes(60, 120, 180, 200),
     MdlPixelBytes(100, 160, 90, 255), MdlPixelBytes(120, 100, 220, 255),
     MdlPixelBytes(255, 255, 255, 255)},
};

TEST_F(MdlBuiltinPixel, BuiltinMaterialsDrawTheirTable) {
    struct Case {
        uint32_t builtin, mode;
    };
    for (const Case& c :
         {Case{MDLTEX_BUILTIN_DETAIL, 0}, Case{MDLTEX_BUILTIN_DETAIL, 1},
          Case{MDLTEX_BUILTIN_DETAIL_ALPHA, 0}, Case{MDLTEX_BUILTIN_DETAIL_ALPHA, 1},
          Case{MDLTEX_BUILTIN_DETAIL_TINT, 1}}) {
        // The texts come out of the serialized material, as a back end
        // reads them.
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(MdlTexBuiltinMaterialBytes(c.builtin, c.mode, &bytes, &size));
        const char* text = nullptr;
        uint32_t chars = 0;
        ASSERT_TRUE(GrMatFileFindProgram(bytes, size, 0, GR_MATPROG_FRAGMENT, &text, &chars));
        // The text comes with a length, so the copy supplies the terminating zero that Compile
        // relies on. It also frees `text` and `chars` for the vertex lookup.
        const std::string fragment(text, chars);
        ASSERT_TRUE(GrMatFileFindProgram(bytes, size, 0, GR_MATPROG_VERTEX, &text, &chars));
        const std::string vertex(text, chars);
        for (const MdlPixelInputs& in : MDL_PIXEL_INPUTS) {
            SCOPED_TRACE(testing::Message()
                         << "builtin " << c.builtin << " mode " << c.mode << " T0.a " << in.t0[3]);
            // These programs take their constant from grModelColor, the glow program from
            // grConstColor.
            ExpectNear(Draw(vertex.c_str(), fragment.c_str(), in, "grModelColor"),
                       MdlExpectedBuiltin(c.builtin, c.mode, in));
        }
    }
}

TEST_F(MdlBuiltinPixel, GlowProgramDrawsItsFormula) {
    // T1.a is 255 and then 200 of 255, so T0 is added at weights 1 and 0.569. The alpha term
    // saturates both times, leaving the constant's alpha: 153 and 255.
    for (const MdlPixelInputs& in : MDL_PIXEL_INPUTS) {
        // The glow weighs T0 by T1's alpha.
        SCOPED_TRACE(in.t1[3]);
        ExpectNear(Draw(MdlTexBuiltinVertexText(), MdlTexGlowProgramText(), in, "grConstColor"),
                   MdlExpectedGlow(in));
    }
}

}  // namespace
