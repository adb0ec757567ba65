// Draw batches of the Direct3D 9 back end: a DDI_CMD_DRAW_BATCH's draws
// ordered so that draws on one vertex buffer follow each other within an
// order group, every pass of every material run over its run of draws, and
// only the Direct3D state that changed sent before each draw (depth and
// colour-write states, fog, the texture factor and the vertex and pixel
// constants that stand in for fixed-function lighting, fog and transforms).
// Also the 32 light slots of DDI_CMD_SET_LIGHT.
#pragma once

#include "Engine/Gr/Ddi.h"

#include <cstdint>

struct DxContext;

// Shader-selection flags read by the draw path.
constexpr uint32_t DX9_SHADER_NO_DEPTH_TEST = 0x80;
constexpr uint32_t DX9_SHADER_NO_DEPTH_WRITE = 0x100;
constexpr uint32_t DX9_SHADER_FACTOR_COLOR = 0x20000;
constexpr uint32_t DX9_SHADER_FACTOR_ZERO = 0x40000;
constexpr uint32_t DX9_SHADER_LIT = 0x80000;
constexpr uint32_t DX9_SHADER_DEPTH_WRITE_KEEP = 0x400000;
constexpr uint32_t DX9_SHADER_DEPTH_WRITE_OFF = 0x3800000;
constexpr uint32_t DX9_SHADER_DEPTH_WRITE_SORTED = 0x4000000;
constexpr uint32_t DX9_SHADER_DEPTH_BIAS = 0x40000000;

// Pass flags read by the draw path.
constexpr uint32_t DX9_PASS_NO_COLOR = 0x4;
constexpr uint32_t DX9_PASS_ALPHA_ONLY = 0x8;
constexpr uint32_t DX9_PASS_LESS_EQUAL = 0x10;
constexpr uint32_t DX9_PASS_NO_DEPTH_TEST = 0x20;
constexpr uint32_t DX9_PASS_NO_DEPTH_WRITE = 0x40;
constexpr uint32_t DX9_PASS_BUMP = 0x400;
constexpr uint32_t DX9_PASS_TEX_TRANSFORM = 0x800;

// DDI_CMD_DRAW_BATCH (the scene is begun): 0, 2 when the device was lost,
// 3 after a driver error. Records the build cannot use are skipped and logged.
uint32_t Dx9DrawBatch(DxContext* context, const DdiCmdDrawBatch* batch, uint32_t extent);
// DDI_CMD_SET_LIGHT; a slot past the 32 or an unknown type is refused (logged).
uint32_t Dx9DrawSetLight(DxContext* context, const DdiCmdSetLight* cmd);
// At device creation and reset: the redundant-state caches to the device's
// defaults and every selection forgotten.
void Dx9DrawResetState(DxContext* context);

// Constant setters through the caches. A vertex register below 53 is sent
// when a word differs bitwise; a run (register | count << 16) starting
// below 53 is compared register by register and sent whole from the first
// difference (the part past 52 uncached); a pixel register is sent when a
// value compares unequal (NaN always, -0 equal to +0), cached for 0..7.
void Dx9DrawSetVsConstant(DxContext* context, uint32_t reg, const float value[4]);
void Dx9DrawSetVsRun(DxContext* context, uint32_t word, const float* values);
void Dx9DrawSetPsConstant(DxContext* context, uint32_t reg, const float value[4]);
