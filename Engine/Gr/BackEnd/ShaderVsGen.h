// The fixed-function vertex pipeline as vertex-shader tokens, shared by the
// back ends' vertex-shader generators: transform, one-bone skinning,
// per-vertex lighting (directional and point lights, view-factor, wrapped,
// halved and dual lighting), texture-coordinate generation and transforms,
// distance fog and height haze. Each back end turns its own vertex format
// into a ShaderVsFormat and names its token version and literal placement;
// the instructions are the same for both.
//
// Invariants:
// - A built-in constant is placed once, at its first use; grBones always
//   sits at register SHADER_MAX_VS_CONST (53), read relative to a0.x, with
//   three registers a bone.
// - The named constants stay below register 53. A key that needs more is
//   refused (false), and the caller simplifies the key; literals go where
//   the target says and are refused past its limit.
#pragma once

#include "Engine/Gr/BackEnd/ShaderConst.h"

#include <cstdint>
#include <vector>

// Lighting flags of the key word (bits 8 and up).
constexpr uint32_t SHADER_VS_DIFFUSE = 0x100;  // light into oD0
constexpr uint32_t SHADER_VS_DUAL = 0x200;     // second colour into oD1
constexpr uint32_t SHADER_VS_FACING = 0x400;   // scale by the view factor
constexpr uint32_t SHADER_VS_WRAPPED = 0x800;
constexpr uint32_t SHADER_VS_HALVE = 0x1000;

// Fog of the key word (bits 6..7); 3 is no mode.
constexpr uint32_t SHADER_HAZE_DISTANCE = 0;
constexpr uint32_t SHADER_HAZE_HEIGHT = 1;
constexpr uint32_t SHADER_HAZE_NONE = 2;

// Lights of one kind a key can carry (three bits each).
constexpr uint32_t SHADER_VS_MAX_LIGHTS = 7;
// General constant registers c0..c52; the bone palette starts at c53.
constexpr uint32_t SHADER_MAX_VS_CONST = 53;

// Texture-coordinate generation words.
constexpr uint32_t SHADER_TEXGEN_NONE = 0xFFFFFFFF;
constexpr uint32_t SHADER_TEXGEN_INDEX_MASK = 0xF;  // 0..7 set, 8 eye, 9 half, 10 light,
                                                    // 11 normal, 12 position, 13 depth
constexpr uint32_t SHADER_TEXGEN_SPACE_SHIFT = 4;   // 0 object, 1 tangent, 2 view, 3 world
constexpr uint32_t SHADER_TEXGEN_FOUR = 0x100;
constexpr uint32_t SHADER_TEXGEN_THREE = 0x200;
constexpr uint32_t SHADER_TEXGEN_SPHERE = 0x400;
constexpr uint32_t SHADER_TEXGEN_REFLECT = 0x2000;
constexpr uint32_t SHADER_TEXGEN_TRANSFORM2 = 0x8000;
constexpr uint32_t SHADER_TEXGEN_TRANSFORM3 = 0x10000;
constexpr uint32_t SHADER_TEXGEN_TO_COLOUR = 0x20000;
constexpr uint32_t SHADER_TEXGEN_SWAP_XW = 0x40000;
constexpr uint32_t SHADER_TEXGEN_MAX = 8;

// What a vertex carries, in the generator's terms.
struct ShaderVsFormat {
    bool skinned = false;  // one blend value holding the bone index (v1.z)
    bool normal = false;
    bool diffuse = false;
    bool tangent = false;
    bool bitangent = false;
    bool tangentFrame = false;  // normal, tangent, bitangent packed to [0, 1]
    uint32_t texSets = 0;       // 0..8
};

// How a back end wants its tokens.
struct ShaderVsTarget {
    uint32_t version = 0;  // the version token
    // First literal register of a skinned shader; 0 puts literals after the
    // named constants in every shader.
    uint32_t skinnedLiteralBase = 0;
    // Registers the named constants and literals may reach in all.
    uint32_t literalLimit = SHADER_MAX_VS_CONST;
};

// Generates the shader of a key into `tokens` and its constant map (pairs
// of built-in constant id and register | count << 16, in order of first
// use) into `constantMap`. Returns false when the key does not fit the
// registers (see the invariants); the tokens are then not to be used.
// texGenCount is at most SHADER_TEXGEN_MAX; haze mode 3 is a fault of the
// caller.
bool ShaderVsGenerate(std::vector<uint32_t>& tokens, std::vector<uint32_t>& constantMap,
                      const ShaderVsTarget& target, uint32_t keyWord, const ShaderVsFormat& format,
                      uint32_t texGenCount, const uint32_t* texGens, uint32_t boneCount);
