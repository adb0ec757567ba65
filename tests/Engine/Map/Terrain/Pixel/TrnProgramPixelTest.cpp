// The terrain's GLSL ES programs on the system's EGL and GL, drawn directly
// (not through the GLES back end, whose draws of material programs are not
// built yet): a quad of one vertex value into a small framebuffer, its
// colour read back and compared with what the programs are to compute from
// 1 x 1 textures and the constants a case sets. Lighting with the cap and
// the doubled variant, shadow from the light texture's alpha, the tile
// layers' blend, the grey pass, the shine's height fade and the haze.
// Skipped without an EGL display with GLES 3, unless CI is set.
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Engine/Map/Terrain/TrnShaders.inc"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

constexpr int kTrnPixTolerance = 2;

void TrnPixIgnoreEvent(const GrWindowEvent&, IGrWindow*, void*) {}

using DrawArraysProc = void (*)(GLenum, GLint, GLsizei);
using TexParameteriProc = void (*)(GLenum, GLenum, GLint);

// One GL context for the whole program, made at the first case.
struct TrnPixContext {
    IGrWindow* window = nullptr;
    IGrWindowSurface* surface = nullptr;
    DrawArraysProc drawArrays = nullptr;
    TexParameteriProc texParameteri = nullptr;
    bool ok = false;
};

TrnPixContext& TrnPixGl() {
    static TrnPixContext context = [] {
        TrnPixContext c;
        if (!GrGlApiIsBound())
            return c;
        c.window = GrWindowCreate("trn", GR_WINDOW_FLAG_HEADLESS, TrnPixIgnoreEvent, nullptr);
        if (!c.window)
            return c;
        c.surface = GrWindowCreateSurface(c.window);
        // The draw and parameter calls the table does not carry (the back
        // end's draws are not built yet), from the library it loaded.
        void* library = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_NOLOAD);
        if (library) {
            c.drawArrays = reinterpret_cast<DrawArraysProc>(dlsym(library, "glDrawArrays"));
            c.texParameteri =
                reinterpret_cast<TexParameteriProc>(dlsym(library, "glTexParameteri"));
        }
        c.ok = c.surface && c.surface->MakeCurrent() && c.drawArrays && c.texParameteri;
        return c;
    }();
    return context;
}

struct TrnPixTexture {
    GLenum target = GL_TEXTURE_2D;
    uint32_t rgba[4] = {};  // 0..255
};

struct TrnPixCase {
    std::string vertexDefines, fragmentDefines;
    const char* fragment;
    std::vector<TrnPixTexture> textures;  // by sampler
    std::map<std::string, std::vector<float>> uniforms;
    float position[3] = {0.0f, 0.0f, 0.0f};  // world, for the shine's height
    float normal[3] = {0.0f, 0.0f, -1.0f};
};

GLuint TrnPixShader(GLenum type, const char* text, const std::string& defines) {
    TArray<char> composed;
    GrProgramTextDefine(&composed, text, defines.c_str());
    const GrGlApi& gl = GrGlApiGet();
    const GLuint shader = gl.glCreateShader(type);
    const char* source = composed.Ptr();
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint done = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
    if (!done) {
        char log[1024] = {};
        gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        ADD_FAILURE() << log << "\n" << source;
    }
    return shader;
}

// Draws the case over an 8 x 8 framebuffer; the centre's RGBA.
std::vector<int> TrnPixDraw(const TrnPixCase& c) {
    const GrGlApi& gl = GrGlApiGet();
    TrnPixContext& context = TrnPixGl();
    GLuint target = 0, framebuffer = 0;
    gl.glGenTextures(1, &target);
    gl.glBindTexture(GL_TEXTURE_2D, target);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl.glViewport(0, 0, 8, 8);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    const GLuint vertex =
        TrnPixShader(GL_VERTEX_SHADER, GR_SHADER_TRN_TERRAIN_VERT, c.vertexDefines);
    const GLuint fragment = TrnPixShader(GL_FRAGMENT_SHADER, c.fragment, c.fragmentDefines);
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    gl.glUseProgram(program);

    std::vector<GLuint> textures(c.textures.size());
    gl.glGenTextures(GLsizei(textures.size()), textures.data());
    for (size_t i = 0; i < c.textures.size(); ++i) {
        const TrnPixTexture& t = c.textures[i];
        const uint8_t texel[4] = {uint8_t(t.rgba[0]), uint8_t(t.rgba[1]), uint8_t(t.rgba[2]),
                                  uint8_t(t.rgba[3])};
        gl.glActiveTexture(GL_TEXTURE0 + GLenum(i));
        gl.glBindTexture(t.target, textures[i]);
        gl.glTexStorage2D(t.target, 1, GL_RGBA8, 1, 1);
        if (t.target == GL_TEXTURE_CUBE_MAP) {
            for (GLenum face = 0; face < 6; ++face)
                gl.glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, 1, 1, GL_RGBA,
                                   GL_UNSIGNED_BYTE, texel);
        } else {
            gl.glTexSubImage2D(t.target, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        }
        context.texParameteri(t.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        context.texParameteri(t.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const std::string name = "s_tex" + std::to_string(i);
        gl.glUniform1i(gl.glGetUniformLocation(program, name.c_str()), GLint(i));
    }
    // Clip position straight from x and y; the world position is the
    // vertex's own.
    std::map<std::string, std::vector<float>> uniforms = {
        {"grWorldViewProj[0]", {1, 0, 0, 0}}, {"grWorldViewProj[1]", {0, 1, 0, 0}},
        {"grWorldViewProj[2]", {0, 0, 0, 0}}, {"grWorldViewProj[3]", {0, 0, 0, 1}},
        {"grWorld[0]", {1, 0, 0, 0}},         {"grWorld[1]", {0, 1, 0, 0}},
        {"grWorld[2]", {0, 0, 1, 0}},         {"grHazeParams", {0, 0, 0, 1}},
        {"grHazeHeight", {0, 0, 0, 1}},       {"trnShinyStep", {-0.472f, 17.857141f, -2, 3}},
    };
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
        const float v[16] = {corner[0],   corner[1], c.position[2], 1,    c.normal[0], c.normal[1],
                             c.normal[2], 0.5f,      0.5f,          0.5f, 0.5f,        0.5f,
                             0.5f,        0.5f,      0.5f,          0.5f};
        data.insert(data.end(), v, v + 16);
    }
    GLuint vao = 0, buffer = 0;
    gl.glGenVertexArrays(1, &vao);
    gl.glBindVertexArray(vao);
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(),
                    GL_STATIC_DRAW);
    const GLsizei stride = 16 * sizeof(float);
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
    gl.glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));

    gl.glDeleteBuffers(1, &buffer);
    gl.glDeleteVertexArrays(1, &vao);
    gl.glDeleteTextures(GLsizei(textures.size()), textures.data());
    gl.glDeleteProgram(program);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &framebuffer);
    gl.glDeleteTextures(1, &target);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

class TrnProgramPixel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TrnPixGl().ok) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
    }
};

// A regular chunk of colour (200, 100, 40) with a light texture of the
// darkness given, under sun and ambient greys.
TrnPixCase TrnPixRegular(uint32_t darkness, float sun, float ambient, const char* defines = "") {
    TrnPixCase c;
    c.fragment = GR_SHADER_TRN_REGULAR_FRAG;
    c.fragmentDefines = defines;
    c.textures = {{GL_TEXTURE_2D, {200, 100, 40, 255}}, {GL_TEXTURE_2D, {0, 0, 0, darkness}}};
    c.uniforms["grLightDirDiffuse0"] = {sun, sun, sun, 1};
    c.uniforms["grLightAmbient"] = {ambient, ambient, ambient, 1};
    return c;
}

void TrnPixExpect(const std::vector<int>& got, float r, float g, float b) {
    const float want[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[size_t(i)], std::lround(std::fmin(want[i], 255.0f)), kTrnPixTolerance)
            << "channel " << i;
}

}  // namespace

TEST_F(TrnProgramPixel, BasicLightingCappedAndDoubled) {
    struct Case {
        const char* what;
        uint32_t darkness;
        float sun, ambient;
        const char* defines;
        float scale;  // of the colour
    };
    for (const Case& c : {
             Case{"lit", 0, 0.5f, 0.25f, "", 0.75f},
             Case{"in full shadow", 255, 0.5f, 0.25f, "", 0.25f},
             Case{"half shadow", 102, 0.5f, 0.25f, "", 0.25f + 0.5f * (153.0f / 255.0f)},
             Case{"capped", 0, 0.8f, 0.5f, "", 1.0f},
             Case{"variant doubles", 0, 0.3f, 0.1f, "#define TRN_DOUBLE 1\n", 0.8f},
             Case{"variant uncapped", 0, 0.8f, 0.5f, "#define TRN_DOUBLE 1\n", 2.6f},
             Case{"program form, lit", 0, 0.5f, 0.25f, "#define TRN_LERP 1\n", 0.75f},
             Case{"program form, shadow", 255, 0.5f, 0.25f, "#define TRN_LERP 1\n", 0.25f},
         }) {
        SCOPED_TRACE(c.what);
        TrnPixExpect(TrnPixDraw(TrnPixRegular(c.darkness, c.sun, c.ambient, c.defines)),
                     200 * c.scale, 100 * c.scale, 40 * c.scale);
    }
}

TEST_F(TrnProgramPixel, TiledLayersBlendByTheirAlpha) {
    TrnPixCase c;
    c.vertexDefines = "#define TRN_TILED 1\n";
    c.fragment = GR_SHADER_TRN_TILED_FRAG;
    c.textures = {{GL_TEXTURE_2D, {200, 0, 0, 255}},
                  {GL_TEXTURE_2D, {0, 200, 0, 102}},  // 40 % over the base
                  {GL_TEXTURE_2D, {0, 0, 200, 0}},    // absent
                  {GL_TEXTURE_2D, {0, 0, 0, 0}}};
    c.uniforms["grLightDirDiffuse0"] = {1, 1, 1, 1};
    c.uniforms["grLightAmbient"] = {0, 0, 0, 1};
    TrnPixExpect(TrnPixDraw(c), 200 * 0.6f, 200 * 0.4f, 0);
}

TEST_F(TrnProgramPixel, GreyPassIsGrey) {
    TrnPixCase c = TrnPixRegular(0, 1, 0);
    c.fragment = GR_SHADER_TRN_GREY_FRAG;
    TrnPixExpect(TrnPixDraw(c), 127.5f, 127.5f, 127.5f);
}

TEST_F(TrnProgramPixel, ShineFadesWithHeightAndTakesTheHaze) {
    // Shine height 1000: full shine up to z = -944, none from z = -1056.
    struct Case {
        const char* what;
        float z;
        float fog;  // the haze's share left of the colour
        float shine;
    };
    for (const Case& c : {
             Case{"low", -100.0f, 1.0f, 1.0f},
             Case{"at the fade's start", -944.0f, 1.0f, 1.0f},
             Case{"mid fade", -1000.0f, 1.0f, 0.5f},
             Case{"above the fade", -1100.0f, 1.0f, 0.0f},
             Case{"hazed", -100.0f, 0.5f, 1.0f},
         }) {
        SCOPED_TRACE(c.what);
        TrnPixCase p = TrnPixRegular(0, 0.5f, 0.0f);  // lit: colour x 0.5
        p.vertexDefines = "#define TRN_SHINY 2\n";
        p.fragment = GR_SHADER_TRN_REGULAR_SHINY_FRAG;
        p.textures.push_back({GL_TEXTURE_CUBE_MAP, {0, 0, 200, 255}});
        p.position[2] = c.z;
        p.uniforms["trnShinyHeight"] = {-1.0f / 2000.0f, 0, 0, 0};
        p.uniforms["trnShinyStrength"] = {0.5f, 0.5f, 0.5f, 0.5f};
        p.uniforms["grCameraPosition"] = {0, 0, -5000, 1};
        p.uniforms["grHazeColor"] = {0, 1, 0, 1};
        // Distance fog c.fog; the height fog and the near floor out of the way.
        p.uniforms["grWorldView[2]"] = {0, 0, 0, -10};
        p.uniforms["grHazeParams"] = {0, 0, 0, c.fog};
        p.uniforms["grHazeHeight"] = {0, -1, 0, 1};
        const float shine = 200 * 0.5f * c.shine;
        TrnPixExpect(TrnPixDraw(p), 100 * c.fog, 50 * c.fog + 255 * (1 - c.fog),
                     (20 + shine) * c.fog);
    }
}

TEST_F(TrnProgramPixel, NormalMappedShineReadsTheCubeMap) {
    // A flat normal map under a flat normal: the cube map's colour shines
    // as in the plain reflection.
    TrnPixCase p = TrnPixRegular(0, 0.5f, 0.0f);
    p.vertexDefines = "#define TRN_SHINY 1\n";
    p.fragment = GR_SHADER_TRN_REGULAR_SHINY_BUMP_FRAG;
    p.textures.push_back({GL_TEXTURE_CUBE_MAP, {0, 0, 200, 255}});
    p.textures.push_back({GL_TEXTURE_2D, {128, 128, 255, 255}});
    p.uniforms["trnShinyHeight"] = {-1.0f / 2000.0f, 0, 0, 0};
    p.uniforms["trnShinyStrength"] = {0.5f, 0.5f, 0.5f, 0.5f};
    p.uniforms["trnShinyScale"] = {1.0f / 512.0f, 1.0f / 512.0f, 0, 0};
    p.uniforms["trnNScale"] = {1, 0, 0, 0};
    p.uniforms["grCameraPosition"] = {0, 0, -5000, 1};
    p.position[2] = -100.0f;
    TrnPixExpect(TrnPixDraw(p), 100, 50, 20 + 100);
}
