// Texture-stage shaders of the Direct3D 9 back end: the material shader of
// a program without precompiled data, compiled once from the front end's
// stage definitions into state blocks for the fixed-function pixel
// pipeline and the texture-coordinate words of the vertex-shader generator.
#pragma once

#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <cstdint>

// Texture-op and blend-mode tables of the stage definitions.
constexpr uint32_t DX9_STAGE_OPS = 24;
constexpr uint32_t DX9_STAGE_OP_SELECT_ARG2 = 16;  // an alpha op that takes argument 2 as is
constexpr uint32_t DX9_STAGE_OP_BUMP = 23;
constexpr uint32_t DX9_STAGE_BLEND_MODES = 24;

// Makes the texture-stage shader of an id (stored in the context's array);
// never null. A shader none of whose passes can be expressed on the device
// has no pass and is not valid.
CDx9Shader* Dx9ShaderStageCreate(DxContext* context, uint32_t shaderId);
