// The Direct3D 9 face of the shared vertex-shader generator: vs_1_1 tokens,
// this back end's vertex format turned into the generator's, and every
// constant (named and literal) below the bone palette at c53.
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"

#include <algorithm>

static_assert(uint32_t(DX9_CONST_BONES) == uint32_t(SHADER_CONST_BONES) &&
                  uint32_t(DX9_CONST_USER) == uint32_t(SHADER_CONST_USER) &&
                  uint32_t(DX9_CONST_TEX_TRANS0) == uint32_t(SHADER_CONST_TEX_TRANS0),
              "the constant maps of both back ends carry the same ids");

namespace {

constexpr uint32_t kDx9GenPositionMask = 0x400E;
constexpr uint32_t kDx9GenXyzb1 = 6;  // skinned: one blend value holding the bone index
constexpr uint32_t kDx9GenNormal = 0x10;
constexpr uint32_t kDx9GenDiffuse = 0x40;

}  // namespace

uint32_t Dx9ShaderKeyWord(uint32_t flags, uint32_t hazeMode, uint32_t dirLights,
                          uint32_t pointLights) {
    return flags | (hazeMode & 3) << 6 | std::min(pointLights, DX9_VS_MAX_LIGHTS) << 3 |
           std::min(dirLights, DX9_VS_MAX_LIGHTS);
}

bool Dx9ShaderGenerate(std::vector<uint32_t>& tokens, std::vector<uint32_t>& constantMap,
                       uint32_t keyWord, uint32_t fvf, uint32_t texGenCount,
                       const uint32_t* texGens, uint32_t boneCount) {
    ShaderVsFormat format;
    format.skinned = (fvf & kDx9GenPositionMask) == kDx9GenXyzb1;
    format.normal = fvf & kDx9GenNormal;
    format.diffuse = fvf & kDx9GenDiffuse;
    format.tangent = fvf & D3DFVF_TANGENT;
    format.bitangent = fvf & D3DFVF_BITANGENT;
    format.tangentFrame = fvf & D3DFVF_TANGENT_FRAME;
    format.texSets = std::min<uint32_t>((fvf >> 8) & 0xF, 8);
    ShaderVsTarget target;
    target.version = 0xFFFE0101;  // vs_1_1
    return ShaderVsGenerate(tokens, constantMap, target, keyWord, format, texGenCount, texGens,
                            boneCount);
}
