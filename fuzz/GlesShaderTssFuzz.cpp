// libFuzzer target: encoded texture-stage words (as stage materials carry
// them) through the GLES fragment-shader generator. Any words give a whole
// text or a clean, logged refusal; the words are copied to a buffer of
// their exact size so that a read past them is caught.
//
// Input: [u8 flip mask][u8 projected mask][u8 diffuse flags][u8 pass flags
// bit 0 = half texel][words, little-endian 32-bit].
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Gles3/GlesShaderTss.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    const uint32_t flip = input.U8();
    const uint32_t projected = input.U8();
    const uint32_t diffuse = input.U8();
    const uint32_t pass = input.U8() & 1 ? GLES_TSS_PASS_HALF_TEXEL : 0;
    const size_t offset = size < 4 ? size : 4;
    std::vector<uint32_t> words((size - offset) / 4);
    if (!words.empty())
        std::memcpy(words.data(), data + offset, words.size() * 4);
    const std::string text =
        GlesGenerateTssShader(flip, projected, diffuse, pass, words.data(), words.size());
    FUZZ_CHECK(text.empty() || text.starts_with("#version 300 es\n"));
    FUZZ_CHECK(text.empty() || text.ends_with("}\n"));
    FuzzUtil::DrainLog();
    return 0;
}
