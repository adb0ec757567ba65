// libFuzzer target: precompiled shader chunks ("DX9S"). The check alone and
// the check with decoding agree; a decoded chunk keeps every index inside
// its counts and its limits, and its records hash and compare equal to
// themselves.
//
// Input: the chunk bytes, id word first.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/BackEnd/ShaderBinary.h"
#include "Engine/Gr/BackEnd/ShaderLimits.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exactly sized copy: reading past the input shows.
    const std::vector<uint8_t> bytes(data, data + size);
    const bool valid = Dx9ShaderBinaryValidate(bytes.data(), bytes.size());
    ShaderChunk chunk;
    const char* reason = nullptr;
    FUZZ_CHECK(ShaderChunkRead(bytes.data(), bytes.size(), &chunk, &reason) == valid);
    if (!valid) {
        FUZZ_CHECK(reason && chunk.shaders.empty() && chunk.techniques.empty());
        return 0;
    }
    for (const ShaderRecord& shader : chunk.shaders) {
        FUZZ_CHECK(!shader.tokens.empty() && shader.registers.size() == shader.names.size());
        for (uint32_t reg : shader.registers)
            FUZZ_CHECK(reg >> 16);
        FUZZ_CHECK(ShaderDataEqual(shader, shader));
        FUZZ_CHECK(Dx9ShaderRecordHash(shader) == Dx9ShaderRecordHash(ShaderRecord(shader)));
    }
    for (const ShaderTechnique& technique : chunk.techniques)
        for (const ShaderPass& pass : technique.passes) {
            FUZZ_CHECK(pass.samplers.size() <= SHADER_MAX_STAGES);
            for (uint32_t block : pass.samplers)
                FUZZ_CHECK(block < chunk.samplerBlocks.size());
            FUZZ_CHECK(pass.pixelShader < chunk.shaders.size() &&
                       chunk.shaders[pass.pixelShader].IsPixelShader());
            FUZZ_CHECK(pass.vertexShader >= chunk.shaders.size() ||
                       !chunk.shaders[pass.vertexShader].IsPixelShader());
            FUZZ_CHECK(pass.texGens.size() <= SHADER_MAX_STAGES &&
                       pass.texGens.size() == pass.texTransforms.size());
        }
    return 0;
}
