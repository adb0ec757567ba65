// Texture binding and the video-memory budget of the Direct3D 9 back end.
// Draws bind their textures to sampler stages through a cache of the bound
// ids, so an unchanged stage costs one comparison. Every bind and every
// residency request marks the texture used in the current frame (its bytes
// count once per frame, its priority is the smallest the frame gave it).
// After each present the budget step compares the frame's texture bytes
// and target surfaces with the adapter's video memory: over budget it drops
// the top level of at most 4 used textures (the sharpest, then the largest
// priority values, first); after more than 600 calm frames it gives one
// level back to one texture a frame. The global reduction (texture detail)
// puts every eligible texture at its setting.
//
// Invariants:
// - texStageIds[s] for s < texStageCount is the id whose texture the
//   device holds on stage s, or DDI_INVALID_ID when the stage is clear; a
//   stage given an id without a device texture is cleared (never left
//   sampling the previous texture) while the cache records the id.
// - texRaisedCount is the number of textures whose lod is above
//   texLodReduction.
// - Textures that never change level: no device texture, the default pool
//   (targets), at most 4 x 4, or flagged never-reduced (0x10, which the
//   core sets on every single-level texture, 0x20).
#pragma once

#include "Engine/Gr/Dx9/Dx9Context.h"

#include <cstdint>

constexpr uint32_t DX9_TEX_REDUCE_PER_FRAME = 4;
constexpr uint32_t DX9_TEX_CALM_FRAMES = 600;
constexpr uint32_t DX9_TEX_RESTORE_ROOM = 0x100000;  // bytes left free by a restoration

struct DxTexture;

// Binds the textures of a draw to stages 0 .. samplerCount - 1
// (DDI_INVALID_ID: none) and clears the cached stages above; priority is
// the draw's (smaller is more important). samplerCount <= SHADER_MAX_STAGES.
// This is the call the stage code makes.
void Dx9TexSetStages(DxContext* context, uint32_t samplerCount, const uint32_t* textureIds,
                     float priority);
// Clears every cached stage.
void Dx9TexUnbindAll(DxContext* context);
// DDI_CMD_TEXTURE_REFERENCES: makes (when missing) and marks used every id
// of the record's bit set (bit b of word w names id 32 w + b).
uint32_t Dx9TexMakeResident(DxContext* context, const DdiCmdTextureReferences* cmd);
// Moves a texture to level `lod` (cut at its last level): 1 when its level
// changed, 0 when it cannot change or already is there.
uint32_t Dx9TexSetLod(DxTexture* texture, uint32_t lod);
// The global reduction: `levels` top levels skipped by every eligible
// texture (one less with flag 0x8).
void Dx9TexSetLodReduction(DxContext* context, uint32_t levels);
// The end-of-frame budget step, given the bytes of the frame's target
// surfaces.
void Dx9TexBudget(DxContext* context, uint32_t surfaceBytes);
