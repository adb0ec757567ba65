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
// and overlays last. A modal frame shares its key with no sibling: it is
// drawn after its earlier siblings' subtrees and before its later ones, and
// its dim is a render call of its own between the two, so the dim covers
// everything drawn before the modal frame and nothing of the frame itself. The draw list and the
// operation list built from it are cached and rebuilt only when the tree's visibility or order, or
// some frame's content, changed. Hit tests walk the same list from its end.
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
// The cached texture of the art (no handle for the caller), or null when the
// art was not loaded yet.
HGrTexture FrameArtTextureCached(const char16_t* artFilename);
uint32_t FrameArtCacheCount();
void FrameClearArtCache();

// ---------------------------------------------------------------------------
// Content layers

constexpr uint32_t FRAME_CONTENT_LAYERS = 10;
constexpr uint32_t FRAME_LAYER_TEXT = 6;
constexpr uint32_t FRAME_LAYER_FOCUS = 7;
constexpr uint32_t FRAME_LAYERS_OUTER = 0x00f;   // clipped to the parent's clip, drawn first
constexpr uint32_t FRAME_LAYERS_CLIENT = 0x1f0;  // clipped to the frame's own clip
constexpr uint32_t FRAME_LAYERS_TOP = 0x200;     // the parent's clip, drawn last
constexpr uint32_t FRAME_LAYERS_ALL = 0x3ff;
// Fade flags.
constexpr uint32_t FRAME_FADE_DESTROY = 0x1;      // destroy the frame the tick after the fade
constexpr uint32_t FRAME_FADE_FOCUS = 0x2;        // give it the keyboard focus at the end
constexpr uint32_t FRAME_FADE_FROM_SOURCE = 0x4;  // start from the source opacity
// Draw element of the frame's background (layer 0, sent at each rebuild of layer 0).
constexpr uint32_t FRAME_ELEMENT_BACKGROUND = 0;
constexpr float FRAME_BLINK_SECONDS = 0.5f;
constexpr float FRAME_MODAL_DIM_SECONDS = 0.25f;
constexpr uint32_t FRAME_MODAL_DIM_ALPHA = 51;  // where the dim stays

// Each adds to a layer being rebuilt (asserted) and gives the models the
// frame's alpha. With outModel the caller gets a handle too, else the layer
// holds the only one. Rects are local and snapped to pixels.
void FrameContentAddModels(FrameId frameId, uint32_t modelCount, const HGrModel* models,
                           uint32_t layer);
void FrameContentAddMaterialQuad(FrameId frameId, const float rect[4], HGrMaterial material,
                                 const float texPos[2], const float texDims[2], uint32_t layer,
                                 HGrModel* outModel);
void FrameContentAddArt(FrameId frameId, const float rect[4], const char16_t* artFilename,
                        const float artDims[2], const float texPos[2], const float texSize[2],
                        uint32_t texOp, uint32_t flags, uint32_t layer, HGrModel* outModel);
void FrameContentAddArtSliced(FrameId frameId, const float rect[4], const float insets[4],
                              const char16_t* artFilename, const float artDims[2], uint32_t texOp,
                              uint32_t flags, uint32_t layer, HGrModel* outModel);
void FrameContentAddArtSlicedThirds(FrameId frameId, const float rect[4],
                                    const char16_t* artFilename, const float artDims[2],
                                    uint32_t texOp, uint32_t flags, uint32_t layer,
                                    HGrModel* outModel);
void FrameContentAddOutline(FrameId frameId, const float rect[4], uint32_t argb,
                            uint32_t patternMask, uint32_t layer, HGrModel* outModel);
// Invalidating clears nothing at once: the layers are emptied and rebuilt
// at the next tick.
void FrameContentClear(FrameId frameId);
void FrameContentClearLayers(FrameId frameId, uint32_t layerFlags);
// The models of a layer as the last rebuild left them.
const HGrModel* FrameContentGetModels(FrameId frameId, uint32_t layer, uint32_t* count);
uint32_t FrameContentGetInvalidLayers(FrameId frameId);
// True while the frame's layer is being rebuilt, so models may be added to
// it; code that may be called outside a rebuild asks first.
bool FrameContentIsRebuilding(FrameId frameId, uint32_t layer);

// The frame's own opacity (0..1, asserted); models get round(e x 255) with e
// the product along the tree up to the nearest popup or overlay. At
// alpha 0 the frame is transparent: neither drawn nor hit.
void FrameSetOpacity(FrameId frameId, float opacity);
float FrameGetOpacity(FrameId frameId);
void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flags);

// FRAME_MSG_DRAW_ELEMENT to the frame: its classes draw the element into
// the layer (which must be being rebuilt).
void FrameDrawElement(FrameId frameId, uint32_t elementCode, uint32_t param, const float rect[4],
                      uint32_t layer, HGrModel* outModel);
// A procedure step that draws every element as a quad of its layer's
// default colour; everything else goes on to FrameDefProc.
uint32_t FrameLayerColorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t FrameLayerDefaultColor(uint32_t layer);

// ---------------------------------------------------------------------------
// Draw order and the render cache

// The per-tick render: param goes to FRAME_MSG_RENDER_3D as the elapsed seconds.
void FrameRenderContent(float param);
// The frame's draw key (the draw list is built first when needed); frames
// not in the draw list keep the key they had.
uint32_t FrameGetDrawKey(FrameId frameId);
// The drawn frames bottom to top; returns the count, writes at most max ids.
uint32_t FrameGetDrawList(FrameId* ids, uint32_t max);
