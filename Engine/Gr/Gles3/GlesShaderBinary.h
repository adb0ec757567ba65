// Binary materials of the GLES back end: materials that carry their own
// programs, as GLSL ES texts (the "GLSL" chunk of serialized materials,
// compiled as they are) or as Direct3D 9 shaders in a "DX9S" container
// (translated by the shader cache). A "DX9S" container gives the
// techniques and passes with their states; its texts replace a pass's
// shaders where the "GLSL" chunk has them. A "GLSL" chunk alone is one
// technique of the passes it holds both texts for, from pass 0 on; its
// programs read the material's texture N as s_texN and its texture
// transform N as grTexTransN.
//
// Invariants:
// - Both containers come from files: each is checked whole before anything
//   reads it. A container that fails, a pass whose shader index names the
//   wrong kind, or no technique to draw leave the material invalid (one log
//   line) and it draws nothing; nothing in them reaches an assertion.
// - Every shader id a pass holds was added to the cache by this material,
//   and is released when the material dies.
#pragma once

#include "Engine/Gr/Gles3/GlesMaterial.h"

#include <cstdint>
#include <string>
#include <vector>

// Cull modes of a pass (render state 22).
constexpr uint32_t GLES_CULL_NONE = 1;
constexpr uint32_t GLES_CULL_CW = 2;
constexpr uint32_t GLES_CULL_CCW = 3;

// Sampler states the anisotropic upgrade rewrites, and its values.
constexpr uint32_t GLES_SAMP_MIN_FILTER = 6;
constexpr uint32_t GLES_SAMP_MIP_FILTER = 7;
constexpr uint32_t GLES_SAMP_MAX_ANISOTROPY = 10;

// The material object of a material that carries program data (either
// chunk), refused or sound; null for a material without any, or whose sound
// data yields no pass at the device's shader quality (it is drawn from its
// stages).
CGlesMaterial* GlesBinaryMaterialMake(GlContext* context, uint32_t materialId);

// Adds the vec4 uniforms a GLSL text declares to a constant list (pairs of
// id and count << 16, each id once): built-in names by their ids, any
// other name as the core's named constant (registered when new). Samplers
// and other types are left out.
void GlesTextConstants(const std::string& text, std::vector<uint32_t>* list);

// A sampler block ({mask, values}) upgraded to anisotropic filtering at
// `level`: minification anisotropic, mip filter linear, the level as
// maximum, unless the block asks for point minification, no or point mips,
// or more anisotropy than the level. Unchanged below level 2.
std::vector<uint32_t> GlesSamplerBlockAnisotropic(const std::vector<uint32_t>& block,
                                                  uint32_t level);
