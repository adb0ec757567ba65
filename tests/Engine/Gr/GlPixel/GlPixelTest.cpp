// Pixel tests of the GLES back end on the system's EGL and GL (Mesa's
// surfaceless platform renders into pbuffers without a display): each case
// renders through the graphics device's API into a small pbuffer, reads the
// frame back with GrDeviceReadPixels and compares it with its golden PPM
// image (tests/Engine/Gr/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites them,
// to be looked at before they are committed).
//
// What keeps them stable across Mesa versions: the exact RGBA8 config, no
// multisampling, no dithering, ±2/255 per channel (±4 where filtering is
// the subject), nearest sampling otherwise, probes away from edges where
// rasterisation rules could differ. Without an EGL display the cases are
// skipped, unless CI is set in the environment: there they fail.
#include "Base/Rtl/LogThrottle.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlesContext.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/Gles3/GlesShaderCache.h"
#include "Engine/Gr/Gles3/GlesShaderGen.h"
#include "Engine/Gr/Gles3/GlesShaderGlsl.h"
#include "Engine/Gr/Gles3/GlesShaderTss.h"
#include "Engine/Gr/Gles3/GlesTexture.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Engine/Map/Terrain/TrnShaders.inc"
#include "Engine/Model/MdlMtlShader.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/ShaderAsm.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

constexpr int32_t TOLERANCE = 2;

void IgnoreEvent(const GrWindowEvent&, IGrWindow*, void*) {}

using Image = CPixelImage;

std::string GlDescription() {
    const GrGlApi& gl = GrGlApiGet();
    auto text = [&](GLenum name) {
        const GLubyte* s = gl.glGetString ? gl.glGetString(name) : nullptr;
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return "GL_RENDERER " + text(GL_RENDERER) + ", GL_VERSION " + text(GL_VERSION);
}

struct PixelCase {
    const char* name;
    uint32_t width, height;  // of the read-back
    std::function<void(HGrDevice)> render;
};

void Clear(HGrDevice device, uint32_t color) {
    GrDeviceBeginSubFrame(device, DDI_CLEAR_COLOR, color);
}

// A render-target texture a case draws into; closed after the read-back.
HGrTexture s_target;

// ---- Draws through the back end's batches ----
//
// The cases below draw with a core of the test's own: geosets, stage
// materials and identity transforms answered by a services table that
// stands in for the core's own during the draws, sent as draw batches
// straight to the device's back end. Positions are clip space (x, y up),
// depth z in [0, 1] as the core's projections give it.

constexpr uint32_t kPixNone = 0xFFFFFFFF;
constexpr uint32_t kPixQuadFvf = 0x9;  // position and colour
constexpr uint32_t kPixTexture = 7001;
constexpr uint32_t kPixTarget = 7002;
constexpr uint32_t kPixGradient = 7003;  // 16 x 16, red 256 u and green 256 v at texel centres
constexpr uint32_t kPixBrokenMaterial = 99;
constexpr uint32_t kPixGlslMaterial = 98;
constexpr uint32_t kPixTrnMaterial = 97;       // the terrain's regular program pair
constexpr uint32_t kPixTexTransMaterial = 96;  // programs reading texture transform 0

// Material kPixTexTransMaterial: programs alone, the vertex one moving
// coordinate set 0 through grTexTrans0 and the fragment one showing the
// texel of texture 0 there. The material's texture transform 0 is the
// model's transform kPixTexTransModelSlot, whose matrix the test core
// answers: u' = u / 4 + 1 / 2, v' = v / 2 + 1 / 4 (every other transform
// is zero).
constexpr uint32_t kPixTexTransModelSlot = 2;
const char kPixTexTransVertex[] =
    "#version 300 es\n"
    "in vec3 a_position;\n"
    "in vec4 a_texcoord0;\n"
    "uniform vec4 grTexTrans0[3];\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    gl_Position = vec4(a_position, 1.0);\n"
    "    vec3 uv = vec3(a_texcoord0.xy, 1.0);\n"
    "    v_uv = vec2(dot(uv, grTexTrans0[0].xyz), dot(uv, grTexTrans0[1].xyz));\n"
    "}\n";
const char kPixTexTransFragment[] =
    "#version 300 es\n"
    "precision highp float;\n"
    "uniform sampler2D s_tex0;\n"
    "in vec2 v_uv;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    fragColor = vec4(texture(s_tex0, v_uv).rgb, 1.0);\n"
    "}\n";

// Material kPixGlslMaterial: the model's built-in vertex program (its
// attributes declared without locations) and a fragment program reading the
// vertex colour times a material constant, pixGlslTint, whose value the
// device's constant table holds.
const char kPixGlslFragment[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform vec4 pixGlslTint;\n"
    "in vec4 v_output0;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    fragColor = vec4(v_output0.rgb * pixGlslTint.rgb, 1.0);\n"
    "}\n";
std::vector<uint32_t> s_pixGlslChunk, s_pixTrnChunk, s_pixTexTransChunk;
std::vector<float> s_pixConstants;

void PixGlslAppendText(std::vector<uint32_t>* chunk, uint32_t kind, const std::string& text) {
    chunk->insert(chunk->end(), {0, kind, uint32_t(text.size())});
    std::vector<uint32_t> words((text.size() + 3) / 4);
    std::memcpy(words.data(), text.data(), text.size());
    chunk->insert(chunk->end(), words.begin(), words.end());
}
const std::vector<uint32_t>& PixGlslChunk() {
    if (s_pixGlslChunk.empty()) {
        s_pixGlslChunk = {GR_MATCHUNK_GLSL, 0, 2};
        PixGlslAppendText(&s_pixGlslChunk, GR_MATPROG_FRAGMENT, kPixGlslFragment);
        PixGlslAppendText(&s_pixGlslChunk, GR_MATPROG_VERTEX, MdlTexBuiltinVertexText());
        s_pixGlslChunk[1] = uint32_t(4 * (s_pixGlslChunk.size() - 2));
    }
    return s_pixGlslChunk;
}
const std::vector<uint32_t>& PixTrnChunk() {
    if (s_pixTrnChunk.empty()) {
        s_pixTrnChunk = {GR_MATCHUNK_GLSL, 0, 2};
        PixGlslAppendText(&s_pixTrnChunk, GR_MATPROG_FRAGMENT, GR_SHADER_TRN_REGULAR_FRAG);
        PixGlslAppendText(&s_pixTrnChunk, GR_MATPROG_VERTEX, GR_SHADER_TRN_TERRAIN_VERT);
        s_pixTrnChunk[1] = uint32_t(4 * (s_pixTrnChunk.size() - 2));
    }
    return s_pixTrnChunk;
}

const std::vector<uint32_t>& PixTexTransChunk() {
    if (s_pixTexTransChunk.empty()) {
        s_pixTexTransChunk = {GR_MATCHUNK_GLSL, 0, 2};
        PixGlslAppendText(&s_pixTexTransChunk, GR_MATPROG_FRAGMENT, kPixTexTransFragment);
        PixGlslAppendText(&s_pixTexTransChunk, GR_MATPROG_VERTEX, kPixTexTransVertex);
        s_pixTexTransChunk[1] = uint32_t(4 * (s_pixTexTransChunk.size() - 2));
    }
    return s_pixTexTransChunk;
}

const float kPixIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kPixZero[16] = {};

struct PixGeoset {
    uint32_t fvf = kPixQuadFvf;
    std::vector<uint8_t> vertices;
    uint32_t vertexCount = 0;
    std::vector<uint16_t> indices;
};
struct PixCore {
    std::map<uint32_t, PixGeoset> geosets;
    std::map<uint32_t, std::vector<std::pair<std::vector<DdiStageDef>, uint32_t>>> materials;
    std::map<uint32_t, uint32_t> flips;  // material id -> flip mask
    std::vector<float> bones = std::vector<float>(std::begin(kPixIdentity), std::end(kPixIdentity));
    std::vector<uint8_t> batch;
    uint32_t nextGeoset = 900;
};
// Kept for a whole case (the device keeps what it made of it).
PixCore s_pixCore;
PixCore* s_pix = &s_pixCore;

// A stage reading the vertex colour and alpha.
DdiStageDef PixDiffuseStage() {
    return {0x30, 0, 0, 0, kPixNone, 0, kPixNone, {kPixNone, kPixNone}};
}
// A stage reading the texture factor (the model colour with shader flag 0x20000).
DdiStageDef PixFactorStage() {
    return {0xC, 0, 0, 0, kPixNone, 0, kPixNone, {kPixNone, kPixNone}};
}
// The closing entry: the blend mode.
DdiStageDef PixBlendEntry(uint32_t mode) {
    return {0, mode, 0, 0, kPixNone, kPixNone, kPixNone, {kPixNone, kPixNone}};
}

void PixMaterial(uint32_t id, std::vector<std::pair<std::vector<DdiStageDef>, uint32_t>> passes) {
    s_pix->materials[id] = std::move(passes);
}

// A quad from (x0, y0) to (x1, y1) at depth z, colour per corner (bottom
// left, bottom right, top right, top left), wound counter-clockwise in clip
// space unless `clockwise`. Answers its geoset id.
uint32_t PixQuad(float x0, float y0, float x1, float y1, float z, const uint32_t colors[4],
                 bool clockwise = false) {
    PixGeoset g;
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
        const float p[3] = {corners[i][0], corners[i][1], z};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
        g.vertices.insert(g.vertices.end(), bytes, bytes + 12);
        const uint8_t* color = reinterpret_cast<const uint8_t*>(&colors[i]);
        g.vertices.insert(g.vertices.end(), color, color + 4);
    }
    g.vertexCount = 4;
    g.indices = clockwise ? std::vector<uint16_t>{0, 2, 1, 0, 3, 2}
                          : std::vector<uint16_t>{0, 1, 2, 0, 2, 3};
    const uint32_t id = s_pix->nextGeoset++;
    s_pix->geosets[id] = std::move(g);
    return id;
}
// A triangle per group word, each around its centre (0.4 wide), with
// position, group word and colour.
uint32_t PixGroupedTriangles(const std::vector<std::pair<uint32_t, Coord3f>>& triangles,
                             uint32_t color) {
    PixGeoset g;
    g.fvf = kPixQuadFvf | 0x2;
    for (const auto& [group, c] : triangles) {
        const float corners[3][3] = {
            {c.x - 0.2f, c.y - 0.2f, c.z}, {c.x, c.y + 0.2f, c.z}, {c.x + 0.2f, c.y - 0.2f, c.z}};
        for (const auto& p : corners) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(p);
            g.vertices.insert(g.vertices.end(), bytes, bytes + 12);
            const auto* word = reinterpret_cast<const uint8_t*>(&group);
            g.vertices.insert(g.vertices.end(), word, word + 4);
            const auto* argb = reinterpret_cast<const uint8_t*>(&color);
            g.vertices.insert(g.vertices.end(), argb, argb + 4);
            g.indices.push_back(uint16_t(g.vertexCount++));
        }
    }
    const uint32_t id = s_pix->nextGeoset++;
    s_pix->geosets[id] = std::move(g);
    return id;
}

// A quad of positions and normals (0, 0, -1), facing the viewer.
uint32_t PixLitQuad(float x0, float y0, float x1, float y1, float z) {
    PixGeoset g;
    g.fvf = 0x5;
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& c : corners) {
        const float v[6] = {c[0], c[1], z, 0, 0, -1};
        const auto* bytes = reinterpret_cast<const uint8_t*>(v);
        g.vertices.insert(g.vertices.end(), bytes, bytes + sizeof(v));
    }
    g.vertexCount = 4;
    g.indices = {0, 1, 2, 0, 2, 3};
    const uint32_t id = s_pix->nextGeoset++;
    s_pix->geosets[id] = std::move(g);
    return id;
}

// A quad with texture coordinates (0, 0) at the top left to (1, 1).
uint32_t PixTexturedQuad(float x0, float y0, float x1, float y1, float z, uint32_t color) {
    PixGeoset g;
    g.fvf = kPixQuadFvf | 0x100;
    const float corners[4][4] = {{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}};
    for (const auto& c : corners) {
        const float p[3] = {c[0], c[1], z};
        const auto* bytes = reinterpret_cast<const uint8_t*>(p);
        g.vertices.insert(g.vertices.end(), bytes, bytes + 12);
        const auto* argb = reinterpret_cast<const uint8_t*>(&color);
        g.vertices.insert(g.vertices.end(), argb, argb + 4);
        const auto* uv = reinterpret_cast<const uint8_t*>(c + 2);
        g.vertices.insert(g.vertices.end(), uv, uv + 8);
    }
    g.vertexCount = 4;
    g.indices = {0, 1, 2, 0, 2, 3};
    const uint32_t id = s_pix->nextGeoset++;
    s_pix->geosets[id] = std::move(g);
    return id;
}

uint32_t PixQuad(float x0, float y0, float x1, float y1, float z, uint32_t color,
                 bool clockwise = false) {
    const uint32_t colors[4] = {color, color, color, color};
    return PixQuad(x0, y0, x1, y1, z, colors, clockwise);
}

// The interface's outline of a rectangle: a pair of vertices per edge and
// one triangle per edge that repeats its second index (wireframe fill draws
// it as the edge).
uint32_t PixOutline(float x0, float y0, float x1, float y1, float z, uint32_t color) {
    PixGeoset g;
    const float ends[8][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1},
                              {x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    for (const auto& e : ends) {
        const float p[3] = {e[0], e[1], z};
        const auto* bytes = reinterpret_cast<const uint8_t*>(p);
        g.vertices.insert(g.vertices.end(), bytes, bytes + 12);
        const auto* argb = reinterpret_cast<const uint8_t*>(&color);
        g.vertices.insert(g.vertices.end(), argb, argb + 4);
    }
    g.vertexCount = 8;
    g.indices = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    const uint32_t id = s_pix->nextGeoset++;
    s_pix->geosets[id] = std::move(g);
    return id;
}

template <class T>
void PixAppend(const T& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    s_pix->batch.insert(s_pix->batch.end(), bytes, bytes + sizeof(T));
}
void PixTextureSet(uint32_t setId) {
    DdiCmdSetTextureSet cmd{};
    cmd.hdr = {sizeof(cmd), DDI_CMD_SET_TEXTURE_SET};
    cmd.textureSetId = setId;
    PixAppend(cmd);
}
void PixShader(uint32_t material, uint32_t flags = 0) {
    DdiCmdSetShader cmd{};
    cmd.hdr = {sizeof(cmd), DDI_CMD_SET_SHADER};
    cmd.shaderId = material;
    cmd.flags = flags;
    PixAppend(cmd);
}
void PixDraw(uint32_t geoset, uint32_t color = 0xFFFFFFFF, uint32_t drawFlags = 0,
             uint32_t lightMask = 0) {
    DdiCmdDraw cmd{};
    cmd.hdr = {sizeof(cmd), DDI_CMD_DRAW_GEOSET};
    cmd.modelId = 1;
    cmd.geometryId = geoset;
    cmd.frustumId = 1;
    cmd.drawFlags = drawFlags;
    cmd.color = color;
    cmd.lightMask = lightMask;
    PixAppend(cmd);
}

DdiCallbacks PixCallbacks(DdiCallbacks cb) {
    cb.GeosetGetIndices = [](uint32_t id, uint32_t* count, const uint16_t** indices,
                             uint32_t* vertexCount) {
        const PixGeoset& g = s_pix->geosets[id];
        *count = uint32_t(g.indices.size());
        *indices = g.indices.data();
        *vertexCount = g.vertexCount;
    };
    cb.GeosetGetVertices = [](uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
        const PixGeoset& g = s_pix->geosets[id];
        *count = g.vertexCount;
        *vertices = g.vertices.data();
        *fvf = s_pix->geosets[id].fvf;
    };
    cb.IdMarkResident = [](uint32_t, uint32_t, uint32_t) {};
    cb.GetFrustumMatrices = [](uint32_t, float view[16], float projection[16], Coord3f* eye) {
        std::memcpy(view, kPixIdentity, sizeof(kPixIdentity));
        std::memcpy(projection, kPixIdentity, sizeof(kPixIdentity));
        *eye = {0, 0, -1};
    };
    cb.GetBoneMatrices4x4 = [](uint32_t, uint32_t, uint32_t* count, const float** matrices) {
        *count = uint32_t(s_pix->bones.size() / 16);
        *matrices = s_pix->bones.data();
    };
    // One texture, id kPixTexture in texture set 1: 4 x 4 texels of
    // (255, 128, 0) at alpha 96 (filtering cannot change it).
    // Texture set 2 holds kPixTarget, a 32 x 32 render target; set 3 holds
    // kPixTexture twice.
    // Texture set 4 holds kPixGradient.
    cb.TextureSetGetTextures = [](uint32_t set, uint32_t* count, const uint32_t** ids) {
        static const uint32_t textures[5] = {kPixTexture, kPixTarget, kPixTexture, kPixTexture,
                                             kPixGradient};
        *count = set == 3 ? 2 : 1;
        *ids = &textures[set == 2 ? 1 : set == 3 ? 2 : set == 4 ? 4 : 0];
    };
    cb.TextureIsValid = [](uint32_t id) {
        return id == kPixTexture || id == kPixTarget || id == kPixGradient;
    };
    cb.TextureGetType = [](uint32_t) { return DDI_TEXTURE_2D; };
    cb.TextureGetDesc = [](uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
        *dims = id == kPixTarget     ? Coord2u{32, 32}
                : id == kPixGradient ? Coord2u{16, 16}
                                     : Coord2u{4, 4};
        *levels = 1;
        *flags = id == kPixTarget ? DDI_TEXTURE_RENDER_TARGET : 0;
    };
    cb.TextureGetFormat = [](uint32_t, uint32_t attempt, uint32_t* format, uint32_t* bits) {
        *format = GLES_FORMAT_ABGR8888;
        *bits = 32;
        return attempt == 0;
    };
    cb.TextureBlt = [](uint32_t id, void* bits, uint32_t, uint32_t pitch, uint32_t) {
        if (id == kPixGradient) {
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 16; ++x) {
                    const uint8_t rgba[4] = {uint8_t(16 * x + 8), uint8_t(16 * y + 8), 0, 255};
                    std::memcpy(static_cast<uint8_t*>(bits) + y * pitch + 4 * x, rgba, 4);
                }
            return true;
        }
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint8_t rgba[4] = {255, 128, 0, 96};
                std::memcpy(static_cast<uint8_t*>(bits) + y * pitch + 4 * x, rgba, 4);
            }
        return true;
    };
    // Material kPixBrokenMaterial carries GLSL texts that do not compile.
    cb.ShaderIsBinary = [](uint32_t id) {
        return id == kPixBrokenMaterial || id == kPixGlslMaterial || id == kPixTrnMaterial ||
               id == kPixTexTransMaterial;
    };
    cb.ShaderGetBinary = [](uint32_t id, uint32_t tag, uint32_t* flags, uint32_t* flip,
                            uint32_t* valueCount, const uint32_t** values) -> const void* {
        *flags = *flip = *valueCount = 0;
        *values = nullptr;
        if (id == kPixGlslMaterial)
            return tag == GR_MATCHUNK_GLSL ? PixGlslChunk().data() : nullptr;
        if (id == kPixTrnMaterial)
            return tag == GR_MATCHUNK_GLSL ? PixTrnChunk().data() : nullptr;
        if (id == kPixTexTransMaterial) {
            static const uint32_t transforms[1] = {kPixTexTransModelSlot};
            *valueCount = 1;
            *values = transforms;
            return tag == GR_MATCHUNK_GLSL ? PixTexTransChunk().data() : nullptr;
        }
        if (id != kPixBrokenMaterial || tag != GR_MATCHUNK_GLSL)
            return nullptr;
        // "GLSL", bytes, 2 entries of {pass, kind, length, text of 8 bytes}.
        static const uint32_t chunk[] = {GR_MATCHUNK_GLSL,
                                         4 + 2 * 20,
                                         2,
                                         0,
                                         GR_MATPROG_FRAGMENT,
                                         8,
                                         0x6b6f7262,
                                         0x21216e65,
                                         0,
                                         GR_MATPROG_VERTEX,
                                         8,
                                         0x6b6f7262,
                                         0x21216e65};
        return chunk;
    };
    // The model's texture transforms, in the layout the core answers
    // (rows u, v, then the translation).
    cb.GetTexCoordMatrices = [](uint32_t, uint32_t count, const uint32_t* sources, const uint32_t*,
                                float* out) {
        const float moved[16] = {0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0.25f, 1, 0, 0, 0, 0, 1};
        for (uint32_t i = 0; i < count; ++i)
            if (sources[i] != kPixNone)
                std::memcpy(out + 16 * i, sources[i] == kPixTexTransModelSlot ? moved : kPixZero,
                            sizeof(moved));
    };
    cb.DeviceGetConstants = [](uint32_t, uint32_t* count, const float** values) {
        *count = uint32_t(s_pixConstants.size() / 4);
        *values = s_pixConstants.data();
    };
    cb.ShaderGetPass = [](uint32_t id, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                          uint32_t* flags, uint32_t* flip, uint32_t* lastPass) {
        auto it = s_pix->materials.find(id);
        if (it == s_pix->materials.end() || pass >= it->second.size())
            return false;
        const auto& [entries, materialFlags] = it->second[pass];
        const uint32_t count = std::min<uint32_t>(stageCounts[pass], uint32_t(entries.size()));
        std::copy(entries.end() - count, entries.end(), stages);
        stageCounts[pass] = uint32_t(entries.size());
        *flags = materialFlags;
        *flip = s_pix->flips[id];
        *lastPass = pass + 1 == it->second.size();
        return true;
    };
    return cb;
}

// The fog a case sets before its batch, and the render target before its
// clear (none while hdr.bytes is 0).
DdiCmdSetFog s_pixFog;
DdiCmdSetRenderTarget s_pixTarget;
std::vector<DdiCmdSetLight> s_pixLights;

// Clears to `background` and runs the batch made by `build` on the device's
// back end with the test's core (the device's own frame commands are queued
// until its sub-frame ends, so the case sends its own clear), then gives the
// device its own services back.
void PixFrame(HGrDevice, uint32_t background, const std::function<void()>& build) {
    uint32_t index = 0;
    while (index < GlesDdiContextTableSize() && !GlesDdiGetContext(index))
        ++index;
    ASSERT_LT(index, GlesDdiContextTableSize()) << "no GLES device";
    PixCore& core = s_pixCore;
    core.batch.clear();
    const DdiCallbacks saved = GlesCallbacks();
    GlesSetCallbacks(PixCallbacks(saved));
    if (s_pixTarget.hdr.bytes)
        PixAppend(s_pixTarget);
    const DdiCmdClear clear{
        {sizeof(DdiCmdClear), DDI_CMD_CLEAR}, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, background};
    PixAppend(clear);
    if (s_pixFog.hdr.bytes)
        PixAppend(s_pixFog);
    for (const DdiCmdSetLight& light : s_pixLights)
        PixAppend(light);
    const size_t batchAt = core.batch.size();
    DdiCmdDrawBatch header{};
    header.hdr = {sizeof(header), DDI_CMD_DRAW_BATCH};
    PixAppend(header);
    build();
    const auto batchBytes = uint32_t(core.batch.size() - batchAt);
    std::memcpy(core.batch.data() + batchAt + offsetof(DdiCmdDrawBatch, batchBytes), &batchBytes,
                4);
    // Words: the records keep the core's 4-byte alignment.
    const auto bytes = uint32_t(core.batch.size());
    std::vector<uint32_t> words(bytes / 4);
    std::memcpy(words.data(), core.batch.data(), bytes);
    EXPECT_EQ(GlesDdiExecute(index, bytes, words.data()), DDI_RESULT_OK);
    GlesSetCallbacks(saved);
}

// ---- The graphics core's scenes on the back end ----

// A 4 x 4 texture of one colour, kept by the scene.
HGrTexture PixSceneTexture(CGrSceneObjects& scene, uint32_t argb) {
    std::vector<uint32_t> texels(16, argb);
    void* bits[1] = {texels.data()};
    return scene.Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0));
}

// A model of one triangle (around `centre`, 2 units wide) with a material
// of one texture of `argb` in the sort order, placed and viewed. The
// triangles wind counter-clockwise on screen, which the core's default
// culling drops: the materials draw both sides.
HGrModel PixSceneTriangle(CGrSceneObjects& scene, Coord3f centre, uint32_t argb,
                          uint32_t sortOrder) {
    HGrTexture texture = PixSceneTexture(scene, argb);
    const bool opaque = sortOrder <= 3;
    const uint32_t op = opaque ? GR_TEXOP_LOAD : GR_TEXOP_BLEND_ALPHA;
    HGrMaterial material = scene.Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                                       GR_MATERIAL_DISABLE_CULLING, sortOrder));
    HGrModel model = scene.Model({HandleFrom(scene.Geoset({centre}))}, {material});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
    return model;
}

const PixelCase CASES[] = {
    // 0xAARRGGBB lands as R 0x33, G 0x66, B 0x99.
    {"ClearByteOrder", 64, 64,
     [](HGrDevice device) {
         Clear(device, 0xFF336699);
         GrDeviceEndSubFrame(device);
     }},
    // The unit rectangle runs y upwards: (0.5, 0.5)-(1, 1) is the top right
    // quarter of the image.
    {"ViewportClear", 64, 64,
     [](HGrDevice device) {
         Clear(device, 0xFF000000);
         GrDeviceSetViewport(device, 0.5f, 0.5f, 1.0f, 1.0f);
         Clear(device, 0xFFFF0000);
         GrDeviceEndSubFrame(device);
     }},
    // Top strip red, left strip green over it, the rest blue: a flip or a
    // mirror in the read-back shows.
    {"ReadBackOrientation", 64, 64,
     [](HGrDevice device) {
         Clear(device, 0xFF0000FF);
         GrDeviceSetViewport(device, 0.0f, 0.75f, 1.0f, 1.0f);
         Clear(device, 0xFFFF0000);
         GrDeviceSetViewport(device, 0.0f, 0.0f, 0.25f, 1.0f);
         Clear(device, 0xFF00FF00);
         GrDeviceEndSubFrame(device);
     }},
    // New size metrics re-make the pbuffer at the next frame.
    {"PbufferResizedByMetrics", 32, 16,
     [](HGrDevice device) {
         GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 10, 32);
         GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 11, 16);
         Clear(device, 0xFF20A040);
         GrDeviceSetViewport(device, 0.5f, 0.0f, 1.0f, 0.5f);
         Clear(device, 0xFFFFFFFF);
         GrDeviceEndSubFrame(device);
     }},
    // Culling comes from the material: counter-clockwise culling (the
    // core's flag 0x4) keeps the left quad, wound the other way, and drops
    // the right one; with no culling both are drawn.
    {"DrawCulling", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF000000, [] {
             PixMaterial(1, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0x4}});
             PixMaterial(2, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0}});
             PixShader(1);
             PixDraw(PixQuad(-0.9f, 0.1f, -0.1f, 0.9f, 0.5f, 0xFFFF0000u, true));
             PixDraw(PixQuad(0.1f, 0.1f, 0.9f, 0.9f, 0.5f, 0xFFFF0000u, false));
             PixShader(2);
             PixDraw(PixQuad(-0.9f, -0.9f, -0.1f, -0.1f, 0.5f, 0xFF00FF00u, true));
             PixDraw(PixQuad(0.1f, -0.9f, 0.9f, -0.1f, 0.5f, 0xFF00FF00u, false));
         });
     }},
    // Pass 1 tests equal depth: pass 0 writes depth only where its alpha
    // test passes (the right half), so the green second pass lands there
    // only; a less-equal second pass would cover the left half too. A blue
    // quad behind shows through on the left.
    {"DrawTwoPassEqualDepth", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF000000, [] {
             PixMaterial(1, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0}});
             PixMaterial(2, {{{PixDiffuseStage(), PixBlendEntry(1)}, 0},
                             {{PixFactorStage(), PixBlendEntry(0)}, 0}});
             PixShader(1);
             PixDraw(PixQuad(-0.9f, -0.5f, 0.9f, 0.5f, 0.8f, 0xFF0000FFu));
             const uint32_t alpha[4] = {0x00FF0000u, 0xFFFF0000u, 0xFFFF0000u, 0x00FF0000u};
             PixShader(2, 0x20000);
             PixDraw(PixQuad(-0.9f, -0.9f, 0.9f, 0.9f, 0.4f, alpha), 0xFF00FF00u);
         });
     }},
    // Alpha test by blend mode: mode 1 keeps alpha >= 128 (top), mode 2
    // alpha <= 127 (bottom); alpha runs from 0 on the left to 255 on the
    // right, colour blended by its alpha over grey.
    {"DrawAlphaTest", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF404040, [] {
             PixMaterial(1, {{{PixDiffuseStage(), PixBlendEntry(1)}, 0}});
             PixMaterial(2, {{{PixDiffuseStage(), PixBlendEntry(2)}, 0}});
             const uint32_t alpha[4] = {0x00FFFF00u, 0xFFFFFF00u, 0xFFFFFF00u, 0x00FFFF00u};
             PixShader(1);
             PixDraw(PixQuad(-1, 0.05f, 1, 1, 0.5f, alpha));
             PixShader(2);
             PixDraw(PixQuad(-1, -1, 1, -0.05f, 0.5f, alpha));
         });
     }},
    // Blend modes 0-23 as a table: 6 columns by 4 rows, mode = 6 row + column
    // from the top left, each a quad of colour (200, 100, 50) at alpha 128
    // over the backdrop (40, 80, 160).
    {"DrawBlendModes", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF2850A0, [] {
             for (uint32_t mode = 0; mode < 24; ++mode) {
                 PixMaterial(10 + mode, {{{PixDiffuseStage(), PixBlendEntry(mode)}, 0}});
                 const float x0 = -1 + float(mode % 6) / 3.0f, y1 = 1 - float(mode / 6) / 2.0f;
                 PixShader(10 + mode);
                 PixDraw(
                     PixQuad(x0 + 0.04f, y1 - 0.46f, x0 + 0.29f, y1 - 0.04f, 0.5f, 0x80C86432u));
             }
         });
     }},
    // The depth bias of later passes: pass 1 tests equal depth, so a pass
    // moved nearer by shader flag 0x40000000 misses (red stays, middle)
    // unless the material lets later passes test less-or-equal (its flag
    // 0x40000000, right); without the bias the green pass lands (left).
    {"DrawDepthBias", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF000000, [] {
             const auto twoPass = [](uint32_t id, uint32_t flags) {
                 PixMaterial(id, {{{PixDiffuseStage(), PixBlendEntry(0)}, flags},
                                  {{PixFactorStage(), PixBlendEntry(0)}, flags}});
             };
             twoPass(1, 0);
             twoPass(2, 0);
             twoPass(3, 0x40000000);
             const float x[3] = {-0.9f, -0.3f, 0.3f};
             for (uint32_t i = 0; i < 3; ++i) {
                 PixShader(1 + i, i ? 0x40020000u : 0x20000u);
                 PixDraw(PixQuad(x[i], -0.9f, x[i] + 0.5f, 0.9f, 0.5f, 0xFFFF0000u), 0xFF00FF00u);
             }
         });
     }},
    // Distance fog to white from depth 0 to 1: columns at depths 0.1 to 0.9
    // fade from red; the last column's draw has no fog (draw flag 0x100).
    {"DrawFog", 64, 64,
     [](HGrDevice device) {
         s_pixFog = {{sizeof(DdiCmdSetFog), DDI_CMD_SET_FOG}, 0xFFFFFFFF, 0.0f, 1.0f, 1};
         PixFrame(device, 0xFF000000, [] {
             PixMaterial(1, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0}});
             PixShader(1);
             for (uint32_t i = 0; i < 6; ++i) {
                 const float x0 = -1 + float(i) / 3.0f;
                 PixDraw(PixQuad(x0 + 0.04f, -0.9f, x0 + 0.29f, 0.9f,
                                 i < 5 ? 0.1f + 0.2f * float(i) : 0.9f, 0xFFFF0000u),
                         0xFFFFFFFF, i < 5 ? 0 : DDI_DRAW_NO_FOG);
             }
         });
         s_pixFog = {};
     }},
    // Texture-stage operations as a table: each cell one stage combining
    // the texture (255, 128, 0, alpha 96) as argument 1 with the vertex
    // colour (64, 128, 255, alpha 192) as argument 2, colour and alpha, by
    // the core's operations 0, 3, 5, 6, 7, 11, 13, 14, 15, 16, 19, 21, 22
    // (rows of four from the top left), drawn opaque over black. Stage 0's
    // current colour is the vertex colour (operations 21 and 22).
    {"DrawStageOperations", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF000000, [] {
             static const uint32_t ops[] = {0, 3, 5, 6, 7, 11, 13, 14, 15, 16, 19, 21, 22};
             PixTextureSet(1);
             for (uint32_t i = 0; i < std::size(ops); ++i) {
                 const DdiStageDef stage = {
                     0x1 | 0x2 | 0x400 | 0x800, ops[i], ops[i], 0, 0, 0, kPixNone,
                     {kPixNone, kPixNone}};
                 PixMaterial(10 + i, {{{stage, PixBlendEntry(0)}, 0}});
                 const float x0 = -1 + float(i % 4) / 2.0f, y1 = 1 - float(i / 4) / 2.0f;
                 PixShader(10 + i);
                 PixDraw(PixTexturedQuad(x0 + 0.05f, y1 - 0.45f, x0 + 0.45f, y1 - 0.05f, 0.5f,
                                         0xC04080FFu));
             }
         });
     }},
    // Wireframe fill (the blend entry's flag 0x400000): each triangle's
    // edges as lines, the quad's diagonal among them; the right quad fills.
    {"DrawWireframe", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF000000, [] {
             DdiStageDef wire = PixBlendEntry(0);
             wire.texFlags = 0x400000;
             PixMaterial(1, {{{PixDiffuseStage(), wire}, 0}});
             PixMaterial(2, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0}});
             PixShader(1);
             PixDraw(PixQuad(-0.8f, -0.8f, -0.1f, 0.8f, 0.5f, 0xFFFFFF00u));
             PixShader(2);
             PixDraw(PixQuad(0.1f, -0.8f, 0.8f, 0.8f, 0.5f, 0xFF00FFFFu));
         });
     }},
    // The interface's outline in wireframe, blended additively (mode 3)
    // over black: each edge's triangle repeats an index and shows as its
    // edge, drawn once (0x60 red; a line drawn twice would be 0xC0).
    {"DrawWireframeRepeatedIndices", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF000000, [] {
             DdiStageDef wire = PixBlendEntry(3);
             wire.texFlags = 0x400000;
             PixMaterial(1, {{{PixDiffuseStage(), wire}, 0}});
             PixShader(1);
             PixDraw(PixOutline(-0.75f, -0.75f, 0.75f, 0.75f, 0.5f, 0xFF600000u));
         });
     }},
    // A material whose programs do not compile draws magenta (the cache's
    // default program, positions as they are) beside a sound one.
    {"DrawMagentaFallback", 64, 64,
     [](HGrDevice device) {
         PixFrame(device, 0xFF000000, [] {
             PixMaterial(1, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0}});
             PixShader(1);
             PixDraw(PixQuad(-0.8f, -0.8f, -0.1f, 0.8f, 0.5f, 0xFF00FF00u));
             PixShader(kPixBrokenMaterial);
             PixDraw(PixQuad(0.1f, -0.8f, 0.8f, 0.8f, 0.5f, 0xFF00FF00u));
         });
     }},
    // A material carrying GLSL texts gets its constants and attributes: the
    // world-view-projection rows (identity; unset, every vertex would land
    // on one point and nothing would draw), the material constant from the
    // device's table (0.2, 0.6, 1) tinting the white vertex colour (the
    // centre reads 51, 153, 255), and a_diffuse at the format's location
    // although the vertex text names it without one.
    {"DrawGlslMaterialConstants", 64, 64,
     [](HGrDevice device) {
         const uint32_t index = GrConstantGetIndex("pixGlslTint");
         s_pixConstants.assign(size_t(index + 1) * 4, 0.0f);
         const float tint[4] = {0.2f, 0.6f, 1.0f, 1.0f};
         std::memcpy(&s_pixConstants[size_t(index) * 4], tint, sizeof tint);
         PixFrame(device, 0xFF000000, [] {
             PixShader(kPixGlslMaterial);
             PixDraw(PixQuad(-0.8f, -0.8f, 0.8f, 0.8f, 0.5f, 0xFFFFFFFFu));
         });
         s_pixConstants.clear();
     }},
    // The model-render scene of the graphics core, looking along +z: two
    // opaque triangles (red near on the left, green farther and overlapped
    // on the right) and a half-transparent blue one in front of both,
    // sorted and batched by the core, drawn by the back end.
    {"SceneModels", 64, 64,
     [](HGrDevice device) {
         CGrSceneObjects scene;
         GrTransformPerspective(GR_TRANSFORM_PROJECTION, 3.14159265f / 2, 1000, 1.0f,
                                GR_PERSPECTIVE_DIAGONAL);
         const HGrModel models[] = {
             PixSceneTriangle(scene, {-0.5f, 0, 4}, 0xFFFF0000u, 2),
             PixSceneTriangle(scene, {0.5f, 0.3f, 5}, 0xFF00FF00u, 2),
             PixSceneTriangle(scene, {0, -0.6f, 3}, 0x800000FFu, 5),
         };
         GrDeviceBeginSubFrame(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF202020);
         GrDeviceRenderModels(device, 3, models, 0);
         GrDeviceEndSubFrame(device);
         scene.CloseAll();
         GrTransformReset();
     }},
    // A render target with the shared depth texture of its size: an
    // asymmetric image (red top left, green right half in front, yellow
    // behind red in the middle) drawn into it with depth testing, then
    // sampled over the whole back buffer by a material with flip mask 1
    // (GL keeps targets bottom row first): the image comes out upright.
    {"DrawRenderTargetFlipped", 64, 64,
     [](HGrDevice device) {
         s_pixTarget = {{sizeof(DdiCmdSetRenderTarget), DDI_CMD_SET_RENDER_TARGET},
                        kPixTarget,
                        DDI_INVALID_ID,
                        1};
         PixFrame(device, 0xFF0000FF, [] {
             PixMaterial(1, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0}});
             PixShader(1);
             PixDraw(PixQuad(-1, 0, 0, 1, 0.5f, 0xFFFF0000u));
             PixDraw(PixQuad(0.25f, -1, 1, 1, 0.3f, 0xFF00FF00u));
             PixDraw(PixQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.8f, 0xFFFFFF00u));
         });
         s_pixTarget = {{sizeof(DdiCmdSetRenderTarget), DDI_CMD_SET_RENDER_TARGET},
                        DDI_INVALID_ID,
                        DDI_INVALID_ID,
                        1};
         PixFrame(device, 0xFF000000, [] {
             const DdiStageDef stage = {0x3, 0, 0, 0, 0, 0, kPixNone, {kPixNone, kPixNone}};
             PixMaterial(2, {{{stage, PixBlendEntry(0)}, 0}});
             s_pix->flips[2] = 1;
             PixTextureSet(2);
             PixShader(2);
             PixDraw(PixTexturedQuad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF));
         });
         s_pixTarget = {};
     }},
    // Skinning over two bones: the same triangle shape in groups 0 and 1,
    // both made at the left; bone 1 moves its triangle right by 1.2 and up
    // by 0.5 (row-vector matrices: the translation in the last row).
    {"DrawSkinnedTwoBones", 64, 64,
     [](HGrDevice device) {
         s_pix->bones = std::vector<float>(std::begin(kPixIdentity), std::end(kPixIdentity));
         const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.2f, 0.5f, 0, 1};
         s_pix->bones.insert(s_pix->bones.end(), std::begin(moved), std::end(moved));
         PixFrame(device, 0xFF000000, [] {
             PixMaterial(1, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0}});
             PixShader(1);
             PixDraw(PixGroupedTriangles({{0, {-0.6f, -0.25f, 0.5f}}, {1, {-0.6f, -0.25f, 0.5f}}},
                                         0xFFFFFFFF));
         });
         s_pix->bones.resize(16);
     }},
    // A 32 x 16 texture as the target, with its depth texture: the clears
    // land in the texture, read back from it (the back buffer is 64 x 64).
    {"RenderTargetTexture", 32, 16,
     [](HGrDevice device) {
         s_target = GrTextureCreateRenderTarget({32, 16}, true);
         GrDeviceSetRenderTarget(device, s_target, true, nullptr);
         GrDeviceBeginSubFrame(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF102030);
         GrDeviceSetViewport(device, 0.0f, 0.5f, 0.5f, 1.0f);
         Clear(device, 0xFFE0C0A0);
         GrDeviceEndSubFrame(device);
     }},
};

class GlPixel : public ::testing::TestWithParam<PixelCase> {
protected:
    void SetUp() override {
        PixelGlesOpen(64, 64, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
    }
    void TearDown() override {
        if (s_target) {
            if (m_device)
                GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
            HandleClose(HandleFrom(s_target));
            s_target = nullptr;
        }
        if (m_device)
            HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        GrDeviceResetInterfaceChoice();
        if (m_previous || m_device)
            DdiSetBackEnd(DDI_INTERFACE_GLES3, m_previous);
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
};

TEST_P(GlPixel, MatchesItsGolden) {
    const PixelCase& c = GetParam();
    c.render(m_device);
    std::vector<uint32_t> argb(size_t(c.width) * c.height);
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {c.width, c.height}, argb.data()));
    Image got;
    got.width = c.width;
    got.height = c.height;
    for (uint32_t pixel : argb) {
        got.rgb.push_back(uint8_t(pixel >> 16));
        got.rgb.push_back(uint8_t(pixel >> 8));
        got.rgb.push_back(uint8_t(pixel));
    }
    const std::string path = PixelGoldenPath("tests/Engine/Gr/GlPixel/Golden", c.name);
    if (std::getenv("VH_UPDATE_GOLDEN")) {
        PixelWritePpm(path, got);
        return;
    }
    Image want;
    ASSERT_TRUE(PixelReadPpm(path, &want)) << "no golden image " << path;
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    unsigned wrong = 0;
    std::ostringstream first;
    for (size_t i = 0; i < got.rgb.size(); ++i) {
        if (std::abs(int32_t(got.rgb[i]) - int32_t(want.rgb[i])) <= TOLERANCE)
            continue;
        if (!wrong++) {
            size_t pixel = i / 3;
            first << "first at (" << pixel % c.width << ", " << pixel / c.width << ") channel "
                  << i % 3 << ": " << int(got.rgb[i]) << " for " << int(want.rgb[i]);
        }
    }
    EXPECT_EQ(wrong, 0u) << c.name << ": " << first.str() << "; " << GlDescription();
}

// The terrain's regular program pair as a material's GLSL texts, drawn
// through a draw batch: the light zone's sun (grLightDirDiffuse0) and
// ambient (grLightAmbient) reach its vertex program and the colour is the
// one the terrain's own program test expects, colour x min((1 - dark) x
// sun + ambient, 1) with both textures the batch texture (1, 128/255, 0) at
// alpha 96/255. Its attributes carry explicit locations (position,
// normal, first coordinates).
class GlPixelGlsl : public GlPixel {};

TEST_F(GlPixelGlsl, TerrainRegularProgramDrawsItsFormula) {
    DdiCmdSetLight sun{};
    sun.hdr = {sizeof(sun), DDI_CMD_SET_LIGHT};
    sun.slot = 0;
    sun.lightType = 0;
    const float sunRgb[3] = {0.5f, 0.3f, 0.7f};
    for (int i = 0; i < 3; ++i) {
        sun.diffuse[i] = sunRgb[2 - i];  // sent b, g, r
        sun.ambient[i] = 0.2f;
        sun.vector[i] = i == 2 ? 1.0f : 0.0f;
    }
    sun.farDist = 32;
    s_pixLights = {sun};
    PixFrame(m_device, 0xFF000000, [] {
        PixTextureSet(3);
        PixShader(kPixTrnMaterial, 0x80000);
        PixGeoset g;
        g.fvf = 0x105;  // position, normal, one coordinate pair
        const float corners[4][2] = {{-0.8f, -0.8f}, {0.8f, -0.8f}, {0.8f, 0.8f}, {-0.8f, 0.8f}};
        for (const auto& c : corners) {
            const float v[8] = {c[0], c[1], 0.5f, 0, 0, -1, 0.5f, 0.5f};
            const auto* bytes = reinterpret_cast<const uint8_t*>(v);
            g.vertices.insert(g.vertices.end(), bytes, bytes + sizeof(v));
        }
        g.vertexCount = 4;
        g.indices = {0, 1, 2, 0, 2, 3};
        const uint32_t id = s_pix->nextGeoset++;
        s_pix->geosets[id] = std::move(g);
        PixDraw(id, 0xFFFFFFFF, 0, 0x1);
    });
    s_pixLights.clear();
    std::vector<uint32_t> argb(64 * 64);
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {64, 64}, argb.data()));
    const double colour[3] = {1.0, 128 / 255.0, 0.0};
    const double dark = 96 / 255.0;
    const uint32_t centre = argb[32 * 64 + 32];
    for (int c = 0; c < 3; ++c) {
        const double want = 255 * colour[c] * std::min((1 - dark) * sunRgb[c] + 0.2, 1.0);
        const int got = int(centre >> (16 - 8 * c) & 0xFF);
        EXPECT_NEAR(got, want, 3.0) << "channel " << c;
    }
    EXPECT_EQ(argb[2 * 64 + 2] & 0xFFFFFF, 0u);  // outside the quad
}

// A material made only of programs gets its texture transforms: the
// quad's coordinates, (0, 0) at the top left to (1, 1), reach the sampler
// through the model's transform the material names for set 0, so each
// probe shows the gradient texel of the moved coordinates (a transform
// left at zero would show the texel at 0, 0 everywhere).
TEST_F(GlPixelGlsl, ProgramsReadTheMaterialsTextureTransform) {
    PixFrame(m_device, 0xFF000000, [] {
        PixTextureSet(4);
        PixShader(kPixTexTransMaterial);
        PixDraw(PixTexturedQuad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF));
    });
    std::vector<uint32_t> argb(64 * 64);
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {64, 64}, argb.data()));
    // Sampled nearest: the probes fall mid-texel of the moved coordinates.
    const auto texel = [](float at) { return int(16 * std::floor(16 * at) + 8); };
    for (uint32_t row : {4u, 20u, 36u, 52u})
        for (uint32_t column : {8u, 24u, 40u, 56u}) {
            const float u = (float(column) + 0.5f) / 64, v = (float(row) + 0.5f) / 64;
            const uint32_t pixel = argb[size_t(row) * 64 + column];
            EXPECT_NEAR(int(pixel >> 16 & 0xFF), texel(u / 4 + 0.5f), TOLERANCE)
                << "u at (" << column << ", " << row << "); " << GlDescription();
            EXPECT_NEAR(int(pixel >> 8 & 0xFF), texel(v / 2 + 0.25f), TOLERANCE)
                << "v at (" << column << ", " << row << "); " << GlDescription();
        }
}

// The generated vertex shader's lighting on the driver against its closed
// form evaluated here: a directional light on one quad, a point light on
// another (diffuse N.L / distance x range / 32 inside the range), each with
// the ambient colour of its light. Every corner of the point-lit quad lies
// at one distance from the light, so the quad is one colour.
class GlPixelLighting : public GlPixel {};

TEST_F(GlPixelLighting, GeneratedShaderMatchesTheClosedForm) {
    auto light = [](uint32_t slot, uint32_t type, std::array<float, 3> vector,
                    std::array<float, 3> rgb) {
        DdiCmdSetLight cmd{};
        cmd.hdr = {sizeof(cmd), DDI_CMD_SET_LIGHT};
        cmd.slot = slot;
        cmd.lightType = type;
        for (int i = 0; i < 3; ++i) {
            cmd.diffuse[i] = rgb[size_t(2 - i)];  // sent b, g, r
            cmd.ambient[i] = 0.05f;
            cmd.vector[i] = vector[size_t(i)];
        }
        cmd.farDist = 32;
        return cmd;
    };
    s_pixLights = {light(0, 0, {0, 0, 1}, {0.6f, 0.4f, 0.2f}),
                   light(1, 1, {0.5f, 0, 0}, {0.3f, 0.6f, 0.9f})};
    PixFrame(m_device, 0xFF000000, [] {
        PixMaterial(1, {{{PixDiffuseStage(), PixBlendEntry(0)}, 0}});
        PixShader(1, 0x80000);
        PixDraw(PixLitQuad(-0.9f, -0.4f, -0.1f, 0.4f, 0.5f), 0xFFFFFFFF, 0, 0x1);
        PixDraw(PixLitQuad(0.1f, -0.4f, 0.9f, 0.4f, 0.5f), 0xFFFFFFFF, 0, 0x2);
    });
    s_pixLights.clear();
    std::vector<uint32_t> argb(64 * 64);
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {64, 64}, argb.data()));
    // Directional: ambient + max(0, N . -D) x diffuse, N . -D = 1.
    const double directional[3] = {0.05 + 0.6, 0.05 + 0.4, 0.05 + 0.2};
    // Point at (0.5, 0, 0), range 32: every corner at l = (+-0.4, +-0.4, -0.5).
    const double distance = std::sqrt(0.4 * 0.4 + 0.4 * 0.4 + 0.5 * 0.5);
    const double a = (0.5 / distance) / distance * (32.0 / 32.0);
    const double point[3] = {0.05 + a * 0.3, 0.05 + a * 0.6, 0.05 + a * 0.9};
    auto expect = [&](uint32_t x, uint32_t y, const double* rgb) {
        const uint32_t pixel = argb[size_t(y) * 64 + x];
        const int got[3] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], std::min(rgb[c], 1.0) * 255.0, TOLERANCE)
                << "(" << x << ", " << y << ") channel " << c << "; " << GlDescription();
    };
    for (uint32_t y : {24u, 32u, 38u}) {
        expect(8, y, directional);
        expect(20, y, directional);
        expect(40, y, point);
        expect(56, y, point);
    }
}

// Generated texture coordinates on the driver against their definitions
// evaluated here, read through a gradient texture (red 256 u, green 256 v
// between the first and last texel centres): a stage's coordinate source
// -2 is word 0x22b, the view-space normal made a unit; -1 is 0x22c, the
// view-space position; -3 is 0x2228, the direction to the eye reflected
// about the view-space normal, 2 (N . E) N - E. The view is the identity,
// so view space is the positions' space. Each value is made per vertex and
// interpolated over the quad's two triangles, as here.
class GlPixelTexGen : public GlPixel {};

struct TexGenCase {
    int32_t source;
    Coord3f normal;  // of every vertex, as the geoset holds it
    std::function<Coord3f(const Coord3f& position, const Coord3f& normal)> value;
};

Coord3f TexGenUnit(Coord3f v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

TEST_F(GlPixelTexGen, GeneratedCoordinatesMatchTheirDefinitions) {
    const TexGenCase cases[] = {
        {-2, {0.6f, 1.0f, -1.6f}, [](const Coord3f&, const Coord3f& n) { return TexGenUnit(n); }},
        {-1, {0, 0, -1}, [](const Coord3f& p, const Coord3f&) { return p; }},
        {-3,
         {0.2f, 0.1f, -1.0f},
         [](const Coord3f& p, const Coord3f& normal) {
             const Coord3f n = TexGenUnit(normal);
             const Coord3f e = TexGenUnit({-p.x, -p.y, -p.z});
             const float d = 2 * (n.x * e.x + n.y * e.y + n.z * e.z);
             return Coord3f{d * n.x - e.x, d * n.y - e.y, d * n.z - e.z};
         }},
    };
    // The quad (0.1, 0.1) to (0.9, 0.9) at depth 0.5, corners bottom left,
    // bottom right, top right, top left; triangles (0, 1, 2) and (0, 2, 3).
    const Coord3f corners[4] = {
        {0.1f, 0.1f, 0.5f}, {0.9f, 0.1f, 0.5f}, {0.9f, 0.9f, 0.5f}, {0.1f, 0.9f, 0.5f}};
    for (const TexGenCase& c : cases) {
        SCOPED_TRACE("coordinate source " + std::to_string(c.source));
        PixFrame(m_device, 0xFF000000, [&] {
            PixGeoset g;
            g.fvf = 0x5;  // position and normal
            for (const Coord3f& p : corners) {
                const float v[6] = {p.x, p.y, p.z, c.normal.x, c.normal.y, c.normal.z};
                const auto* bytes = reinterpret_cast<const uint8_t*>(v);
                g.vertices.insert(g.vertices.end(), bytes, bytes + sizeof(v));
            }
            g.vertexCount = 4;
            g.indices = {0, 1, 2, 0, 2, 3};
            const uint32_t id = s_pix->nextGeoset++;
            s_pix->geosets[id] = std::move(g);
            const DdiStageDef stage = {
                0x3, 0, 0, 0, 0, uint32_t(c.source), kPixNone, {kPixNone, kPixNone}};
            // The device keeps what it made of a material id: one per case.
            const uint32_t material = 30 + uint32_t(-c.source);
            PixMaterial(material, {{{stage, PixBlendEntry(0)}, 0}});
            PixTextureSet(4);
            PixShader(material);
            PixDraw(id);
        });
        std::vector<uint32_t> argb(64 * 64);
        ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {64, 64}, argb.data()));
        Coord3f values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = c.value(corners[k], c.normal);
        for (uint32_t row : {12u, 20u, 28u})
            for (uint32_t column : {36u, 44u, 52u, 60u - (row - 12u) / 2u}) {
                // The pixel's centre in clip space (row 0 is the top).
                const float x = (float(column) + 0.5f) / 32 - 1, y = 1 - (float(row) + 0.5f) / 32;
                // Barycentric weights in the triangle that holds it.
                const int b = y - 0.1f <= x - 0.1f ? 1 : 3;  // (0, 1, 2) or (0, 2, 3)
                const Coord3f& p0 = corners[0];
                const Coord3f& p1 = corners[b == 1 ? 1 : 2];
                const Coord3f& p2 = corners[b == 1 ? 2 : 3];
                const float det = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
                const float w1 = ((x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (y - p0.y)) / det;
                const float w2 = ((p1.x - p0.x) * (y - p0.y) - (x - p0.x) * (p1.y - p0.y)) / det;
                const float w0 = 1 - w1 - w2;
                const Coord3f& v0 = values[0];
                const Coord3f& v1 = values[b == 1 ? 1 : 2];
                const Coord3f& v2 = values[b == 1 ? 2 : 3];
                const float u = w0 * v0.x + w1 * v1.x + w2 * v2.x;
                const float v = w0 * v0.y + w1 * v1.y + w2 * v2.y;
                ASSERT_TRUE(u > 1.0f / 32 && u < 31.0f / 32 && v > 1.0f / 32 && v < 31.0f / 32)
                    << "the probe (" << column << ", " << row << ") reads inside the gradient";
                const uint32_t pixel = argb[size_t(row) * 64 + column];
                EXPECT_NEAR(int(pixel >> 16 & 0xFF), 256 * u, TOLERANCE)
                    << "u at (" << column << ", " << row << "); " << GlDescription();
                EXPECT_NEAR(int(pixel >> 8 & 0xFF), 256 * v, TOLERANCE)
                    << "v at (" << column << ", " << row << "); " << GlDescription();
            }
    }
}

// The post-processing passes on the driver, over an asymmetric image (red
// near on the left, green farther on the right, translucent blue low in
// front): with nothing active the frame goes through the scene surface and
// a copy, and comes out as the scene drawn straight to the back buffer (a
// flip or a mirror on the way would show); at saturation 0 each pixel is
// the scene's luminance (0.2125, 0.7154, 0.0721) in every channel.
class GlPixelPostProc : public GlPixel {
protected:
    void TearDown() override {
        PostProcShutdown();
        GrTransformReset();
        GlPixel::TearDown();
    }
    std::vector<uint32_t> Read() {
        std::vector<uint32_t> argb(64 * 64);
        EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {64, 64}, argb.data()));
        return argb;
    }
};

TEST_F(GlPixelPostProc, PassesKeepTheImageUprightAndApplyTheirFormulas) {
    CGrSceneObjects scene;
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 3.14159265f / 2, 1000, 1.0f,
                           GR_PERSPECTIVE_DIAGONAL);
    const HGrModel models[] = {
        PixSceneTriangle(scene, {-0.5f, 0.2f, 4}, 0xFFFF0000u, 2),
        PixSceneTriangle(scene, {0.6f, 0.4f, 5}, 0xFF00FF00u, 2),
        PixSceneTriangle(scene, {0.1f, -0.7f, 3}, 0x800000FFu, 5),
    };
    const uint32_t background = 0xFF204060;
    GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, background);
    GrDeviceRenderModels(m_device, 3, models, 0);
    GrDeviceEndSubFrame(m_device);
    const std::vector<uint32_t> direct = Read();

    PostProcSetEnabled(0x1d);
    ASSERT_NE(PostProcGetParams().enabledMask, 0u)
        << "caps " << GrDeviceGetMetric(m_device, GR_METRIC_CAPS) << "; " << GlDescription();
    auto frame = [&] {
        PostProcUpdate(0.05f);
        PostProcRender(3, models, 0, nullptr, true, &background);
        return Read();
    };
    const std::vector<uint32_t> copied = frame();
    unsigned wrong = 0, red = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        red += (direct[i] & 0xFFFFFF) == 0xFF0000;
        for (uint32_t shift : {0u, 8u, 16u})
            if (std::abs(int(direct[i] >> shift & 0xFF) - int(copied[i] >> shift & 0xFF)) >
                TOLERANCE) {
                if (!wrong++)
                    ADD_FAILURE() << "copy differs first at (" << i % 64 << ", " << i / 64
                                  << "): " << std::hex << copied[i] << " for " << direct[i];
            }
    }
    EXPECT_EQ(wrong, 0u) << GlDescription();
    EXPECT_GT(red, 50u) << "the scene shows its red triangle";

    const uint32_t white = 0xFFFFFFFF;
    PostProcSetBaseTint(0, &white, 0);
    for (int i = 0; i < 200 && PostProcGetParams().tintEffective.y > 1e-4f; ++i)
        PostProcUpdate(0.05f);  // the saturation glides down on its spring
    const std::vector<uint32_t> grey = frame();
    wrong = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        const double l = 0.2125 * (direct[i] >> 16 & 0xFF) + 0.7154 * (direct[i] >> 8 & 0xFF) +
                         0.0721 * (direct[i] & 0xFF);
        for (uint32_t shift : {0u, 8u, 16u})
            if (std::abs(int(grey[i] >> shift & 0xFF) - l) > TOLERANCE + 1) {
                if (!wrong++)
                    ADD_FAILURE() << "grey differs first at (" << i % 64 << ", " << i / 64
                                  << "): " << std::hex << grey[i] << " for the scene's "
                                  << direct[i];
            }
    }
    EXPECT_EQ(wrong, 0u) << GlDescription();
    scene.CloseAll();
}

// Textures uploaded by the back end's texture part with a services table of
// the test's own, read back through a framebuffer object: what a format's
// GL row, unpack alignment and update offsets do shows only on real GL.
struct UploadCase {
    const char* name;
    uint32_t format;
    uint32_t width, height;
    GLenum readType;  // glReadPixels GL_RGBA with this type
    // The bytes of pixel (x, y) in the format, and what the read-back's four
    // channels hold for it.
    std::function<void(uint32_t x, uint32_t y, uint8_t* out)> pixel;
    std::function<std::vector<double>(uint32_t x, uint32_t y)> expect;
};

struct UploadState {
    const UploadCase* upload = nullptr;
    uint32_t bytesPerPixel = 0;
};
// TextureBltRect writes the image mirrored into the rectangle (the pixel of
// (w - 1 - x, h - 1 - y) at (x, y)), so that updated pixels differ.
UploadState s_upload;

void FillPixels(uint8_t* bits, uint32_t pitch, const DdiRect& rect, bool updated) {
    const UploadCase& c = *s_upload.upload;
    for (uint32_t y = uint32_t(rect.top); y < uint32_t(rect.bottom); ++y)
        for (uint32_t x = uint32_t(rect.left); x < uint32_t(rect.right); ++x)
            c.pixel(updated ? c.width - 1 - x : x, updated ? c.height - 1 - y : y,
                    bits + size_t(y) * pitch + size_t(x) * s_upload.bytesPerPixel);
}

DdiCallbacks UploadCallbacks() {
    DdiCallbacks cb{};
    cb.TextureIsValid = [](uint32_t) { return true; };
    cb.TextureGetType = [](uint32_t) { return DDI_TEXTURE_2D; };
    cb.TextureGetDesc = [](uint32_t, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
        *dims = {s_upload.upload->width, s_upload.upload->height};
        *levels = 1;
        *flags = 0;
    };
    cb.TextureGetFormat = [](uint32_t, uint32_t attempt, uint32_t* format, uint32_t* bits) {
        *format = s_upload.upload->format;
        *bits = s_upload.bytesPerPixel * 8;
        return attempt == 0;
    };
    cb.TextureBlt = [](uint32_t, void* bits, uint32_t, uint32_t pitch, uint32_t) {
        const UploadCase& c = *s_upload.upload;
        FillPixels(static_cast<uint8_t*>(bits), pitch, {0, 0, int32_t(c.width), int32_t(c.height)},
                   false);
        return true;
    };
    cb.TextureBltRect = [](uint32_t, void* const* bits, uint32_t, const Coord2u*, const Coord2u*,
                           const uint32_t* pitches, const DdiRect* rect, uint32_t) {
        FillPixels(static_cast<uint8_t*>(bits[0]), pitches[0], *rect, true);
    };
    return cb;
}

float Float(uint32_t x, uint32_t y) {
    return float(x) + 0.25f * float(y);
}

const UploadCase UPLOADS[] = {
    {"ABGR8888", GLES_FORMAT_ABGR8888, 5, 4, GL_UNSIGNED_BYTE,
     [](uint32_t x, uint32_t y, uint8_t* out) {
         const uint8_t rgba[4] = {uint8_t(x * 50), uint8_t(y * 60), 200, uint8_t(255 - x)};
         std::memcpy(out, rgba, 4);
     },
     [](uint32_t x, uint32_t y) {
         return std::vector<double>{x * 50.0, y * 60.0, 200, 255.0 - x};
     }},
    // Rows of 3 x 3 bytes: the unpack alignment must be 1.
    {"BGR888", GLES_FORMAT_BGR888, 3, 3, GL_UNSIGNED_BYTE,
     [](uint32_t x, uint32_t y, uint8_t* out) {
         const uint8_t rgb[3] = {uint8_t(x * 80), 10, uint8_t(y * 70)};
         std::memcpy(out, rgb, 3);
     },
     [](uint32_t x, uint32_t y) {
         return std::vector<double>{x * 80.0, 10, y * 70.0, 255};
     }},
    {"R32F", GLES_FORMAT_R32F, 4, 2, GL_FLOAT,
     [](uint32_t x, uint32_t y, uint8_t* out) {
         float value = Float(x, y);
         std::memcpy(out, &value, 4);
     },
     [](uint32_t x, uint32_t y) {
         return std::vector<double>{Float(x, y), 0, 0, 1};
     }},
    // Positive values only: llvmpipe reads signed normalised colour back
    // clamped at 0.
    {"UV88", GLES_FORMAT_UV88, 4, 4, GL_BYTE,
     [](uint32_t x, uint32_t y, uint8_t* out) {
         out[0] = uint8_t(x * 30);
         out[1] = uint8_t(y * 25 + 1);
     },
     [](uint32_t x, uint32_t y) {
         return std::vector<double>{x * 30.0, y * 25.0 + 1, 0, 127};
     }},
};

class GlPixelTexture : public ::testing::TestWithParam<UploadCase> {
protected:
    void SetUp() override {
        if (!PixelEglAvailable()) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
        m_window = GrWindowCreate("textures", GR_WINDOW_FLAG_HEADLESS, IgnoreEvent, nullptr);
        ASSERT_TRUE(m_window);
        m_surface = GrWindowCreateSurface(m_window);
        ASSERT_TRUE(m_surface && m_surface->MakeCurrent());
        s_upload = UploadState{};
        s_upload.upload = &GetParam();
        s_upload.bytesPerPixel = GlesTexFormat(GetParam().format, false).bits / 8;
        GlesSetCallbacks(UploadCallbacks());
        GlesTexInit(&m_context);
    }
    void TearDown() override {
        const GrGlApi& gl = GrGlApiGet();
        if (m_framebuffer)
            gl.glDeleteFramebuffers(1, &m_framebuffer);
        GlesTexDestroyAll(&m_context);
        GlesSetCallbacks(DdiCallbacks{});
        if (m_surface)
            m_surface->Destroy();
        if (m_window)
            m_window->Destroy();
    }
    // The texture's level 0 through a framebuffer object, four channels a
    // pixel; empty when GL cannot render into the format.
    std::vector<double> ReadBack(GLuint texture) {
        const UploadCase& c = GetParam();
        const GrGlApi& gl = GrGlApiGet();
        if (!m_framebuffer)
            gl.glGenFramebuffers(1, &m_framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return {};
        size_t count = size_t(c.width) * c.height * 4;
        std::vector<double> out(count);
        if (c.readType == GL_FLOAT) {
            std::vector<float> pixels(count);
            gl.glReadPixels(0, 0, GLsizei(c.width), GLsizei(c.height), GL_RGBA, GL_FLOAT,
                            pixels.data());
            std::copy(pixels.begin(), pixels.end(), out.begin());
        } else {
            std::vector<uint8_t> pixels(count);
            gl.glReadPixels(0, 0, GLsizei(c.width), GLsizei(c.height), GL_RGBA, c.readType,
                            pixels.data());
            for (size_t i = 0; i < count; ++i)
                out[i] = c.readType == GL_BYTE ? double(int8_t(pixels[i])) : double(pixels[i]);
        }
        EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR)) << GlDescription();
        return out;
    }
    void Expect(const std::vector<double>& got, const DdiRect* updated) {
        const UploadCase& c = GetParam();
        unsigned wrong = 0;
        std::ostringstream first;
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                bool inside = updated && int32_t(x) >= updated->left &&
                              int32_t(x) < updated->right && int32_t(y) >= updated->top &&
                              int32_t(y) < updated->bottom;
                std::vector<double> want =
                    inside ? c.expect(c.width - 1 - x, c.height - 1 - y) : c.expect(x, y);
                for (uint32_t ch = 0; ch < 4; ++ch) {
                    double value = got[(size_t(y) * c.width + x) * 4 + ch];
                    if (std::abs(value - want[ch]) <= TOLERANCE)
                        continue;
                    if (!wrong++)
                        first << "first at (" << x << ", " << y << ") channel " << ch << ": "
                              << value << " for " << want[ch];
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << c.name << ": " << first.str() << "; " << GlDescription();
    }

    IGrWindow* m_window = nullptr;
    IGrWindowSurface* m_surface = nullptr;
    GlContext m_context;
    GLuint m_framebuffer = 0;
};

TEST_P(GlPixelTexture, UploadAndUpdateReadBack) {
    const UploadCase& c = GetParam();
    GlTexture* texture = GlesTexGet(&m_context, 1);
    ASSERT_TRUE(texture && texture->name) << c.name;
    EXPECT_EQ(texture->format, c.format);
    std::vector<double> got = ReadBack(texture->name);
    if (got.empty())
        GTEST_SKIP() << c.name << " cannot be a framebuffer's colour here; " << GlDescription();
    Expect(got, nullptr);
    // A rectangle from (1, 1) to beyond the right edge is updated in place.
    DdiCmdTextureUpdate update{};
    update.hdr = {sizeof(update), DDI_CMD_TEXTURE_UPDATE};
    update.textureId = 1;
    update.left = 1;
    update.top = 1;
    update.right = int32_t(c.width) + 5;
    update.bottom = int32_t(c.height) - 1;
    ASSERT_EQ(GlesTexUpdate(&m_context, &update), DDI_RESULT_OK);
    const DdiRect inside = {1, 1, int32_t(c.width), int32_t(c.height) - 1};
    Expect(ReadBack(texture->name), &inside);
}

INSTANTIATE_TEST_SUITE_P(Formats, GlPixelTexture, ::testing::ValuesIn(UPLOADS),
                         [](const ::testing::TestParamInfo<UploadCase>& param) {
                             return std::string(param.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Cases, GlPixel, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<PixelCase>& param) {
                             return std::string(param.param.name);
                         });

// Translated and generated texts compile on the system's GLES driver, and
// vertex and pixel shaders of one model link through their varyings.
class GlPixelShader : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PixelEglAvailable()) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
        m_window = GrWindowCreate("shader", GR_WINDOW_FLAG_HEADLESS, IgnoreEvent, nullptr);
        m_surface = m_window ? GrWindowCreateSurface(m_window) : nullptr;
        ASSERT_TRUE(m_surface && m_surface->MakeCurrent());
        void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(egl, nullptr);
        const auto getProc =
            reinterpret_cast<void* (*)(const char*)>(dlsym(egl, "eglGetProcAddress"));
        ASSERT_NE(getProc, nullptr);
        m_createShader = reinterpret_cast<decltype(m_createShader)>(getProc("glCreateShader"));
        m_shaderSource = reinterpret_cast<decltype(m_shaderSource)>(getProc("glShaderSource"));
        m_compileShader = reinterpret_cast<decltype(m_compileShader)>(getProc("glCompileShader"));
        m_getShaderiv = reinterpret_cast<decltype(m_getShaderiv)>(getProc("glGetShaderiv"));
        m_getShaderInfoLog =
            reinterpret_cast<decltype(m_getShaderInfoLog)>(getProc("glGetShaderInfoLog"));
        m_deleteShader = reinterpret_cast<decltype(m_deleteShader)>(getProc("glDeleteShader"));
        m_createProgram = reinterpret_cast<decltype(m_createProgram)>(getProc("glCreateProgram"));
        m_attachShader = reinterpret_cast<decltype(m_attachShader)>(getProc("glAttachShader"));
        m_linkProgram = reinterpret_cast<decltype(m_linkProgram)>(getProc("glLinkProgram"));
        m_getProgramiv = reinterpret_cast<decltype(m_getProgramiv)>(getProc("glGetProgramiv"));
        m_getProgramInfoLog =
            reinterpret_cast<decltype(m_getProgramInfoLog)>(getProc("glGetProgramInfoLog"));
        m_deleteProgram = reinterpret_cast<decltype(m_deleteProgram)>(getProc("glDeleteProgram"));
    }
    void TearDown() override {
        if (m_surface)
            m_surface->Destroy();
        if (m_window)
            m_window->Destroy();
    }
    // The compiled shader, or 0 with the driver's log in *log.
    GLuint Compile(const std::string& text, bool fragment, std::string* log) {
        const GLuint shader = m_createShader(fragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
        const GLchar* source = text.c_str();
        const GLint length = GLint(text.size());
        m_shaderSource(shader, 1, &source, &length);
        m_compileShader(shader);
        GLint ok = 0;
        m_getShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok)
            return shader;
        char buffer[2048] = {};
        m_getShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
        *log = std::string(buffer) + "\n" + text;
        m_deleteShader(shader);
        return 0;
    }
    // "" when both compile and link, else the driver's complaint.
    std::string Link(const std::string& vertex, const std::string& fragment) {
        std::string log;
        const GLuint vs = Compile(vertex, false, &log);
        if (!vs)
            return log;
        const GLuint fs = Compile(fragment, true, &log);
        if (!fs) {
            m_deleteShader(vs);
            return log;
        }
        const GLuint program = m_createProgram();
        m_attachShader(program, vs);
        m_attachShader(program, fs);
        m_linkProgram(program);
        GLint ok = 0;
        m_getProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char buffer[2048] = {};
            m_getProgramInfoLog(program, sizeof buffer, nullptr, buffer);
            log = buffer;
        }
        m_deleteProgram(program);
        m_deleteShader(vs);
        m_deleteShader(fs);
        return log;
    }

private:
    IGrWindow* m_window = nullptr;
    IGrWindowSurface* m_surface = nullptr;
    GLuint (*m_createShader)(GLenum) = nullptr;
    void (*m_shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*) = nullptr;
    void (*m_compileShader)(GLuint) = nullptr;
    void (*m_getShaderiv)(GLuint, GLenum, GLint*) = nullptr;
    void (*m_getShaderInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*) = nullptr;
    void (*m_deleteShader)(GLuint) = nullptr;
    GLuint (*m_createProgram)() = nullptr;
    void (*m_attachShader)(GLuint, GLuint) = nullptr;
    void (*m_linkProgram)(GLuint) = nullptr;
    void (*m_getProgramiv)(GLuint, GLenum, GLint*) = nullptr;
    void (*m_getProgramInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*) = nullptr;
    void (*m_deleteProgram)(GLuint) = nullptr;
};

std::string Translated(const std::vector<uint32_t>& tokens, uint32_t fvf = 0) {
    static const char* const names[] = {"grViewProj"};
    static const uint32_t words[] = {0 | 4 << 16};
    GlesShaderSource source;
    source.tokens = tokens.data();
    source.tokenCount = tokens.size();
    source.namedCount = 1;
    source.names = names;
    source.registerWords = words;
    source.fvf = fvf;
    return GlesTranslateShader(source);
}

TEST_F(GlPixelShader, TranslatedPairsOfOneModelLink) {
    using namespace shasm;
    // Model 1.1: oD0 and oT0 meet v0 and t0.
    const std::string vs11 = Translated(Program(VS(1, 1))
                                            .Dcl(DclUsage(0), Dst(V, 0))
                                            .Dcl(DclUsage(10), Dst(V, 1))
                                            .Dcl(DclUsage(5), Dst(V, 2))
                                            .Op(20, {Dst(RAST, 0), Src(V, 0), Src(C, 0)})
                                            .Op(1, {Dst(OD, 0), Src(V, 1)})
                                            .Op(1, {Dst(OT, 0), Src(V, 2)})
                                            .End(),
                                        0x109);
    const std::string ps11 = Translated(
        Program(PS(1, 1)).Op(66, {Dst(T, 0)}).Op(5, {Dst(R, 0), Src(T, 0), Src(V, 0)}).End());
    ASSERT_FALSE(vs11.empty());
    ASSERT_FALSE(ps11.empty());
    EXPECT_EQ(Link(vs11, ps11), "");
    // Model 3.0: outputs and inputs named by usage.
    const std::string vs30 = Translated(Program(VS(3, 0))
                                            .Dcl(DclUsage(0), Dst(V, 0))
                                            .Dcl(DclUsage(0), Dst(OT, 0))
                                            .Dcl(DclUsage(5, 1), Dst(OT, 3))
                                            .Op(20, {Dst(OT, 0), Src(V, 0), Src(C, 0)})
                                            .Op(1, {Dst(OT, 3), Src(V, 0)})
                                            .End(),
                                        0x1);
    const std::string ps30 = Translated(Program(PS(3, 0))
                                            .Dcl(DclSampler(2), Dst(S, 0))
                                            .Dcl(DclUsage(5, 1), Dst(V, 5))
                                            .Op(66, {Dst(R, 0), Src(V, 5), Src(S, 0)})
                                            .Op(1, {Dst(OC, 0), Src(R, 0)})
                                            .End());
    EXPECT_EQ(Link(vs30, ps30), "");
}

TEST_F(GlPixelShader, StageShadersCompile) {
    const uint32_t words[] = {0x80E, 7, 2, 1, 1, 0, 0x76, 13, 0x22, 0x13, 4, 2, 0x10, 0};
    const std::string text =
        GlesGenerateTssShader(1, 2, 1, GLES_TSS_PASS_HALF_TEXEL, words, std::size(words));
    ASSERT_FALSE(text.empty());
    std::string log;
    EXPECT_NE(Compile(text, true, &log), 0u) << log;
}

// A material whose shader does not translate draws magenta: the cache's
// default fragment shader linked with the default vertex shader, drawn
// over the whole surface on the driver.
TEST_F(GlPixelShader, FailedShaderDrawsMagenta) {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(egl, nullptr);
    const auto getProc = reinterpret_cast<void* (*)(const char*)>(dlsym(egl, "eglGetProcAddress"));
    const auto drawArrays =
        reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(getProc("glDrawArrays"));
    const auto useProgram = reinterpret_cast<void (*)(GLuint)>(getProc("glUseProgram"));
    ASSERT_TRUE(drawArrays && useProgram);
    const GrGlApi& gl = GrGlApiGet();
    CGlesShaderCache cache;
    ShaderRecord bad;
    bad.tokens = {0xFFFF0200, 0x1234, 0xFFFF};  // an opcode that does not exist
    const uint32_t id = cache.AddShader(bad);
    const GLuint fragment = cache.GetPixelShader(id, 0, 0).shader;
    ASSERT_EQ(fragment, cache.DefaultFragmentShader());
    const GLuint program = cache.Link(cache.DefaultVertexShader(), fragment);
    ASSERT_NE(program, 0u);
    GLint viewport[4] = {};
    gl.glGetIntegerv(GL_VIEWPORT, viewport);
    ASSERT_GT(viewport[2], 0);
    GLuint vao = 0, buffer = 0;
    gl.glGenVertexArrays(1, &vao);
    gl.glBindVertexArray(vao);
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const float triangle[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    gl.glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    useProgram(program);
    drawArrays(GL_TRIANGLES, 0, 3);
    uint8_t rgba[4] = {};
    gl.glReadPixels(viewport[2] / 2, viewport[3] / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_EQ(rgba[2], 255);
    useProgram(0);
    gl.glDeleteProgram(program);
    gl.glDeleteBuffers(1, &buffer);
    gl.glDeleteVertexArrays(1, &vao);
}

// Generated vertex shaders compile on the driver and link with a stage
// fragment shader that reads their colour and first coordinates: skinned
// with the largest palette, lit with every light, and with generated
// coordinates.
TEST_F(GlPixelShader, GeneratedVertexShadersLink) {
    const uint32_t stageWords[] = {0x80E, 7, 2, 1, 1, 0, 0x76, 13, 0x22, 0x13, 4, 2, 0x10, 0};
    const std::string fragment =
        GlesGenerateTssShader(0, 0, 1, 0, stageWords, std::size(stageWords));
    ASSERT_FALSE(fragment.empty());
    struct Case {
        uint32_t word, fvf;
        std::vector<uint32_t> texGens;
        uint32_t bones;
    };
    const Case cases[] = {
        {SHADER_VS_DIFFUSE | SHADER_HAZE_HEIGHT << 6 | 3 << 3 | 3,
         0x107,
         {0x0, 0x0},
         GLES_VS_MAX_BONES},
        {SHADER_VS_DIFFUSE | SHADER_VS_DUAL | 4 << 3 | 4, 0x141, {0x2228, 0x1b}, 0},
        {SHADER_VS_DIFFUSE | SHADER_HAZE_NONE << 6, 0x109, {0x0d, 0x2c}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> tokens, map;
        ASSERT_TRUE(GlesGenerateVertexShader(tokens, map, c.word, c.fvf, uint32_t(c.texGens.size()),
                                             c.texGens.data(), c.bones));
        const std::string vertex = GlesVertexShaderText(tokens, map, c.fvf);
        ASSERT_FALSE(vertex.empty());
        EXPECT_EQ(Link(vertex, fragment), "") << c.word;
    }
}

// Debug builds run a debug context whose driver messages reach the log: a
// GL error raised on the system's driver is logged with its text.
TEST(GlPixelDebug, DriverErrorsReachTheLog) {
#ifdef NDEBUG
    GTEST_SKIP() << "debug output is for debug builds";
#endif
    if (!PixelEglAvailable()) {
        if (std::getenv("CI"))
            FAIL() << "no EGL display with a GLES 3 pbuffer";
        GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
    }
    IGrWindow* window = GrWindowCreate("debug", GR_WINDOW_FLAG_HEADLESS, IgnoreEvent, nullptr);
    IGrWindowSurface* surface = window ? GrWindowCreateSurface(window) : nullptr;
    ASSERT_TRUE(surface && surface->MakeCurrent());
    LogThrottleClear();  // a repeat of this test within the throttle window logs the same line
    CLogCapture log;
    const GrGlApi& gl = GrGlApiGet();
    gl.glEnable(0x7FFF);  // no such capability
    EXPECT_EQ(gl.glGetError(), GLenum(GL_INVALID_ENUM));
    bool logged = false;
    for (const std::u16string& line : log.DrainText())
        logged = logged || line.find(u"GL debug (high, type 0x824c") != std::u16string::npos;
    EXPECT_TRUE(logged) << GlDescription();
    surface->Destroy();
    window->Destroy();
}

}  // namespace
