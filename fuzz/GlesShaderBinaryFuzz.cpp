// libFuzzer target: binary materials of the GLES back end made from
// arbitrary program chunks ("DX9S" containers and "GLSL" chunks, as
// serialized materials carry them), on a GL table that compiles and links
// everything: the material is made, valid or not, every pass applied and
// its shaders asked for, then it is released. Nothing may assert or read
// past the chunk.
//
// Input: [u8: bits 0-1 shader quality, bit 2 anisotropy on, bit 3 the bytes
// are a "GLSL" chunk, else a "DX9S" one, bits 4-5 the haze mode][the chunk, id word first; its size
// word is set to the bytes given, as the material reader guarantees].
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Gles3/GlesContext.h"
#include "Engine/Gr/Gles3/GlesShaderBinary.h"
#include "Engine/Gr/Gles3/GlesShaderGen.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "tests/TestUtil/Gr/NullGl.h"

#include <cstring>
#include <vector>

namespace {

const GrGlApi& GlesBinFuzzTable() {
    static const GrGlApi table = NullGlApiCompiling();
    return table;
}

std::vector<uint8_t> s_glesBinFuzzChunk;
uint32_t s_glesBinFuzzTag;
bool s_glesBinFuzzAnisotropy;
const uint32_t kGlesBinFuzzValues[3] = {0x10, 0x20, 0x30};

bool GlesBinFuzzIsBinary(uint32_t) {
    return true;
}
const void* GlesBinFuzzGetBinary(uint32_t, uint32_t tag, uint32_t* flags, uint32_t* flip,
                                 uint32_t* valueCount, const uint32_t** values) {
    *flags = 0x1000;
    *flip = 0x5;
    *valueCount = 3;
    *values = kGlesBinFuzzValues;
    return tag == s_glesBinFuzzTag ? s_glesBinFuzzChunk.data() : nullptr;
}
bool GlesBinFuzzMetric(uint32_t, uint32_t metric, uint32_t* value) {
    *value = metric == 12 ? uint32_t(s_glesBinFuzzAnisotropy) : 0xE;
    return true;
}
uint32_t GlesBinFuzzConstantIndex(const char*, uint32_t) {
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    const uint8_t selector = input.U8();
    // An exactly sized copy: reading past the chunk shows.
    s_glesBinFuzzChunk = input.Rest();
    if (s_glesBinFuzzChunk.size() < 8)
        return 0;
    const auto bytes = uint32_t(s_glesBinFuzzChunk.size() - 8);
    std::memcpy(s_glesBinFuzzChunk.data() + 4, &bytes, 4);
    s_glesBinFuzzTag = selector & 8 ? GR_MATCHUNK_GLSL : GR_MATCHUNK_DX9S;
    s_glesBinFuzzAnisotropy = selector & 4;
    DdiCallbacks callbacks{};
    callbacks.ShaderIsBinary = GlesBinFuzzIsBinary;
    callbacks.ShaderGetBinary = GlesBinFuzzGetBinary;
    callbacks.DeviceGetMetric = GlesBinFuzzMetric;
    callbacks.ConstantGetIndex = GlesBinFuzzConstantIndex;
    GlesSetCallbacks(callbacks);
    const GrGlApi* previous = GrGlApiInstall(&GlesBinFuzzTable());
    {
        GlContext context;
        context.shaderLevel = selector & 3;
        CGlesMaterial* material = GlesMaterialGet(&context, 3);
        FUZZ_CHECK(material);
        FUZZ_CHECK(material->IsValid() == (material->GetPassCount() > 0));
        CGlesShaderCache& cache = GlesMaterials(&context).cache;
        for (uint32_t pass = 0; pass < material->GetPassCount(); ++pass) {
            GlesPassOutputs outputs;
            FUZZ_CHECK(material->ApplyPass(pass, &outputs));
            FUZZ_CHECK(outputs.fragmentShader != 0);
            uint32_t vertexId, flags, texGenCount;
            const uint32_t* texGens;
            material->GetPassVertexInfo(pass, &vertexId, &flags, &texGenCount, &texGens);
            FUZZ_CHECK(texGenCount <= 7);
            const GlesShaderRef vertex = cache.GetVertexShader(flags, 0x105, vertexId, texGenCount,
                                                               texGens, context.maxGroupIndex);
            material->Program(outputs.fragmentShader, vertex.shader, 2);
        }
        GlesPassOutputs outputs;
        FUZZ_CHECK(!material->ApplyPass(material->GetPassCount(), &outputs));
        GlesMaterialRelease(&context, 3);
        GlesMaterialDestroyAll(&context);
    }
    GrGlApiInstall(previous);
    GlesSetCallbacks(DdiCallbacks{});
    FuzzUtil::DrainLog();
    return 0;
}
