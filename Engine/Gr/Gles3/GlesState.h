// Render and sampler states of the GLES back end: materials give their
// fixed-function state as Direct3D 9 render-state and sampler-state numbers;
// this part keeps the values per device, translates each change into GL
// calls where GL has the feature and otherwise into the fragment block (a
// uniform buffer at binding 0 that the fragment shaders read).
//
// Invariants:
// - Every value GL or the block holds is the translation of the stored
//   value (or of the default of an unset index); a setter that finds the
//   value stored sends nothing.
// - Indices the back end owns (fog enable 28, fog colour 34, texture factor
//   60) are never reset by a material block.
// - Indices this back end does not translate are never stored: material
//   data that names one is skipped with one log line per index and device.
// - The block is uploaded once per change batch, never per field.
#pragma once

#include "Engine/Gr/Gles3/GlesContext.h"

#include <cstdint>

// Direct3D 9 render states this back end translates.
constexpr uint32_t GLES_RS_FILL_MODE = 8;
constexpr uint32_t GLES_RS_ALPHA_TEST = 15;
constexpr uint32_t GLES_RS_SOURCE_BLEND = 19;
constexpr uint32_t GLES_RS_DEST_BLEND = 20;
constexpr uint32_t GLES_RS_CULL_MODE = 22;
constexpr uint32_t GLES_RS_ALPHA_REF = 24;
constexpr uint32_t GLES_RS_ALPHA_FUNC = 25;
constexpr uint32_t GLES_RS_BLEND = 27;
constexpr uint32_t GLES_RS_FOG = 28;
constexpr uint32_t GLES_RS_FOG_COLOR = 34;
constexpr uint32_t GLES_RS_STENCIL_PASS = 55;
constexpr uint32_t GLES_RS_STENCIL_FUNC = 56;
constexpr uint32_t GLES_RS_TEXTURE_FACTOR = 60;
// Fill modes: 2 draws each triangle's edges as lines, 3 fills.
constexpr uint32_t GLES_FILL_WIREFRAME = 2;
constexpr uint32_t GLES_FILL_SOLID = 3;

// The fragment block's floats.
constexpr uint32_t GLES_BLOCK_TEXTURE_FACTOR = 0;
constexpr uint32_t GLES_BLOCK_FOG_COLOR = 4;
constexpr uint32_t GLES_BLOCK_MIP_BIAS = 8;
constexpr uint32_t GLES_BLOCK_BUMP = 16;
constexpr uint32_t GLES_BLOCK_ALPHA_TEST = 48;
constexpr uint32_t GLES_BLOCK_ALPHA_REF = 49;
constexpr uint32_t GLES_BLOCK_DEPTH_BOUND = 50;

// The default of a render state, sampler state or texture-stage state:
// false for an index without one.
bool GlesRenderStateDefault(uint32_t index, uint32_t* value);
bool GlesSamplerStateDefault(uint32_t index, uint32_t* value);
bool GlesTextureStageDefault(uint32_t stage, uint32_t index, uint32_t* value);

// The current value of a render state: the stored one when set or owned,
// else the default (0 without one).
uint32_t GlesRenderStateGet(const GlContext* context, uint32_t index);
// Sets one render state (and uploads the block when it changed).
void GlesRenderStateSet(GlContext* context, uint32_t index, uint32_t value);
// A material's render-state block: {mask of indices 0-31, mask of 32-63,
// one value per set bit, lowest index first}. Indices set before and absent
// now return to their defaults. A block whose length does not match its
// masks is refused whole (false), logged.
bool GlesRenderStateApplyBlock(GlContext* context, uint32_t count, const uint32_t* words);
// A material's sampler-state block for one stage (0-7): {mask, values}.
bool GlesSamplerStateApplyBlock(GlContext* context, uint32_t stage, uint32_t count,
                                const uint32_t* words);
// Binds the block's buffer if another is bound and uploads the block.
void GlesRenderStateUploadBlock(GlContext* context);

// At every surface creation: the GL objects and every default translated.
void GlesRenderStateInit(GlContext* context);
// With the surface: deletes the block's buffer and the samplers.
void GlesRenderStateShutdown(GlContext* context);
