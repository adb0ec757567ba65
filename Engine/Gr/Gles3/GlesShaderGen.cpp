// The GLES face of the shared vertex-shader generator: vs 2.x tokens, the
// core's vertex formats, literals of skinned shaders after the bone palette.
#include "Engine/Gr/Gles3/GlesShaderGen.h"

#include "Engine/Gr/BackEnd/ShaderConst.h"
#include "Engine/Gr/Gles3/GlesShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"

#include <algorithm>
#include <bit>

// Generation and text are two steps. This function turns the format bits into the shared
// generator's view, GlesGenerateVertexShader fills the tokens and the constant map from it, and
// GlesVertexShaderText needs that same pair, with the same fvf, to name constants and place
// attributes.
ShaderVsFormat GlesShaderVsFormat(uint32_t fvf) {
    ShaderVsFormat format;
    format.skinned = (fvf & (GR_FVF_POSITION | GR_FVF_GROUP)) == (GR_FVF_POSITION | GR_FVF_GROUP);
    format.normal = fvf & GR_FVF_NORMAL;
    format.diffuse = fvf & GR_FVF_DIFFUSE;
    format.tangent = fvf & GR_FVF_TANGENT;
    format.bitangent = fvf & GR_FVF_BITANGENT;
    format.tangentFrame = fvf & GR_FVF_TANGENT_FRAME;
    const uint32_t sets = (fvf >> 8) & 0xFF;
    // The width, not the number of bits: sets 0 and 2 give 0b101 and so 3, which keeps set 2 at
    // index 2.
    format.texSets = uint32_t(std::bit_width(sets));
    return format;
}

bool GlesGenerateVertexShader(std::vector<uint32_t>& tokens, std::vector<uint32_t>& constantMap,
                              uint32_t lightingWord, uint32_t fvf, uint32_t texGenCount,
                              const uint32_t* texGens, uint32_t boneCount) {
    ShaderVsTarget target;
    // The translator reads this word as kind 0xFFFE and model 0x201.
    target.version = 0xFFFE0201;  // vs 2.x
    target.skinnedLiteralBase = GLES_VS_LITERAL_BASE_SKINNED;
    target.literalLimit = GLES_VS_MAX_CONST;
    return ShaderVsGenerate(tokens, constantMap, target, lightingWord, GlesShaderVsFormat(fvf),
                            texGenCount, texGens, std::clamp(boneCount, 1u, GLES_VS_MAX_BONES));
}

std::string GlesVertexShaderText(const std::vector<uint32_t>& tokens,
                                 const std::vector<uint32_t>& constantMap, uint32_t fvf) {
    std::vector<const char*> names;
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 1 < constantMap.size(); i += 2) {
        const char* name = ShaderConstantName(constantMap[i]);
        // An id without a name is left out; names and words must stay parallel, because entry k of
        // one describes entry k of the other.
        if (!name)
            continue;
        names.push_back(name);
        words.push_back(constantMap[i + 1]);
    }
    // The source borrows the vectors' storage, so they must live until the translation returns.
    GlesShaderSource source;
    source.tokens = tokens.data();
    source.tokenCount = tokens.size();
    source.namedCount = names.size();
    source.names = names.data();
    source.registerWords = words.data();
    source.fvf = fvf;
    return GlesTranslateShader(source);
}
