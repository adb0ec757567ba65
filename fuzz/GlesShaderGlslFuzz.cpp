// libFuzzer target: Direct3D 9 shader tokens (as material files carry them)
// through the GLSL ES translator. Any stream gives a whole text or a clean,
// logged failure; the token words are copied to a buffer of their exact
// size so that a read past the stream is caught.
//
// Input: [u8: vertex format pick][u8: flip mask][u8: projected mask]
// [tokens, little-endian 32-bit words].
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Gles3/GlesShaderGlsl.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    static const uint32_t formats[] = {0x1, 0x105, 0x14F, 0x3FF, 0x1C7, 0x0};
    const uint32_t fvf = formats[input.U8() % std::size(formats)];
    const uint32_t flip = input.U8();
    const uint32_t projected = input.U8();
    const size_t offset = size < 3 ? size : 3;
    std::vector<uint32_t> tokens((size - offset) / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data + offset, tokens.size() * 4);

    static const char* const names[] = {"grWorld", "grHazeParams", "grBones", "grLights"};
    static const uint32_t words[] = {0 | 4 << 16, 4 | 1 << 16, 53 | 201 << 16, 20 | 16 << 16};
    GlesShaderSource source;
    source.tokens = tokens.data();
    source.tokenCount = tokens.size();
    source.namedCount = std::size(names);
    source.names = names;
    source.registerWords = words;
    source.fvf = fvf;
    source.flipMask = flip;
    source.projectedMask = projected;
    const std::string text = GlesTranslateShader(source);
    FUZZ_CHECK(text.empty() || text.starts_with("#version 300 es // "));
    FUZZ_CHECK(text.empty() || text.ends_with("}\n"));
    FuzzUtil::DrainLog();
    return 0;
}
