// The GLES back end's vertex-shader generator: the shared fixed-function
// pipeline (Engine/Gr/BackEnd/ShaderVsGen.h) as vs 2.x tokens for the
// core's vertex formats, and their GLSL ES text through the translator with
// the names of the built-in constants the generator placed.
//
// Invariants:
// - grBones sits at register 53 with three registers a bone of the
//   device's palette; a skinned shader's literals start after the largest
//   palette (register GLES_VS_LITERAL_BASE_SKINNED), so they never share a
//   register with a bone. Unskinned shaders place them after the named
//   constants.
#pragma once

#include "Engine/Gr/BackEnd/ShaderVsGen.h"

#include <cstdint>
#include <string>
#include <vector>

// Bones the palette can hold (201 registers from 53 on).
constexpr uint32_t GLES_VS_MAX_BONES = 67;
constexpr uint32_t GLES_VS_LITERAL_BASE_SKINNED = SHADER_MAX_VS_CONST + 3 * GLES_VS_MAX_BONES;
// Constant registers a generated shader may reach in all.
constexpr uint32_t GLES_VS_MAX_CONST = 512;

// The generator's view of a core vertex format (Engine/Gr/GrFvf.h): 0x1
// and 0x2 together are one-bone skinning; the texture sets count up to the
// highest set bit of 8..15.
ShaderVsFormat GlesShaderVsFormat(uint32_t fvf);

// The lighting word of a draw: a pass's vertex flags (the lighting flags
// SHADER_VS_* >> 8: 1 diffuse, 2 dual, 4 view factor, 8 wrapped, 0x10
// halved) in bits 8 and up, the haze mode (3 reads as none) and the light
// counts, each limited to SHADER_VS_MAX_LIGHTS.
constexpr uint32_t GlesVertexLightingWord(uint32_t vertexFlags, uint32_t hazeMode,
                                          uint32_t dirLights, uint32_t pointLights) {
    return vertexFlags << 8 | (hazeMode > SHADER_HAZE_NONE ? SHADER_HAZE_NONE : hazeMode) << 6 |
           (pointLights < SHADER_VS_MAX_LIGHTS ? pointLights : SHADER_VS_MAX_LIGHTS) << 3 |
           (dirLights < SHADER_VS_MAX_LIGHTS ? dirLights : SHADER_VS_MAX_LIGHTS);
}

// Generates the vertex shader of a lighting word (SHADER_VS_* flags, haze
// mode in bits 6-7, point lights in 3-5, directional lights in 0-2) for a
// core vertex format. False when the named constants do not fit below the
// palette: the cache then asks again with fewer lights (see
// ShaderVsGenerate). boneCount is clamped to 1..GLES_VS_MAX_BONES (a
// palette of none would declare an empty uniform array).
bool GlesGenerateVertexShader(std::vector<uint32_t>& tokens, std::vector<uint32_t>& constantMap,
                              uint32_t lightingWord, uint32_t fvf, uint32_t texGenCount,
                              const uint32_t* texGens, uint32_t boneCount);

// The GLSL ES 3.00 text of generated tokens, the built-in constants named
// from the map (pairs of id and register | count << 16); empty when the
// translation fails (logged by the translator).
std::string GlesVertexShaderText(const std::vector<uint32_t>& tokens,
                                 const std::vector<uint32_t>& constantMap, uint32_t fvf);
