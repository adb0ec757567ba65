// The vertex-shader generator of the Direct3D 9 back end: vs_1_1 tokens
// from a key word, a vertex format and the texture-coordinate generation
// words, with the map of the named constants it placed.
#pragma once

#include "Engine/Gr/BackEnd/ShaderVsGen.h"

#include <cstdint>
#include <vector>

// The shared generator's key bits and generation words under this back
// end's names.
constexpr uint32_t DX9_VS_DIFFUSE = SHADER_VS_DIFFUSE;
constexpr uint32_t DX9_VS_DUAL = SHADER_VS_DUAL;
constexpr uint32_t DX9_VS_FACING = SHADER_VS_FACING;
constexpr uint32_t DX9_VS_WRAPPED = SHADER_VS_WRAPPED;
constexpr uint32_t DX9_VS_HALVE = SHADER_VS_HALVE;
constexpr uint32_t DX9_HAZE_DISTANCE = SHADER_HAZE_DISTANCE;
constexpr uint32_t DX9_HAZE_HEIGHT = SHADER_HAZE_HEIGHT;
constexpr uint32_t DX9_HAZE_NONE = SHADER_HAZE_NONE;
constexpr uint32_t DX9_VS_MAX_LIGHTS = SHADER_VS_MAX_LIGHTS;
constexpr uint32_t DX9_TEXGEN_NONE = SHADER_TEXGEN_NONE;
constexpr uint32_t DX9_TEXGEN_MAX = SHADER_TEXGEN_MAX;

// The key word of a vertex shader: lighting flags (DX9_VS_*), fog mode and
// the light counts, each count limited to DX9_VS_MAX_LIGHTS (the lights beyond are
// not drawn; a full three-bit field would wrap an eighth light to none).
uint32_t Dx9ShaderKeyWord(uint32_t flags, uint32_t hazeMode, uint32_t dirLights,
                          uint32_t pointLights);

// Generates the shader of a key into `tokens` and its constant map (pairs
// of built-in constant id and register | count << 16, in order of first
// use) into `constantMap`. Returns false when the shader cannot be made:
// its named and literal constants do not fit below the bone palette. The
// cache then retries with a simpler key. texGenCount is at most
// DX9_TEXGEN_MAX; hazeMode 3 is a fault of the caller.
bool Dx9ShaderGenerate(std::vector<uint32_t>& tokens, std::vector<uint32_t>& constantMap,
                       uint32_t keyWord, uint32_t fvf, uint32_t texGenCount,
                       const uint32_t* texGens, uint32_t boneCount);
