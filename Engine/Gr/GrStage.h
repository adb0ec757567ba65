// Texture stages and passes: the texture operations, the texture layer
// flags and the nine-word stage record (DdiStageDef) that materials hand to
// the back ends, and the fold that turns a layer list into as few passes as
// a device with a given number of stages per pass can run.
//
// A layer combines its texture (possibly first combined with an argument:
// the constant colour or the vertex colour) into the current colour with its
// op. The fold groups layers whose ops allow reordering (runs of one
// mergeable op), swaps the roles of the current colour and the argument
// with the reversed op where a later layer has to be loaded first, and
// closes a pass when the device has no stage left or the ops forbid going
// on. A pass is its stage records followed by one closing record whose
// colour op is the pass's frame blend (buffer op).
//
// Invariants:
// - The fold keeps nothing between calls: every call recomputes the passes
//   before the one asked for, and they come out exactly as before.
// - The fold never writes more than the capacity it is given, never reads a
//   layer outside layerCount, and a layer list it cannot fold (possible only
//   for lists read from files) is a false answer, never an endless loop.
#pragma once

#include "Engine/Gr/Ddi.h"

#include <cstdint>

// Texture operations (see the stage and frame forms in GrStage.cpp).
constexpr uint32_t GR_TEXOP_LOAD = 0;           // T
constexpr uint32_t GR_TEXOP_ADD = 3;            // T + C
constexpr uint32_t GR_TEXOP_BLEND_ALPHA = 7;    // T x T.a + C x (1 - T.a)
constexpr uint32_t GR_TEXOP_MODULATE = 13;      // T x C
constexpr uint32_t GR_TEXOP_MODULATE_2X = 14;   // 2 x T x C
constexpr uint32_t GR_TEXOP_FIRST_EFFECT = 16;  // 16-23: multipass and program materials only
constexpr uint32_t GR_TEXOP_KEEP = 16;          // C
constexpr uint32_t GR_TEXOP_BUMP = 23;          // perturbs the next stage's coordinates
constexpr uint32_t GR_TEXOPS = 24;              // the count; also "no op"

// Texture layer flags (a word per layer or stage; they travel to the back ends).
constexpr uint32_t GR_TEXFLAG_OP_ARG_ADD = 0x1;
constexpr uint32_t GR_TEXFLAG_OP_ARG_MODULATE = 0x2;
constexpr uint32_t GR_TEXFLAG_MODULATE_2X_ARG = 0x4;
constexpr uint32_t GR_TEXFLAG_OP_ARG_MASK = 0x7;
constexpr uint32_t GR_TEXFLAG_ARG_COLOR_CONSTANT = 0x8;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_CONSTANT = 0x10;
constexpr uint32_t GR_TEXFLAG_ARG_COLOR_VERTEX = 0x20;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_VERTEX = 0x40;
constexpr uint32_t GR_TEXFLAG_ARG_COLOR_MASK = 0x28;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_MASK = 0x50;
constexpr uint32_t GR_TEXFLAG_CONSTANT_ARGS = 0x18;
constexpr uint32_t GR_TEXFLAG_VERTEX_ARGS = 0x60;
constexpr uint32_t GR_TEXFLAG_TRANSFORM = 0x800;
constexpr uint32_t GR_TEXFLAG_COORD_MODE = 0x1000;
constexpr uint32_t GR_TEXFLAG_ALPHA_TESTED = 0x40000;
constexpr uint32_t GR_TEXFLAG_CARRIED_LOW = 0x80000;
constexpr uint32_t GR_TEXFLAG_DXTL = 0x100000;
constexpr uint32_t GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000;
constexpr uint32_t GR_TEXFLAG_CARRIED_BREAK = 0x400000;  // also ends a fold group
constexpr uint32_t GR_TEXFLAG_CARRIED = GR_TEXFLAG_CARRIED_LOW | GR_TEXFLAG_CARRIED_BREAK;
constexpr uint32_t GR_TEXFLAG_BUMP = 0x800000;
constexpr uint32_t DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000;

// argMask bits of a completed stage record.
constexpr uint32_t GR_STAGEARG_TEXTURE_COLOR = 0x1;
constexpr uint32_t GR_STAGEARG_TEXTURE_ALPHA = 0x2;
constexpr uint32_t GR_STAGEARG_CONSTANT_COLOR = 0x4;
constexpr uint32_t GR_STAGEARG_CONSTANT_ALPHA = 0x8;
constexpr uint32_t GR_STAGEARG_VERTEX_COLOR = 0x10;
constexpr uint32_t GR_STAGEARG_VERTEX_ALPHA = 0x20;
constexpr uint32_t GR_STAGEARG_FIRST_CONSTANT_COLOR = 0x100;
constexpr uint32_t GR_STAGEARG_FIRST_CONSTANT_ALPHA = 0x200;
constexpr uint32_t GR_STAGEARG_FIRST_VERTEX_COLOR = 0x400;
constexpr uint32_t GR_STAGEARG_FIRST_VERTEX_ALPHA = 0x800;

constexpr uint32_t GR_STAGE_NONE = 0xFFFFFFFF;      // no texture, transform or program
constexpr uint32_t GR_STAGE_NO_ARRAY = 0x7fffffff;  // no coordinate set
// The fold holds a group as bit sets: at most this many layers.
constexpr uint32_t GR_STAGE_MAX_LAYERS = 32;

// Whether a pass whose op is `op` must load its alpha with the colour: true
// for ops 1, 2, 4, 5, 7, 8, 11, 12, 15 and 16 and above.
bool GrStageCheckLoadOp(uint32_t op);
// The op used when the current colour and the argument exchange roles
// (GR_TEXOPS: none); ops 16 and above have none.
uint32_t GrStageReversedOp(uint32_t op);
// The op combining a layer's texture with its argument: 3, 7 (DXTL), 13,
// 14, or GR_TEXOPS when the flags name no argument combine.
uint32_t GrStageArgOp(uint32_t flags);

// Fills stages[] with the records of pass `pass` of the layer list and
// stores their count (the closing record included) in stageCount[pass]. On
// entry stageCount[p] for p < pass holds the counts this call returned for
// those passes (a mismatch is an assertion), and stageCount[pass] the
// capacity of stages[] (at least 2). lastPass is set when the pass ends the
// material. False: the list cannot be folded (stageCount[pass] is then 0).
// layerCount is 1..GR_STAGE_MAX_LAYERS; ops are below GR_TEXOP_FIRST_EFFECT.
bool GrStageFold(uint32_t layerCount, const uint32_t* texOp, const uint32_t* texFlags,
                 uint32_t pass, uint32_t* stageCount, DdiStageDef* stages, bool* lastPass);

// The coordinate set and texture transform index of a layer.
using GrStageLookupProc = void (*)(void* param, uint32_t layer, uint32_t* texArray,
                                   uint32_t* texTransform);

// Completes the records of one folded pass (count records, the last one
// closing): argument masks, coordinate sets and transforms.
void GrStageComplete(DdiStageDef* stages, uint32_t count, GrStageLookupProc lookup, void* param);
