// Material shader objects of the GLES back end: one object per material id
// of the graphics core, made at the first use from the material's data
// (a precompiled or GLSL program container, else its texture stages), and
// the device's shader cache they draw from.
//
// Invariants:
// - The array of a device holds each object at its material id; an object
//   leaves its slot when it dies, and nothing else clears a slot.
// - An object's programs are keyed by (fragment, vertex) shader; it deletes
//   every program it linked itself, never the cache's default program.
// - All of it lives with the device's surface (its GL objects do).
#pragma once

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
    // The program of a shader pair, linked at its first use; the cache's
    // default program when the pair does not link.
    GLuint Program(GLuint fragment, GLuint vertex);
    size_t ProgramCount() const {
        return m_programs.size();
    }

protected:
    GlContext* m_context;
    uint32_t m_materialId;

private:
    std::unordered_map<uint64_t, GLuint> m_programs;
};

// The device's shader cache and material objects.
struct GlMaterials {
    CGlesShaderCache cache;
    std::vector<CGlesMaterial*> shaderArray;  // by material id; null: not made
};

// The device's materials, made at the first call.
GlMaterials& GlesMaterials(GlContext* context);
// The object of a material id, made at its first use: from the program
// container when the material carries one, else from its stages. Never
// null; it may be invalid.
CGlesMaterial* GlesMaterialGet(GlContext* context, uint32_t materialId);
// DDI_CMD_VALIDATE_MATERIAL: 0 when the material can be drawn, 4 without
// an EGL context, 7 when it is refused.
uint32_t GlesMaterialValidate(GlContext* context, uint32_t materialId);
// DDI_CMD_RELEASE_ID of kind 7: the object goes (ids never made are
// ignored).
void GlesMaterialRelease(GlContext* context, uint32_t materialId);
// With the surface: every object, then the cache.
void GlesMaterialDestroyAll(GlContext* context);
