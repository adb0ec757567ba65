// Material shader objects of the GLES back end: one object per material id
// of the graphics core, made at the first use from the material's data
// (a precompiled or GLSL program container, else its texture stages), and
// the device's shader cache they draw from.
//
// Invariants:
// - The array of a device holds each object at its material id; an object
//   leaves its slot when it dies, and nothing else clears a slot.
// - Programs are the device's, one per (fragment, vertex) shader pair (and
//   vertex format, for a material's own GLSL vertex text) shared by every
//   material drawing the pair; a program goes when the cache deletes one of
//   its shaders (GL reuses the names of deleted shaders) or with the
//   device, never the cache's default program.
// - All of it lives with the device's surface (its GL objects do).
#pragma once

#include "Engine/Gr/BackEnd/ShaderConst.h"
#include "Engine/Gr/Gles3/GlesContext.h"
#include "Engine/Gr/Gles3/GlesShaderCache.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// What a pass applies and the draw needs next.
struct GlesPassOutputs {
    GLuint fragmentShader = 0;
    const std::vector<uint32_t>* pixelConstants = nullptr;  // null: reads none
    uint32_t samplerCount = 0;
    const uint32_t* layers = nullptr;  // per sampler the material texture it reads
    uint32_t texCoordCount = 0;
    const uint32_t* texGens = nullptr;
    const uint32_t* texTransforms = nullptr;
    uint32_t passFlags = 0;
    GLuint vertexShader = 0;  // a material program's own vertex shader, else 0
    // The constants of the own vertex shader (null: reads none); the pixel
    // list of a GLSL text holds its own uniforms.
    const std::vector<uint32_t>* vertexConstants = nullptr;
};

// The last values sent to a program's uniform locations below
// GLES_UNIFORM_CACHED, four floats each; GL starts every uniform at 0, and
// so does the cache. One per GL program: every record naming the program
// shares it.
constexpr uint32_t GLES_UNIFORM_CACHED = 256;
struct GlesUniformCache {
    float values[GLES_UNIFORM_CACHED][4] = {};
};

// Sends `count` vec4 registers to a location when they differ from the
// cache (which then takes them); a run reaching past the cached locations
// is always sent. A location below 0 sends nothing.
void GlesUniformSend(GlesUniformCache* cache, GLint location, uint32_t count, const float* values);

// A linked program of a (fragment, vertex) pair and what its draws look up
// once: per built-in constant id (registers << 16) | location, or -1, and
// the locations of the material constants its shaders read.
struct GlesProgram {
    GLuint program = 0;
    bool located = false;
    int32_t builtins[SHADER_CONST_USER];
    struct Named {
        uint32_t index;  // the core's constant index (of an array's first register)
        GLint location;
        uint32_t count;  // registers: an array's take the indices after the first
    };
    std::vector<Named> named;
    std::shared_ptr<GlesUniformCache> uniforms;
};

struct GlesProgramKey {
    GLuint fragment, vertex;
    uint32_t fvf;
    bool operator==(const GlesProgramKey&) const = default;
};
struct GlesProgramKeyHash {
    size_t operator()(const GlesProgramKey& k) const {
        return std::hash<uint64_t>()(uint64_t(k.fragment) << 32 | k.vertex) ^ k.fvf * 0x9E3779B9u;
    }
};

class CGlesMaterial {
public:
    // Stores the object at its id in the device's array.
    CGlesMaterial(GlContext* context, uint32_t materialId);
    // Clears its slot and deletes the programs it linked.
    virtual ~CGlesMaterial();
    CGlesMaterial(const CGlesMaterial&) = delete;
    CGlesMaterial& operator=(const CGlesMaterial&) = delete;

    // Applies a pass's states and answers what it draws with; false for a
    // pass beyond the count or an invalid material.
    virtual bool ApplyPass(uint32_t pass, GlesPassOutputs* outputs) = 0;
    virtual uint32_t GetPassCount() const = 0;
    virtual void GetPassPixelInfo(uint32_t pass, uint32_t* pixelShaderId,
                                  uint32_t* samplerCount) const = 0;
    virtual void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* flags,
                                   uint32_t* texGenCount, const uint32_t** texGens) const = 0;
    virtual bool IsValid() const = 0;

    uint32_t MaterialId() const {
        return m_materialId;
    }
    // The program of a shader pair, linked at its first use with its
    // sampler, depth and block bindings set; the cache's default program
    // when the pair does not link. A vertex format other than 0 (for a
    // material's own GLSL vertex text) places the text's attributes by name
    // and keys the program by the format too.
    GlesProgram& Program(GLuint fragment, GLuint vertex, uint32_t samplerCount = 0,
                         uint32_t attributeFvf = 0);
    // How many programs (shader pairs) the object has drawn with.
    size_t ProgramCount() const {
        return m_used.size();
    }

protected:
    GlContext* m_context;
    uint32_t m_materialId;

private:
    std::vector<GlesProgramKey> m_used;
};

// What the last pass begun and the last draw chose.
struct GlesDrawSelection {
    CGlesMaterial* material = nullptr;
    uint32_t pass = 0;
    GLuint fragmentShader = 0;
    GLuint ownVertexShader = 0;  // a material program's own vertex shader
    const std::vector<uint32_t>* ownVertexConstants = nullptr;
    const std::vector<uint32_t>* pixelConstants = nullptr;
    uint32_t vertexId = 0, vertexFlags = 0, texGenCount = 0;  // the pass's vertex info
    const uint32_t* texGens = nullptr;
    // The last draw's vertex key and choice, reused while they hold.
    uint32_t lightingWord = 0, fvf = 0;
    GLuint vertexShader = 0;
    const std::vector<uint32_t>* vertexConstants = nullptr;
    bool vertexKnown = false;
    const GlesProgram* record = nullptr;  // of the last draw
    GLuint program = 0;                   // in use
};

// The device's shader cache and material objects.
struct GlMaterials {
    CGlesShaderCache cache;
    std::vector<CGlesMaterial*> shaderArray;  // by material id; null: not made
    GlesDrawSelection selected;
    std::shared_ptr<GlesUniformCache> defaultUniforms;  // of the cache's default program
    std::unordered_map<GlesProgramKey, GlesProgram, GlesProgramKeyHash> programs;
};

// The device's materials, made at the first call.
GlMaterials& GlesMaterials(GlContext* context);
// The object of a material id, made at its first use: from the program
// container when the material carries one, else from its stages. Never
// null; it may be invalid.
CGlesMaterial* GlesMaterialGet(GlContext* context, uint32_t materialId);
// Applies a pass of a material for the draws that follow: false when the
// material has no pass to draw (*isLastPass untouched), else whether it is
// the last pass.
bool GlesMaterialBeginPass(GlContext* context, uint32_t materialId, uint32_t pass,
                           GlesPassOutputs* outputs, bool* isLastPass);
// Chooses the vertex shader and the program of the pass begun for a draw
// (vertex format, draw flags, light counts) and puts the program in use;
// its record holds per built-in constant id (registers << 16) | location or
// -1. Material constants are sent from the draw's constants (sorted by
// index) or else the device's. Null when no pass was begun. Everything
// found once is kept: a later draw of the same choice links, compiles and
// looks up nothing.
const GlesProgram* GlesMaterialSelectForDraw(GlContext* context, uint32_t drawFlags, uint32_t fvf,
                                             uint32_t dirLights, uint32_t pointLights,
                                             const DdiConstantEntry* constants,
                                             uint32_t constantCount);
// DDI_CMD_VALIDATE_MATERIAL: 0 when the material can be drawn, 4 without
// an EGL context, 7 when it is refused.
uint32_t GlesMaterialValidate(GlContext* context, uint32_t materialId);
// DDI_CMD_RELEASE_ID of kind 7: the object goes (ids never made are
// ignored).
void GlesMaterialRelease(GlContext* context, uint32_t materialId);
// With the surface: every object, then the cache.
void GlesMaterialDestroyAll(GlContext* context);
