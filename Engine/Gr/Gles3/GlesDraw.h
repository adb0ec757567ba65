// Draw batches of the GLES back end: a DDI_CMD_DRAW_BATCH's draws ordered so
// that draws of one vertex format follow each other within an order group
// (four format slots per group), each material's passes run over its run of
// draws, and per draw only the GL state and uniforms that changed sent
// before the draw call: depth function, writes, test and bias, colour mask,
// fog and texture factor, the depth texture sampled on unit 8, lights,
// transforms and bones, texture transforms, perturbation matrices, pass
// constants and time. Also the device's 32 light slots (DDI_CMD_SET_LIGHT)
// and its clip plane (DDI_CMD_SET_CLIP_PLANES).
//
// Invariants:
// - The draw state's caches equal what GL holds: depth function and test,
//   polygon offset and the texture on the depth unit here, colour mask and
//   depth writes in the context's GlCache (the clear changes them too),
//   uniforms in their program's cache (GlesMaterial.h).
// - Everything read from a batch is checked before use: records by the
//   walk (a batch holding another record is refused whole), the light
//   slots, layer indices against the material's layers, group counts and
//   perturbation values from the core.
// - The cached frustum is forgotten at the end of every batch: the first
//   draw of a batch computes its matrices again.
#pragma once

#include "Engine/Gr/BackEnd/GrDrawBatch.h"
#include "Engine/Gr/Gles3/GlesBuffer.h"
#include "Engine/Gr/Gles3/GlesContext.h"

#include <cstdint>
#include <vector>

// Shader-selection flags (DdiCmdSetShader::flags) the draws read.
constexpr uint32_t GLES_SHADER_NO_DEPTH_TEST = 0x80;
constexpr uint32_t GLES_SHADER_NO_DEPTH_WRITE = 0x100;
constexpr uint32_t GLES_SHADER_FACTOR_COLOR = 0x20000;
constexpr uint32_t GLES_SHADER_FACTOR_ZERO = 0x40000;
constexpr uint32_t GLES_SHADER_LIT = 0x80000;
constexpr uint32_t GLES_SHADER_DEPTH_WRITE_KEEP = 0x400000;
constexpr uint32_t GLES_SHADER_DEPTH_WRITE_OFF = 0x3800000;
constexpr uint32_t GLES_SHADER_DEPTH_WRITE_SORTED = 0x4000000;
constexpr uint32_t GLES_SHADER_DEPTH_BIAS = 0x40000000;

// Pass flags the draws read.
constexpr uint32_t GLES_PASS_NO_COLOR = 0x4;
constexpr uint32_t GLES_PASS_ALPHA_ONLY = 0x8;
constexpr uint32_t GLES_PASS_LESS_EQUAL = 0x10;
constexpr uint32_t GLES_PASS_NO_DEPTH_TEST = 0x20;
constexpr uint32_t GLES_PASS_NO_DEPTH_WRITE = 0x40;
constexpr uint32_t GLES_PASS_PERTURB = 0x400;
constexpr uint32_t GLES_PASS_TEX_TRANSFORM = 0x800;

struct GlDrawItem {
    const DdiCmdDraw* draw = nullptr;
    const DdiCmdSetShader* shader = nullptr;
    const DdiCmdSetTextureSet* textures = nullptr;
    GlesGeometryDraw geometry;
    int32_t next = -1;
};

// What the draws last sent; reset with every surface.
struct GlDrawState {
    GLenum depthFunc = GL_LESS;
    bool depthTest = false;
    float depthBias = 0;
    GLuint depthSampled = 0;  // the texture on the depth unit
    // The frustum's matrices, with the clip plane and GL's depth range.
    bool frustumKnown = false;
    uint32_t frustumId = 0;
    float eye[4] = {0, 0, 0, 1};
    float view[16] = {};
    float projection[16] = {};
    float viewProj[16] = {};
    GrDrawLightPick lights;
    // The run being drawn.
    const DdiCmdSetShader* shader = nullptr;
    const DdiCmdSetTextureSet* textures = nullptr;
    uint32_t pass = 0;
};

struct GlDraw {
    std::vector<GlDrawItem> items;  // emptied at every batch, its room kept
    GrDrawLight lights[GR_DRAW_LIGHT_SLOTS];
    float clipPlane[4] = {};
    GlDrawState state;
    // Faults of the core's data logged once per device.
    bool loggedLayer = false;
    bool loggedPerturb = false;
    bool loggedPlanes = false;
    bool loggedBones = false;
};

// The device's draw record, made at its first use.
GlDraw& GlesDraw(GlContext* context);

// DDI_CMD_DRAW_BATCH (`extent` the batch's bytes, as the walk gives it):
// 0, DDI_RESULT_FAILED for a batch holding a record of another kind (nothing
// drawn), DDI_RESULT_OUT_OF_VIDMEM when GL ran out of memory. Other GL
// errors fail the draws they hit and are logged.
uint32_t GlesDrawBatch(GlContext* context, const DdiCmdDrawBatch* batch, uint32_t extent);
// DDI_CMD_SET_LIGHT; a slot past the 32 or an unknown type is refused (logged).
uint32_t GlesDrawSetLight(GlContext* context, const DdiCmdSetLight* cmd);
// DDI_CMD_SET_CLIP_PLANES (`extent` the record's bytes): the planes follow
// inline; a count past them is refused. The draws apply the first plane.
uint32_t GlesDrawSetClipPlanes(GlContext* context, const DdiCmdSetClipPlanes* cmd, uint32_t extent);
// With every surface: the draw state to GL's defaults.
void GlesDrawResetState(GlContext* context);
// With the device.
void GlesDrawShutdown(GlContext* context);
