// The vertex-shader generator of the Direct3D 9 back end: vs_1_1 tokens
// from a key word, a vertex format and the texture-coordinate generation
// words, with the map of the named constants it placed.
#pragma once

#include <cstdint>
#include <vector>

// Lighting flags of the key word (bits 8 and up).
constexpr uint32_t DX9_VS_DIFFUSE = 0x100;  // light into oD0
constexpr uint32_t DX9_VS_DUAL = 0x200;     // second colour into oD1
constexpr uint32_t DX9_VS_FACING = 0x400;
constexpr uint32_t DX9_VS_WRAPPED = 0x800;
constexpr uint32_t DX9_VS_HALVE = 0x1000;

// Fog of the key word (bits 6..7).
constexpr uint32_t DX9_HAZE_DISTANCE = 0;  // distance fog
constexpr uint32_t DX9_HAZE_HEIGHT = 1;    // distance and height haze
constexpr uint32_t DX9_HAZE_NONE = 2;

// Lights of one kind a key can carry (three bits each).
constexpr uint32_t DX9_VS_MAX_LIGHTS = 7;
// General constant registers c0..c52; the bone palette starts at c53.
constexpr uint32_t SHADER_MAX_VS_CONST = 53;

// Texture-coordinate generation words.
constexpr uint32_t DX9_TEXGEN_NONE = 0xFFFFFFFF;
constexpr uint32_t DX9_TEXGEN_INDEX_MASK = 0xF;  // 0..7 set, 8 eye, 9 half, 10 light, 11 normal,
                                                 // 12 position, 13 projected depth
constexpr uint32_t DX9_TEXGEN_SPACE_SHIFT = 4;   // 0 object, 1 tangent, 2 view, 3 world
constexpr uint32_t DX9_TEXGEN_FOUR = 0x100;
constexpr uint32_t DX9_TEXGEN_THREE = 0x200;
constexpr uint32_t DX9_TEXGEN_SPHERE = 0x400;
constexpr uint32_t DX9_TEXGEN_REFLECT = 0x2000;
constexpr uint32_t DX9_TEXGEN_TRANSFORM2 = 0x8000;
constexpr uint32_t DX9_TEXGEN_TRANSFORM3 = 0x10000;
constexpr uint32_t DX9_TEXGEN_TO_COLOUR = 0x20000;
constexpr uint32_t DX9_TEXGEN_SWAP_XW = 0x40000;
constexpr uint32_t DX9_TEXGEN_MAX = 8;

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
