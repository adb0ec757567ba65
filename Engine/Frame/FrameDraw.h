// Drawing frames: the quad models of frame content, the content layers each
// frame keeps its models in, and the draw order with the render cache.
//
// Quads: every model built here has vertices {x, y, z = 0, u, v}
// (FRAME_QUAD_FVF) in the frame's local coordinates, the diagnostic id
// 'frme', render sort group 6 and the identity world transform. The texture
// window's v grows downward in the texture while y grows upward on the
// screen. Art textures are kept by file name (letter case ignored) until
// FrameClearArtCache or the framework's shutdown; an art file that cannot be
// read shows the graphics core's transparent placeholder (one logged line).
//
// Content layers: FRAME_CONTENT_LAYERS per frame, in three groups: 0-3
// clipped to the parent's clip and drawn first, 4-8 clipped to the frame's
// client clip (after its 3-D view), 9 like the first group but drawn last.
// Layer 6 takes the frame's text, layer 7 is the focus layer (shown while
// the frame holds the keyboard focus, blinking). A layer is rebuilt only
// after it was invalidated, by FRAME_MSG_DRAW (and the background element,
// FRAME_MSG_DRAW_ELEMENT, for layer 0) at the next tick; models are added
// only to a layer being rebuilt (asserted). Moves only re-take transforms;
// opacity only sets model alphas.
//
// Draw order: every visible frame gets a draw key; frames are drawn by key,
// equal keys in tree order (the sort is stable), popups after the main tree
// and overlays last. The draw list and the operation list built from it are
// cached and rebuilt only when the tree's visibility or order, or some
// frame's content, changed. Hit tests walk the same list from its end.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Quad models

constexpr uint32_t FRAME_QUAD_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr uint32_t FRAME_MODEL_DEBUG_ID = 0x66726d65;  // 'frme'
constexpr uint32_t FRAME_MODEL_SORT_GROUP = 6;
// The base material flags of every material the framework makes for 2-D content.
constexpr uint32_t FRAME_MATERIAL_FLAGS = 0x20003e0;
// Layer flags of the outline material: 0x400000 asks the back end for wireframe fill.
constexpr uint32_t FRAME_OUTLINE_LAYER_FLAGS = 0x400312;
constexpr uint32_t FRAME_ART_TEXTURE_FLAGS = 0x30;
constexpr uint32_t FRAME_SLICED_VERTICES = 16;
constexpr uint32_t FRAME_SLICED_INDICES = 54;
constexpr uint32_t FRAME_OUTLINE_VERTICES = 8;
constexpr uint32_t FRAME_OUTLINE_INDICES = 12;
constexpr uint32_t FRAME_OUTLINE_PATTERN_DIM = 32;

struct FrameQuadVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(FrameQuadVertex) == 20, "position and one texture set");

// The arrays behind the models. window is {uMin, vMin, uMax, vMax}; insets
// {left, bottom, right, top}; rects {x0, y0, x1, y1}.
void FrameQuadArrays(const float rect[4], const float window[4], FrameQuadVertex vertices[4],
                     uint16_t indices[6]);
// The texel-centred window of texels texPos .. texPos + texSize.
void FrameArtWindow(const float artDims[2], const float texPos[2], const float texSize[2],
                    float window[4]);
void FrameSlicedArrays(const float rect[4], const float insets[4], const float artDims[2],
                       FrameQuadVertex vertices[FRAME_SLICED_VERTICES],
                       uint16_t indices[FRAME_SLICED_INDICES]);
void FrameOutlineArrays(const float rect[4], FrameQuadVertex vertices[FRAME_OUTLINE_VERTICES],
                        uint16_t indices[FRAME_OUTLINE_INDICES]);
// One row of the outline's pattern image: the colour where the mask's bit is set.
void FrameOutlinePatternRow(uint32_t argb, uint32_t patternMask,
                            uint32_t row[FRAME_OUTLINE_PATTERN_DIM]);

// The caller keeps its material handle.
HGrModel FrameModelCreateQuad(const float rect[4], const float texPos[2], const float texEnd[2],
                              HGrMaterial material);
// artDims are powers of two, width at least height (asserted: program data).
HGrModel FrameModelCreateArtQuad(const float rect[4], const char16_t* artFilename,
                                 const float artDims[2], const float texPos[2],
                                 const float texSize[2], uint32_t texOp, uint32_t flags);
HGrModel FrameModelCreateArtSliced(const float rect[4], const float insets[4],
                                   const char16_t* artFilename, const float artDims[2],
                                   uint32_t texOp, uint32_t flags);
HGrModel FrameModelCreateOutline(const float rect[4], uint32_t argb, uint32_t patternMask);
// The material of an art request: one layer on the cached texture.
HGrMaterial FrameArtMaterialCreate(const char16_t* artFilename, uint32_t texOp, uint32_t flags);
// The cached texture of an art file (a new handle; loaded on first use).
HGrTexture FrameArtTexture(const char16_t* artFilename);
uint32_t FrameArtCacheCount();
void FrameClearArtCache();
